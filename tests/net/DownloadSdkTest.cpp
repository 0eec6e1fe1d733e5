// The download SDK (dk.dll) and its wrapper against the test server: tokens
// from the application host, downloads that complete, resume and fail, task
// reuse through the task database, and the release of the SDK in a child process.
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "frame/IAccountSettings.h"
#include "net/DownloadServiceHosts.h"
#include "net/DownloadTaskDB.h"
#include "shipped/dk/XLDownloadSdk.h"
#include "net/XLDownloaderHelper.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/ProgressWait.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StartProcess.h"
#include "tests/support/TestFileTrust.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <fstream>

using nettest::HttpUrl;
using nettest::UniquePath;

namespace {

struct Settings : IAccountSettingsProvider {
    std::wstring route;
    std::wstring appId = L"velmora-test-app";
    std::wstring GetValue(const std::wstring& key) const override {
        if (key == L"app_id_xl")
            return appId;
        if (key == L"ThunderDownloadSpeed")
            return route;
        return std::wstring();
    }
};

bool Exists(const std::filesystem::path& p) {
    return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class DownloadSdkTest : public ::testing::Test {
protected:
    Settings settings;
    nettest::ScopedIdentity identity;
    testsupport::TempDir dir{L"xl"};
    std::string saveDir;

    void SetUp() override {
        account_settings::SetProvider(&settings);
        ASSERT_TRUE(XLDownloaderHelper::Init());
        saveDir = WideToUtf8((dir / L"镜像").wstring());  // not there yet: the wrapper makes it
        UseAppHost("");
    }
    void TearDown() override {
        service_hosts::SetAppHost("");
        account_settings::SetProvider(nullptr);
    }
    // A fresh application-host prefix; `kind` may select a fault of the server.
    std::string UseAppHost(const std::string& kind) {
        appPath = UniquePath("app") + kind;
        service_hosts::SetAppHost(HttpUrl(appPath));
        return appPath;
    }
    size_t Requests(const char* which) { return nettest::AllRequests(appPath + which).size(); }

    // Starts the task and polls it as the flows do, until 8 or 9.
    XLDLTaskState Run(uint64_t id) {
        XLDLTaskState state{};
        EXPECT_EQ(xl_dl_start_task(id), 0);
        for (;;) {
            state = XLDLTaskState{};
            EXPECT_EQ(xl_dl_get_task_state(id, &state), 0);
            if (state.state == kXLDLStateDone || state.state == kXLDLStateFailed)
                return state;
            ::Sleep(20);
        }
    }
    std::filesystem::path Target(const std::string& name) {
        return std::filesystem::path(Utf8ToWide(saveDir)) / Utf8ToWide(name);
    }
    std::filesystem::path Marker(const std::string& name) { return Target(name + ".xltd"); }

    std::string appPath;
};

TEST_F(DownloadSdkTest, DownloadsThroughTheTokenEndpoints) {
    XLDownloaderHelper::SetCachedLoginToken("");
    const std::string url = HttpUrl(UniquePath("file/300000"));
    uint64_t id = XLDownloaderHelper::GetTaskID(saveDir, "win.gho", url);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Requests("/XunLeiOpen/getLoginToken"), 1u);
    ASSERT_EQ(Requests("/XunLeiOpen/getDownloadToken"), 1u);
    // The token request carries the URL, the session the SDK made and a key signature.
    std::string body = nettest::BodyOf(nettest::LastRequest(appPath + "/XunLeiOpen/getDownloadToken"));
    EXPECT_NE(body.find("session=S1."), std::string::npos) << body;
    EXPECT_NE(body.find("m_id=MID-2"), std::string::npos) << body;
    EXPECT_NE(body.find("sign="), std::string::npos) << body;

    XLDLTaskState state = Run(id);
    EXPECT_EQ(state.state, kXLDLStateDone);
    EXPECT_EQ(state.total_size, 300000u);
    EXPECT_EQ(state.done_size, 300000u);
    EXPECT_EQ(nettest::ReadFileBytes(Target("win.gho").wstring()), nettest::PatternBytes(0, 300000));
    EXPECT_FALSE(Exists(Marker("win.gho")));

    // The row is stored; with the marker gone a new task replaces it.
    CDownloadTaskDB db;
    ASSERT_TRUE(db.Open());
    auto row = db.FindTask("win.gho", saveDir, url);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->task_id, id);
    uint64_t again = XLDownloaderHelper::GetTaskID(saveDir, "win.gho", url);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, id);
    EXPECT_EQ(db.FindTask("win.gho", saveDir, url)->task_id, again);
    // The cached login token still logged in: no second login-token request.
    EXPECT_EQ(Requests("/XunLeiOpen/getLoginToken"), 1u);
    EXPECT_EQ(Requests("/XunLeiOpen/getDownloadToken"), 2u);
}

TEST_F(DownloadSdkTest, CutTransferFailsThenResumesTheStoredTask) {
    const std::string path = UniquePath("file/200000");
    const std::string url = HttpUrl(path + "?cutonce=50000");
    uint64_t id = XLDownloaderHelper::GetTaskID(saveDir, "cut.bin", url);
    ASSERT_NE(id, 0u);
    XLDLTaskState state = Run(id);
    EXPECT_EQ(state.state, kXLDLStateFailed);
    EXPECT_FALSE(Exists(Target("cut.bin")));
    ASSERT_TRUE(Exists(Marker("cut.bin")));
    EXPECT_EQ(nettest::ReadFileBytes(Marker("cut.bin").wstring()).size(), 50000u);
    uint32_t count = 99;
    uint64_t ids[kXLDLMaxUnfinished] = {};
    xl_dl_get_unfinished_tasks(ids, &count);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_NE(ids[i], id);

    // The marker exists: the same task comes back with a fresh token and resumes.
    uint64_t again = XLDownloaderHelper::GetTaskID(saveDir, "cut.bin", url);
    EXPECT_EQ(again, id);
    state = Run(again);
    EXPECT_EQ(state.state, kXLDLStateDone);
    EXPECT_EQ(nettest::ReadFileBytes(Target("cut.bin").wstring()), nettest::PatternBytes(0, 200000));
    auto stats = nlohmann::json::parse(nettest::Control("/_stats?path=" + path));
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[1]["range"], "bytes=50000-");
}

TEST_F(DownloadSdkTest, ServerErrorFailsWithoutWritingTheFile) {
    uint64_t id = XLDownloaderHelper::GetTaskID(saveDir, "e.bin", HttpUrl(UniquePath("status/404")));
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Run(id).state, kXLDLStateFailed);
    EXPECT_FALSE(Exists(Target("e.bin")));
    EXPECT_EQ(nettest::ReadFileBytes(Marker("e.bin").wstring()), "");  // no error page in it
}

TEST_F(DownloadSdkTest, StoppedTaskEndsFailedKeepsItsMarkerAndIsNotUnfinished) {
    uint64_t id =
        XLDownloaderHelper::GetTaskID(saveDir, "slow.bin", HttpUrl(UniquePath("file/4000000") + "?slow=20"));
    ASSERT_NE(id, 0u);
    ASSERT_EQ(xl_dl_start_task(id), 0);
    uint32_t count = 0;
    uint64_t ids[kXLDLMaxUnfinished] = {};
    xl_dl_get_unfinished_tasks(ids, &count);
    EXPECT_NE(std::find(ids, ids + count, id), ids + count);
    EXPECT_EQ(xl_dl_stop_task(id), 0);
    XLDLTaskState state{};
    ASSERT_EQ(xl_dl_get_task_state(id, &state), 0);
    EXPECT_EQ(state.state, kXLDLStateFailed);
    EXPECT_LT(state.done_size, 4000000u);
    EXPECT_TRUE(Exists(Marker("slow.bin")));
    count = 0;
    xl_dl_get_unfinished_tasks(ids, &count);
    EXPECT_EQ(std::find(ids, ids + count, id), ids + count);
}

TEST_F(DownloadSdkTest, RefusedTaskTokenDoesNotStart) {
    UseAppHost("/badtask");
    uint64_t id = XLDownloaderHelper::GetTaskID(saveDir, "t.bin", HttpUrl(UniquePath("file/1000")));
    ASSERT_NE(id, 0u);
    EXPECT_NE(xl_dl_start_task(id), 0);
    XLDLTaskState state{};
    ASSERT_EQ(xl_dl_get_task_state(id, &state), 0);
    EXPECT_EQ(state.state, kXLDLStateFailed);
    EXPECT_FALSE(Exists(Target("t.bin")));
}

TEST_F(DownloadSdkTest, FailedLoginReturnsZeroAndKeepsTheCache) {
    struct Case {
        const char* kind;
        bool cacheReplaced;  // the reply held a login token, which the SDK then refused
    } cases[] = {{"/nologin", false}, {"/notjson", false}, {"/badlogin", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        XLDownloaderHelper::SetCachedLoginToken("LT1.0.stale");
        UseAppHost(c.kind);
        EXPECT_EQ(XLDownloaderHelper::GetTaskID(saveDir, "l.bin", HttpUrl(UniquePath("file/10"))), 0u);
        EXPECT_EQ(Requests("/XunLeiOpen/getLoginToken"), 1u);
        EXPECT_EQ(Requests("/XunLeiOpen/getDownloadToken"), 0u);
        EXPECT_EQ(XLDownloaderHelper::GetCachedLoginToken() != "LT1.0.stale", c.cacheReplaced);
    }
    XLDownloaderHelper::SetCachedLoginToken("");
}

// An application host that takes the task-token request and then says
// nothing: no task after the request's limit, instead of a flow's image stage
// waiting for ever.
TEST_F(DownloadSdkTest, AStalledTokenRequestEndsAtItsLimit) {
    const std::string url = HttpUrl(UniquePath("file/10"));
    ASSERT_NE(XLDownloaderHelper::GetTaskID(saveDir, "s.bin", url), 0u);  // signed in
    nettest::Control("/_fault?path=" + appPath + "/XunLeiOpen/getDownloadToken&stall=0");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(XLDownloaderHelper::GetTaskID(saveDir, "s2.bin", url), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    nettest::Control("/_fault?path=" + appPath + "/XunLeiOpen/getDownloadToken&clear=1");
}

TEST_F(DownloadSdkTest, UnreachableHostFailsTheLogin) {
    XLDownloaderHelper::SetCachedLoginToken("");
    service_hosts::SetAppHost("http://127.0.0.1:1");
    EXPECT_EQ(XLDownloaderHelper::GetTaskID(saveDir, "n.bin", HttpUrl(UniquePath("file/10"))), 0u);
}

TEST_F(DownloadSdkTest, TaskWithoutTokensIsStoredAndReusedWhileItsMarkerExists) {
    const std::string url = HttpUrl(UniquePath("file/100"));
    uint64_t id = XLDownloaderHelper::GetTaskIDNoToken(saveDir, "nt.bin", url);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Requests("/XunLeiOpen/getLoginToken") + Requests("/XunLeiOpen/getDownloadToken"), 0u);
    CDownloadTaskDB db;
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(db.FindTask("nt.bin", saveDir, url)->task_id, id);
    std::ofstream(std::filesystem::path(Marker("nt.bin")), std::ios::binary) << "x";
    EXPECT_EQ(XLDownloaderHelper::GetTaskIDNoToken(saveDir, "nt.bin", url), id);
    ::DeleteFileW(Marker("nt.bin").c_str());
    EXPECT_NE(XLDownloaderHelper::GetTaskIDNoToken(saveDir, "nt.bin", url), id);
}

TEST_F(DownloadSdkTest, HostCommandLineListsTheSwitchesInOrder) {
    std::string line = XLDownloaderHelper::BuildHostCommandLine("C:\\d", "f.iso", "http://h/f.iso");
    const char* switches[] = {" -version_information V-2",
                              " -nonce_str ",
                              " -m_id MID-2",
                              " -sign ",
                              " -xl_dl_sdk_conf_path ",
                              "xldk_conf",
                              " -file_save_path C:\\d",
                              " -file_save_name f.iso",
                              " -task_file_url http://h/f.iso",
                              " -app_id_xl velmora-test-app",
                              " -get_login_token_url ",
                              "/XunLeiOpen/getLoginToken",
                              " -get_task_token_url ",
                              "/XunLeiOpen/getDownloadToken"};
    size_t at = 0;
    for (const char* s : switches) {
        size_t found = line.find(s, at);
        ASSERT_NE(found, std::string::npos) << s << " in " << line;
        at = found + std::strlen(s);
    }
}

// The host program reads its switches in the ANSI code page, not the OEM one
// (both are 936 here, so the test gives them different code pages).
TEST_F(DownloadSdkTest, HostCommandLineIsInTheAnsiCodePage) {
    struct MappedCodePages {
        MappedCodePages() { codepage_detail::MapSystemCodePages(936, 437); }
        ~MappedCodePages() { codepage_detail::MapSystemCodePages(0, 0); }
    } mapped;
    settings.appId = L"名";
    const std::string line = XLDownloaderHelper::BuildHostCommandLine("C:\\d", "f.iso", "http://h/f.iso");
    EXPECT_NE(line.find(" -app_id_xl \xC3\xFB"), std::string::npos) << line;
}

TEST_F(DownloadSdkTest, RoutePathAcceptsOnlyKnownRoutes) {
    struct Case {
        const wchar_t* setting;
        const wchar_t* expected;
    } cases[] = {{L"", L"/tifob-ror-il1zyr"},
                 {L"XNPSW-jhk-EY20XP", L"/XNPSW-jhk-EY20XP"},
                 {L"tzhdk-pod-kjwgpo", L"/tzhdk-pod-kjwgpo"},
                 {L"tzhdk-pod-kjwgp", L"/tifob-ror-il1zyr"},
                 {L"../x", L"/tifob-ror-il1zyr"}};
    for (const Case& c : cases) {
        settings.route = c.setting;
        EXPECT_EQ(GetDownloadRoutePath(), c.expected);
    }
}

// What the SDK takes up again when it starts: its task records and the task
// database in the product folder, where (on Windows) any user could write
// before. One that an administrator did not write is gone before the SDK
// starts, so that a planted record can neither start a task nor name where
// the SDK moves a finished download; the installer's config.ini stays.
TEST_F(DownloadSdkTest, UnsoundTaskRecordsAndTaskDatabaseAreRemovedBeforeTheSdkStartsAndConfigIniStays) {
    namespace fs = std::filesystem;
    const fs::path conf = XLDownloaderHelper::GetConfigFolder();
    const fs::path product = conf.parent_path();
    const fs::path tasks = conf / L"tasks";
    const fs::path database = CDownloadTaskDB::DefaultPath();
    const fs::path config = product / L"config.ini";
    ASSERT_EQ(database.parent_path(), product);
    const uint64_t planted = 7700000000ull + ::GetCurrentProcessId();
    const uint64_t own = planted + 1;
    const std::string victim = WideToUtf8((dir / L"victim").wstring());
    auto write = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    const std::string record = victim + "\nvictim.txt\n" + HttpUrl(UniquePath("file/100")) + "\ndone\n";
    write(tasks / (std::to_string(planted) + ".task"), record);
    write(tasks / (std::to_string(own) + ".task"), record);
    write(database, "planted rows");
    const bool hadConfig = Exists(config);
    const std::string oldConfig = hadConfig ? nettest::ReadFileBytes(config.wstring()) : std::string();
    write(config, "[App]\r\nsid=042\r\n");

    testsupport::TestTrust& trust = testsupport::ProgramTrust();
    for (const fs::path& path : {tasks / (std::to_string(planted) + ".task"), database, config})
        trust.PlantFile(path.wstring());
    const bool started = XLDownloaderHelper::Init();
    trust.Clear();

    EXPECT_TRUE(started);
    EXPECT_FALSE(Exists(tasks / (std::to_string(planted) + ".task")));
    EXPECT_NE(xl_dl_start_task(planted), 0) << "no task of the planted record";
    EXPECT_FALSE(Exists(fs::path(Utf8ToWide(victim))));
    EXPECT_FALSE(Exists(database));
    EXPECT_TRUE(Exists(tasks / (std::to_string(own) + ".task"))) << "the program's own record stays";
    EXPECT_EQ(nettest::ReadFileBytes(config.wstring()), "[App]\r\nsid=042\r\n") << "config.ini stays";
    {
        CDownloadTaskDB db;
        EXPECT_TRUE(db.Open()) << "the database is made anew";
    }

    ::DeleteFileW((tasks / (std::to_string(planted) + ".task")).c_str());
    ::DeleteFileW((tasks / (std::to_string(own) + ".task")).c_str());
    if (nettest::ReadFileBytes(database.wstring()) == "planted rows")
        ::DeleteFileW(database.c_str());
    if (hadConfig)
        write(config, oldConfig);
    else
        ::DeleteFileW(config.c_str());
}

TEST(DownloadSdkPaths, Utf8Helpers) {
    EXPECT_EQ(Utf8ToWideAlloc(nullptr), nullptr);
    auto empty = Utf8ToWideAlloc("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], L'\0');
    EXPECT_STREQ(Utf8ToWideAlloc("镜像").get(), L"镜像");
    testsupport::TempDir dir(L"u8");
    std::string sub = WideToUtf8((dir / L"子目录").wstring());
    EXPECT_FALSE(PathExistsUtf8(sub.c_str()));
    EXPECT_TRUE(CreateDirectoryUtf8(sub.c_str(), nullptr));
    EXPECT_TRUE(PathExistsUtf8(sub.c_str()));
    EXPECT_FALSE(CreateDirectoryUtf8(sub.c_str(), nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryUtf8((sub + "\\a\\b").c_str(), nullptr));  // one level only
}

// The release stops every unfinished task (more than one batch of 24) before the
// SDK goes, then ends the process with code 0.
TEST_F(DownloadSdkTest, UnInitStopsEveryTaskInAChildProcess) {
    const int kTasks = 30;
    // Each part gets its first 16 KiB and is then held by the server until
    // this test lets go: no task can end before the release, however long a
    // loaded machine takes to start the thirty.
    const std::string prefix = HttpUrl(UniquePath("file/8000000")) + "?n=";
    const std::string path = prefix.substr(HttpUrl("").size(), prefix.find('?') - HttpUrl("").size());
    struct HeldParts {
        std::string path;
        explicit HeldParts(std::string p) : path(std::move(p)) {
            nettest::Control("/_fault?path=" + path + "&trickle=86400000");
        }
        ~HeldParts() { nettest::Control("/_fault?path=" + path + "&clear=1"); }
    } held(path);
    std::wstring cmd = L"\"" + (testsupport::ExeDir() / L"dl_uninit_child.exe").wstring() + L"\" \"" +
                       Utf8ToWide(HttpUrl(appPath)) + L"\" \"" + Utf8ToWide(saveDir) + L"\" \"" +
                       Utf8ToWide(prefix) + L"\" " + std::to_wstring(kTasks);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(testsupport::StartProcess(nullptr, cmd.data(), FALSE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    // Waited for as long as the child gets on (its processor time, its
    // downloads' files): on a loaded machine thirty starts and stops take
    // minutes. A child that stood still for a minute is taken for hung.
    const std::wstring taskFolder = XLDownloaderHelper::GetConfigFolder() + L"\\tasks";
    const ::testing::AssertionResult ended = testsupport::WaitWhileGettingOn(
        [&](DWORD slice) { return ::WaitForSingleObject(pi.hProcess, slice) == WAIT_OBJECT_0; },
        [&] {
            return "processor time " + std::to_string(testsupport::ProcessorTimeOf(pi.hProcess) / 10000) +
                   " ms, downloads " +
                   testsupport::FolderSignsOf(std::filesystem::path(Utf8ToWide(saveDir))) +
                   ", task records " + testsupport::FolderSignsOf(taskFolder);
        },
        60000, "the SDK's child");
    if (!ended) {
        ::TerminateProcess(pi.hProcess, 1);
        ::CloseHandle(pi.hProcess);
    }
    ASSERT_TRUE(ended);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    ASSERT_EQ(code, 0u);

    CDownloadTaskDB db;
    ASSERT_TRUE(db.Open());
    const std::wstring tasks = XLDownloaderHelper::GetConfigFolder() + L"\\tasks\\";
    for (int i = 0; i < kTasks; ++i) {
        const std::string name = "part" + std::to_string(i) + ".bin";
        SCOPED_TRACE(name);
        auto row = db.FindTask(name, saveDir, prefix + std::to_string(i));
        ASSERT_TRUE(row);
        EXPECT_TRUE(Exists(Marker(name)));
        EXPECT_FALSE(Exists(Target(name)));
        // The SDK's record of the task says it was stopped, not left open at the release.
        std::ifstream in(std::filesystem::path(tasks + std::to_wstring(row->task_id) + L".task"),
                         std::ios::binary);
        std::string line, last;
        while (std::getline(in, line))
            last = line;
        EXPECT_EQ(last, "stopped");
    }

    // This process takes a stopped task over by its stored id and resumes it
    // from its marker's size.
    const std::string url0 = prefix + "0";
    const uint64_t stored = db.FindTask("part0.bin", saveDir, url0)->task_id;
    const size_t have = nettest::ReadFileBytes(Marker("part0.bin").wstring()).size();
    ASSERT_GT(have, 0u);
    ASSERT_EQ(XLDownloaderHelper::GetTaskID(saveDir, "part0.bin", url0), stored);
    ASSERT_EQ(xl_dl_start_task(stored), 0);
    XLDLTaskState state{};
    while (xl_dl_get_task_state(stored, &state) == 0 && state.done_size <= have && state.state == 1)
        ::Sleep(20);
    EXPECT_EQ(xl_dl_stop_task(stored), 0);
    auto stats = nlohmann::json::parse(nettest::Control("/_stats?path=" + path));
    ASSERT_FALSE(stats.empty());
    EXPECT_EQ(stats.back()["range"], "bytes=" + std::to_string(have) + "-");
}

}  // namespace
