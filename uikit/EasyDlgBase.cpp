/*
 * Binds a CommonDialog's callbacks to the virtual handlers of a derived dialog, and passes the
 * modal run and the worker-thread calls through to it.
 */
#include "uikit/EasyDlgBase.h"

// Each lambda holds the raw `this` and looks up the virtual handler when it runs, so the derived
// overrides are reached.
EasyDlgBase::EasyDlgBase(const wchar_t* layoutName) {
    dlg_ = std::make_unique<CommonDialog>(
        layoutName, [this](SOUI::SDlgBase* d, HWND f, int64_t l) { return OnInitDialog(d, f, l); },
        [this] { return OnClose(); }, [this](uint64_t id) { OnTimer(id); }, [this] { return OnConfirm(); },
        [this] { return OnCancel(); }, [this] { OnDestroy(); },
        [this](LPCREATESTRUCT cs) { return OnCreate(cs); });
}

EasyDlgBase::~EasyDlgBase() = default;

INT_PTR EasyDlgBase::DoModal(HWND owner) {
    return dlg_->DoModal(owner);
}

bool EasyDlgBase::SendUiTask(const std::function<void()>& task) {
    return dlg_->RunTask(task);
}

bool EasyDlgBase::SendUiText(const std::string& text,
                             const std::function<void(const std::string&)>& callback) {
    return dlg_->RunText(text, callback);
}
