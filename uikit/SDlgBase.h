#pragma once
// The program's base of modal dialogs: each run is registered on the modal
// window stack, a translucent mask lies over a visible owner while the
// dialog runs (kept on the owner's rectangle by a 500 ms timer, shaped by the
// owner's answer to UM_QUERY_MASK_INFO), and the theme style, tooltip,
// display-change and receiver handling of the host window base apply.
//
// End codes: 1 confirm, 2 cancel, 8 close, 100 closed by the modal stack.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "shipped/soui/SHostWnd.h"
#include "uikit/IDlgRecall.h"

namespace SOUI {

class SDlgBaseWnd;
class SMgrTooltip;

// Sent to the owner (SendMessage): wParam points to a bool "answered"
// (false), lParam to a MaskQueryInfo with its presets. An owner that shapes
// the mask sets answered and fills the record.
inline constexpr UINT UM_QUERY_MASK_INFO = 0x497;

struct MaskQueryInfo {
    int32_t cornerX = -1;
    int32_t cornerY = -1;
    bool hasMargins = false;
    int32_t leftMargin = 0;
    int32_t topMargin = 0;
    int32_t rightMargin = 0;
    int32_t bottomMargin = 0;
};

class SDlgBase : public SHostDialog, public IDlgRecall, public SDpiHandler<SDlgBase> {
public:
    static constexpr UINT_PTR kMaskTimer = 2022072717;
    static constexpr UINT kMaskTimerMs = 500;
    using MsgHandler = std::function<LRESULT(SDlgBase*, WPARAM, LPARAM)>;

    explicit SDlgBase(const wchar_t* layoutName);
    ~SDlgBase() override;

    INT_PTR DoModal(HWND owner = nullptr) override;
    // Runs over the modal stack's top owner; a desktop answer becomes the last
    // registered top window when there is one.
    // No caller in the program: kept as a named interface.
    virtual INT_PTR DoModalOnTop();
    void EndDialog(INT_PTR code) override;
    SMessageLoop* GetMsgLoop() override;
    BOOL InitFromXml(pugi::xml_node node) override;

    void SetMsgHandler(UINT msg, MsgHandler handler) { handlers_[msg] = std::move(handler); }
    void AddMsgReceiver(SWindow* w) { receivers_.push_back(w); }
    void RemoveMsgReceiver(SWindow* w);
    void ClearMsgReceivers() { receivers_.clear(); }
    SMgrTooltip* GetMgrTooltip() const;
    void SetUseMask(bool use) { useMask_ = use; }
    void SetMaskLayout(const wchar_t* layout) { maskLayout_ = layout ? layout : L""; }
    const SStringW& GetTheme() const { return theme_; }
    bool IsInModalLoop() const { return inModalLoop_; }
    // The mask while a masked run is in progress, else null.
    SDlgBaseWnd* GetMaskWnd() const { return mask_.get(); }
    // The mask rectangle over the recorded owner; corner gets the owner's
    // corner values (-1, -1 when it did not give any).
    CRect GetMaskRect(CPoint* corner = nullptr) const;

    int EndByStack() override;
    HWND GetDlgHwnd() override { return m_hWnd; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    // The dialog base's WM_INITDIALOG handling: the mask timer, the handler
    // table's entry, then the toolkit's own handling. Dialogs that handle
    // WM_INITDIALOG themselves call it at their point.
    void RunBaseInitDialog(HWND focus, LPARAM lParam);
    void OnInitDialog(HWND focus, LPARAM lParam);
    // Mask follow; false for ticks that are not the mask's.
    bool OnMaskTimer(UINT_PTR id);

    std::vector<SWindow*> receivers_;
    SAutoRefPtr<SStylePool> stylePool_;
    SStringW theme_;
    std::shared_ptr<SDlgBaseWnd> mask_;
    std::map<UINT, MsgHandler> handlers_;
    bool ownTooltip_ = true;
    bool useMask_ = true;
    HWND owner_ = nullptr;
    bool inModalLoop_ = false;
    SStringW maskLayout_;
};

}  // namespace SOUI
