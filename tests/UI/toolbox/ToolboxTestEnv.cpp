#include "tests/UI/toolbox/ToolboxTestEnv.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <thread>

#include "Share/CodePage.h"
#include "Share/RegKeyHelper.h"
#include "Share/WinApi.h"
#include "UI/toolbox/ToolList.h"
#include "net/ServiceConfig.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/StartProcess.h"

namespace toolboxtest {

namespace {

std::wstring ReadIni(const std::filesystem::path& file, const wchar_t* section, const wchar_t* key) {
    wchar_t value[256] = {};
    ::GetPrivateProfileStringW(section, key, L"", value, 256, file.c_str());
    return value;
}

// A loopback port nobody listens on.
int ClosedPort() {
    return 9;  // discard: never served on the test machines
}

}  // namespace

std::filesystem::path StateDir() {
    const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
    return dir ? testsupport::FromHostPath(dir) : std::filesystem::path();
}

StandInSettings::StandInSettings()
    : token(ReadIni(StateDir() / L"account.ini", L"account", L"downloadToken")),
      agent(ReadIni(StateDir() / L"account.ini", L"account", L"downloadUA")) {}

std::wstring StandInSettings::GetValue(const std::wstring& key) const {
    // Only these two keys are answered, with the values read at construction; another key gives an
    // empty string.
    if (key == L"downloadToken")
        return token;
    if (key == L"downloadUA")
        return agent;
    return {};
}

void EventRecorder::Send(IEventReportParams*, const std::wstring&, const std::string& json) {
    std::lock_guard<std::mutex> guard(lock);
    records.push_back(json);
}

// Empties the list under the same lock as Send, so each record is returned by exactly one call.
std::vector<std::string> EventRecorder::Take() {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(records, {});
}

Env::Env(bool probeUp) {
    // The prefix comes first because Base() is built from it. The shared service.ini is copied
    // before the host keys are written, as the copy would overwrite them; the shared file itself
    // stays unchanged.
    prefix_ = nettest::UniquePath("toolbox");
    ini_ = dir_ / L"service.ini";
    demoLog_ = dir_ / L"demo.log";
    ::CopyFileW((StateDir() / L"service.ini").c_str(), ini_.c_str(), FALSE);
    for (const wchar_t* key : {L"api_host", L"app_host", L"download_log_host", L"log_host"})
        ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(Base()).c_str(), ini_.c_str());
    service_config::SetConfigPath(ini_.wstring());
    SetProbe(probeUp);
    account_settings::SetProvider(&settings);
    toolbox_files::SetTrust(&trust);
    usage_report::SetChannel(&events);
    // The demo tools read their settings from this file: an installer started
    // under the user's own token does not inherit this environment.
    ::WritePrivateProfileStringW(L"demo", L"log", demoLog_.c_str(), DemoSettingsPath().c_str());
}

namespace {

// Makes a manual-reset event, which stays set once it is set. The unique name is handed back so
// that it can go on the helper's command line.
handles::UniqueHandle NewEvent(std::wstring& name, const wchar_t* tag) {
    name = testsupport::UniqueName(tag);
    return handles::UniqueHandle(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
}

// Starts the tests' helper with the arguments, under the token (null: this
// process's own), and waits until it set `ready` (or ended).
handles::UniqueHandle StartHelper(HANDLE token, const std::wstring& args, HANDLE ready, bool& readyOut) {
    const std::wstring exe = (testsupport::ExeDir() / L"toolbox_test_helper.exe").wstring();
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL started =
        token ? testsupport::StartProcessAsUser(token, exe.c_str(), cmd.data(), FALSE, 0, nullptr, nullptr,
                                                &si, &pi)
              : testsupport::StartProcess(exe.c_str(), cmd.data(), FALSE, 0, nullptr, nullptr, &si, &pi);
    if (!started)
        return {};
    ::CloseHandle(pi.hThread);
    handles::UniqueHandle process(pi.hProcess);
    HANDLE both[2] = {ready, process.get()};
    // Only index 0, the ready event, counts as success. A helper that ends early gives index 1 and
    // a silent one times out after 20 seconds; both leave readyOut false, though the process
    // handle is still returned.
    readyOut = ::WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
    return process;
}

// Asks the helper to quit and ends it by force only if it is still running after 20 seconds. An
// empty process handle is skipped, so this also suits a constructor that gave up early.
void EndHelper(HANDLE quit, handles::UniqueHandle& process) {
    if (quit)
        ::SetEvent(quit);
    if (process && ::WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0)
        ::TerminateProcess(process.get(), 1);
}

}  // namespace

// Starts the helper under the token linked to this process's own, which for an elevated process is
// the user's limited one. It is duplicated as a primary token because a new process needs that
// kind. If a token step fails, no helper is started and process_ stays empty.
ShellStandIn::ShellStandIn() {
    std::wstring ready, quit;
    readyEvent_ = NewEvent(ready, L"VelmoraShellReady");
    quitEvent_ = NewEvent(quit, L"VelmoraShellQuit");
    handles::UniqueHandle own;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, own.put()) ||
        !::GetTokenInformation(own.get(), TokenLinkedToken, &linked, sizeof linked, &size))
        return;
    handles::UniqueHandle limited(linked.LinkedToken);
    handles::UniqueHandle primary;
    if (!::DuplicateTokenEx(limited.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary,
                            primary.put()))
        return;
    process_ = StartHelper(primary.get(), L"shell " + ready + L" " + quit, readyEvent_.get(), ready_);
}

ShellStandIn::~ShellStandIn() {
    EndHelper(quitEvent_.get(), process_);
}

// The file is held by another process, not by the test itself. The path is quoted so that one with
// spaces stays a single argument, and holding_ becomes true only once the helper has set its ready
// event.
FileHolder::FileHolder(const std::wstring& path, const wchar_t* right) {
    std::wstring ready, quit;
    readyEvent_ = NewEvent(ready, L"VelmoraHoldReady");
    quitEvent_ = NewEvent(quit, L"VelmoraHoldQuit");
    process_ = StartHelper(nullptr, L"hold \"" + path + L"\" " + right + L" " + ready + L" " + quit,
                           readyEvent_.get(), holding_);
}

FileHolder::~FileHolder() {
    EndHelper(quitEvent_.get(), process_);
}

std::wstring DemoSettingsPath() {
    wchar_t common[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"ProgramData", common, MAX_PATH);
    return std::wstring(common) + L"\\VelmoraDemo.ini";
}

Env::~Env() {
    ::DeleteFileW(DemoSettingsPath().c_str());
    usage_report::SetChannel(nullptr);
    toolbox_files::SetTrust(nullptr);
    account_settings::SetProvider(nullptr);
    service_config::SetConfigPath(L"");
}

// With up false the probe goes to port 9 on loopback, where the connection fails. The new address
// is written before the config path is set again.
void Env::SetProbe(bool up) {
    const std::string probe =
        up ? nettest::HttpUrl("/") : "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    ::WritePrivateProfileStringW(L"service", L"probe_url", Utf8ToWide(probe).c_str(), ini_.c_str());
    service_config::SetConfigPath(ini_.wstring());
}

std::string Env::Base() const {
    return nettest::HttpsUrl(prefix_ + "/");
}

std::string Env::PathOf(const std::string& rest) const {
    return prefix_ + "/" + rest;
}

// The name "a.exe" with the query "x=1" ends in "programs/a.exe?x=1"; an empty query adds no
// question mark.
std::string Env::ProgramUrl(const std::string& name, const std::string& query) const {
    return Base() + "programs/" + name + (query.empty() ? "" : "?" + query);
}

std::vector<std::pair<std::string, int64_t>> Env::Stats(const std::string& path) const {
    std::vector<std::pair<std::string, int64_t>> out;
    // Parsing without exceptions turns an unreadable reply into a value that is not an array, so
    // the result is then an empty list. An empty list therefore does not prove that nothing was
    // requested.
    nlohmann::json stats = nlohmann::json::parse(nettest::Control("/_stats?path=" + path), nullptr, false);
    if (!stats.is_array())
        return out;
    for (const auto& s : stats)
        out.emplace_back(s.value("range", ""), s.value("sent", int64_t{0}));
    return out;
}

// The query is passed on as it stands: after "fail500=2" the first two list requests fail and the
// third succeeds. Arm it before creating a Page, whose constructor already starts a load.
void Env::ArmFault(const std::string& path, const std::string& query) const {
    nettest::Control("/_fault?path=" + path + "&" + query);
}

std::vector<std::string> Env::DemoLog() const {
    std::ifstream in(demoLog_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Removes the entries but keeps the folder. Removal is not recursive, so a subfolder with content
// stays, and a missing folder simply gives nothing to loop over.
void ClearToolFolder() {
    const std::filesystem::path folder(GetToolFolder());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove(entry.path(), ec);
}

void RemoveDemoInstall() {
    for (const wchar_t* root : toolbox_files::kUninstallRoots)
        RegistryDeleteTree(std::wstring(root) + L"\\VelmoraDemoTool");
    wchar_t common[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"ProgramData", common, MAX_PATH);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(common) / L"VelmoraDemoTool", ec);
}

// Dispatches this thread's messages between checks, so that queued UI calls, timers and painting
// go on during the wait. The condition is tested before the clock, so it gets a last look after
// the final sleep. With a condition that is always false it serves as a pause: 500 keeps the page
// running for about half a second.
bool WaitFor(const std::function<bool()>& pred, int ms) {
    const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(ms);
    while (!pred()) {
        if (::GetTickCount64() > end)
            return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::Sleep(20);
    }
    return true;
}

}  // namespace toolboxtest
