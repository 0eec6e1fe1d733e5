/*
 * Provides the surroundings in which the online flows run under test. ScopedServiceIni points the
 * service configuration at the test server for its lifetime, and the reports sent under its own
 * path prefix are read back through it. RecordingSite takes the place of the page: it notes what
 * the flow would show and decides whether the preparation and the fallback run for real, with one
 * mutex guarding its events and boot commands. The rest gives access to the file log, to the test
 * server's transfer state and to files and programs.
 */
#include "tests/UI/online/OnlineTestSupport.h"

#include <winsock2.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineImageFallback.h"
#include "UI/online/WinPePreparation.h"
#include "log/QMLogInit.h"
#include "net/ServiceConfig.h"
#include "tests/UI/online/RecordFolder.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/FastFlowClock.h"
#include "tests/support/StartProcess.h"

// The online flows' pauses and polls run scaled down in this program.
VELMORA_FAST_FLOW_CLOCK();

namespace {

// Registered during static initialisation, so it is in place before the tests start. GoogleTest
// takes ownership of the environment, and the variable exists only to make the call happen.
const auto* const g_recordFolder =
    ::testing::AddGlobalTestEnvironment(new onlinetest::RecordFolderEnvironment);

}  // namespace

namespace onlinetest {

namespace {

// Binding with port 0 lets the system choose a free port, which getsockname reads back. The socket
// never listens and is closed before the return, so the number is free at that moment but not
// reserved.
int ClosedLoopbackPort() {
    WSADATA wsa;
    ::WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::closesocket(s);
    ::WSACleanup();
    return port;
}

}  // namespace

std::string ProbeUrl(bool reachable) {
    if (reachable)
        return nettest::HttpUrl("/");
    return "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/";
}

ScopedServiceIni::ScopedServiceIni(const std::string& probeUrl) {
    prefix_ = nettest::UniquePath("dlog");
    const std::wstring ini = (dir_ / L"service.ini").wstring();
    auto put = [&](const wchar_t* key, const std::string& value) {
        ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(value).c_str(), ini.c_str());
    };
    put(L"sign_secret", nettest::ServiceSetting("sign_secret"));
    put(L"app_key", nettest::ServiceSetting("app_key"));
    put(L"api_host", nettest::HttpUrl("/"));
    put(L"app_host", nettest::HttpUrl("/"));
    put(L"download_log_host", nettest::HttpUrl(prefix_ + "/"));
    put(L"probe_url", probeUrl);
    // The path is switched only after the keys are written, so nobody is sent to a half-filled
    // file.
    service_config::SetConfigPath(ini);
}

ScopedServiceIni::~ScopedServiceIni() {
    // The destructor body runs before the members are destroyed, so the configuration lets go of
    // the file while dir_ still exists.
    service_config::SetConfigPath(L"");
}

std::vector<std::pair<std::string, int>> ScopedServiceIni::Reports() const {
    return nettest::DownloadReports(LogPath());
}

std::wstring Settings::GetValue(const std::wstring& key) const {
    if (key == L"app_id_xl")
        return L"velmora-test-app";
    if (key == L"downloadUA")
        return L"velmora-ua";
    if (key == L"downloadToken")
        return L"tok-123";
    if (key == L"online_mode")
        return onlineMode;
    // A key not listed above gets an empty string, not an error. Of the listed ones, only
    // online_mode can be changed by a test.
    return std::wstring();
}

void RecordingSite::SetBootCommands(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> guard(lock_);
    boot_ = std::move(lines);
}

namespace {

// The boot files a preparation leaves in P, plain copies of those in W\pe
// (when the resource list names them).
bool CopyBootFiles(const WinPePreparationInputs& inputs) {
    for (const std::string& name : {std::string("boot"), online_boot_entry::PePackageName()}) {
        const auto found = inputs.resources.find(name);
        // A resource list that names only one of the two files is accepted, and the other is
        // skipped.
        if (found == inputs.resources.end())
            continue;
        const std::wstring file = Utf8ToWide(found->second.file_name);
        ::CopyFileW((inputs.peWorkDir + L"\\" + file).c_str(), (inputs.peDir + L"\\" + file).c_str(), FALSE);
    }
    return true;
}

}  // namespace

void RecordingSite::PrepareBootFiles(std::atomic<bool>& done, const WinPePreparationInputs& inputs,
                                     const std::shared_ptr<task_scheduler::Context>& context) {
    // The first choice that applies wins: the test's callable, then the real preparation, then the
    // plain copy, and failure last. Since runPreparation starts as true, preparationResult has no
    // effect until a test switches that off.
    if (preparation)
        preparation(*this, done, context);
    else if (runPreparation)
        winpe_preparation::Run(done, inputs, context, *this);
    else if (preparationResult)
        done = CopyBootFiles(inputs);
    else
        done = false;
}

bool RecordingSite::OnImageStageFailed(const OnlineDownloadInputs& inputs,
                                       const std::shared_ptr<task_scheduler::Context>& context) {
    // Counted in both cases, while the "fallback" event is added only when the real fallback is
    // off.
    ++fallbacks;
    if (runFallback)
        return online_download::RunImageFallback(inputs, context, *this);
    Add(L"fallback");
    return false;
}

void RecordingSite::Clear() {
    // Only the events are forgotten; the boot commands and the fallback count stay.
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
}

std::vector<std::wstring> RecordingSite::Events() const {
    // The list is copied under the lock, so a test can go through the result while the flow adds
    // more events.
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

std::vector<std::string> RecordingSite::BootCommands() const {
    std::lock_guard<std::mutex> guard(lock_);
    return boot_;
}

void RecordingSite::Add(std::wstring event) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(event));
}

namespace {

std::filesystem::path FileLogPath() {
    // Made on the first call and never deleted, so the folder object lasts as long as the
    // process-wide logger that writes into it.
    static testsupport::TempDir* dir = [] {
        auto* d = new testsupport::TempDir(L"qmtg");
        auto& registry = QMLogInit::CLoggerRegistry::Instance();
        registry.SetLogDir((d->path() / L"logs").wstring(), QMLogInit::kKeyQmtg);
        registry.CreateLogger(2, L"QMLog.log", QMLogInit::kKeyQmtg);
        return d;
    }();
    return dir->path() / L"logs" / L"QMLog.log";
}

}  // namespace

ScopedFileLog::ScopedFileLog() {
    // Lines still buffered must reach the file before its size is taken, or they would count as
    // written during this object's life.
    QMLogInit::CLoggerRegistry::Flush(QMLogInit::kKeyQmtg);
    start_ = ReadFile(FileLogPath()).size();
}

std::string ScopedFileLog::Text() const {
    QMLogInit::CLoggerRegistry::Flush(QMLogInit::kKeyQmtg);
    const std::string all = ReadFile(FileLogPath());
    // start_ is an offset in bytes: with 100 bytes at construction and 130 now, the last 30 are
    // returned. A file that has not grown gives an empty string.
    return all.size() > start_ ? all.substr(start_) : std::string();
}

bool ScopedFileLog::HasError(const std::string& utf8) const {
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) {
        // Both parts must be on the same line; the text in a line of another level does not count.
        if (line.find("[error]") != std::string::npos && line.find(utf8) != std::string::npos)
            return true;
    }
    return false;
}

bool WaitUntilSending(const std::string& path, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // One entry a transfer, with the body bytes sent so far.
        const auto stats = nlohmann::json::parse(nettest::Control("/_stats?path=" + path), nullptr, false);
        if (stats.is_array())
            for (const auto& transfer : stats)
                if (transfer.value("method", "") == "GET" && transfer.value("sent", 0) > 0)
                    return true;
        // The time is checked after the poll, so even a limit of zero asks the server once.
        if (std::chrono::steady_clock::now() > end)
            return false;
        ::Sleep(20);
    }
}

std::shared_ptr<task_scheduler::Context> NewContext() {
    return std::make_shared<task_scheduler::Context>(
        std::make_shared<task_scheduler::TopTask>("test", task_scheduler::TaskBody()));
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // An output stream creates the file but not its folders, so missing ones are made first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Md5Of(const std::string& bytes) {
    return nettest::Md5Upper(bytes);
}

std::filesystem::path SevenZipExe() {
    return testsupport::FromHostPath(VELMORA_HOST_7Z);
}

std::filesystem::path WinPeProgram() {
    return testsupport::FromHostPath(VELMORA_HOST_WINPE_PROGRAM);
}

int RunProgram(const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // The call is given a writable buffer, so the constant command line is copied.
    std::wstring line = commandLine;
    if (!testsupport::StartProcess(nullptr, line.data(), FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return -1;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace onlinetest
