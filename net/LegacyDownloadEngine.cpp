/*
 * Binds the exports of a download library at run time and drives its tasks through opaque handles.
 * The engine owns the module and the task objects; a task keeps its handle and a plain pointer
 * back to the engine, whose wrappers make the library calls. Task objects have to go while the
 * library is still loaded, so the destructor and Load clear the list before Release. Load binds
 * the functions; before its first call the pointers are null and the wrappers answer false, 0 or
 * nothing.
 */
#include "net/LegacyDownloadEngine.h"

#include "Share/CodePage.h"
#include "Share/ProcAddress.h"
#include "Share/ScopeGuard.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

constexpr size_t kCreateBlockSize = 26568;

void PutInt(unsigned char* block, size_t offset, int32_t value) {
    std::memcpy(block + offset, &value, 4);
}

// Cuts the text to maxChars units and adds a terminating zero, so the field needs room for
// maxChars + 1; the offset counts bytes.
void PutText(unsigned char* block, size_t offset, const std::wstring& text, size_t maxChars) {
    const size_t n = std::min(text.size(), maxChars);
    std::memcpy(block + offset, text.data(), n * sizeof(wchar_t));
    std::memset(block + offset + n * sizeof(wchar_t), 0, sizeof(wchar_t));
}

// Tests the condition every 20 ms (the last wait shortened to what is left).
bool WaitFor(const std::function<bool()>& condition, int timeoutMs, int limitMs) {
    // The limit has to be above 0: cast to an unsigned type below, a negative one would become a
    // huge time-out. SetWaitLimit keeps it positive.
    if (timeoutMs <= 0)
        timeoutMs = limitMs;
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (condition())
            return true;
        // The condition comes before the clock, so it is tested once more after the last sleep.
        // With 50 ms and exact sleeps the tests fall at 0, 20, 40 and 50.
        const ULONGLONG elapsed = ::GetTickCount64() - start;
        if (elapsed >= static_cast<ULONGLONG>(timeoutMs))
            return false;
        ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(20, timeoutMs - elapsed)));
    }
}

}  // namespace

// A fresh block answers 2 from State() until a query overwrites it; IsInState looks at the query's
// result first, so this 2 does not pass for an answer of the library.
LegacyTaskInfo::LegacyTaskInfo() {
    std::memset(bytes, 0, sizeof(bytes));
    PutInt(bytes, 0, 2);
    PutInt(bytes, 4, 0);
    const float zero = 0.0f;
    std::memcpy(bytes + 1064, &zero, 4);
    bytes[1164] = 0;
    std::memcpy(bytes + 1165, &zero, 4);
}

int32_t LegacyTaskInfo::State() const {
    int32_t state;
    std::memcpy(&state, bytes, 4);
    return state;
}

// ---- LegacyDownloadTask ----------------------------------------------------

LegacyDownloadTask::~LegacyDownloadTask() {
    if (handle_)
        engine_->DeleteTask(handle_);
}

bool LegacyDownloadTask::Start() {
    return engine_->StartTask(handle_);
}

bool LegacyDownloadTask::Stop() {
    return engine_->StopTask(handle_);
}

bool LegacyDownloadTask::ForceStop() {
    return engine_->ForceStopTask(handle_);
}

bool LegacyDownloadTask::Delete() {
    bool ok = engine_->DeleteTask(handle_);
    // Cleared even when the engine answers false, so the destructor makes no second attempt.
    handle_ = nullptr;
    return ok;
}

bool LegacyDownloadTask::QueryInfo(LegacyTaskInfo& info) {
    return engine_->QueryTaskInfoEx(handle_, info);
}

bool LegacyDownloadTask::IsInState(int32_t state) {
    LegacyTaskInfo info;
    return QueryInfo(info) && info.State() == state;
}

bool LegacyDownloadTask::WaitState3(int timeoutMs) {
    return WaitFor([this] { return IsState3(); }, timeoutMs, engine_->GetWaitLimit());
}

bool LegacyDownloadTask::WaitState4(int timeoutMs) {
    return WaitFor([this] { return IsState4(); }, timeoutMs, engine_->GetWaitLimit());
}

bool LegacyDownloadTask::WaitAtRest(int timeoutMs) {
    return WaitFor([this] { return IsAtRest(); }, timeoutMs, engine_->GetWaitLimit());
}

// ---- LegacyDownloadEngine --------------------------------------------------

LegacyDownloadEngine::~LegacyDownloadEngine() {
    tasks_.clear();  // each task deletes its handle
    Release();
}

void LegacyDownloadEngine::Release() {
    if (!module_)
        return;
    if (uninit_)
        uninit_();
    ::FreeLibrary(module_);
    module_ = nullptr;
}

void LegacyDownloadEngine::Load(const std::string& pathUtf8) {
    Load(Utf8ToWide(pathUtf8));
}

void LegacyDownloadEngine::Load(const std::wstring& path) {
    // Old tasks go first, as their destructors call the old library's delete function. Pointers
    // from earlier CreateTask calls end here, even when the new load fails.
    tasks_.clear();
    Release();
    module_ = ::LoadLibraryW(path.c_str());
    if (!module_)
        throw std::runtime_error("Cannot LoadLibraryW with: " + WideToUtf8(path));
    // Unless every export is found, the library goes again.
    ScopeGuard guard{[this] {
        // Freed directly and not through Release, which would call XL_UnInit although XL_Init did
        // not succeed.
        if (module_) {
            ::FreeLibrary(module_);
            module_ = nullptr;
        }
    }};
    init_ = GetProcAs<BoolFn>(module_, "XL_Init");
    uninit_ = GetProcAs<BoolFn>(module_, "XL_UnInit");
    createTask_ = GetProcAs<CreateFn>(module_, "XL_CreateTask");
    deleteTask_ = GetProcAs<HandleFn>(module_, "XL_DeleteTask");
    startTask_ = GetProcAs<HandleFn>(module_, "XL_StartTask");
    stopTask_ = GetProcAs<HandleFn>(module_, "XL_StopTask");
    forceStopTask_ = GetProcAs<HandleFn>(module_, "XL_ForceStopTask");
    queryTaskInfo_ = ::GetProcAddress(module_, "XL_QueryTaskInfo");
    queryTaskInfoEx_ = GetProcAs<QueryFn>(module_, "XL_QueryTaskInfoEx");
    delTempFile_ = ::GetProcAddress(module_, "XL_DelTempFile");
    setSpeedLimit_ = GetProcAs<SpeedFn>(module_, "XL_SetSpeedLimit");
    setUploadSpeedLimit_ = ::GetProcAddress(module_, "XL_SetUploadSpeedLimit");
    setProxy_ = ::GetProcAddress(module_, "XL_SetProxy");
    setUserAgent_ = GetProcAs<AgentFn>(module_, "XL_SetUserAgent");
    parseThunderPrivateUrl_ = ::GetProcAddress(module_, "XL_ParseThunderPrivateUrl");
    getFileSizeWithUrl_ = GetProcAs<SizeFn>(module_, "XL_GetFileSizeWithUrl");
    setFileIdAndSize_ = ::GetProcAddress(module_, "XL_SetFileIdAndSize");
    setAdditionInfo_ = ::GetProcAddress(module_, "XL_SetAdditionInfo");
    createTaskByUrl_ = ::GetProcAddress(module_, "XL_CreateTaskByURL");
    createTaskByThunder_ = ::GetProcAddress(module_, "XL_CreateTaskByThunder");
    createBtTaskByThunder_ = ::GetProcAddress(module_, "XL_CreateBTTaskByThunder");
    // Only XL_Init decides here: absent or answering 0, it makes Load throw and the guard frees
    // the library. Another missing export leaves a null pointer, which its wrapper tests before
    // calling.
    if (!init_ || !init_())
        throw std::runtime_error("Cannot Init xldll.");
    guard.Dismiss();
}

// The returned pointer stays good while the list grows, since the vector holds owning pointers and
// not the tasks themselves; it ends with the next Load or with the engine.
LegacyDownloadTask* LegacyDownloadEngine::CreateTask(const std::wstring& url, const std::wstring& second,
                                                     const std::wstring& third) {
    auto block = std::make_unique<unsigned char[]>(kCreateBlockSize);
    std::memset(block.get(), 0, kCreateBlockSize);
    PutInt(block.get(), 18100, 0);
    PutInt(block.get(), 18360, 0);
    PutInt(block.get(), 18364, 5);
    PutInt(block.get(), 18368, 0);
    PutInt(block.get(), 18372, 1);
    // The texts fill their fields to the byte: 4 + (8263 + 1) * 2 = 16532, 16532 + (519 + 1) * 2 =
    // 17572 and 17572 + (263 + 1) * 2 = 18100, where the integers start. A larger maximum would
    // run into the next field; longer texts are cut without an error.
    PutText(block.get(), 4, url, 8263);
    PutText(block.get(), 16532, second, 519);
    PutText(block.get(), 17572, third, 263);
    HANDLE handle = createTask_ ? createTask_(block.get()) : nullptr;
    block.reset();
    tasks_.push_back(std::make_unique<LegacyDownloadTask>(handle, this));
    return tasks_.back().get();
}

LegacyDownloadTask* LegacyDownloadEngine::CreateTask(const std::string& urlUtf8, const std::wstring& second,
                                                     const std::wstring& third) {
    return CreateTask(Utf8ToWide(urlUtf8), second, third);
}

// Blocks the calling thread while it waits. After a removal the object stays in the list with a
// null handle, so the pointer remains valid and TaskCount does not drop.
bool LegacyDownloadEngine::RemoveTask(LegacyDownloadTask* task) {
    if (!task)
        return false;
    task->ForceStop();
    // A task that does not come to rest keeps its handle; the engine deletes it when destroyed.
    if (!task->WaitAtRest(waitLimitMs_))
        return false;
    return task->Delete();
}

void LegacyDownloadEngine::SetUserAgent(const std::wstring& agent) {
    if (setUserAgent_)
        setUserAgent_(agent.c_str());
}

void LegacyDownloadEngine::SetUserAgent(const std::string& agentUtf8) {
    SetUserAgent(Utf8ToWide(agentUtf8));
}

void LegacyDownloadEngine::SetSpeedLimit(uint32_t limit) {
    if (setSpeedLimit_)
        setSpeedLimit_(limit);
}

// The call's own result is not used: 0 comes back when the export is absent or no size is written.
int64_t LegacyDownloadEngine::GetFileSizeWithUrl(const std::wstring& url) {
    int64_t size = 0;
    if (getFileSizeWithUrl_)
        getFileSizeWithUrl_(url.c_str(), &size);
    return size;
}

int64_t LegacyDownloadEngine::GetFileSizeWithUrl(const std::string& urlUtf8) {
    return GetFileSizeWithUrl(Utf8ToWide(urlUtf8));
}

bool LegacyDownloadEngine::StartTask(HANDLE handle) {
    return startTask_ && startTask_(handle);
}

bool LegacyDownloadEngine::StopTask(HANDLE handle) {
    return stopTask_ && stopTask_(handle);
}

bool LegacyDownloadEngine::ForceStopTask(HANDLE handle) {
    return forceStopTask_ && forceStopTask_(handle);
}

bool LegacyDownloadEngine::DeleteTask(HANDLE handle) {
    return deleteTask_ && deleteTask_(handle);
}

bool LegacyDownloadEngine::QueryTaskInfoEx(HANDLE handle, LegacyTaskInfo& info) {
    return queryTaskInfoEx_ && queryTaskInfoEx_(handle, info.bytes);
}
