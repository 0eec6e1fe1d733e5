#pragma once
// Helpers of the online page tests: service settings pointing at the API
// stand-in, a recording download site, account settings, and files and
// folders the tests lay out.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UI/online/OnlineDownloadSite.h"
#include "frame/IAccountSettings.h"
#include "tests/support/TestSupport.h"

namespace onlinetest {

// The probe address: the stand-in's home page, or a loopback port where
// nothing listens.
std::string ProbeUrl(bool reachable);

// A service.ini for the scope: the stand-in's own, with all hosts on its
// plain port, the given probe address and a download-log host under a fresh
// path prefix (LogPath() is where the reports arrive).
class ScopedServiceIni {
public:
    explicit ScopedServiceIni(const std::string& probeUrl);
    ~ScopedServiceIni();
    ScopedServiceIni(const ScopedServiceIni&) = delete;
    ScopedServiceIni& operator=(const ScopedServiceIni&) = delete;
    std::string LogPath() const { return prefix_ + "/logs/resource/downloadlogs"; }
    // The reports received, as (download_mode, status) pairs in arrival order.
    std::vector<std::pair<std::string, int>> Reports() const;

private:
    testsupport::TempDir dir_{L"svc"};
    std::string prefix_;
};

// Account settings of the test: the download SDK's application id, the
// download headers and the online mode.
struct Settings : IAccountSettingsProvider {
    std::wstring onlineMode = L"1";
    std::wstring GetValue(const std::wstring& key) const override;
};

struct ScopedSettings {
    Settings settings;
    ScopedSettings() { account_settings::SetProvider(&settings); }
    ~ScopedSettings() { account_settings::SetProvider(nullptr); }
};

// Records what the task shows, in order: "text:<T>", "space:<L>:<S>",
// "network", "start". The preparation runs for real unless switched off
// (then a preparation that succeeds copies the two boot files from W\pe to
// P, as the real one leaves them); the image fallback is recorded as
// "fallback", or runs for real when switched on.
class RecordingSite : public IOnlineDownloadSite {
public:
    DownloadFigures figures;
    bool runPreparation = true;
    bool preparationResult = true;  // the flag when the preparation is switched off
    bool runFallback = false;
    std::atomic<int> fallbacks{0};
    // When set, stands for the preparation (on its thread).
    std::function<void(RecordingSite&, std::atomic<bool>& done,
                       const std::shared_ptr<task_scheduler::Context>&)>
        preparation;

    DownloadFigures& Figures() override { return figures; }
    void ShowErrorText(const std::wstring& text) override { Add(L"text:" + text); }
    void ShowErrorDiskSpace(const std::wstring& letter, const std::wstring& size) override {
        Add(L"space:" + letter + L":" + size);
    }
    void ShowNetworkError() override { Add(L"network"); }
    // Moves unless `refuseStart` is set (the page dropped a stopped run's move).
    bool GoToStartRenew() override {
        Add(L"start");
        return !refuseStart;
    }
    bool refuseStart = false;
    void SetBootCommands(std::vector<std::string> lines) override;
    void PrepareBootFiles(std::atomic<bool>& done, const WinPePreparationInputs& inputs,
                          const std::shared_ptr<task_scheduler::Context>& context) override;
    bool OnImageStageFailed(const OnlineDownloadInputs& inputs,
                            const std::shared_ptr<task_scheduler::Context>& context) override;

    std::vector<std::wstring> Events() const;
    std::vector<std::string> BootCommands() const;
    // Forgets the events so far.
    void Clear();

private:
    void Add(std::wstring event);
    mutable std::mutex lock_;
    std::vector<std::wstring> events_;
    std::vector<std::string> boot_;
};

// The program's file log ("qmtg"), made once for the process in a folder of
// its own (the logging library keeps one logger of a name); an object sees
// the lines written during its life.
class ScopedFileLog {
public:
    ScopedFileLog();
    // The lines written since the object was made (UTF-8), after a flush.
    std::string Text() const;
    // Whether an error-level line holds the text.
    bool HasError(const std::string& utf8) const;

private:
    size_t start_ = 0;
};

// A task context that is not in any pool.
std::shared_ptr<task_scheduler::Context> NewContext();

// Waits until the test server sends the body of a file at this path (before
// '?'): a transfer is under way. False when none began within the limit.
bool WaitUntilSending(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(120));

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// 32 upper-case hex digits.
std::string Md5Of(const std::string& bytes);
// The real 7-Zip and the WinPE program stand-in of the build.
std::filesystem::path SevenZipExe();
std::filesystem::path WinPeProgram();
// Runs a program with the command line and waits; its exit code, -1 when it cannot start.
int RunProgram(const std::wstring& commandLine);

}  // namespace onlinetest
