#pragma once
// Message loops with message filters and idle handlers. Hosts and dialogs
// find the loop that runs them through GetMsgLoop().
#include <vector>

#include "Share/WinApi.h"

namespace SOUI {

class IMessageFilter {
public:
    virtual ~IMessageFilter() = default;
    // TRUE when the message was consumed and must not be dispatched.
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};
class IIdleHandler {
public:
    virtual ~IIdleHandler() = default;
    virtual BOOL OnIdle() = 0;
};

class SMessageLoop {
public:
    virtual ~SMessageLoop() = default;
    BOOL AddMessageFilter(IMessageFilter* f);
    BOOL RemoveMessageFilter(IMessageFilter* f);
    BOOL AddIdleHandler(IIdleHandler* h);
    BOOL RemoveIdleHandler(IIdleHandler* h);
    size_t FilterCount() const { return filters_.size(); }

    // Filters from the last added to the first; the first that consumes wins.
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL OnIdle(int count);
    // Runs until WM_QUIT (answering its code) or until Quit() is called.
    virtual int Run();
    // Asks a running loop to end after the current message.
    void Quit() { quit_ = true; }
    bool IsRunning() const { return running_; }
    // Runs one message; false on WM_QUIT (which stays for the outer loop to see).
    BOOL RunOne(int* quitCode = nullptr);

protected:
    std::vector<IMessageFilter*> filters_;
    std::vector<IIdleHandler*> idle_;
    bool running_ = false;
    bool quit_ = false;
    MSG msg_{};
};

}  // namespace SOUI
