// TvHotPlug.dll: the hot-plug plug-in as the program drives it. The build
// that ships answers every call and records nothing. The tests' build
// (TVHOTPLUG_TEST_BUILD) appends every call as one UTF-8 line to the file
// named by VELMORA_TVHOTPLUG_LOG (nothing is recorded without it), in the
// order of the calls:
//   get <path of this module>
//   start <service address>\t<JSON>\t<third argument>
//   user <text>
//   event <code>\t<text>
//   release
//   free
#include <windows.h>

#include <mutex>
#include <string>

#include "shipped/tvhotplug/TvHotPlugSdk.h"

namespace {

HMODULE g_self = nullptr;

#ifndef TVHOTPLUG_TEST_BUILD
void Log(const std::wstring&) {}
#else
std::string ToUtf8(const std::wstring& w) {
    if (w.empty())
        return {};
    int n =
        ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void Log(const std::wstring& line) {
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    wchar_t path[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"VELMORA_TVHOTPLUG_LOG", path, MAX_PATH) || !path[0])
        return;
    HANDLE f = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    std::string bytes = ToUtf8(line) + "\n";
    DWORD written = 0;
    ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(f);
}
#endif

std::wstring Text(const wchar_t* p) {
    return p ? p : L"(null)";
}

class Export final : public ITvHotPlugExport {
public:
    void Release() override { Log(L"release"); }
    int Start(const wchar_t* base, const wchar_t* json, int reserved) override {
        Log(L"start " + Text(base) + L"\t" + Text(json) + L"\t" + std::to_wstring(reserved));
        return 1;
    }
    void SetUserInfo(const wchar_t* text) override { Log(L"user " + Text(text)); }
    void OnEvent(int code, const wchar_t* text) override {
        Log(L"event " + std::to_wstring(code) + L"\t" + Text(text));
    }
};

Export g_export;

}  // namespace

extern "C" {

__declspec(dllexport) ITvHotPlugExport* GetHotPlugExport() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(g_self, path, MAX_PATH);
    Log(std::wstring(L"get ") + path);
    return &g_export;
}

__declspec(dllexport) void FreeHotPlugExport(ITvHotPlugExport* e) {
    Log(e == &g_export ? L"free" : L"free (unknown)");
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH)
        g_self = module;
    return TRUE;
}

}  // extern "C"
