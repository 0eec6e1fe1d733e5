#include "uikit/CustomTextDlg.h"

#include <algorithm>

#include "uikit/SUiUtil.h"
#include "res/UiTables.h"

using SOUI::SStringW;
using SOUI::SWindow;

CustomTextDlg::CustomTextDlg(const std::wstring& title, const std::wstring& confirmText,
                             const std::wstring& cancelText, int width, int height)
    : EasyDlgBase(ResourcePathTable.LAYOUT.XML_DLG_CUSTOM_TEXT),
      title_(title),
      confirmText_(confirmText),
      cancelText_(cancelText),
      width_(width),
      height_(height) {}

CustomTextDlg& CustomTextDlg::AddLine(const std::wstring& text) {
    body_ << text << L'\n';
    return *this;
}

INT_PTR CustomTextDlg::DoModal(HWND owner) {
    return EasyDlgBase::DoModal(owner);
}

namespace {

// The body's place (pixels at 100 %): the mark's box and the gap after it,
// the margin kept on the right, the caption's height and the button row's
// height with the gap above it.
constexpr int kMarkSize = 32;
constexpr int kMarkGap = 14;
constexpr int kMarkOffset = 6;  // the mark sits left of the text's left edge
constexpr int kRightMargin = 24;
constexpr int kCaption = 44;
constexpr int kButtonRow = 58;

const wchar_t* MarkSkin(CustomTextDlg::Mark mark, bool question) {
    switch (mark) {
        case CustomTextDlg::Mark::Info:
            return L"skin_ctd_mark_info";
        case CustomTextDlg::Mark::Question:
            return L"skin_ctd_mark_question";
        case CustomTextDlg::Mark::Error:
            return L"skin_ctd_mark_error";
        case CustomTextDlg::Mark::Success:
            return L"skin_ctd_mark_success";
        case CustomTextDlg::Mark::ByButtons:
            break;
    }
    return question ? L"skin_ctd_mark_question" : L"skin_ctd_mark_info";
}

}  // namespace

int CustomTextDlg::OnInitDialog(SOUI::SDlgBase* dlg, HWND, int64_t) {
    dlg_ = dlg;
    std::wstring body = body_.str();
    SWindow* content = dlg->FindChildByName(ControlNameTable.text_content);
    if (content) {
        content->SetWindowText(body.c_str());
        content->SetAttribute(L"interHeight", SStringW::Format(L"%d", lineGap_));
    }
    // The body measured as it draws, in pixels at 100 % (the box's sizes
    // are): its widest line, and the height of its lines with their gaps (the
    // line feed that ends the last line starts no line of its own).
    const int scale = std::max(1, dlg->GetScale());
    SOUI::CSize measured = SUiUtil::MeasureTextSize(content, body);
    measured.cx = measured.cx * 100 / scale;
    measured.cy = 0;
    if (content && !body.empty()) {
        content->SetWindowText(body.substr(0, body.size() - 1).c_str());
        measured.cy = content->GetDesiredSize(-1, -1).cy * 100 / scale;
        content->SetWindowText(body.c_str());
    }
    // The text starts right of the mark; the box widens to keep the margin
    // on the right of its widest line.
    const int textX = textLeft_ + kMarkSize + kMarkGap - kMarkOffset;
    if (textX + measured.cx + kRightMargin > width_)
        width_ = textX + measured.cx + kRightMargin;
    if (SWindow* shadow = dlg->FindChildByName(ControlNameTable.wnd_shadow))
        shadow->SetAttribute(L"size", SStringW::Format(L"%d,%d", width_ + 10, height_ + 10));
    if (SWindow* box = dlg->FindChildByName(ControlNameTable.dlg_main))
        box->SetAttribute(L"size", SStringW::Format(L"%d,%d", width_, height_));
    // The caption shows the title the caller passed (every caller passes "提示").
    if (SWindow* title = dlg->FindChildByName(ControlNameTable.text_title); title && !title_.empty())
        title->SetWindowText(title_.c_str());
    if (SWindow* cancel = dlg->FindChildByName(ControlNameTable.btn_cancel)) {
        if (cancelText_.empty())
            cancel->SetAttribute(L"visible", L"0");
        cancel->SetWindowText(cancelText_.c_str());
    }
    if (SWindow* confirm = dlg->FindChildByName(ControlNameTable.btn_confirm)) {
        if (confirmText_.empty())
            confirm->SetAttribute(L"visible", L"0");
        confirm->SetWindowText(confirmText_.c_str());
    }
    // The mark and the text stand as one block in the middle of the space
    // between the caption and the buttons, never above the given text top; a
    // single line sits level with the mark's middle, longer text starts level
    // with its top.
    const int block = std::max(kMarkSize, static_cast<int>(measured.cy));
    const int space = height_ - kCaption - kButtonRow;
    const int top = std::max(textTop_, kCaption + std::max(0, space - block) / 2);
    const int textY = top + std::max(0, kMarkSize - static_cast<int>(measured.cy)) / 2;
    if (SWindow* mark = dlg->FindChildByName(ControlNameTable.img_tip)) {
        mark->SetAttribute(L"skin", MarkSkin(mark_, !confirmText_.empty() && !cancelText_.empty()));
        mark->SetAttribute(
            L"pos", SStringW::Format(L"%d,%d,@%d,@%d", textLeft_ - kMarkOffset, top, kMarkSize, kMarkSize));
    }
    if (content)
        content->SetAttribute(L"pos", SStringW::Format(L"%d,%d", textX, textY));
    return 0;
}
