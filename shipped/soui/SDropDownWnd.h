#pragma once
// Drop-down host windows: a popup placed by its owner that closes when the
// user clicks outside it, presses Escape or switches application.
#include "shipped/soui/SHostWnd.h"

namespace SOUI {

class SDropDownWnd;

// What a control that opens a drop-down provides.
class ISDropDownOwner {
public:
    virtual ~ISDropDownOwner() = default;
    virtual SWindow* GetDropDownOwner() = 0;
    // The drop-down window exists (not shown yet) / is being destroyed.
    virtual void OnCreateDropDown(SDropDownWnd* dropDown) = 0;
    virtual void OnDestroyDropDown(SDropDownWnd* dropDown) = 0;
};

// Closes on a press outside it (seen through the message loop's filter), on
// Escape and when the application loses the activation. The owner deletes
// the object after OnDestroyDropDown (not from inside its own messages).
class SDropDownWnd : public SHostWnd, public IMessageFilter {
public:
    explicit SDropDownWnd(ISDropDownOwner* owner);
    ~SDropDownWnd() override;

    // Creates the popup at a screen rectangle, owned by the owner's host window.
    virtual BOOL Create(const CRect& rcScreen, DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    // Hides the window and destroys it once the current message is done.
    void EndDropDown(UINT code = IDCANCEL);
    // Shows the window revealed over ms milliseconds, from its top edge
    // (downward) or its bottom edge (upward); at once when ms is 0.
    void ShowAnimated(int ms, bool downward);
    bool IsAnimating() const { return slideMs_ > 0; }
    UINT GetExitCode() const { return exitCode_; }
    bool IsEnding() const { return ending_; }
    ISDropDownOwner* GetOwner() const { return owner_; }

    BOOL PreTranslateMessage(MSG* msg) override;

    static constexpr UINT UM_ENDDROPDOWN = WM_APP + 0x5D1;

    BEGIN_MSG_MAP_EX(SDropDownWnd)
    MESSAGE_HANDLER_EX(UM_ENDDROPDOWN, OnEndMsg)
    MESSAGE_HANDLER_EX(WM_ACTIVATEAPP, OnActivateApp)
    MESSAGE_HANDLER_EX(WM_KEYDOWN, OnKeyDownMsg)
    MESSAGE_HANDLER_EX(WM_TIMER, OnSlideTimer)
    MSG_WM_DESTROY(OnDropDownDestroy)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

protected:
    LRESULT OnEndMsg(UINT, WPARAM, LPARAM);
    LRESULT OnActivateApp(UINT, WPARAM, LPARAM);
    LRESULT OnSlideTimer(UINT, WPARAM, LPARAM);
    void PlaceSlide(double fraction);
    virtual LRESULT OnKeyDownMsg(UINT, WPARAM, LPARAM);
    void OnDropDownDestroy();

    ISDropDownOwner* owner_;
    UINT exitCode_ = IDCANCEL;
    bool ending_ = false;
    bool filtering_ = false;
    static constexpr UINT_PTR kSlideTimer = 0x7FFFFF10;
    int slideMs_ = 0;
    bool slideDown_ = true;
    DWORD slideStart_ = 0;
    CRect slideFinal_;
};

// The drop-down of a combo box: Enter closes it keeping the list's
// selection, Escape closes it; a derived combo box may replace it.
class SDropDownWnd_ComboBox : public SDropDownWnd {
public:
    using SDropDownWnd::SDropDownWnd;

protected:
    LRESULT OnKeyDownMsg(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace SOUI
