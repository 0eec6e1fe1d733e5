#include "frame/LoadingAnimClient.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <sddl.h>

#include "Share/Handles.h"
#include "Share/RandomText.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"

namespace {

constexpr DWORD kPipeBufferSize = 10240;
constexpr DWORD kPipeIoWaitMs = 1000;

// The pipe's and the job's access list: SYSTEM and Administrators only (the
// helper runs with this program's elevated token); an unelevated process of
// the same user can neither talk to the helper's pipe nor touch the job.
constexpr wchar_t kObjectAccess[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// An owned security descriptor made from kObjectAccess.
class ObjectSecurity {
public:
    ObjectSecurity() {
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kObjectAccess, SDDL_REVISION_1, &sd_,
                                                                    nullptr)) {
            QMLOG_ERROR(L"cannot build the loading helper's access list: {}", ::GetLastError());
            sd_ = nullptr;
        }
        attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, sd_, FALSE};
    }
    ~ObjectSecurity() { ::LocalFree(sd_); }
    ObjectSecurity(const ObjectSecurity&) = delete;
    ObjectSecurity& operator=(const ObjectSecurity&) = delete;
    // Null when the descriptor could not be made: nothing is then created.
    SECURITY_ATTRIBUTES* Attributes() { return sd_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

// "<base>-<process id>-<random>": nobody can make it before this run does.
std::wstring RunOwnName(const wchar_t* base) {
    return std::wstring(base) + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + RandomString(16);
}

LoadingAnimOptions WithRunOwnNames(LoadingAnimOptions options) {
    if (options.pipeName.empty())
        options.pipeName = RunOwnName(L"\\\\.\\pipe\\QMVelmoraReNew");
    if (options.jobName.empty())
        options.jobName = RunOwnName(L"QMVelmoraReNewLoading");
    return options;
}

// The kill-on-close job of that name, made now with the access list; when
// an object of the name exists already it is not used, and the job has no
// name.
HANDLE CreateOwnJob(const std::wstring& name) {
    ObjectSecurity security;
    HANDLE job = security.Attributes() ? ::CreateJobObjectW(security.Attributes(), name.c_str()) : nullptr;
    if (job && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        QMLOG_WARN(L"loading helper job {} was made by someone else: not used", name);
        ::CloseHandle(job);
        job = nullptr;
    }
    if (!job)
        job = ::CreateJobObjectW(nullptr, nullptr);
    if (!job) {
        QMLOG_ERROR(L"cannot create the loading helper's job: {}", ::GetLastError());
        return nullptr;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    return job;
}

// One overlapped transfer on the pipe with a bounded wait; a transfer that does
// not finish in time is cancelled before its buffer goes away.
bool PipeTransfer(HANDLE pipe, bool write, void* data, DWORD size, DWORD* done) {
    *done = 0;
    if (pipe == INVALID_HANDLE_VALUE)
        return false;
    handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return false;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    BOOL ok =
        write ? ::WriteFile(pipe, data, size, nullptr, &ov) : ::ReadFile(pipe, data, size, nullptr, &ov);
    if (!ok && ::GetLastError() != ERROR_IO_PENDING)
        return false;
    if (!ok && ::WaitForSingleObject(event.get(), kPipeIoWaitMs) != WAIT_OBJECT_0)
        ::CancelIoEx(pipe, &ov);
    return ::GetOverlappedResult(pipe, &ov, done, TRUE) != FALSE;
}

}  // namespace

CLoadingAnimClient& CLoadingAnimClient::Instance() {
    static CLoadingAnimClient client;
    return client;
}

CLoadingAnimClient::CLoadingAnimClient(LoadingAnimOptions options)
    : options_(WithRunOwnNames(std::move(options))), cancel_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    ObjectSecurity security;
    if (!security.Attributes())
        return;
    // First instance only: a pipe of the name that exists already (somebody
    // else's) is refused rather than shared.
    pipe_.Create(options_.pipeName.c_str(),
                 PIPE_ACCESS_DUPLEX | WRITE_DAC | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                 PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBufferSize, kPipeBufferSize, 0, security.Attributes());
    if (pipe_.Handle() == INVALID_HANDLE_VALUE) {
        QMLOG_ERROR(L"cannot create the loading helper's pipe {}: {}", options_.pipeName, ::GetLastError());
        return;
    }
    // Ours must be the only instance of the name: a system that lets a
    // further instance be made beside somebody else's (Wine does) is caught
    // here.
    DWORD instances = 0;
    if (!::GetNamedPipeHandleStateW(pipe_.Handle(), nullptr, &instances, nullptr, nullptr, nullptr, 0) ||
        instances != 1) {
        QMLOG_ERROR(L"loading helper's pipe {} was made by someone else first: refused", options_.pipeName);
        pipe_.Close();
    }
}

CLoadingAnimClient::~CLoadingAnimClient() {
    if (beside_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(stepsMutex_);
            stopping_ = true;
        }
        if (cancel_)
            ::SetEvent(cancel_);
        stepsReady_.notify_all();
        beside_.join();
    }
    KillHelper();
    pipe_.Close();
    if (cancel_)
        ::CloseHandle(cancel_);
}

void CLoadingAnimClient::Run(std::function<void()> step) {
    {
        std::lock_guard<std::mutex> lock(stepsMutex_);
        if (beside_.joinable()) {
            steps_.push_back(std::move(step));
            stepsReady_.notify_all();
            return;
        }
    }
    step();
}

void CLoadingAnimClient::StepLoop() {
    std::unique_lock<std::mutex> lock(stepsMutex_);
    for (;;) {
        stepsReady_.wait(lock, [this] { return stopping_ || !steps_.empty(); });
        if (stopping_)
            return;
        std::function<void()> step = std::move(steps_.front());
        steps_.pop_front();
        lock.unlock();
        step();
        lock.lock();
    }
}

void CLoadingAnimClient::LaunchBeside(const std::wstring& resourceDir) {
    std::lock_guard<std::mutex> lock(stepsMutex_);
    if (beside_.joinable())
        return;
    steps_.push_back([this, resourceDir] { LaunchLoadingHelper(*this, resourceDir); });
    beside_ = std::thread([this] { StepLoop(); });
}

bool CLoadingAnimClient::WriteLine(const std::string& line) {
    DWORD done = 0;
    return PipeTransfer(pipe_.Handle(), true, const_cast<char*>(line.data()), static_cast<DWORD>(line.size()),
                        &done) &&
           done == line.size();
}

void CLoadingAnimClient::SendState(const std::string& utf8Text) {
    Run([this, line = "state:" + utf8Text + "\n"] { WriteLine(line); });
}

void CLoadingAnimClient::SendProgress(int value) {
    Run([this, line = "progress:" + std::to_string(std::clamp(value, 0, 100)) + "\n"] { WriteLine(line); });
}

void CLoadingAnimClient::Exit() {
    Run([this] { ExitNow(); });
}

bool CLoadingAnimClient::WaitForHelper(DWORD ms) {
    HANDLE process = helper_.Process();
    if (!process)
        return true;
    HANDLE waits[2] = {process, cancel_};
    return ::WaitForMultipleObjects(cancel_ ? 2 : 1, waits, FALSE, ms) == WAIT_OBJECT_0;
}

void CLoadingAnimClient::ExitNow() {
    WriteLine("exit:\n");
    ::OutputDebugStringW(L"等待启动动画退出\n");
    // Bounded: a helper that hangs must not hang us.
    if (WaitForHelper(options_.exitWaitMs))
        ::OutputDebugStringW(L"动画退出成功\n");
    else
        QMLOG_WARN(L"loading helper did not end within {} ms, ending it", options_.exitWaitMs);
    KillHelper();
}

void CLoadingAnimClient::KillHelper() {
    if (job_)
        ::CloseHandle(job_);
    helper_.Terminate();
    job_ = nullptr;
}

bool CLoadingAnimClient::ReadGreeting() {
    char buf[1024];
    DWORD avail = 0;
    if (!::PeekNamedPipe(pipe_.Handle(), buf, sizeof(buf), nullptr, &avail, nullptr))
        return false;
    if (avail != 5 || std::memcmp(buf, "hello", 5) != 0)
        return false;
    DWORD got = 0;
    PipeTransfer(pipe_.Handle(), false, buf, sizeof(buf), &got);
    return true;
}

int LaunchLoadingHelper(CLoadingAnimClient& client, const std::wstring& resourceDir) {
    // Without a pipe of its own the helper would talk to whoever holds the name.
    if (client.Pipe() == INVALID_HANDLE_VALUE) {
        QMLOG_ERROR(L"loading helper not started: no pipe of this run");
        return CChildProcess::kFailed;
    }
    // The helper is the file of that name in the program's folder, never one
    // found in the current folder or on PATH: it runs with this program's
    // rights. The command line still names it as given.
    client.helper_.SetApplication((GetExeDirectory() / client.options_.program).wstring());
    const int code =
        client.helper_.Launch(client.options_.program,
                              {L"--pipename", client.options_.pipeName, L"--pid",
                               std::to_wstring(::GetCurrentProcessId()), L"--resoure_dir", resourceDir},
                              false);
    if (code != CChildProcess::kStarted || !client.helper_.Process()) {
        QMLOG_ERROR(L"loading helper not started, code: {}", code);
        return code;
    }

    for (int budget = static_cast<int>(client.options_.greetingBudgetMs);; budget -= 100) {
        if (client.helper_.Wait(false, nullptr))
            break;  // it has ended
        if (budget <= 0) {
            QMLOG_WARN(L"loading helper did not greet in time");
            client.helper_.Terminate();
            break;
        }
        if (client.ReadGreeting())
            break;
        // The client's end cuts the wait short.
        const DWORD woke =
            client.cancel_ ? ::WaitForSingleObject(client.cancel_, 100) : (::Sleep(100), WAIT_TIMEOUT);
        if (woke == WAIT_OBJECT_0) {
            QMLOG_WARN(L"loading helper's greeting not awaited: the client ends");
            client.helper_.Terminate();
            break;
        }
    }

    // The job ends the helper with this process, however this process ends.
    HANDLE job = CreateOwnJob(client.options_.jobName);
    if (job) {
        ::AssignProcessToJobObject(job, client.helper_.Process());
        if (client.job_)
            ::CloseHandle(client.job_);
        client.job_ = job;
    }
    return code;
}
