#pragma once
// The toolbox tests' surroundings: the API stand-in under a prefix of the
// test's own (service.ini copy with every host pointing there), the account
// settings the stand-in expects, a trust rule for the toolbox folder (Wine
// cannot give files an Administrators owner), the demo tools' log and the
// usage events the program sends.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "UI/toolbox/ToolFiles.h"
#include "frame/IAccountSettings.h"
#include "net/StatEventReport.h"
#include "tests/support/TestSupport.h"

namespace toolboxtest {

std::filesystem::path StateDir();

struct StandInSettings : IAccountSettingsProvider {
    std::wstring token, agent;
    StandInSettings();
    std::wstring GetValue(const std::wstring& key) const override;
};

// Trusts every file except those marked as planted.
struct TestTrust : IToolFileTrust {
    std::vector<std::wstring> planted;
    bool IsTrusted(const std::wstring& path) override;
};

// Records every usage event (kind and JSON text).
struct EventRecorder : IUsageReportChannel {
    std::mutex lock;
    std::vector<std::string> records;
    void Send(IEventReportParams*, const std::wstring& kind, const std::string& json) override;
    std::vector<std::string> Take();
};

class Env {
public:
    // probeUp: the "probe_url" answers (the stand-in) or names a closed port.
    explicit Env(bool probeUp = true);
    ~Env();
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    // "https://localhost:<port>/<prefix>/"
    std::string Base() const;
    // "<prefix>/<rest>": the path the stand-in records.
    std::string PathOf(const std::string& rest) const;
    std::string ProgramUrl(const std::string& name, const std::string& query = "") const;
    // The stand-in's transfer figures of a path: (range header, bytes sent) per request.
    std::vector<std::pair<std::string, int64_t>> Stats(const std::string& path) const;
    void ArmFault(const std::string& path, const std::string& query) const;
    void SetProbe(bool up);

    // Lines the demo tools wrote ("tool ...", "installed ...", "linger-start ...").
    std::vector<std::string> DemoLog() const;
    const std::filesystem::path& DemoLogPath() const { return demoLog_; }

    StandInSettings settings;
    TestTrust trust;
    EventRecorder events;

private:
    testsupport::TempDir dir_{L"toolbox"};
    std::string prefix_;
    std::filesystem::path ini_;
    std::filesystem::path demoLog_;
};

// "<common application data>\\VelmoraDemo.ini": the demo tools' settings ([demo]
// log, release, linger_ms), written by Env.
std::wstring DemoSettingsPath();
// Removes the toolbox folder's files (downloads of earlier tests).
void ClearToolFolder();
// Removes the demo installer's Uninstall keys and its installed program.
void RemoveDemoInstall();
// Waits (pumping this thread's messages) until pred is true or ms passed.
bool WaitFor(const std::function<bool()>& pred, int ms);

}  // namespace toolboxtest
