#pragma once
// The tooltip manager of one host window: it owns a common tooltip window
// (key 0) and can route single controls to other tooltips.
#include <map>

#include "shipped/soui/SApplication.h"

namespace SOUI {

class STooltipCmn;

class SMgrTooltip : public IToolTip {
public:
    // Creates the common tooltip window (hidden) and keeps it under key 0.
    SMgrTooltip();
    // Destroys the common tooltip's window (the window deletes its object).
    ~SMgrTooltip() override;
    SMgrTooltip(const SMgrTooltip&) = delete;
    SMgrTooltip& operator=(const SMgrTooltip&) = delete;

    // Every entry in key order; true at the first that consumes the message.
    BOOL PreTranslateMessage(MSG* msg) override;
    // To the entry of the control (first word of the id), else to key 0.
    void UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) override;
    void ClearTip() override;
    void RelayEvent(const MSG* msg) override;

    // Routing: drop a control's entry; set one control's tooltip (answers
    // the one it replaces); set a tooltip for a window and, when asked, all
    // its descendants.
    void RemoveTip(DWORD ctrlId);
    IToolTip* SetTip(DWORD ctrlId, IToolTip* tip);
    void SetTipForWindow(SWindow* wnd, IToolTip* tip, bool descendants);

    STooltipCmn* GetCommonTip() const { return common_; }
    const std::map<DWORD, IToolTip*>& Entries() const { return tips_; }

private:
    std::map<DWORD, IToolTip*> tips_;
    STooltipCmn* common_ = nullptr;
};

// The application's tooltip factory: every host window gets an SMgrTooltip,
// except the common tooltip window itself (title "template_stooltipcmn").
class ToolTipFactory : public TObjRefImpl<IToolTipFactory> {
public:
    IToolTip* CreateToolTip(HWND host) override;
    void DestroyToolTip(IToolTip* tip) override;
};

inline constexpr wchar_t kCommonTipTitle[] = L"template_stooltipcmn";

}  // namespace SOUI
