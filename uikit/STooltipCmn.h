#pragma once
// The tooltip windows: STooltipCmn, the common one (white box, grey frame,
// text up to 600 pixels wide, shown 24 pixels below the mouse), and STooltip,
// a dark box with an arrow, centred above its control.
#include <map>

#include "shipped/soui/SApplication.h"
#include "uikit/SDlgBaseWnd.h"

namespace SOUI {

// What both tooltip windows share: the tip state and the timers 1 (delay)
// and 2 (span).
class STooltipBase : public IToolTip, public SDlgBaseWnd {
public:
    static constexpr UINT_PTR kDelayTimer = 1;
    static constexpr UINT_PTR kSpanTimer = 2;

    STooltipBase(const wchar_t* layout, int delay);

    BOOL PreTranslateMessage(MSG* msg) override;
    void RelayEvent(const MSG* msg) override;
    void ClearTip() override;

    // Shows the current text (nothing for an empty text).
    virtual void Show() = 0;
    // Hides the window and forgets the tool rectangle and the text.
    void Hide();

    const TIPID& GetTipId() const { return tipId_; }
    const CRect& GetToolRect() const { return toolRect_; }
    const SStringW& GetTipText() const { return text_; }
    SWindow* GetTextControl() const { return textCtrl_; }
    int GetDelay() const { return delay_; }
    int GetSpan() const { return span_; }

protected:
    // Where the window goes while the mouse rests at pt (client coordinates of msgWnd).
    virtual void PlaceForMouse(HWND msgWnd, CPoint pt) = 0;
    // Sets the text into the text control and sizes the window to it.
    void FitText();
    // Timers 1 and 2; true when the id was one of them.
    bool OnTipTimer(UINT_PTR id);

    int delay_;
    int span_ = 5000;
    TIPID tipId_;
    CRect toolRect_;
    SStringW text_;
    SWindow* textCtrl_ = nullptr;
};

class STooltipCmn : public STooltipBase {
public:
    STooltipCmn();
    void UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) override;
    void Show() override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    void OnFinalMessage(HWND) override { delete this; }

protected:
    void PlaceForMouse(HWND msgWnd, CPoint pt) override;
};

class STooltip : public STooltipBase {
public:
    explicit STooltip(int delay = 300);
    void UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int scale) override;
    void Show() override;
    // An offset (x, y) in pixels added to the tip of one control when it is shown.
    void SetTipOffset(DWORD ctrlId, int x, int y) { offsets_[ctrlId] = CPoint(x, y); }
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    HWND GetToolHost() const { return toolHost_; }

protected:
    void PlaceForMouse(HWND msgWnd, CPoint pt) override;
    // Centres the window above the tool rectangle (in client coordinates of ref).
    void PlaceAboveTool(HWND ref);

    HWND toolHost_ = nullptr;
    std::map<DWORD, CPoint> offsets_;
};

}  // namespace SOUI
