#pragma once
// Loader of the legacy download engine: a library loaded at run time from a
// path the caller gives, whose XL_* entry points create and drive tasks.
#include "Share/WinApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LegacyDownloadEngine;

// Task-information block (1,429 bytes, no padding); the state is the 32-bit
// integer at byte 0.
struct LegacyTaskInfo {
    unsigned char bytes[1429];
    LegacyTaskInfo();
    int32_t State() const;
};

class LegacyDownloadTask {
public:
    LegacyDownloadTask(HANDLE handle, LegacyDownloadEngine* engine) : handle_(handle), engine_(engine) {}
    ~LegacyDownloadTask();
    LegacyDownloadTask(const LegacyDownloadTask&) = delete;
    LegacyDownloadTask& operator=(const LegacyDownloadTask&) = delete;

    bool Start();
    bool Stop();
    bool ForceStop();
    // Deletes the handle in the engine; the handle is null afterwards.
    bool Delete();
    bool QueryInfo(LegacyTaskInfo& info);
    // False when the query fails.
    bool IsInState(int32_t state);
    bool IsState3() { return IsInState(3); }
    bool IsState4() { return IsInState(4); }
    bool IsState5() { return IsInState(5); }
    bool IsState6() { return IsInState(6); }
    // State 2, 4 or 1.
    bool IsAtRest() { return IsInState(2) || IsInState(4) || IsInState(1); }
    // Test every 20 ms until the state holds or the time-out (ms) has passed; a
    // time-out of 0 or less means the engine's wait limit.
    // The next two have no caller in the program: kept as a named interface.
    bool WaitState3(int timeoutMs);
    bool WaitState4(int timeoutMs);
    bool WaitAtRest(int timeoutMs);

    HANDLE GetHandle() const { return handle_; }

private:
    HANDLE handle_;
    LegacyDownloadEngine* engine_;
};

// Kept with no caller in the program: it loads the library from any path it is
// given, without the safe search flags. file_door_check fails on any call of it outside this file.
class LegacyDownloadEngine {
public:
    LegacyDownloadEngine() = default;
    ~LegacyDownloadEngine();
    LegacyDownloadEngine(const LegacyDownloadEngine&) = delete;
    LegacyDownloadEngine& operator=(const LegacyDownloadEngine&) = delete;

    // Loads and initialises the library; throws std::runtime_error
    // ("Cannot LoadLibraryW with: <path>" or "Cannot Init xldll.") and then has
    // no library loaded.
    void Load(const std::wstring& path);
    void Load(const std::string& pathUtf8);

    // The task is owned by the engine and listed also when it got no handle.
    LegacyDownloadTask* CreateTask(const std::wstring& url, const std::wstring& second,
                                   const std::wstring& third);
    LegacyDownloadTask* CreateTask(const std::string& urlUtf8, const std::wstring& second,
                                   const std::wstring& third);
    // Forces the task to stop, waits until it is at rest (at most the wait
    // limit) and deletes its handle; false when it did not come to rest.
    bool RemoveTask(LegacyDownloadTask* task);

    void SetUserAgent(const std::wstring& agent);
    void SetUserAgent(const std::string& agentUtf8);
    // No caller in the program: kept as a named interface.
    void SetSpeedLimit(uint32_t limit);
    int64_t GetFileSizeWithUrl(const std::wstring& url);
    int64_t GetFileSizeWithUrl(const std::string& urlUtf8);

    bool StartTask(HANDLE handle);
    bool StopTask(HANDLE handle);
    bool ForceStopTask(HANDLE handle);
    bool DeleteTask(HANDLE handle);
    bool QueryTaskInfoEx(HANDLE handle, LegacyTaskInfo& info);

    bool IsLoaded() const { return module_ != nullptr; }
    size_t TaskCount() const { return tasks_.size(); }
    // The longest wait, in ms, of RemoveTask and of waits given no time-out.
    void SetWaitLimit(int ms) { waitLimitMs_ = ms > 0 ? ms : kDefaultWaitLimitMs; }
    int GetWaitLimit() const { return waitLimitMs_; }

    static constexpr int kDefaultWaitLimitMs = 30000;

private:
    using BoolFn = BOOL (*)();
    using CreateFn = HANDLE (*)(void*);
    using HandleFn = BOOL (*)(HANDLE);
    using QueryFn = BOOL (*)(HANDLE, void*);
    using SpeedFn = void (*)(uint32_t);
    using AgentFn = void (*)(const wchar_t*);
    using SizeFn = BOOL (*)(const wchar_t*, int64_t*);

    void Release();

    HMODULE module_ = nullptr;
    std::vector<std::unique_ptr<LegacyDownloadTask>> tasks_;
    int waitLimitMs_ = kDefaultWaitLimitMs;
    // Bound in this order; null when the library lacks them.
    BoolFn init_ = nullptr;
    BoolFn uninit_ = nullptr;
    CreateFn createTask_ = nullptr;
    HandleFn deleteTask_ = nullptr;
    HandleFn startTask_ = nullptr;
    HandleFn stopTask_ = nullptr;
    HandleFn forceStopTask_ = nullptr;
    FARPROC queryTaskInfo_ = nullptr;
    QueryFn queryTaskInfoEx_ = nullptr;
    FARPROC delTempFile_ = nullptr;
    SpeedFn setSpeedLimit_ = nullptr;
    FARPROC setUploadSpeedLimit_ = nullptr;
    FARPROC setProxy_ = nullptr;
    AgentFn setUserAgent_ = nullptr;
    FARPROC parseThunderPrivateUrl_ = nullptr;
    SizeFn getFileSizeWithUrl_ = nullptr;
    FARPROC setFileIdAndSize_ = nullptr;
    FARPROC setAdditionInfo_ = nullptr;
    FARPROC createTaskByUrl_ = nullptr;
    FARPROC createTaskByThunder_ = nullptr;
    FARPROC createBtTaskByThunder_ = nullptr;
};
