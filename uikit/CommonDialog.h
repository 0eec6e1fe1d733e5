#pragma once
// The modal dialog behind every simple dialog: seven callables called from
// its window messages and button events, and the two messages through which
// a worker thread runs a callable on the dialog's thread and waits for it.
#include <cstdint>
#include <functional>
#include <string>

#include "uikit/SDlgBase.h"

// Sent (never posted) to a simple dialog: wParam is a UiTextMsg or UiTaskMsg
// made by the sender; the dialog runs it and deletes it.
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

    BOOL _HandleEvent(SOUI::EventArgs* e) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

private:
    IntFn cancel_;
    IntFn confirm_;
    InitFn init_;
    IntFn close_;
    TimerFn timer_;
    VoidFn destroy_;
    CreateFn create_;
};
