#include "UI/main/LeftEntryCheck.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>

#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/EntryTakeOutBox.h"
#include "frame/RunOnUiThread.h"
#include "frame/StartupWork.h"
#include "log/QMLog.h"

namespace left_entry_check {

namespace {

std::mutex g_lock;
std::shared_future<void> g_look;
std::atomic<DWORD> g_endWaitLimitMs{kEndWaitLimitMs};

std::shared_future<void> CurrentLook() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_look;
}

}  // namespace

void Start(HWND window) {
    std::lock_guard<std::mutex> hold(g_lock);
    // Busy from here on: a run that starts meanwhile waits for the look.
    startup_work::Running running;
    // The look before (whose box asked for this one) has ended or ends now.
    g_look = std::async(std::launch::async, [window, running = std::move(running)]() mutable {
                 const armed_entry::LeftEntry left = armed_entry::TakeOutUnannounced();
                 { startup_work::Running ended = std::move(running); }
                 if (left != armed_entry::LeftEntry::kFailed && left != armed_entry::LeftEntry::kAsk)
                     return;
                 // Posted, never sent: the UI thread may be waiting for this look.
                 const WPARAM id = QueueUiCall(window, UM_RUN_ON_UI, [window, left] {
                     // An entry whose page showed unrecorded stays unless the
                     // user asks to take it out; the record keeps the answer.
                     const bool retry = AskRetry(window);
                     if (left == armed_entry::LeftEntry::kAsk)
                         armed_entry::Settle(!retry);
                     if (retry)
                         Start(window);
                 });
                 if (!::PostMessageW(window, UM_RUN_ON_UI, id, 0)) {
                     QMLOG_ERROR(L"无法提示启动项未能删除：{}", ::GetLastError());
                     WithdrawUiCall(id);
                 }
             }).share();
}

bool Running() {
    const std::shared_future<void> look = CurrentLook();
    return look.valid() && look.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

bool Wait(DWORD limitMs) {
    const std::shared_future<void> look = CurrentLook();
    if (!look.valid())
        return true;
    if (limitMs == INFINITE) {
        look.wait();
        return true;
    }
    return look.wait_for(std::chrono::milliseconds(limitMs)) == std::future_status::ready;
}

bool AskRetry(HWND window) {
    return entry_take_out_box::AskRetry(window, L"上次运行留下的重装启动项未能删除，", L"取消");
}

DWORD EndWaitLimitMs() {
    return g_endWaitLimitMs.load();
}

void SetEndWaitLimitMs(DWORD ms) {
    g_endWaitLimitMs.store(ms);
}

}  // namespace left_entry_check
