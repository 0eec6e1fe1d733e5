// The online download task against the API stand-in: resources fetched,
// skipped and resumed, error answers kept out of the files, each failure
// shown with its kind and text, cancels shown nowhere; the image through the
// download SDK with its digest checked; the boot entry queued and, outside
// mode 3, run; the "http"/200 and "xl"/8 reports.
#include <gtest/gtest.h>

#include <mutex>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "Share/CodePage.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineDownloadTask.h"
#include "net/ServiceConfig.h"
#include "frame/GlobalParamsMgr.h"
#include "net/XLDownloaderHelper.h"
#include "tests/BLL/StoreFixture.h"
#include "tests/UI/online/BootEntryRuns.h"
#include "UI/common/FlowDownload.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/UI/online/RecordFolder.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "frame/KeepAwake.h"
#include "tests/support/HeldFile.h"
#include "tests/support/TestFileTrust.h"

namespace {

using onlinetest::ReadFile;
using onlinetest::WriteFile;
using Clock = std::chrono::steady_clock;

// A served file of `size` pattern bytes under a fresh path, with options.
ResourceFileInfo Served(uint64_t size, const std::string& fileName, const std::string& options = "") {
    ResourceFileInfo r;
    r.url = nettest::HttpUrl("/file/" + std::to_string(size) + nettest::UniquePath("r") + options);
    r.file_name = fileName;
    r.file_size = size;
    r.file_md5 = onlinetest::Md5Of(nettest::PatternBytes(0, size));
    return r;
}

std::string PathOf(const ResourceFileInfo& r) {
    const std::string url = r.url;
    const size_t start = url.find('/', url.find("//") + 2);
    return url.substr(start, url.find('?') == std::string::npos ? std::string::npos : url.find('?') - start);
}

class DownloadTaskTest : public ::testing::Test {
protected:
    onlinetest::ScopedSettings settings;
    nettest::ScopedIdentity identity;
    testsupport::TempDir work{L"w"};
    testsupport::TempDir pe{L"p"};
    testsupport::TempDir program{L"prog"};
    onlinetest::RecordingSite site;
    OnlineDownloadInputs in;
    std::unique_ptr<onlinetest::ScopedServiceIni> service;

    void SetUp() override {
        UseNetwork(true);
        ASSERT_TRUE(XLDownloaderHelper::Init());
        for (const wchar_t* sub : {L"pe", L"image", L"main", L"config", L"driver", L"guid", L"upgrades"})
            std::filesystem::create_directories(work / sub);
        in.workDir = work.path().wstring();
        in.peDir = pe.path().wstring();
        in.programDir = program.path().wstring();
        in.productDir = program.path().wstring();
        site.runPreparation = false;
        settings.settings.onlineMode = L"3";
    }
    void UseNetwork(bool reachable) {
        service.reset();
        service = std::make_unique<onlinetest::ScopedServiceIni>(onlinetest::ProbeUrl(reachable));
    }
    // An image already complete in W\image, so the task does not fetch it.
    void ImageInPlace() {
        const std::string bytes = nettest::PatternBytes(0, 4096);
        in.image.mirror.mirror_size = bytes.size();
        in.image.mirror.mirror_md5 = onlinetest::Md5Of(bytes);
        in.image.mirror.mirror_suffix = "iso";
        WriteFile(work / L"image" / Utf8ToWide(in.image.mirror.mirror_md5 + ".iso"), bytes);
    }
    // The two resources the boot entry needs, already complete in W\pe.
    void BootResourcesInPlace() {
        for (const std::string& name : {std::string("boot"), online_boot_entry::PePackageName()}) {
            ResourceFileInfo r = Served(700, name + ".bin");
            WriteFile(work / L"pe" / Utf8ToWide(r.file_name), nettest::PatternBytes(0, 700));
            in.resources[name] = r;
        }
    }
    void Run(const std::shared_ptr<task_scheduler::Context>& context = onlinetest::NewContext()) {
        online_download::RunTask(in, context, site);
    }
    std::vector<std::wstring> Events() const { return site.Events(); }
};

TEST_F(DownloadTaskTest, DownloadsInMapOrderReportsAndQueuesTheBootEntry) {
    ImageInPlace();
    in.resources["boot"] = Served(3000, "boot.sdi");
    in.resources[online_boot_entry::PePackageName()] = Served(70000, "pe.wim");
    in.resources["Devices_Win10x64_db"] = Served(5000, "drivers.db");
    Run();
    EXPECT_EQ(ReadFile(work / L"pe" / L"boot.sdi"), nettest::PatternBytes(0, 3000));
    EXPECT_EQ(ReadFile(work / L"pe" / L"pe.wim"), nettest::PatternBytes(0, 70000));
    EXPECT_EQ(ReadFile(work / L"driver" / L"drivers.db"), nettest::PatternBytes(0, 5000));
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_EQ(site.figures.imagePercent, 100);
    EXPECT_EQ(site.figures.resourcesPercent, 100);
    EXPECT_EQ(site.figures.imageCount, 1);
    EXPECT_EQ(site.figures.resourcesCount, 3);
    EXPECT_EQ(service->Reports(), (std::vector<std::pair<std::string, int>>(3, {"http", 200})));
    // Over plain HTTP the download headers carry no account secret.
    const std::string head = nettest::HeadOf(nettest::LastRequest(PathOf(in.resources["boot"])));
    EXPECT_NE(head.find("Safari/537.3"), std::string::npos) << head;
    EXPECT_EQ(head.find("velmora-ua"), std::string::npos) << head;
    EXPECT_EQ(head.find("X-Tessivo-Token"), std::string::npos) << head;
    ASSERT_EQ(site.BootCommands().size(), 12u);
    EXPECT_NE(site.BootCommands()[3].find("ramdisksdipath \\$$QMVelmoraReNewPE$$\\boot.sdi"),
              std::string::npos);
}

// The same stand-in over HTTPS as "localhost", a host service.ini is told
// to name below.
std::string AsHttpsHost(const std::string& url) {
    const size_t path = url.find('/', url.find("//") + 2);
    return nettest::HttpsUrl(url.substr(path));
}

// The user-agent suffix and the token are the makers' own: they go only over
// HTTPS to a host service.ini names. A resource on a named host over plain
// HTTP is asked for with the browser text alone (other hosts: the image
// fallback's test).
TEST_F(DownloadTaskTest, TheMakersHeadersGoOnlyToHostsServiceIniNames) {
    ::WritePrivateProfileStringW(L"service", L"mirror_host", Utf8ToWide(nettest::HttpsUrl("/")).c_str(),
                                 service_config::GetConfigPath().c_str());
    ImageInPlace();
    in.resources["boot"] = Served(3000, "boot.sdi");
    in.resources["boot"].url = AsHttpsHost(in.resources["boot"].url);
    // On 127.0.0.1, which service.ini names, over plain HTTP.
    in.resources[online_boot_entry::PePackageName()] = Served(7000, "pe.wim");
    Run();
    EXPECT_EQ(ReadFile(work / L"pe" / L"boot.sdi"), nettest::PatternBytes(0, 3000));
    EXPECT_EQ(ReadFile(work / L"pe" / L"pe.wim"), nettest::PatternBytes(0, 7000));
    const struct {
        std::string name;
        bool named;
    } rows[] = {{"boot", true}, {online_boot_entry::PePackageName(), false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::string> requests = nettest::AllRequests(PathOf(in.resources[row.name]));
        ASSERT_FALSE(requests.empty());
        for (const std::string& request : requests) {
            const std::string head = nettest::HeadOf(request);
            EXPECT_NE(head.find("Chrome/58.0.3029.110 Safari/537.3"), std::string::npos) << head;
            EXPECT_EQ(head.find("velmora-ua") != std::string::npos, row.named) << head;
            EXPECT_EQ(head.find("X-Tessivo-Token") != std::string::npos, row.named) << head;
            EXPECT_EQ(head.find("tok-123") != std::string::npos, row.named) << head;
        }
    }
}

TEST_F(DownloadTaskTest, CompleteFilesAreSkippedAndShortOnesResumed) {
    ImageInPlace();
    in.resources["boot"] = Served(3000, "boot.sdi");
    in.resources[online_boot_entry::PePackageName()] = Served(9000, "pe.wim");
    WriteFile(work / L"pe" / L"boot.sdi", nettest::PatternBytes(0, 3000));
    WriteFile(work / L"pe" / L"pe.wim", nettest::PatternBytes(0, 1000));
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_TRUE(nettest::AllRequests(PathOf(in.resources["boot"])).empty());
    const std::string head =
        nettest::HeadOf(nettest::LastRequest(PathOf(in.resources[online_boot_entry::PePackageName()])));
    EXPECT_NE(head.find("Range: bytes=1000-"), std::string::npos) << head;
    EXPECT_EQ(ReadFile(work / L"pe" / L"pe.wim"), nettest::PatternBytes(0, 9000));
    // Only the fetched file is reported; the skipped one still counts.
    EXPECT_EQ(service->Reports(), (std::vector<std::pair<std::string, int>>{{"http", 200}}));
    EXPECT_EQ(site.figures.resourcesCount, 2);
}

TEST_F(DownloadTaskTest, WrongContentOfTheRightSizeIsFetchedAgain) {
    ImageInPlace();
    BootResourcesInPlace();
    in.resources["Devices_Win7x64_7z"] = Served(2000, "d.7z");
    WriteFile(work / L"driver" / L"d.7z", std::string(2000, 'x'));
    Run();
    EXPECT_EQ(ReadFile(work / L"driver" / L"d.7z"), nettest::PatternBytes(0, 2000));
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
}

TEST_F(DownloadTaskTest, AnErrorAnswerNeverLandsInTheFile) {
    ImageInPlace();
    BootResourcesInPlace();
    in.resources["Devices_Win10x86_db"] = Served(2000, "d.db", "?fail500=1");
    Run();
    EXPECT_EQ(nettest::AllRequests(PathOf(in.resources["Devices_Win10x86_db"])).size(), 2u);
    EXPECT_EQ(ReadFile(work / L"driver" / L"d.db"), nettest::PatternBytes(0, 2000));
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
}

// A resume the server refuses (416) writes nothing of that answer: the file
// is fetched whole at once.
TEST_F(DownloadTaskTest, ARefusedResumeFetchesTheWholeFile) {
    ImageInPlace();
    BootResourcesInPlace();
    in.resources["Devices_Win10x86_db"] = Served(9000, "d.db", "?rangestatus=416");
    WriteFile(work / L"driver" / L"d.db", nettest::PatternBytes(0, 1000));
    Run();
    const auto requests = nettest::AllRequests(PathOf(in.resources["Devices_Win10x86_db"]));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(nettest::HeadOf(requests[0]).find("Range: bytes=1000-"), std::string::npos);
    EXPECT_EQ(nettest::HeadOf(requests[1]).find("Range:"), std::string::npos);
    EXPECT_EQ(ReadFile(work / L"driver" / L"d.db"), nettest::PatternBytes(0, 9000));
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
}

// One failing resource after a good one: what is shown, and what is left.
struct FailureCase {
    const char* title;
    bool network;
    std::string name;
    std::string fileName;
    std::string options;
    bool wrongMd5;
    std::wstring shown;
};

class DownloadFailureTest : public DownloadTaskTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, ShowsItsKindAndEndsTheTask) {
    const FailureCase& c = GetParam();
    UseNetwork(c.network);
    ImageInPlace();
    in.resources["Devices_Win10x64_7z"] = Served(1500, "first.7z");
    ResourceFileInfo failing = Served(4000, c.fileName, c.options);
    if (c.wrongMd5)
        failing.file_md5 = "00000000000000000000000000000000";
    in.resources[c.name] = failing;
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{c.shown})) << c.title;
    EXPECT_EQ(ReadFile(work / L"driver" / L"first.7z"), nettest::PatternBytes(0, 1500)) << c.title;
    EXPECT_TRUE(site.BootCommands().empty()) << c.title;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DownloadFailureTest,
    ::testing::Values(FailureCase{"unknown name", true, "unknown_resource", "u.bin", "", false,
                                  L"text:必要文件下载失败，请重试"},
                      FailureCase{"wrong md5", true, "Devices_Win7x86_db", "w.db", "", true,
                                  L"text:必要文件下载失败，请重试"},
                      FailureCase{"cut", true, "Devices_Win7x86_db", "c.db", "?cut=1000", false,
                                  L"text:必要文件下载失败，请重试"},
                      FailureCase{"cut without network", false, "Devices_Win7x86_db", "c.db", "?cut=1000",
                                  false, L"network"},
                      FailureCase{"500", true, "Devices_Win7x86_db", "f.db", "?fail500=9", false,
                                  L"text:必要文件下载失败，请重试"},
                      FailureCase{"500 without network", false, "Devices_Win7x86_db", "f.db", "?fail500=9",
                                  false, L"text:必要文件下载失败，请重试"},
                      FailureCase{"unsafe name", true, "Devices_Win7x86_db", "..\\evil.db", "", false,
                                  L"text:必要文件下载失败，无法创建该文件"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(DownloadTaskTest, AShortTransferOnAFullDriveIsTheSpaceError) {
    ImageInPlace();
    // Declared far larger than any drive: what is missing plus 1 GiB is never free.
    ResourceFileInfo big = Served(4000, "big.db");
    big.file_size = 8ull << 40;
    in.resources["Devices_Win7x64_db"] = big;
    Run();
    const std::wstring letter(1, work.path().wstring()[0]);
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"space:" + letter + L":8.00TB"}));
}

TEST_F(DownloadTaskTest, NoWorkAreaNoDownload) {
    in.resources["boot"] = Served(3000, "boot.sdi");
    in.workDir.clear();
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"text:资源下载失败，请重试！"}));
    EXPECT_TRUE(nettest::AllRequests(PathOf(in.resources["boot"])).empty());
}

TEST_F(DownloadTaskTest, ACancelShowsNothing) {
    ImageInPlace();
    in.resources["boot"] = Served(3000, "boot.sdi");
    auto context = onlinetest::NewContext();
    context->command = task_scheduler::kCommandCancel;
    Run(context);
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(std::filesystem::exists(work / L"pe" / L"boot.sdi"));
}

TEST_F(DownloadTaskTest, ACancelEndsATricklingTransfer) {
    ImageInPlace();
    // Whole, the transfer would take 25 minutes.
    in.resources["boot"] = Served(8 << 20, "boot.sdi", "?slow=3000");
    auto context = onlinetest::NewContext();
    const std::string path = PathOf(in.resources["boot"]);
    Clock::time_point cancelled{};
    std::thread canceller([path, context, &cancelled] {
        EXPECT_TRUE(onlinetest::WaitUntilSending(path));
        cancelled = Clock::now();
        context->command = task_scheduler::kCommandCancel;
    });
    Run(context);
    canceller.join();
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(60));
    EXPECT_TRUE(Events().empty());
}

TEST_F(DownloadTaskTest, AFailedPreparationEndsTheTaskSilently) {
    ImageInPlace();
    BootResourcesInPlace();
    site.preparationResult = false;
    Run();
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(site.BootCommands().empty());
}

TEST_F(DownloadTaskTest, OutsideModeThreeTheBootEntryRuns) {
    blltest::BcdStore store;
    settings.settings.onlineMode = L"1";
    ImageInPlace();
    BootResourcesInPlace();
    const std::string before = store.Text();
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_NE(store.Text().find("description=Qamor Windows PE"), std::string::npos);
    EXPECT_NE(store.Text(), before);
}

// The record of the entry cannot be written (a file stands where its folder
// would be made): outside mode 3 no line runs, since the next start could not
// take such an entry out, and the run ends on the error page of a failed
// line. In mode 3 the lines are left to the start page as before.
TEST_F(DownloadTaskTest, WithoutItsRecordNoEntryIsMade) {
    testsupport::TempDir dir(L"record");
    WriteFile(dir / L"blocked", "x");
    onlinetest::ScopedRecordFolder folder((dir / L"blocked" / L"runstate").wstring());
    ImageInPlace();
    BootResourcesInPlace();
    for (const wchar_t* mode : {L"1", L"2", L"3"}) {
        SCOPED_TRACE(WideToUtf8(mode));
        blltest::BcdStore store;
        blltest::ToolRecord record;
        settings.settings.onlineMode = mode;
        site.Clear();
        Run();
        EXPECT_TRUE(record.Runs().empty()) << "a line ran";
        if (mode == std::wstring(L"3")) {
            EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
            EXPECT_EQ(site.BootCommands().size(), 12u);
        } else {
            EXPECT_EQ(Events(), (std::vector<std::wstring>{L"text:BCDEdit命令执行失败"}));
        }
    }
}

// The PC does not sleep while the run downloads and writes its entry: the
// run's thread asks for it and lets go at its end.
TEST_F(DownloadTaskTest, ThePcIsKeptAwakeWhileTheRunWorks) {
    blltest::BcdStore store;
    settings.settings.onlineMode = L"1";
    ImageInPlace();
    BootResourcesInPlace();
    std::mutex lock;
    std::vector<EXECUTION_STATE> states;
    keep_awake::SetSink([&](EXECUTION_STATE state) {
        std::lock_guard<std::mutex> hold(lock);
        states.push_back(state);
    });
    Run();
    keep_awake::SetSink({});
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_EQ(states, (std::vector<EXECUTION_STATE>{ES_CONTINUOUS | ES_SYSTEM_REQUIRED, ES_CONTINUOUS}));
}

TEST_F(DownloadTaskTest, InModeThreeTheStoreIsLeftAlone) {
    blltest::BcdStore store;
    ImageInPlace();
    BootResourcesInPlace();
    const std::string before = store.Text();
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_EQ(store.Text(), before);
    EXPECT_EQ(site.BootCommands().size(), 12u);
}

// The close question is open when the run reaches its boot entry: the run
// waits and writes nothing; a stop confirmed meanwhile (the run cancelled
// before the question goes) leaves the store as it was and the page where it
// is; a declined one lets the run go on.
class DownloadClosePromptTest : public DownloadTaskTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override { GlobalParamsMgr::Instance().SetClosePromptShown(false); }
};

TEST_P(DownloadClosePromptTest, TheRunWaitsForTheAnswer) {
    const bool confirmed = GetParam();
    blltest::BcdStore store;
    onlinetest::ScopedFileLog log;
    settings.settings.onlineMode = L"1";
    ImageInPlace();
    BootResourcesInPlace();
    const std::string before = store.Text();
    GlobalParamsMgr::Instance().SetClosePromptShown(true);
    auto context = onlinetest::NewContext();
    std::thread run([&] { Run(context); });
    bool waited = false;
    for (int i = 0; i < 3000 && !waited; ++i) {
        waited = log.Text().find("等待用户回答是否停止重装") != std::string::npos;
        if (!waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (confirmed)
        context->command = task_scheduler::kCommandCancel;
    GlobalParamsMgr::Instance().SetClosePromptShown(false);
    run.join();
    EXPECT_TRUE(waited) << "the run did not wait for the answer";
    if (confirmed) {
        EXPECT_TRUE(Events().empty());
        EXPECT_EQ(store.Text(), before) << "a boot entry after the user stopped";
    } else {
        EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
        EXPECT_NE(store.Text().find("description=Qamor Windows PE"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, DownloadClosePromptTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Confirmed" : "Declined";
                         });

// A run stopped after it wrote the entry, whose move to the start-reinstall
// page is dropped: the entry goes again, nobody having been told of it.
TEST_F(DownloadTaskTest, AStoppedRunTakesItsEntryOutAgain) {
    blltest::BcdStore store;
    settings.settings.onlineMode = L"1";
    ImageInPlace();
    BootResourcesInPlace();
    const std::string before = store.Text();
    site.refuseStart = true;
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_EQ(site.BootCommands().size(), 12u);
    EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(before)) << store.Text();
}

// The boot entry boots what the preparation checked and copied: the files
// in P are checked again right before the entry is made. One that is not
// the administrators' own, or missing, gets no entry (and, in mode 3, no
// queue for the start page to run).
TEST_F(DownloadTaskTest, NoBootEntryForWinPeFilesNotAsThePreparationLeftThem) {
    blltest::BcdStore store;
    ImageInPlace();
    BootResourcesInPlace();
    const std::wstring image = Utf8ToWide(in.resources[online_boot_entry::PePackageName()].file_name);
    const std::wstring sdi = Utf8ToWide(in.resources["boot"].file_name);
    const struct {
        const char* what;
        const wchar_t* mode;
        std::function<void()> spoil;
    } cases[] = {
        {"the image another's", L"1", [&] { testsupport::ProgramTrust().PlantFile((pe / image).wstring()); }},
        {"Boot.sdi missing", L"1", [&] { std::filesystem::remove(pe / sdi); }},
        {"the WinPE folder another's", L"3",
         [&] { testsupport::ProgramTrust().PlantFile(pe.path().wstring()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.settings.onlineMode = c.mode;
        site.Clear();
        // The preparation leaves both files in P; then they change.
        site.preparation = [&](onlinetest::RecordingSite&, std::atomic<bool>& done,
                               const std::shared_ptr<task_scheduler::Context>&) {
            try {
                for (const std::wstring& name : {image, sdi}) {
                    std::filesystem::remove(pe / name);
                    std::filesystem::copy_file(work / L"pe" / name, pe / name);
                }
                c.spoil();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            done = true;
        };
        const std::string before = store.Text();
        Run();
        testsupport::ProgramTrust().Clear();
        EXPECT_EQ(Events(), (std::vector<std::wstring>{L"text:复制PE镜像到系统分区失败！"}));
        EXPECT_TRUE(site.BootCommands().empty());
        EXPECT_EQ(store.Text(), before);
    }
}

// A work folder that is no longer as the environment test made it (here:
// another's) gets nothing: no download lands there.
TEST_F(DownloadTaskTest, AWorkFolderNoLongerSoundGetsNothing) {
    ImageInPlace();
    in.resources["boot"] = Served(3000, "boot.sdi");
    testsupport::ProgramTrust().PlantFile(work.path().wstring());
    Run();
    testsupport::ProgramTrust().Clear();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"text:资源下载失败，请重试！"}));
    EXPECT_FALSE(std::filesystem::exists(work / L"pe" / L"boot.sdi"));
    EXPECT_TRUE(nettest::AllRequests(PathOf(in.resources["boot"])).empty());
}

// The image through the download SDK.
class ImageDownloadTest : public DownloadTaskTest {
protected:
    void Image(uint64_t size, const std::string& options, bool rightMd5 = true) {
        in.image.mirror.mirror_size = size;
        in.image.mirror.mirror_suffix = "esd";
        in.image.mirror.mirror_md5 =
            rightMd5 ? onlinetest::Md5Of(nettest::PatternBytes(0, size)) : "0123456789ABCDEF0123456789ABCDEF";
        in.image.mirror.mirror_url = nettest::HttpUrl("/file/" + std::to_string(size) +
                                                      nettest::UniquePath("img") + "{sp}/win.esd" + options);
    }
    std::filesystem::path ImageFile() const {
        return work / L"image" / Utf8ToWide(in.image.mirror.mirror_md5 + ".esd");
    }
};

TEST_F(ImageDownloadTest, CompleteImageGoesOnAndIsReported) {
    BootResourcesInPlace();
    Image(300000, "");
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 300000));
    // Only the image is left in the folder: the SDK's own files are gone.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(work / L"image")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(service->Reports(), (std::vector<std::pair<std::string, int>>{{"xl", 8}}));
}

// A checked image an earlier try kept beside its name (a holder outlasted
// its move) is taken by the next try, although that try starts with the
// download SDK, which answers: the image is not fetched a second time. A
// name still held is told as such, not as a failed download.
TEST_F(ImageDownloadTest, AnImageKeptBesideItsNameIsTakenWithoutASecondTransfer) {
    BootResourcesInPlace();
    Image(300000, "");
    const std::wstring part = flow_download::HttpImagePart(ImageFile().wstring());
    onlinetest::WriteFile(part, nettest::PatternBytes(0, 300000));
    const std::string other(1000, 'S');
    onlinetest::WriteFile(ImageFile(), other);
    {
        testsupport::HeldFile holder(ImageFile().wstring(), false);
        ASSERT_TRUE(holder.Held());
        Run();
    }
    EXPECT_EQ(
        Events(),
        (std::vector<std::wstring>{L"text:系统镜像已下载，但文件被其他程序占用，请关闭占用的程序后重试"}));
    EXPECT_EQ(ReadFile(part), nettest::PatternBytes(0, 300000)) << "the checked image is kept";
    site.Clear();
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 300000));
    EXPECT_FALSE(std::filesystem::exists(part));
    EXPECT_TRUE(service->Reports().empty()) << "the image was transferred again";
}

TEST_F(ImageDownloadTest, ADigestMismatchIsNotComplete) {
    BootResourcesInPlace();
    Image(200000, "", false);
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"fallback"}));
    EXPECT_FALSE(std::filesystem::exists(ImageFile()));
    EXPECT_TRUE(service->Reports().empty()) << "a file of another digest is no SDK download";
}

// The SDK brings a file of the right length but not the image; the plain
// address brings the image: only that download is reported, and the image
// figure starts again for it.
TEST_F(ImageDownloadTest, AfterAWrongSdkDeliveryOnlyTheHttpImageIsReported) {
    BootResourcesInPlace();
    site.runFallback = true;
    Image(300000, "");
    const std::string url = in.image.mirror.mirror_url;
    const std::string plainPath = url.substr(url.find('/', url.find("//") + 2));
    const std::string base = plainPath.substr(0, plainPath.find("{sp}"));
    nettest::Control("/_fault?path=" + base + "/tifob-ror-il1zyr/win.esd&wrong=1");
    Run();
    EXPECT_EQ(site.fallbacks.load(), 1);
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 300000));
    EXPECT_EQ(service->Reports(), (std::vector<std::pair<std::string, int>>{{"http", 200}}));
}

TEST_F(ImageDownloadTest, ACutTransferGoesToTheFallback) {
    BootResourcesInPlace();
    Image(200000, "?cut=50000");
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"fallback"}));
}

TEST_F(ImageDownloadTest, AnIncompleteImageOnAFullDriveIsTheSpaceError) {
    BootResourcesInPlace();
    Image(200000, "?cut=50000");
    in.image.mirror.mirror_size = 4ull << 40;
    Run();
    const std::wstring letter(1, work.path().wstring()[0]);
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"space:" + letter + L":4.00TB"}));
}

TEST_F(ImageDownloadTest, ACutWithoutNetworkIsTheNetworkError) {
    BootResourcesInPlace();
    UseNetwork(false);
    Image(200000, "?cut=50000");
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"network"}));
}

// A task and its preparation end together: a preparation that fails stops
// the image download, and a task that gives up cancels its preparation and
// waits for it. Each wait is bounded: a task that does not end is the fault.
TEST_F(ImageDownloadTest, AFailedPreparationStopsTheImageDownload) {
    BootResourcesInPlace();
    Image(300000, "?slow=60000");  // a piece a minute: the image never arrives in time
    site.preparation = [](onlinetest::RecordingSite& s, std::atomic<bool>& done, const auto&) {
        s.ShowErrorText(L"复制PE程序失败！");
        done = false;
    };
    auto context = onlinetest::NewContext();
    auto run = std::async(std::launch::async, [&] { online_download::RunTask(in, context, site); });
    const bool ended = run.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    context->command = task_scheduler::kCommandCancel;  // frees a task that did not end
    run.wait();
    EXPECT_TRUE(ended) << "the task went on downloading the image after its preparation failed";
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"text:复制PE程序失败！"}));
    EXPECT_FALSE(std::filesystem::exists(ImageFile()));
    EXPECT_TRUE(service->Reports().empty());
}

TEST_F(ImageDownloadTest, ATaskThatGivesUpEndsItsPreparationFirst) {
    BootResourcesInPlace();
    Image(200000, "?cut=50000");  // the SDK fails; the fallback is switched off
    std::atomic<bool> preparationEnded{false}, sawCancel{false};
    site.preparation = [&](onlinetest::RecordingSite&, std::atomic<bool>& done, const auto& context) {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (!IsCancelled(context) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sawCancel = IsCancelled(context);
        done = false;
        preparationEnded = true;
    };
    Run();
    EXPECT_TRUE(preparationEnded) << "the task ended while its preparation still ran";
    EXPECT_TRUE(sawCancel);
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"fallback"}));
}

}  // namespace
