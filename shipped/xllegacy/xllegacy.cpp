// The legacy download engine. It keeps task handles and their states; it does
// not transfer anything. States: 4 created or stopped, 3 running, 5 stopping
// (a forced stop reaches 2 at the second query after it), 2 at rest. A task
// whose URL starts with "stuck:" never leaves the stopping state; a URL that
// starts with "null:" gets no handle. The tests' build alone
// (XLLEGACY_TEST_BUILD) appends every call as one line to the file
// VELMORA_XLLEGACY_LOG names; the build that ships reads no switch.
#include "Share/CodePage.h"
#include "Share/WinApi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

struct Task {
    std::wstring url;
    int32_t state = 4;
    int stopQueries = -1;  // queries since a forced stop
};

#ifndef XLLEGACY_TEST_BUILD
void Log(const std::wstring&) {}
#else
void Log(const std::wstring& line) {
    wchar_t path[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"VELMORA_XLLEGACY_LOG", path, MAX_PATH) || !path[0])
        return;
    FILE* f = _wfopen(path, L"ab");
    if (!f)
        return;
    const std::string utf8 = WideToUtf8(line);
    fprintf(f, "%s\n", utf8.c_str());
    fclose(f);
}
#endif

int32_t IntAt(const void* block, size_t offset) {
    int32_t v;
    std::memcpy(&v, static_cast<const char*>(block) + offset, 4);
    return v;
}

}  // namespace

#define XL_EXPORT extern "C" __declspec(dllexport)

#ifndef XLLEGACY_NO_INIT
XL_EXPORT BOOL XL_Init() {
    Log(L"init");
    return TRUE;
}
#endif

XL_EXPORT BOOL XL_UnInit() {
    Log(L"uninit");
    return TRUE;
}

XL_EXPORT HANDLE XL_CreateTask(const void* block) {
    const wchar_t* url = reinterpret_cast<const wchar_t*>(static_cast<const char*>(block) + 4);
    const wchar_t* second = reinterpret_cast<const wchar_t*>(static_cast<const char*>(block) + 16532);
    const wchar_t* third = reinterpret_cast<const wchar_t*>(static_cast<const char*>(block) + 17572);
    Log(L"create " + std::wstring(url) + L"|" + second + L"|" + third + L"|" +
        std::to_wstring(IntAt(block, 18364)) + L"|" + std::to_wstring(IntAt(block, 18372)));
    if (wcsncmp(url, L"null:", 5) == 0)
        return nullptr;
    Task* task = new Task;
    task->url = url;
    return task;
}

XL_EXPORT BOOL XL_DeleteTask(HANDLE handle) {
    if (!handle)
        return FALSE;
    Task* task = static_cast<Task*>(handle);
    Log(L"delete " + task->url);
    delete task;
    return TRUE;
}

XL_EXPORT BOOL XL_StartTask(HANDLE handle) {
    if (!handle)
        return FALSE;
    static_cast<Task*>(handle)->state = 3;
    return TRUE;
}

XL_EXPORT BOOL XL_StopTask(HANDLE handle) {
    if (!handle)
        return FALSE;
    static_cast<Task*>(handle)->state = 4;
    return TRUE;
}

XL_EXPORT BOOL XL_ForceStopTask(HANDLE handle) {
    if (!handle)
        return FALSE;
    Task* task = static_cast<Task*>(handle);
    task->state = 5;
    task->stopQueries = 0;
    return TRUE;
}

XL_EXPORT BOOL XL_QueryTaskInfoEx(HANDLE handle, void* block) {
    if (!handle || !block || IntAt(block, 0) != 2)
        return FALSE;  // the caller presets 2
    Task* task = static_cast<Task*>(handle);
    Log(L"query " + task->url);
    if (task->state == 5 && ++task->stopQueries >= 2 && wcsncmp(task->url.c_str(), L"stuck:", 6) != 0)
        task->state = 2;
    std::memcpy(block, &task->state, 4);
    return TRUE;
}

XL_EXPORT void XL_SetSpeedLimit(uint32_t limit) {
    Log(L"speed " + std::to_wstring(limit));
}

XL_EXPORT void XL_SetUserAgent(const wchar_t* agent) {
    Log(L"ua " + std::wstring(agent ? agent : L""));
}

XL_EXPORT BOOL XL_GetFileSizeWithUrl(const wchar_t* url, int64_t* size) {
    if (!url || !size || wcsncmp(url, L"http", 4) != 0)
        return FALSE;
    *size = static_cast<int64_t>(wcslen(url)) * 1000;
    return TRUE;
}
