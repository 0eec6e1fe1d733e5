#include "uikit/CommonDialog.h"

#include <cstring>

#include "res/UiTables.h"

UiTextMsg::UiTextMsg(const std::string& s, std::function<void(const std::string&)> f)
    : callback(std::move(f)) {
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

BOOL CommonDialog::_HandleEvent(SOUI::EventArgs* e) {
    if (e->GetID() == SOUI::EventCmd::EventID) {
        const SOUI::SStringW& name = e->nameFrom;
        if (name == ControlNameTable.btn_close) {
            if (close_)
                close_();
            EndDialog(IDCLOSE);
            return TRUE;
        }
        if (name == ControlNameTable.btn_cancel) {
            if (cancel_ && cancel_() != 0) {
                if (close_)
                    close_();
                EndDialog(IDCANCEL);
            }
            return TRUE;
        }
        if (name == ControlNameTable.btn_confirm) {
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
                if (r != 0) {
                    lResult = r;
                    return TRUE;
                }
            }
            break;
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
            auto* msg = reinterpret_cast<UiTextMsg*>(wParam);
            if (msg) {
                if (msg->callback)
                    msg->callback(std::string(msg->text));
                delete msg;
            }
            lResult = 0;
            return TRUE;
        }
        case UM_DLG_RUN_TASK: {
            auto* msg = reinterpret_cast<UiTaskMsg*>(wParam);
            if (msg) {
                if (msg->task)
                    msg->task();
                delete msg;
            }
            lResult = 0;
            return TRUE;
        }
        default:
            break;
    }
    if (SOUI::GetDefaultUnit() == SOUI::unit_dp && uMsg != WM_INITDIALOG &&
        SDpiHandler<SDlgBase>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    if (SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    return ReflectNotifications(uMsg, wParam, lParam, lResult);
}
