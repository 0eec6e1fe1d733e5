/*
 * Shows the welcome layout as a modal box whose confirm and cancel hooks both return 1, leaving
 * the modal loop to the base.
 */
#include "UI/common/WelcomeDlg.h"

WelcomeDlg::WelcomeDlg() : EasyDlgBase(L"LAYOUT:XML_DLG_WELCOME") {}

WelcomeDlg::~WelcomeDlg() = default;

int WelcomeDlg::OnInitDialog(SOUI::SDlgBase*, HWND, int64_t) {
    return 0;
}

int WelcomeDlg::OnClose() {
    return 0;
}

int WelcomeDlg::OnConfirm() {
    return 1;
}

int WelcomeDlg::OnCancel() {
    return 1;
}

INT_PTR WelcomeDlg::DoModal(HWND owner) {
    return EasyDlgBase::DoModal(owner);
}
