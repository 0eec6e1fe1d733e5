#pragma once
// The notice shown at a normal start: quit antivirus software or allow its
// prompts, because the reinstall changes key places of the system.
#include "uikit/EasyDlgBase.h"

class WelcomeDlg : public EasyDlgBase {
public:
    WelcomeDlg();
    ~WelcomeDlg() override;

    int OnInitDialog(SOUI::SDlgBase* dlg, HWND focus, int64_t lParam) override;
    int OnClose() override;
    int OnConfirm() override;
    int OnCancel() override;
    // 1 after "好的", 8 after the close button, 100 when the modal stack closes it.
    INT_PTR DoModal(HWND owner) override;
};
