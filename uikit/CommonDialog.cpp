/*
 * Routes a dialog's window messages and button clicks to the callables given at construction, and
 * lets another thread run a callable on the dialog's thread. RunTask and RunText wrap the callable
 * in a record; SendQueued stores it in a table under a random id and sends only that id;
 * ProcessWindowMessage takes the record out through TakeQueued and runs it. Since no pointer
 * travels in the message, an id missing from the table runs nothing. One mutex guards both tables
 * and is free during the send and while a callable runs.
 */
#include "uikit/CommonDialog.h"

#include <cstring>

#include "Share/RandomText.h"
#include "log/QMLog.h"
#include "res/UiTables.h"

namespace {
// 64 random bits: an id another process cannot guess.
uint64_t NewRecordId() {
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(RandomNumber(0)) << 32) | RandomNumber(0);
}
}  // namespace

UiTextMsg::UiTextMsg(const std::string& s, std::function<void(const std::string&)> f)
    : callback(std::move(f)) {
    // The extra byte holds the terminator: "abc" takes 4 bytes.
    text = new char[s.size() + 1];
    std::memcpy(text, s.data(), s.size());
    text[s.size()] = '\0';
}

CommonDialog::CommonDialog(const wchar_t* layoutName, InitFn init, IntFn close, TimerFn timer, IntFn confirm,
                           IntFn cancel, VoidFn destroy, CreateFn create)
    : SDlgBase(layoutName),
      cancel_(std::move(cancel)),
      confirm_(std::move(confirm)),
      init_(std::move(init)),
      close_(std::move(close)),
      timer_(std::move(timer)),
      destroy_(std::move(destroy)),
      create_(std::move(create)) {}

template <class Record>
bool CommonDialog::SendQueued(UINT msg, std::map<uint64_t, std::unique_ptr<Record>>& table,
                              std::unique_ptr<Record> record) {
    // Copied once, so the check, the send and the log line all concern the same window.
    const HWND wnd = m_hWnd;
    if (!wnd || !::IsWindow(wnd)) {
        QMLOG_WARN(L"dialog call not delivered, the dialog has no window");
        return false;
    }
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> guard(queuedLock_);
        // Draws again for 0 or an id still queued in this table, so the emplace below cannot fail
        // on a duplicate and drop the record.
        do {
            id = NewRecordId();
        } while (id == 0 || table.count(id));
        // The record must be queued before the send, and the lock released before it too: the
        // handler locks the same non-recursive mutex on the dialog's thread while this thread
        // waits, which would deadlock.
        table.emplace(id, std::move(record));
    }
    ::SendMessageW(wnd, msg, static_cast<WPARAM>(id), 0);
    // Still queued: the window did not take the message (it is gone).
    std::lock_guard<std::mutex> guard(queuedLock_);
    // A result of 1 means nobody took the record, and this erase frees it; 0 means TakeQueued
    // removed it to run it.
    if (table.erase(id) != 0) {
        QMLOG_WARN(L"dialog call not delivered, the window is gone: 0x{:X}",
                   reinterpret_cast<uintptr_t>(wnd));
        return false;
    }
    return true;
}

template <class Record>
std::unique_ptr<Record> CommonDialog::TakeQueued(std::map<uint64_t, std::unique_ptr<Record>>& table,
                                                 WPARAM id) {
    std::lock_guard<std::mutex> guard(queuedLock_);
    auto it = table.find(static_cast<uint64_t>(id));
    if (it == table.end())
        return nullptr;
    // Lookup and removal share one lock, so an id works only once. The caller runs the callable
    // after the lock is released, so that callable may queue another.
    std::unique_ptr<Record> record = std::move(it->second);
    table.erase(it);
    return record;
}

bool CommonDialog::RunTask(std::function<void()> task) {
    return SendQueued(UM_DLG_RUN_TASK, queuedTasks_, std::make_unique<UiTaskMsg>(UiTaskMsg{std::move(task)}));
}

bool CommonDialog::RunText(const std::string& text, std::function<void(const std::string&)> callback) {
    return SendQueued(UM_DLG_RUN_TEXT, queuedTexts_, std::make_unique<UiTextMsg>(text, std::move(callback)));
}

BOOL CommonDialog::_HandleEvent(SOUI::EventArgs* e) {
    if (e->GetID() == SOUI::EventCmd::EventID) {
        const SOUI::SStringW& name = e->nameFrom;
        if (name == ControlNameTable.btn_close) {
            // This button closes unconditionally: the result of close_ is ignored. It runs before
            // EndDialog, as it does for the other two buttons.
            if (close_)
                close_();
            EndDialog(IDCLOSE);
            return TRUE;
        }
        if (name == ControlNameTable.btn_cancel) {
            // A callable returning 0 keeps the dialog open, and so does a missing one. The click
            // counts as handled either way.
            if (cancel_ && cancel_() != 0) {
                if (close_)
                    close_();
                EndDialog(IDCANCEL);
            }
            return TRUE;
        }
        if (name == ControlNameTable.btn_confirm) {
            // Same rule as cancel: if confirm_ returns 1, close_ runs and the dialog ends with
            // IDOK; if it returns 0, neither happens.
            if (confirm_ && confirm_() != 0) {
                if (close_)
                    close_();
                EndDialog(IDOK);
            }
            return TRUE;
        }
    }
    return SDlgBase::_HandleEvent(e);
}

BOOL CommonDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID) {
    switch (uMsg) {
        case WM_INITDIALOG:
            if (init_) {
                int r = init_(this, reinterpret_cast<HWND>(wParam), static_cast<int64_t>(lParam));
                // A nonzero result becomes the message's answer and ends handling here; 0 lets the
                // base class process the message as well.
                if (r != 0) {
                    lResult = r;
                    return TRUE;
                }
            }
            break;
        // The timer, destroy and create callables only observe: their cases break instead of
        // returning, so the message still reaches the base classes, and the result of create_ is
        // dropped.
        case WM_TIMER:
            if (timer_)
                timer_(static_cast<uint64_t>(wParam));
            break;
        case WM_DESTROY:
            if (destroy_)
                destroy_();
            break;
        case WM_CREATE:
            if (create_)
                create_(reinterpret_cast<LPCREATESTRUCT>(lParam));
            break;
        case UM_DLG_RUN_TEXT: {
            // The local pointer owns the record, so it is freed once the callback returns. An
            // unknown id is still answered with 0.
            if (std::unique_ptr<UiTextMsg> msg = TakeQueued(queuedTexts_, wParam)) {
                if (msg->callback)
                    msg->callback(std::string(msg->text));
            }
            lResult = 0;
            return TRUE;
        }
        case UM_DLG_RUN_TASK: {
            // Looks only in the task table, so the id of a queued text finds nothing here unless a
            // task has the same one.
            if (std::unique_ptr<UiTaskMsg> msg = TakeQueued(queuedTasks_, wParam)) {
                if (msg->task)
                    msg->task();
            }
            lResult = 0;
            return TRUE;
        }
        default:
            break;
    }
    // The DPI handler gets a message first only when the default unit is dp, and WM_INITDIALOG
    // always bypasses it. The first handler to return true ends the chain; what none of them takes
    // is offered to ReflectNotifications.
    if (SOUI::GetDefaultUnit() == SOUI::unit_dp && uMsg != WM_INITDIALOG &&
        SDpiHandler<SDlgBase>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    if (SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    return ReflectNotifications(uMsg, wParam, lParam, lResult);
}
