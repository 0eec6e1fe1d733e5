#pragma once
// The program's base of non-modal top-level windows (the main window, the
// tooltip windows, the mask over a modal dialog's owner): a theme style pool
// from the layout, the program's tooltip manager, the re-fit on a display
// change, forwarding of messages to receiver windows, and the main-thread
// tasks that arrive as message 31027.
#include <vector>

#include "shipped/soui/SHostWnd.h"

namespace SOUI {

class SMgrTooltip;

class SDlgBaseWnd : public SHostWnd, public SDpiHandler<SDlgBaseWnd> {
public:
    explicit SDlgBaseWnd(const wchar_t* layoutName);
    ~SDlgBaseWnd() override;

    void AddMsgReceiver(SWindow* w) { receivers_.push_back(w); }
    void RemoveMsgReceiver(SWindow* w);
    void ClearMsgReceivers() { receivers_.clear(); }
    SMgrTooltip* GetMgrTooltip() const;
    const SStringW& GetTheme() const { return theme_; }
    SStylePool* GetStylePool() const { return stylePool_; }

    BOOL InitFromXml(pugi::xml_node node) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    // WM_DISPLAYCHANGE: grows a window lower than its minimum size.
    void OnDisplayChange(LPARAM screenSize);

protected:
    std::vector<SWindow*> receivers_;
    SAutoRefPtr<SStylePool> stylePool_;
    SStringW theme_;
    bool ownTooltip_ = true;
};

}  // namespace SOUI
