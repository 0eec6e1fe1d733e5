/*
 * Builds a modal message box from its stored settings, sizes it to its text and ends it with the
 * button the user chose. The setters only store values; on WM_INITDIALOG the controls are looked
 * up, the body is built from the stored lines, and the window is widened if needed and placed.
 * Refresh repeats the body step on an open box. Clicks arrive in _HandleEvent, where the OK and No
 * checks may keep the box open.
 */
#include "uikit/SDlgTipChina.h"

#include "frame/UiTheme.h"
#include "uikit/SUiUtil.h"
#include "res/UiTables.h"

namespace SOUI {

SDlgTipChina::SDlgTipChina() : SDlgBase(ResourcePathTable.LAYOUTGLOBAL.XML_TIP) {
    themeDiffers_ = GetTheme() != SStringW(GetUiTheme());
}

SDlgTipChina::SDlgTipChina(const SStringW& title, const SStringW& okText, const SStringW& noText)
    : SDlgTipChina() {
    title_ = title;
    okText_ = okText;
    noText_ = noText;
}

SDlgTipChina::SDlgTipChina(const SStringW& title, const SStringW& line1, const SStringW& line2,
                           const SStringW& tipImage, const SStringW& okText, const SStringW& noText)
    : SDlgTipChina(title, okText, noText) {
    tipImage_ = tipImage;
    // Empty lines are stored too; CreateLineWindow later makes no window for them, so they take no
    // space.
    AddLine(line1);
    AddLine(line2);
}

void SDlgTipChina::SetTextOrCollapse(SWindow* ctrl, const SStringW& text) {
    if (!ctrl)
        return;
    ctrl->SetWindowText(text.c_str());
    ctrl->SetToolTipText(text.c_str());
    // "-1,-1" sizes the control to its content again, which undoes an earlier "0,0".
    ctrl->SetAttribute(L"size", text.empty() ? L"0,0" : L"-1,-1");
}

void SDlgTipChina::FindControls() {
    titleName_ = FindChildByName(ControlNameTable.title_name);
    btnOk_ = FindChildByName(ControlNameTable.btn_ok);
    btnNo_ = FindChildByName(ControlNameTable.btn_no);
    btnClose_ = FindChildByName(ControlNameTable.btn_close);
    imgTip_ = FindChildByName(ControlNameTable.img_tip);
    wndBkgnd_ = FindChildByName(ControlNameTable.wnd_bkgnd);
    wndTip_ = FindChildByName(ControlNameTable.wnd_tip);
}

SWindow* SDlgTipChina::CreateLineWindow(const SStringW& text) {
    if (text.empty() || !wndTip_)
        return nullptr;
    // The text is set after creation and not written into the XML, so characters such as < or & in
    // it cannot break the markup.
    SStringW xml = SStringW::Format(L"<%s class=\"cls_tip_txt\" align=\"%s\"/>",
                                    useEdit_ ? L"edit" : L"window", center_ ? L"center" : L"left");
    SWindow* line = wndTip_->CreateChildren(xml.c_str());
    if (line) {
        line->SetWindowText(text.c_str());
        line->SetToolTipText(text.c_str());
    }
    return line;
}

void SDlgTipChina::SetButtonText(SWindow* button, const SStringW& text) {
    if (!button)
        return;
    button->SetWindowText(text.c_str());
    button->SetToolTipText(text.c_str());
    button->RequestRelayout();
    // An empty text hides the button, which is how a box with one button is made.
    button->SetVisible(!text.empty(), TRUE);
}

// Adds line windows without removing old ones, so a second call needs DestroyAllChildren first, as
// Refresh does. The control pointers must already be set by FindControls.
void SDlgTipChina::BuildBody() {
    if (titleName_)
        titleName_->SetWindowText(title_.c_str());
    if (m_hWnd)
        ::SetWindowTextW(m_hWnd, title_.c_str());
    if (imgTip_) {
        imgTip_->SetAttribute(L"skin", tipImage_);
        if (tipImage_.empty())
            imgTip_->SetAttribute(L"extend", L"0,0,0,0");
    }
    if (center_ && wndTip_)
        wndTip_->SetAttribute(L"gravity", L"center");
    int bodyW = 0, bodyH = 0;
    int lineCount = static_cast<int>(lines_.size());
    // n is the number of lines still to be added to the visible height. With 5 lines and
    // heightLines_ 3, bodyH sums the first three; the width below still takes in all five, so
    // scrolling never meets a wider line.
    int n = heightLines_ < 1 ? lineCount : heightLines_;
    for (const SStringW& text : lines_) {
        SWindow* line = CreateLineWindow(text);
        if (!line)
            continue;
        CRect pad = line->GetPadding();
        CSize sz = SUiUtil::MeasureTextSize(line, text);
        // Only lines that got a window use up the count, as empty ones are skipped above.
        if (n > 0) {
            bodyH += sz.cy + pad.top + pad.bottom;
            --n;
        }
        bodyW = std::max<int>(bodyW, pad.left + sz.cx + pad.right);
    }
    bool hidden = heightLines_ != -1 && heightLines_ < lineCount;
    bool tooWide = bodyW > maxWidth_;
    // Only the exceeded dimension is fixed; -1 leaves the other to the content. A bodyW of 950
    // against a maximum of 800 gives "800,-1", while three visible lines of 24 out of five give
    // "-1,72". The view takes the window's width and the content's height, so the rest is reached
    // by vertical scrolling.
    if ((hidden || tooWide) && wndTip_) {
        wndTip_->SetAttribute(L"size",
                              SStringW::Format(L"%s,%s", std::to_wstring(tooWide ? maxWidth_ : -1).c_str(),
                                               std::to_wstring(hidden ? bodyH : -1).c_str()));
        wndTip_->SetAttribute(L"viewSize", L"-2,-1");
    }
    // Spaces are not an empty text, so CreateLineWindow accepts them and the body keeps a line's
    // height and some width.
    if (wndTip_ && wndTip_->GetChildrenCount() == 0)
        CreateLineWindow(SStringW(28, L' '));
    SetButtonText(btnOk_, okText_);
    SetButtonText(btnNo_, noText_);
}

void SDlgTipChina::EnsureMinWidth() {
    FitToContent();
    CRect pad = GetRoot()->GetPadding();
    // The minimum is scaled but the padding is added as it stands: 320 at 150 percent with 10 on
    // each side gives 480 + 20 = 500.
    int minW = SUiUtil::ScaleByPercent(minWidth_, GetScale()) + pad.left + pad.right;
    CRect rc;
    GetWindowRect(&rc);
    if (rc.Width() >= minW)
        return;
    // "-2" makes the content follow its parent's width; otherwise it would keep its narrower
    // natural width inside the widened window.
    if (SWindow* content = FindChildByName(ControlNameTable.wnd_content))
        content->SetAttribute(L"width", L"-2");
    if (wndTip_)
        wndTip_->SetAttribute(L"width", L"-2");
    MoveWindow(rc.left, rc.top, minW, rc.Height(), TRUE);
    UpdateLayout();
}

void SDlgTipChina::PlaceWindow() {
    HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
    CRect rc, area;
    GetWindowRect(&rc);
    // A minimised window reports a rectangle far off the screen, and centring on it would put the
    // box out of sight.
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
        area = mi.rcWork;
    }
    // For an area from 0 to 1920 and a box 400 wide, x is (0 + 1920 - 400) / 2 = 760. The sum also
    // holds for monitors with negative coordinates.
    int x = (area.left + area.right - rc.Width()) / 2, y = (area.top + area.bottom - rc.Height()) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (topmost_) {
        ::SetForegroundWindow(m_hWnd);
        SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
}

BOOL SDlgTipChina::OnInitDialog(HWND focus, LPARAM lParam) {
    // The order matters: the controls must be known before the body is built, the body must exist
    // before the window is measured, and the width must be final before the box is centred.
    FindControls();
    BuildBody();
    RunBaseInitDialog(focus, lParam);
    EnsureMinWidth();
    PlaceWindow();
    initialised_ = true;
    CRect rc;
    GetWindowRect(&rc);
    // The final size is written into the host's layout, so the background can then be stretched to
    // it instead of the host being measured from its content.
    SetHostAttribute(L"width", SStringW::Format(L"%d", rc.Width()));
    SetHostAttribute(L"height", SStringW::Format(L"%d", rc.Height()));
    if (wndBkgnd_)
        wndBkgnd_->SetAttribute(L"size", L"-2,-2");
    UpdateLayout();
    return TRUE;
}

void SDlgTipChina::Refresh() {
    // Before initialisation there is nothing to rebuild: changed settings are simply picked up by
    // OnInitDialog.
    if (!initialised_ || !wndTip_)
        return;
    wndTip_->DestroyAllChildren();
    BuildBody();
    RequestRelayout();
}

BOOL SDlgTipChina::_HandleEvent(EventArgs* e) {
    if (e->GetID() == EventCmd::EventID) {
        const SStringW& name = e->nameFrom;
        if (name == ControlNameTable.btn_close) {
            // The close button asks neither check, so it ends the box even when both would refuse.
            EndDialog(IDCLOSE);
            return TRUE;
        }
        if (name == ControlNameTable.btn_no) {
            // Without a check the box closes at once. A refusal still returns TRUE: the click is
            // used up and the box stays open.
            if (!noCheck_ || noCheck_())
                EndDialog(IDCANCEL);
            return TRUE;
        }
        if (name == ControlNameTable.btn_ok) {
            if (!okCheck_ || okCheck_())
                EndDialog(IDOK);
            return TRUE;
        }
    }
    return SDlgBase::_HandleEvent(e);
}

BOOL SDlgTipChina::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID) {
    if (uMsg == WM_INITDIALOG) {
        // The message does not go on to the base's map; OnInitDialog calls the base's
        // initialisation itself, after the body is built.
        lResult = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam);
        return TRUE;
    }
    if (SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    return ReflectNotifications(uMsg, wParam, lParam, lResult);
}

}  // namespace SOUI
