#pragma once
// The plain base from which simple dialogs are written: a derived dialog
// overrides the virtual handlers; a CommonDialog on the layout calls them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "uikit/CommonDialog.h"

class EasyDlgBase {
public:
    explicit EasyDlgBase(const wchar_t* layoutName);
    virtual ~EasyDlgBase();
    EasyDlgBase(const EasyDlgBase&) = delete;
    EasyDlgBase& operator=(const EasyDlgBase&) = delete;

    // Non-zero ends WM_INITDIALOG here (the dialog base's handling is skipped).
    virtual int OnInitDialog(SOUI::SDlgBase* dlg, HWND focus, int64_t lParam) = 0;
    virtual int OnClose() = 0;
    virtual void OnDestroy() {}
    // Zero keeps the dialog open.
    virtual int OnConfirm() = 0;
    virtual int OnCancel() = 0;
    virtual int64_t OnCreate(LPCREATESTRUCT) { return 0; }
    virtual void OnTimer(uint64_t) {}
    // 1 confirmed, 2 cancelled, 8 closed, 100 closed by the modal stack.
    virtual INT_PTR DoModal(HWND owner);

    CommonDialog* GetDialog() { return dlg_.get(); }

    // Run the callable (with a copy of the text, cut at its first NUL) on
    // the dialog's thread and return after it ran. Called from workers while
    // the dialog runs. Answer whether it ran: false when the dialog's window
    // does not exist (the record is then freed here).
    bool SendUiTask(const std::function<void()>& task);
    bool SendUiText(const std::string& text, const std::function<void(const std::string&)>& callback);

private:
    std::unique_ptr<CommonDialog> dlg_;
};
