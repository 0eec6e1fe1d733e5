#include "frame/LoadingAnimClient.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Share/Handles.h"
#include "log/QMLog.h"

namespace {

constexpr DWORD kPipeBufferSize = 10240;
constexpr DWORD kPipeIoWaitMs = 1000;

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

CLoadingAnimClient::CLoadingAnimClient(LoadingAnimOptions options) : options_(std::move(options)) {
    pipe_.Create(options_.pipeName.c_str(),
                 PIPE_ACCESS_DUPLEX | WRITE_DAC | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                 PIPE_REJECT_REMOTE_CLIENTS, 1, kPipeBufferSize, kPipeBufferSize, 0, nullptr);
}

CLoadingAnimClient::~CLoadingAnimClient() {
    KillHelper();
    pipe_.Close();
}

bool CLoadingAnimClient::WriteLine(const std::string& line) {
    DWORD done = 0;
    return PipeTransfer(pipe_.Handle(), true, const_cast<char*>(line.data()), static_cast<DWORD>(line.size()),
                        &done) &&
           done == line.size();
}

void CLoadingAnimClient::SendState(const std::string& utf8Text) {
    WriteLine("state:" + utf8Text + "\n");
}

void CLoadingAnimClient::SendProgress(int value) {
    WriteLine("progress:" + std::to_string(std::clamp(value, 0, 100)) + "\n");
}

void CLoadingAnimClient::Exit() {
    WriteLine("exit:\n");
    ::OutputDebugStringW(L"等待启动动画退出\n");
    // Bounded: this runs on the UI thread, and a helper that hangs must not hang us.
    if (helper_.WaitFor(options_.exitWaitMs, nullptr))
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
        ::Sleep(100);
    }

    // The job ends the helper with this process, however this process ends.
    HANDLE job = ::CreateJobObjectW(nullptr, client.options_.jobName.c_str());
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
        ::AssignProcessToJobObject(job, client.helper_.Process());
        if (client.job_)
            ::CloseHandle(client.job_);
        client.job_ = job;
    }
    return code;
}
