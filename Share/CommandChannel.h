#pragma once
// One started tool: its process, its standard input and output on overlapped
// pipes, and the output it has printed so far. Channels are made and owned by a
// command_interaction::CommandInteractor and handed out as plain pointers.
//
// All pipe I/O of a channel runs on its interactor's I/O thread. That thread
// also watches the process: once the tool has ended it drains what is left in
// the output pipe and then closes the channel, so after Wait() has answered true
// the buffer holds every byte the tool wrote.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Share/WinApi.h"

namespace command_interaction {

class IoThread;
struct PipeIoRequest;

class CommandChannel {
public:
    ~CommandChannel();
    CommandChannel(const CommandChannel&) = delete;
    CommandChannel& operator=(const CommandChannel&) = delete;

    // True once the tool has ended and its output has been collected, or the
    // channel has been closed; false on time-out. The tool is not touched.
    bool Wait(DWORD ms);
    bool IsExited() { return Wait(0); }
    // The tool's exit code; 259 (STILL_ACTIVE) while it runs. A tool ended by
    // Close() or by the interactor's destruction reads 1.
    int32_t GetExitCode();

    // True when output is buffered or arrives within the time; false when the
    // tool ended (and everything was collected) with nothing buffered, on
    // time-out, or once the channel is closed and empty.
    bool WaitForOutput(DWORD ms);
    // Takes everything buffered, as the tool's own bytes (its ANSI or OEM code
    // page), zero bytes included. Empty when nothing is buffered.
    std::string ReadOutput();
    // ReadOutput converted from the ANSI code page; a zero byte becomes L'\0'.
    std::wstring ReadOutputW();
    std::string ReadOutputAfter(DWORD ms);
    // The next six have no caller in the program: kept as a named interface.
    std::wstring ReadOutputAfterW(DWORD ms);
    std::string ReadOutputIfAny(DWORD ms);
    std::wstring ReadOutputIfAnyW(DWORD ms);
    void ClearOutput();
    size_t OutputSize();
    void DiscardOutput(size_t count);

    // Queues the line plus "\r\n" for the tool's standard input (wide text is
    // converted to the ANSI code page) and returns at once.
    void WriteLine(std::string_view line);
    void WriteLine(std::wstring_view line);
    // Queues the line, then WaitWriteDone(waitMs).
    bool WriteLine(std::string_view line, DWORD waitMs);
    bool WriteLine(std::wstring_view line, DWORD waitMs);
    // Sleeps for delayMs, queues the line, then WaitWriteDone(waitMs).
    bool WriteLine(std::string_view line, DWORD delayMs, DWORD waitMs);
    bool WriteLine(std::wstring_view line, DWORD delayMs, DWORD waitMs);
    // True when every queued line has been written whole (or the channel closed).
    bool WaitWriteDone(DWORD ms);

    // Ends the channel: a tool that still runs is terminated with exit code 1,
    // the exit code is kept, the pipes are closed. Buffered output stays
    // readable. Safe to repeat and to call from any thread.
    void Close();

    // No caller in the program: kept as a named interface.
    HANDLE GetProcessHandle();
    DWORD GetProcessId();

    template <class F>
    auto Apply(F&& f) {
        return f(this);
    }
    template <class F>
    auto ApplyAsync(F f) {
        return std::async(std::launch::async, std::move(f), this);
    }

private:
    friend class CommandInteractor;
    friend class IoThread;
    friend struct PipeIoRequest;

    enum class Phase { Reading, Draining, Finishing, Finished };

    // Takes over every handle; `watch` is a second handle of the process that
    // the I/O thread waits on.
    CommandChannel(IoThread* io, HANDLE process, HANDLE watch, HANDLE outReader, HANDLE childInput,
                   HANDLE childOutput, HANDLE inWriter);

    void CloseImpl(bool terminate);
    void QueueLine(std::string bytes);
    void Append(const char* data, size_t n);
    // With the output lock held: sleeps until the output changes; false on time-out.
    bool WaitOutputChange(DWORD ms, ULONGLONG start);

    // I/O thread only.
    void Start();
    HANDLE WatchHandle() const { return phase_ == Phase::Reading ? watch_ : nullptr; }
    void OnProcessEnded();
    void OnReadDone(PipeIoRequest* req, DWORD err, DWORD bytes);
    void OnWriteDone(PipeIoRequest* req, DWORD err, DWORD bytes);
    void StartWrite(PipeIoRequest* req);
    bool IssueRead(PipeIoRequest* req);
    void DrainStep(PipeIoRequest* req);
    void BeginFinish();
    void MaybeFinalize();
    void LineFinished();

    IoThread* io_;

    std::mutex channelLock_;
    HANDLE process_;
    DWORD exitCode_ = 0;
    bool closed_ = false;
    bool finishRequested_ = false;

    HANDLE writeDoneEvent_;

    // The output hand-over between the I/O thread and the caller uses a
    // slim lock and a condition variable rather than events: one chunk
    // then costs no kernel round trip when the caller keeps up.
    SRWLOCK outputLock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE outputChanged_ = CONDITION_VARIABLE_INIT;
    int outputWaiters_ = 0;
    // Output not yet taken: the bytes from readPos_ on.
    std::string buffer_;
    size_t readPos_ = 0;
    // Set once the tool's output is complete (or the channel closed).
    std::atomic<bool> done_{false};

    std::atomic<int> queuedLines_{0};

    // Owned by the I/O thread once Start() has run.
    HANDLE outReader_;
    HANDLE childInput_;
    HANDLE childOutput_;
    HANDLE inWriter_;
    HANDLE watch_ = nullptr;  // duplicate of the process handle the I/O thread waits on
    Phase phase_ = Phase::Reading;
    PipeIoRequest* pendingRead_ = nullptr;
    std::vector<char> spare_;  // the other read buffer: filled while this one is handed over
    long long drainBudget_ = -1;
    int pendingWrites_ = 0;
};

}  // namespace command_interaction
