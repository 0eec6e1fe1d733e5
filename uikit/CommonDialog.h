#pragma once
// The modal dialog behind every simple dialog: seven callables called from
// its window messages and button events, and the two messages through which
// a worker thread runs a callable on the dialog's thread and waits for it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "uikit/SDlgBase.h"

// Sent (never posted) to a simple dialog by its own RunTask/RunText: wParam is
// the id under which the dialog queued a UiTextMsg or UiTaskMsg. The dialog
// runs and deletes only records it queued itself; any other wParam (another
// process can send these messages too) is ignored.
inline constexpr UINT UM_DLG_RUN_TEXT = 0x8003;
inline constexpr UINT UM_DLG_RUN_TASK = 0x8004;

struct UiTaskMsg {
    std::function<void()> task;
};

struct UiTextMsg {
    UiTextMsg(const std::string& s, std::function<void(const std::string&)> f);
    ~UiTextMsg() { delete[] text; }
    UiTextMsg(const UiTextMsg&) = delete;
    UiTextMsg& operator=(const UiTextMsg&) = delete;
    char* text = nullptr;  // a copy of the text, NUL-terminated (length + 1 bytes)
    std::function<void(const std::string&)> callback;
};

class CommonDialog : public SOUI::SDlgBase {
public:
    using InitFn = std::function<int(SOUI::SDlgBase*, HWND, int64_t)>;
    using IntFn = std::function<int()>;
    using TimerFn = std::function<void(uint64_t)>;
    using VoidFn = std::function<void()>;
    using CreateFn = std::function<int64_t(LPCREATESTRUCT)>;

    CommonDialog(const wchar_t* layoutName, InitFn init, IntFn close, TimerFn timer, IntFn confirm,
                 IntFn cancel, VoidFn destroy, CreateFn create);

    // Runs the callable (with a copy of the text, cut at its first NUL) on the
    // dialog's thread and returns after it ran; called from other threads.
    // False when it did not run because the dialog's window does not exist
    // (the record is freed here then).
    bool RunTask(std::function<void()> task);
    bool RunText(const std::string& text, std::function<void(const std::string&)> callback);

    BOOL _HandleEvent(SOUI::EventArgs* e) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

private:
    // Queues the record under a fresh unguessable id, sends the id and takes
    // the record back when the dialog did not take it.
    template <class Record>
    bool SendQueued(UINT msg, std::map<uint64_t, std::unique_ptr<Record>>& table,
                    std::unique_ptr<Record> record);
    // The record queued under the id, taken out of the table; null for an id
    // the dialog never handed out (or one already run).
    template <class Record>
    std::unique_ptr<Record> TakeQueued(std::map<uint64_t, std::unique_ptr<Record>>& table, WPARAM id);

    IntFn cancel_;
    IntFn confirm_;
    InitFn init_;
    IntFn close_;
    TimerFn timer_;
    VoidFn destroy_;
    CreateFn create_;

    std::mutex queuedLock_;  // guards the two tables
    std::map<uint64_t, std::unique_ptr<UiTaskMsg>> queuedTasks_;
    std::map<uint64_t, std::unique_ptr<UiTextMsg>> queuedTexts_;
};
