#pragma once
// The tip and question box: a title, an optional picture, body lines that
// grow with their text up to a maximum width (and scroll beyond a chosen
// number of lines), and up to two buttons, OK and No, each with an optional
// check that can keep the box open.
//
// DoModal answers 1 OK, 2 No, 8 close button, 100 closed by the modal stack.
#include <functional>
#include <string>
#include <vector>

#include "uikit/SDlgBase.h"

namespace SOUI {

class SDlgTipChina : public SDlgBase {
public:
    using Check = std::function<bool()>;

    SDlgTipChina();
    SDlgTipChina(const SStringW& title, const SStringW& okText, const SStringW& noText);
    SDlgTipChina(const SStringW& title, const SStringW& line1, const SStringW& line2,
                 const SStringW& tipImage, const SStringW& okText, const SStringW& noText);

    SDlgTipChina& SetTitle(const SStringW& t) { return title_ = t, *this; }
    SDlgTipChina& AddLine(const SStringW& line) { return lines_.push_back(line), *this; }
    SDlgTipChina& SetTipImage(const SStringW& skin) { return tipImage_ = skin, *this; }
    SDlgTipChina& SetOkText(const SStringW& t) { return okText_ = t, *this; }
    SDlgTipChina& SetNoText(const SStringW& t) { return noText_ = t, *this; }
    SDlgTipChina& SetOkCheck(Check c) { return okCheck_ = std::move(c), *this; }
    SDlgTipChina& SetNoCheck(Check c) { return noCheck_ = std::move(c), *this; }
    SDlgTipChina& SetCenter(bool c) { return center_ = c, *this; }
    SDlgTipChina& SetUseEdit(bool e) { return useEdit_ = e, *this; }
    // How many lines, from the first, make the body's visible height (-1: all).
    SDlgTipChina& SetHeightLines(int n) { return heightLines_ = n, *this; }
    SDlgTipChina& SetTopmost(bool t) { return topmost_ = t, *this; }
    bool IsTopmost() const { return topmost_; }
    // Rebuilds the body from the current settings when the box is initialised.
    void Refresh();

    // Sets a control's text and tooltip; an empty text collapses it.
    // No caller in the program: kept as a named interface.
    static void SetTextOrCollapse(SWindow* ctrl, const SStringW& text);

    // Centres the box over its owner when that is shown normally, else in the
    // nearest monitor's work area; makes a topmost box topmost.
    virtual void PlaceWindow();

    BOOL _HandleEvent(EventArgs* e) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    int GetMinWidth() const { return minWidth_; }
    int GetMaxWidth() const { return maxWidth_; }
    bool IsInitialised() const { return initialised_; }
    // Theme names differ (the box compares them after construction).
    bool ThemeDiffers() const { return themeDiffers_; }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void BuildBody();
    SWindow* CreateLineWindow(const SStringW& text);
    void SetButtonText(SWindow* button, const SStringW& text);
    void EnsureMinWidth();
    void FindControls();

    bool topmost_ = false;
    SStringW title_, tipImage_, okText_, noText_;
    std::vector<SStringW> lines_;
    Check okCheck_, noCheck_;
    int heightLines_ = -1;
    int maxWidth_ = 800;
    int minWidth_ = 320;
    bool center_ = false;
    bool initialised_ = false;
    bool useEdit_ = true;
    bool themeDiffers_ = false;
    SWindow* titleName_ = nullptr;
    SWindow* btnOk_ = nullptr;
    SWindow* btnNo_ = nullptr;
    SWindow* btnClose_ = nullptr;
    SWindow* imgTip_ = nullptr;
    SWindow* wndBkgnd_ = nullptr;
    SWindow* wndTip_ = nullptr;
};

}  // namespace SOUI
