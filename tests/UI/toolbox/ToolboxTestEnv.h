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
#include <optional>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "Share/UserProcess.h"
#include "UI/toolbox/ToolFiles.h"
#include "frame/IAccountSettings.h"
#include "net/StatEventReport.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"

namespace toolboxtest {

std::filesystem::path StateDir();

struct StandInSettings : IAccountSettingsProvider {
    std::wstring token, agent;
    StandInSettings();
    std::wstring GetValue(const std::wstring& key) const override;
};

// The tests' trust rule for the toolbox folder (Wine cannot give files an
// Administrators owner).
using TestTrust = testsupport::TestTrust;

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

// A desktop shell window for the program to take the signed-in user's token
// from (Wine has none): the tests' helper process, started with this
// process's linked token, which Wine makes a limited (unelevated) one, as
// Explorer runs under UAC. The window goes with the object.
class ShellStandIn {
public:
    ShellStandIn();
    ~ShellStandIn();
    ShellStandIn(const ShellStandIn&) = delete;
    ShellStandIn& operator=(const ShellStandIn&) = delete;
    bool Ready() const { return ready_; }

private:
    handles::UniqueHandle readyEvent_, quitEvent_, process_;
    bool ready_ = false;
};

// A second process holding a file open with the right "write" or "delete"
// (every sharing allowed) while the object lives.
class FileHolder {
public:
    FileHolder(const std::wstring& path, const wchar_t* right);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    bool Holding() const { return holding_; }

private:
    handles::UniqueHandle readyEvent_, quitEvent_, process_;
    bool holding_ = false;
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
