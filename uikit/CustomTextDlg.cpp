#include "uikit/CustomTextDlg.h"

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

int CustomTextDlg::OnInitDialog(SOUI::SDlgBase* dlg, HWND, int64_t) {
    dlg_ = dlg;
    std::wstring body = body_.str();
    SWindow* content = dlg->FindChildByName(ControlNameTable.text_content);
    if (content)
        content->SetWindowText(body.c_str());
    SOUI::CSize measured = SUiUtil::MeasureTextSize(content, body);
    if (measured.cx + 50 > width_)
        width_ = measured.cx + 50;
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
    if (content) {
        content->SetAttribute(L"interHeight", SStringW::Format(L"%d", lineGap_));
        content->SetAttribute(L"pos", SStringW::Format(L"%d,%d", textLeft_, textTop_));
    }
    return 0;
}
