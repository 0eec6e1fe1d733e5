/*
 * Builds the scene in which an environment test runs and reads back what it left behind. SetUp
 * points the service settings and API host at the test server under a prefix of the test's own; a
 * test then describes drives and image, and Open joins window and container. RunToEnd switches the
 * work page and pumps messages until the checks pass or an error settles. Afterwards the channel's
 * events and the server's request log are turned into plain lists. Drives and image have to be set
 * before Open, which hands the image over.
 */
#include "tests/UI/online/EnvTestSupport.h"

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "UI/online/OnlineRenewEnvTestHandler.h"
#include "UI/online/OnlineRenewErrorHandler.h"
#include "UI/online/OnlineRenewSelectWorkHandler.h"
#include "net/DownloadServiceHosts.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/net/NetTestServer.h"
#include "uikit/STextLoadAnimateControl.h"

namespace envtest {

bool EnvHost::SetMainTimer(UINT_PTR id, UINT elapseMs) {
    // The table holds 1 for a zero period, because TimerPeriod answers 0 for a timer that is not
    // set. SetMainTimer(7, 0) thus gives TimerPeriod(7) == 1, while `periods` keeps the pair (7,
    // 0).
    timers_[id] = elapseMs == 0 ? 1 : elapseMs;
    periods.emplace_back(id, elapseMs);
    return realTimers ? ::SetTimer(m_hWnd, id, elapseMs, nullptr) != 0 : true;
}

void EnvHost::KillMainTimer(UINT_PTR id) {
    timers_.erase(id);
    if (realTimers)
        ::KillTimer(m_hWnd, id);
}

UINT EnvHost::TimerPeriod(UINT_PTR id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second;
}

BOOL EnvHost::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                   DWORD mapId) {
    if (msg == UM_RUN_ON_UI)
        ++uiCalls;
    // The container gets the first say and its TRUE ends the routing. It is null while the window
    // is being created and again once Close has begun, so the base class serves those messages
    // alone.
    if (msg != UM_RUN_ON_UI && container &&
        container->ProcessWindowMessage(hWnd, msg, wParam, lParam, result))
        return TRUE;
    return onlinetest::PageHost::ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId);
}

void RecordingChannel::Send(IEventReportParams*, const std::wstring&, const std::string& json) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(json);
}

std::vector<std::string> RecordingChannel::Events() const {
    // Returns a copy made under the lock that Send takes, so a caller can walk the list while
    // another thread still reports.
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

namespace {

// A value of the account settings the API stand-in expects (its account.ini).
std::wstring StandInAccountValue(const wchar_t* key) {
    const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
    if (!dir)
        return std::wstring();
    const std::wstring ini = (testsupport::FromHostPath(dir) / L"account.ini").wstring();
    wchar_t value[256] = {};
    ::GetPrivateProfileStringW(L"account", key, L"", value, 256, ini.c_str());
    return value;
}

}  // namespace

std::wstring ThrowingSettings::GetValue(const std::wstring& key) const {
    if (key == L"downloadUA") {
        // The throw is tied to this one key; the others stay readable. The int thrown below is no
        // std::exception, so a catch of that type misses it and catch (...) is needed.
        if (throwOn == Throw::kStandard)
            throw std::runtime_error("settings unreadable");
        if (throwOn == Throw::kOther)
            throw 42;
        return StandInAccountValue(L"downloadUA");
    }
    if (key == L"downloadToken")
        return StandInAccountValue(L"downloadToken");
    if (key == L"online_mode")
        return onlineMode;
    if (key == L"app_id_xl")
        return L"velmora-test-app";
    return std::wstring();
}

void EnvPageTest::SetUp() {
    // The rows' busy indicators, as the program registers them.
    static const bool registered = [] {
        // Runs inside a static's initializer, so the class is registered once per process although
        // SetUp runs for each test.
        uikittest::TheApp()->RegisterWindowClass<SOUI::STextLoadAnimateControl>();
        return true;
    }();
    (void)registered;
    ASSERT_TRUE(std::getenv("VELMORA_NET_SERVER_DIR")) << "run through ctest";
    // The prefix is still empty here, so SetProbeUrl leaves the API host alone; it is set below,
    // once the prefix exists.
    SetProbe(true);
    apiPrefix = nettest::UniquePath("envtest");
    service_hosts::SetApiHost(nettest::HttpsUrl(apiPrefix));
    Variant("");
    // Remembered so that TearDown deletes this folder only if it was not there before the test.
    peDirExisted_ = std::filesystem::exists(L"C:\\$$QMVelmoraReNewPE$$");
    Choose("win10", "amdx64", 19045);
    image.system_name = "Windows 10";
    image.mirror.mirror_name = "专业版 22H2";
    image.mirror.mirror_md5 = "0123456789abcdef0123456789abcdef";
    image.mirror.mirror_suffix = "iso";
}

void EnvPageTest::TearDown() {
    Close();
    Variant("");
    service_hosts::SetApiHost("");
    service.reset();
    std::error_code ignored;
    for (const wchar_t* folder : {L"D:\\$$QMVelmoraReNew$$", L"E:\\$$QMVelmoraReNew$$"})
        std::filesystem::remove_all(folder, ignored);
    if (!peDirExisted_)
        std::filesystem::remove_all(L"C:\\$$QMVelmoraReNewPE$$", ignored);
}

void EnvPageTest::SetProbe(bool reachable) {
    SetProbeUrl(onlinetest::ProbeUrl(reachable));
}

void EnvPageTest::SetProbeUrl(const std::string& url) {
    // Destroys the old settings before the new ones are built. A plain assignment would run the
    // old destructor after the new constructor.
    service.reset();
    service = std::make_unique<onlinetest::ScopedServiceIni>(url);
    if (!apiPrefix.empty())
        service_hosts::SetApiHost(nettest::HttpsUrl(apiPrefix));
}

void EnvPageTest::Open(bool realTimers) {
    host = std::make_unique<EnvHost>();
    host->realTimers = realTimers;
    ASSERT_TRUE(onlinetest::CreatePageHost(*host, 900, 660));
    container_ = std::make_unique<OnlineRenewHandler>();
    container_->Init(host.get());
    // Set after Init, so no window message reaches a container that is not yet initialised.
    host->container = container_.get();
    container_->GetSelectWorkHandler()->GetSelectedImage() = image;
}

void EnvPageTest::Close() {
    // Unhooked before the container dies, since destroying it or the window can still send
    // messages. A second Close finds both pointers null and does nothing.
    if (host)
        host->container = nullptr;
    container_.reset();
    if (host) {
        host->DestroyWindow();
        host.reset();
    }
}

void EnvPageTest::AddDrive(char letter, uint64_t size, const char* kind, bool gpt) {
    diskimage::DiskSpec spec;
    spec.removable = false;
    spec.hotplug = false;
    // One MiB lies before the partition and one after it, where a GPT disk keeps its backup table.
    const int d = AddDisk(size + 2 * disktest::MiB, spec);
    if (gpt) {
        WriteGpt(d, {{disktest::kBasic, disktest::MiB, size, nullptr}});
    } else {
        // Sector 2048 times 512 bytes is 1 MiB, the same start as in the GPT branch. The sector
        // count has 32 bits, so the size must stay below 2 TiB.
        WriteMbr(d, 0x1234u + static_cast<uint32_t>(d), {{0x07, 2048, static_cast<uint32_t>(size / 512)}});
    }
    // `kind` goes into the boot sector alone; the partition entry has the same type whatever it
    // is.
    WriteBootSector(d, disktest::MiB, kind);
    ASSERT_TRUE(world.AssignLetter(letter, d, disktest::MiB));
}

void EnvPageTest::Choose(const char* family, const char* arch, uint64_t version) {
    image.system_val = family;
    image.mirror.arch = arch;
    image.mirror.mirror_version = version;
}

void EnvPageTest::Variant(const std::string& name) const {
    nettest::Control("/_variant?route=getOtherSourceV2&name=" + name + "&under=" + apiPrefix + "/");
}

SOUI::SWindow* EnvPageTest::Find(const wchar_t* name) {
    return host->GetRoot()->FindChildByName(L"page_online_renew")->FindChildByName(name);
}

std::wstring EnvPageTest::TextOf(const wchar_t* name) {
    SOUI::SWindow* w = Find(name);
    return w ? std::wstring(w->GetWindowText().c_str()) : L"?";
}

SOUI::STabCtrl* EnvPageTest::WorkTab() {
    return host->GetRoot()->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
}

bool EnvPageTest::RunToEnd(int seconds) {
    WorkTab()->SetCurSel(OnlineRenewEnvTestHandler::kPageIndex);
    return onlinetest::PumpUntil(
        [&] {
            if (Env().IsChecksPassed())
                return true;
            // An error kind alone does not end the wait: the display timer must also have been
            // killed, which removes it from the host's table.
            return Error().GetErrorKind() != 0 &&
                   host->TimerPeriod(OnlineRenewEnvTestHandler::kDisplayTimer) == 0;
        },
        std::chrono::seconds(seconds));
}

std::vector<std::pair<std::string, std::string>> EnvPageTest::EventCauses() const {
    std::vector<std::pair<std::string, std::string>> causes;
    for (const std::string& text : channel.Events()) {
        // With exceptions off, bad JSON comes back as discarded. It still adds a "?" pair, so
        // positions match those of the sent events.
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.contains("ext_data")) {
            causes.emplace_back("?", "?");
            continue;
        }
        const auto& ext = json["ext_data"];
        causes.emplace_back(ext.value("condition_cause", "?"), ext.value("condition_result", "?"));
    }
    return causes;
}

std::vector<std::string> EnvPageTest::RequestedNames() const {
    std::vector<std::string> names;
    for (const std::string& raw : nettest::AllRequests(apiPrefix + "/Index/Winre/getOtherSourceV2")) {
        const size_t line = raw.find("\r\n");
        const std::string first = raw.substr(0, line);
        const size_t at = first.find("val=");
        if (at == std::string::npos) {
            names.push_back("?");
            continue;
        }
        // For "GET /p?val=abc HTTP/1.1", `at` is 7 and `end` is 14, the space, so 14 - 7 - 4 = 3
        // characters from 11 give "abc". The name stays as sent, without URL decoding.
        const size_t end = first.find_first_of("& ", at);
        names.push_back(first.substr(at + 4, end - at - 4));
    }
    return names;
}

BcdeditAway::BcdeditAway() {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    tool_ = std::filesystem::path(system) / L"bcdedit.exe";
    away_ = std::filesystem::path(system) / L"bcdedit.exe.away";
    // Throws if the rename fails, and the destructor then does not run. The destructor takes an
    // error code instead, as an exception leaving it would end the program.
    std::filesystem::rename(tool_, away_);
}

BcdeditAway::~BcdeditAway() {
    std::error_code ignored;
    std::filesystem::rename(away_, tool_, ignored);
}

}  // namespace envtest
