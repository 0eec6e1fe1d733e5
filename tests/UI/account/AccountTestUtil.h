#pragma once
// Aids of the account tests: our account module loaded from its folder beside
// the test program, the API stand-in's key and verdicts, sign-ins completed on
// the stand-in, and a window that collects the module's messages.
#include <string>

#include "Share/WinApi.h"
#include "uikit/AccountModule.h"

namespace accounttest {

inline constexpr wchar_t kSettingsFileName[] = L"accountmod_settings.ini";

// accountmod.dll loaded (again) from <test folder>\accountmod; its module is
// released and the library freed on destruction.
struct LoadedModule {
    LoadedModule();
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    HMODULE library = nullptr;
    GetAccountExportFn factory = nullptr;
    IAccountModule* module = nullptr;
};

// The application key of the stand-in's service.ini.
std::wstring StandInAppKey();
// "http://127.0.0.1:<port>/" of the stand-in.
std::wstring HttpBaseW();
// Status of a GET (0 when none came).
int HttpGetStatus(const std::string& url);
// The stand-in's verdict on the last request of a path ("" when none).
std::string LastVerdict(const std::string& path);
// What a sign-in page reports to the stand-in for the client with that
// machine id: "ok", "refused" or "service", plus "&name=value" extras.
void CompleteSignIn(const std::string& machineId, const std::string& result, const std::string& extra);
// The default value of HKCU "Software\TvMid" ("" when absent).
std::wstring ReadMachineIdKey();

// A message-only window that keeps the messages it gets.
struct MessageSink {
    MessageSink();
    ~MessageSink();
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;
    // Pumps this thread until a message of that kind came (up to 15 s); its
    // MSG, or a zeroed one.
    MSG WaitFor(UINT message);
    HWND hwnd = nullptr;
};

}  // namespace accounttest
