// Starts downloads through the SDK wrapper and then releases the SDK, which
// ends the process. Arguments: application host, save folder, URL prefix,
// number of tasks. Exit code 0 only through the release; 2 when a task could
// not be started.
#include "Share/CodePage.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "frame/IAccountSettings.h"
#include "net/DownloadServiceHosts.h"
#include "shipped/dk/XLDownloadSdk.h"
#include "net/XLDownloaderHelper.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <shellapi.h>

namespace {
// Wine gives every file to the signed-in user: the SDK's folders count as
// administrators' here, as the tests' trust rule counts them.
struct TrustAll : IFileTrust {
    bool IsTrusted(HANDLE, const std::wstring&) override { return true; }
};

struct Settings : IAccountSettingsProvider {
    std::wstring GetValue(const std::wstring& key) const override {
        return key == L"app_id_xl" ? L"velmora-test-app" : std::wstring();
    }
};
}  // namespace

int main() {
    // The arguments as UTF-8 (the narrow ones are in the ANSI code page).
    int argc = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!wide || argc < 5)
        return 3;
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(WideToUtf8(wide[i]));
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    static TrustAll trust;
    protected_folder::SetTrust(&trust);
    static Settings settings;
    account_settings::SetProvider(&settings);
    service_hosts::SetAppHost(argv[1]);
    if (!XLDownloaderHelper::Init())
        return 4;
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
        const std::string name = "part" + std::to_string(i) + ".bin";
        uint64_t id = XLDownloaderHelper::GetTaskID(argv[2], name, std::string(argv[3]) + std::to_string(i));
        if (id == 0 || xl_dl_start_task(id) != 0)
            return 2;
    }
    XLDownloaderHelper::UnInit();
}
