#include "uikit/EasyDlgBase.h"

#include "log/QMLog.h"

namespace {
// Sends the record; true when a window took the message. SendMessage answers 0
// both when the dialog ran (and freed) the record and when no window took it,
// so only the error tells them apart.
bool SendRecord(HWND wnd, UINT msg, void* record) {
    ::SetLastError(0);
    ::SendMessageW(wnd, msg, reinterpret_cast<WPARAM>(record), 0);
    if (::GetLastError() == ERROR_INVALID_WINDOW_HANDLE) {
        QMLOG_WARN(L"dialog call not delivered, the window is gone: 0x{:X}",
                   reinterpret_cast<uintptr_t>(wnd));
        return false;
    }
    return true;
}
}  // namespace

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
    auto* record = new UiTaskMsg{task};
    if (!SendRecord(dlg_->m_hWnd, UM_DLG_RUN_TASK, record)) {
        delete record;
        return false;
    }
    return true;
}

bool EasyDlgBase::SendUiText(const std::string& text,
                             const std::function<void(const std::string&)>& callback) {
    auto* record = new UiTextMsg(text, callback);
    if (!SendRecord(dlg_->m_hWnd, UM_DLG_RUN_TEXT, record)) {
        delete record;
        return false;
    }
    return true;
}
