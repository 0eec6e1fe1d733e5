#pragma once
// What the environment-test page's tests share: a test main window whose
// timers are recorded (and run when asked) and whose window messages reach
// the container, a recording usage-report channel, account settings that
// can throw, and a machine described by image-world drives and machine facts.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "UI/online/OnlineRenewHandler.h"
#include "frame/IAccountSettings.h"
#include "net/StatEventReport.h"
#include "tests/BLL/FakeMachineFacts.h"
#include "tests/BLL/StoreFixture.h"
#include "tests/UI/online/OnlinePageHost.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/disk/DiskTestWorld.h"

namespace envtest {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

// A main window for the container: timers are kept in a table (and set on
// the window when `realTimers`), WM_TIMER and the rest go to the container,
// and the callables of workers are counted.
class EnvHost : public onlinetest::PageHost {
public:
    bool SetMainTimer(UINT_PTR id, UINT elapseMs) override;
    void KillMainTimer(UINT_PTR id) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    // The timer's period, 0 when it is not set.
    UINT TimerPeriod(UINT_PTR id) const;

    OnlineRenewHandler* container = nullptr;
    bool realTimers = false;
    std::atomic<int> uiCalls{0};
    // Every period set for a timer, in order.
    std::vector<std::pair<UINT_PTR, UINT>> periods;

private:
    std::map<UINT_PTR, UINT> timers_;
};

// The usage events sent, as their JSON texts.
class RecordingChannel : public IUsageReportChannel {
public:
    RecordingChannel() { usage_report::SetChannel(this); }
    ~RecordingChannel() override { usage_report::SetChannel(nullptr); }
    void Send(IEventReportParams*, const std::wstring&, const std::string& json) override;
    std::vector<std::string> Events() const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> events_;
};

// The download headers the API stand-in expects and the online mode; a
// request header read can be made to throw.
struct ThrowingSettings : IAccountSettingsProvider {
    ThrowingSettings() { account_settings::SetProvider(this); }
    ~ThrowingSettings() override { account_settings::SetProvider(nullptr); }
    std::wstring GetValue(const std::wstring& key) const override;
    enum class Throw { kNothing, kStandard, kOther };
    Throw throwOn = Throw::kNothing;
    std::wstring onlineMode = L"1";
};

// A fixture with the image world, machine facts, the API stand-in, the
// settings, a usage channel, a host and a container.
class EnvPageTest : public disktest::DiskWorldTest {
public:
    void SetUp() override;
    void TearDown() override;

    // Builds the window and the container (after the machine is described).
    void Open(bool realTimers = false);
    void Close();
    // A fixed disk with one NTFS (or other) partition of that size at the letter.
    void AddDrive(char letter, uint64_t size, const char* kind = "NTFS", bool gpt = true);
    // The chosen image.
    void Choose(const char* family, const char* arch, uint64_t version);
    // The API stand-in's answer of the resource list ("" for the real one).
    // Switched for this test's own requests only (under apiPrefix).
    void Variant(const std::string& name) const;
    void SetProbe(bool reachable);
    void SetProbeUrl(const std::string& url);

    SOUI::SWindow* Find(const wchar_t* name);
    std::wstring TextOf(const wchar_t* name);
    SOUI::STabCtrl* WorkTab();
    OnlineRenewEnvTestHandler& Env() { return *container_->GetEnvTestHandler(); }
    OnlineRenewErrorHandler& Error() { return *container_->GetErrorHandler(); }
    // Starts the test (work page 1) and runs messages until the run has
    // ended: an error panel shown and the display stopped, or every check
    // passed. False on time-out.
    bool RunToEnd(int seconds = 40);
    // The "condition_cause" and "condition_result" of each usage event.
    std::vector<std::pair<std::string, std::string>> EventCauses() const;
    // The resource names the stand-in was asked for, in order.
    std::vector<std::string> RequestedNames() const;

    // The PC's boot store, which every run lists for earlier one-time entries.
    blltest::BcdStore bcd;
    bltest::FakeMachineFacts facts;
    ThrowingSettings settings;
    RecordingChannel channel;
    SelectedSystemImageInfo image;
    std::unique_ptr<onlinetest::ScopedServiceIni> service;
    std::unique_ptr<EnvHost> host;
    std::unique_ptr<OnlineRenewHandler> container_;
    std::string apiPrefix;

private:
    bool peDirExisted_ = false;
};

// Takes bcdedit.exe out of the system folder for the object's life.
class BcdeditAway {
public:
    BcdeditAway();
    ~BcdeditAway();

private:
    std::filesystem::path tool_;
    std::filesystem::path away_;
};

}  // namespace envtest
