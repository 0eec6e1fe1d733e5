#pragma once
// Which key opens the one-time boot menu on common machines: three tabs
// (self-built PCs by motherboard brand, notebooks, branded desktops), each a
// list in three columns of brand and key. The last tab is remembered in the
// account module's store under "RunListKeyIndex".
#include <string>
#include <utility>
#include <vector>

#include "uikit/SDlgBase.h"

namespace SOUI {
class STabCtrl;
}

class SDlgRunListKey : public SOUI::SDlgBase {
public:
    using KeyList = std::vector<std::pair<std::wstring, std::wstring>>;  // brand, key

    SDlgRunListKey();
    ~SDlgRunListKey() override;

    // One row of a column as layout text; the texts go in as they are.
    static std::wstring BuildRowXml(const std::wstring& skin, const std::wstring& brand,
                                    const std::wstring& key);
    // The stored tab text as a tab index: empty counts as 2, no leading
    // digits as 0, anything outside 0..2 as 2.
    static int TabIndexFromText(const std::wstring& text);

    const KeyList& GetMotherboardList() const { return motherboards_; }
    const KeyList& GetNotebookList() const { return notebooks_; }
    const KeyList& GetDesktopList() const { return desktops_; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    BOOL _HandleEvent(SOUI::EventArgs* e) override;

private:
    LRESULT OnInitDialog();
    void InitKeyTable();
    void FillColumns(const std::wstring& prefix, const KeyList& list);
    void OnTabButton(SOUI::SWindow* button);

    KeyList motherboards_;
    KeyList notebooks_;
    KeyList desktops_;
    SOUI::STabCtrl* tab_ = nullptr;
    std::vector<SOUI::SWindow*> tabButtons_;
};
