#include "Share/CommandChannel.h"

#include <cstring>
#include <utility>

#include "Share/CodePage.h"
#include "Share/CommandIoThread.h"
#include "log/QMLog.h"

namespace command_interaction {

// One outstanding pipe read or write; the OVERLAPPED comes first so that the
// completion routine finds the request from the pointer it is given.
struct PipeIoRequest {
    OVERLAPPED overlapped{};
    std::vector<char> data;
    DWORD length = 0;
    CommandChannel* channel = nullptr;

    static void CALLBACK ReadDone(DWORD err, DWORD bytes, OVERLAPPED* ov) {
        auto* req = reinterpret_cast<PipeIoRequest*>(ov);
        req->channel->OnReadDone(req, err, bytes);
    }
    static void CALLBACK WriteDone(DWORD err, DWORD bytes, OVERLAPPED* ov) {
        auto* req = reinterpret_cast<PipeIoRequest*>(ov);
        req->channel->OnWriteDone(req, err, bytes);
    }
};

namespace {

// One read takes up to this much: a tool that writes large blocks hands each
// over in one completion rather than in pipe-buffer-sized pieces.
constexpr DWORD kChunk = 65536;

// The tool's bytes in the ANSI code page; a zero byte stays a zero character
// (the conversion is by length, in one call).
std::wstring AnsiBytesToWide(const std::string& s) {
    return MultiByteToWide(CP_ACP, s);
}

std::string WideToAnsiBytes(std::wstring_view w) {
    std::string out;
    codepage_detail::WideToMultiByteEx(L"WriteLine", CP_ACP, std::wstring(w), out, nullptr);
    return out;
}

void CloseIfHeld(HANDLE& h) {
    if (h && h != INVALID_HANDLE_VALUE)
        ::CloseHandle(h);
    h = nullptr;
}

DWORD Remaining(DWORD total, ULONGLONG start) {
    if (total == INFINITE)
        return INFINITE;
    ULONGLONG spent = ::GetTickCount64() - start;
    return spent >= total ? 0 : static_cast<DWORD>(total - spent);
}

}  // namespace

CommandChannel::CommandChannel(IoThread* io, HANDLE process, HANDLE watch, HANDLE outReader,
                               HANDLE childInput, HANDLE childOutput, HANDLE inWriter)
    : io_(io),
      process_(process),
      writeDoneEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      outReader_(outReader),
      childInput_(childInput),
      childOutput_(childOutput),
      inWriter_(inWriter),
      watch_(watch) {}

CommandChannel::~CommandChannel() {
    // The I/O thread has ended by now (the interactor joins it first), so
    // nothing completes into the request or uses the handles any more.
    delete pendingRead_;
    pendingRead_ = nullptr;
    CloseIfHeld(process_);
    CloseIfHeld(outReader_);
    CloseIfHeld(childInput_);
    CloseIfHeld(childOutput_);
    CloseIfHeld(inWriter_);
    CloseIfHeld(watch_);
    CloseIfHeld(writeDoneEvent_);
}

// ---- caller side -----------------------------------------------------------

namespace {
// Holds the slim lock for a scope.
class OutputGuard {
public:
    explicit OutputGuard(SRWLOCK& l) : l_(l) { ::AcquireSRWLockExclusive(&l_); }
    ~OutputGuard() { ::ReleaseSRWLockExclusive(&l_); }
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

private:
    SRWLOCK& l_;
};
}  // namespace

bool CommandChannel::WaitOutputChange(DWORD ms, ULONGLONG start) {
    ++outputWaiters_;
    BOOL woke = ::SleepConditionVariableSRW(&outputChanged_, &outputLock_, Remaining(ms, start), 0);
    --outputWaiters_;
    return woke || ::GetLastError() != ERROR_TIMEOUT;
}

bool CommandChannel::Wait(DWORD ms) {
    if (done_)
        return true;
    if (ms == 0)
        return false;
    const ULONGLONG start = ::GetTickCount64();
    OutputGuard lock(outputLock_);
    while (!done_) {
        if (!WaitOutputChange(ms, start))
            return done_;
    }
    return true;
}

int32_t CommandChannel::GetExitCode() {
    std::lock_guard<std::mutex> lock(channelLock_);
    if (process_)
        ::GetExitCodeProcess(process_, &exitCode_);
    return static_cast<int32_t>(exitCode_);
}

bool CommandChannel::WaitForOutput(DWORD ms) {
    const ULONGLONG start = ::GetTickCount64();
    OutputGuard lock(outputLock_);
    for (;;) {
        if (buffer_.size() > readPos_)
            return true;
        if (done_)
            return false;
        if (!WaitOutputChange(ms, start))
            return buffer_.size() > readPos_;
    }
}

std::string CommandChannel::ReadOutput() {
    OutputGuard lock(outputLock_);
    std::string out;
    if (readPos_ == 0) {
        // The whole buffer changes hands: no copy.
        out.swap(buffer_);
    } else {
        out.assign(buffer_, readPos_);
        buffer_.clear();
    }
    readPos_ = 0;
    return out;
}

std::wstring CommandChannel::ReadOutputW() {
    return AnsiBytesToWide(ReadOutput());
}

std::string CommandChannel::ReadOutputAfter(DWORD ms) {
    ::Sleep(ms);
    return ReadOutput();
}

std::wstring CommandChannel::ReadOutputAfterW(DWORD ms) {
    ::Sleep(ms);
    return ReadOutputW();
}

std::string CommandChannel::ReadOutputIfAny(DWORD ms) {
    return WaitForOutput(ms) ? ReadOutput() : std::string();
}

std::wstring CommandChannel::ReadOutputIfAnyW(DWORD ms) {
    return WaitForOutput(ms) ? ReadOutputW() : std::wstring();
}

void CommandChannel::ClearOutput() {
    OutputGuard lock(outputLock_);
    buffer_.clear();
    readPos_ = 0;
}

size_t CommandChannel::OutputSize() {
    OutputGuard lock(outputLock_);
    return buffer_.size() - readPos_;
}

void CommandChannel::DiscardOutput(size_t count) {
    OutputGuard lock(outputLock_);
    if (count >= buffer_.size() - readPos_) {
        buffer_.clear();
        readPos_ = 0;
    } else {
        readPos_ += count;
    }
}

void CommandChannel::WriteLine(std::string_view line) {
    QueueLine(std::string(line));
}
void CommandChannel::WriteLine(std::wstring_view line) {
    QueueLine(WideToAnsiBytes(line));
}

bool CommandChannel::WriteLine(std::string_view line, DWORD waitMs) {
    WriteLine(line);
    return WaitWriteDone(waitMs);
}
bool CommandChannel::WriteLine(std::wstring_view line, DWORD waitMs) {
    WriteLine(line);
    return WaitWriteDone(waitMs);
}
bool CommandChannel::WriteLine(std::string_view line, DWORD delayMs, DWORD waitMs) {
    ::Sleep(delayMs);
    return WriteLine(line, waitMs);
}
bool CommandChannel::WriteLine(std::wstring_view line, DWORD delayMs, DWORD waitMs) {
    ::Sleep(delayMs);
    return WriteLine(line, waitMs);
}

bool CommandChannel::WaitWriteDone(DWORD ms) {
    return ::WaitForSingleObject(writeDoneEvent_, ms) == WAIT_OBJECT_0;
}

void CommandChannel::Close() {
    CloseImpl(true);
}

HANDLE CommandChannel::GetProcessHandle() {
    std::lock_guard<std::mutex> lock(channelLock_);
    return process_;
}

DWORD CommandChannel::GetProcessId() {
    std::lock_guard<std::mutex> lock(channelLock_);
    return process_ ? ::GetProcessId(process_) : 0;
}

void CommandChannel::QueueLine(std::string bytes) {
    {
        std::lock_guard<std::mutex> lock(channelLock_);
        if (closed_)
            return;
    }
    auto* req = new PipeIoRequest;
    req->channel = this;
    req->length = static_cast<DWORD>(bytes.size() + 2);
    req->data.assign(bytes.begin(), bytes.end());
    req->data.insert(req->data.end(), {'\r', '\n', '\0'});
    ++queuedLines_;
    ::ResetEvent(writeDoneEvent_);
    io_->Post([this, req] { StartWrite(req); });
}

void CommandChannel::CloseImpl(bool terminate) {
    bool finishNow = false;
    {
        std::lock_guard<std::mutex> lock(channelLock_);
        if (!closed_) {
            closed_ = true;
            ::SetEvent(writeDoneEvent_);  // wakes whoever waits for a write
        }
        if (process_) {
            if (terminate && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
                // A killed tool must not read as a success.
                if (!::TerminateProcess(process_, 1))
                    QMLOG_ERROR(L"TerminateProcess failed, error: {}", ::GetLastError());
                ::WaitForSingleObject(process_, 5000);
            }
            ::GetExitCodeProcess(process_, &exitCode_);
            ::CloseHandle(process_);
            process_ = nullptr;
        }
        {
            // Wakes whoever waits for output or for the end.
            OutputGuard out(outputLock_);
            done_ = true;
            ::WakeAllConditionVariable(&outputChanged_);
        }
        finishNow = !std::exchange(finishRequested_, true);
    }
    if (!finishNow)
        return;
    if (io_->OnThread())
        BeginFinish();
    else
        io_->Post([this] { BeginFinish(); });
}

void CommandChannel::Append(const char* data, size_t n) {
    OutputGuard lock(outputLock_);
    // What was discarded at the front goes once it is most of the buffer.
    if (readPos_ > 0 && readPos_ >= buffer_.size() / 2) {
        buffer_.erase(0, readPos_);
        readPos_ = 0;
    }
    buffer_.append(data, n);
    if (outputWaiters_ > 0)
        ::WakeAllConditionVariable(&outputChanged_);
}

// ---- I/O thread ------------------------------------------------------------

void CommandChannel::Start() {
    io_->Add(this);
    auto* req = new PipeIoRequest;
    req->channel = this;
    req->data.resize(kChunk + 1);
    req->length = kChunk;
    if (!IssueRead(req)) {
        QMLOG_ERROR(L"ReadFileEx failed, error: {}", ::GetLastError());
        delete req;
        CloseImpl(true);
    }
}

bool CommandChannel::IssueRead(PipeIoRequest* req) {
    req->overlapped = OVERLAPPED{};
    if (!::ReadFileEx(outReader_, req->data.data(), req->length, &req->overlapped, &PipeIoRequest::ReadDone))
        return false;
    pendingRead_ = req;
    return true;
}

void CommandChannel::OnProcessEnded() {
    if (phase_ != Phase::Reading)
        return;
    phase_ = Phase::Draining;
    // The pending read may already hold the last bytes; cancelling it either
    // way brings its completion back, after which the pipe is drained.
    if (pendingRead_)
        ::CancelIoEx(outReader_, &pendingRead_->overlapped);
    else {
        auto* req = new PipeIoRequest;
        req->channel = this;
        req->data.resize(kChunk + 1);
        req->length = kChunk;
        DrainStep(req);
    }
}

void CommandChannel::OnReadDone(PipeIoRequest* req, DWORD err, DWORD bytes) {
    pendingRead_ = nullptr;
    const bool got = err == ERROR_SUCCESS && bytes > 0;
    if (phase_ == Phase::Reading) {
        const bool failed =
            (err != ERROR_SUCCESS && err != ERROR_OPERATION_ABORTED) || (err == ERROR_SUCCESS && bytes == 0);
        if (!failed) {
            // The next read goes out before these bytes are handed over, so the
            // tool's writes do not wait for the hand-over.
            std::swap(req->data, spare_);
            req->data.resize(kChunk + 1);
            req->length = kChunk;
            const bool issued = IssueRead(req);
            const DWORD issueError = ::GetLastError();
            if (got)
                Append(spare_.data(), bytes);
            if (issued)
                return;
            QMLOG_ERROR(L"reading the tool's output failed, error: {}", issueError);
        } else {
            QMLOG_ERROR(L"reading the tool's output failed, error: {}", err);
        }
        delete req;
        CloseImpl(true);
        return;
    }
    if (got)
        Append(req->data.data(), bytes);
    if (phase_ == Phase::Draining) {
        DrainStep(req);
        return;
    }
    // Finishing or finished.
    delete req;
    MaybeFinalize();
}

void CommandChannel::DrainStep(PipeIoRequest* req) {
    // The tool has ended, so everything it wrote is in the pipe now. A
    // grandchild that inherited the pipe may keep writing, so take only what
    // was there when the drain began.
    DWORD avail = 0;
    if (::PeekNamedPipe(outReader_, nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
        if (drainBudget_ < 0)
            drainBudget_ = avail;
        if (drainBudget_ > 0) {
            req->length = static_cast<DWORD>(std::min<long long>(kChunk, drainBudget_));
            drainBudget_ -= req->length;
            if (IssueRead(req))
                return;
        }
    }
    delete req;
    CloseImpl(false);
}

void CommandChannel::StartWrite(PipeIoRequest* req) {
    if (phase_ != Phase::Reading) {
        // The tool has ended or the channel is closing: nobody reads the line.
        delete req;
        LineFinished();
        return;
    }
    req->overlapped = OVERLAPPED{};
    if (!::WriteFileEx(inWriter_, req->data.data(), req->length, &req->overlapped,
                       &PipeIoRequest::WriteDone)) {
        QMLOG_ERROR(L"WriteFileEx failed, error: {}", ::GetLastError());
        delete req;
        LineFinished();
        CloseImpl(true);
        return;
    }
    ++pendingWrites_;
}

void CommandChannel::OnWriteDone(PipeIoRequest* req, DWORD err, DWORD bytes) {
    --pendingWrites_;
    const bool whole = err == ERROR_SUCCESS && bytes == req->length;
    delete req;
    LineFinished();
    if (phase_ == Phase::Finishing) {
        MaybeFinalize();
        return;
    }
    if (!whole && phase_ == Phase::Reading) {
        QMLOG_ERROR(L"writing a line to the tool failed, error: {}", err);
        CloseImpl(true);
    }
}

void CommandChannel::LineFinished() {
    if (--queuedLines_ <= 0)
        ::SetEvent(writeDoneEvent_);
}

void CommandChannel::BeginFinish() {
    if (phase_ == Phase::Finishing || phase_ == Phase::Finished)
        return;
    phase_ = Phase::Finishing;
    if (pendingRead_)
        ::CancelIoEx(outReader_, &pendingRead_->overlapped);
    if (pendingWrites_ > 0)
        ::CancelIoEx(inWriter_, nullptr);
    MaybeFinalize();
}

void CommandChannel::MaybeFinalize() {
    if (phase_ != Phase::Finishing || pendingRead_ || pendingWrites_ > 0)
        return;
    CloseIfHeld(childInput_);
    CloseIfHeld(inWriter_);
    CloseIfHeld(outReader_);
    CloseIfHeld(childOutput_);
    phase_ = Phase::Finished;
    io_->Remove(this);
}

}  // namespace command_interaction
