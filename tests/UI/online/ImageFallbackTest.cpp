// The system image over plain HTTP after the download SDK, against the API
// stand-in: a cut or partial image resumed with Range and reported as
// "http"/200, complete and oversized files, an image that never matches the
// catalogue's MD5 (deleted, never passed on), the disk-space, network and
// give-up panels, a refused file name, an address the client refuses, and a
// cancel or a pool shutdown during a trickling transfer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Share/CodePage.h"
#include "Share/StringUtil.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineDownloadTask.h"
#include "UI/online/OnlineImageFallback.h"
#include "frame/ThreadPool.h"
#include "net/XLDownloaderHelper.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/HeldFile.h"

namespace {

namespace fs = std::filesystem;
using onlinetest::ReadFile;
using onlinetest::WriteFile;
using Clock = std::chrono::steady_clock;
using Reports = std::vector<std::pair<std::string, int>>;

const std::wstring kGiveUp = L"text:系统镜像下载失败，请重试";
const std::wstring kCannotCreate = L"text:系统镜像文件下载失败，无法创建该文件";

class ImageFallbackTest : public ::testing::Test {
protected:
    onlinetest::ScopedSettings settings;
    nettest::ScopedIdentity identity;
    testsupport::TempDir work{L"w"};
    testsupport::TempDir pe{L"p"};
    onlinetest::RecordingSite site;
    OnlineDownloadInputs in;
    std::unique_ptr<onlinetest::ScopedServiceIni> service;
    std::string path_;  // the address's path as the fallback asks for it

    void SetUp() override {
        UseNetwork(true);
        fs::create_directories(work / L"image");
        in.workDir = work.path().wstring();
        in.peDir = pe.path().wstring();
        site.runPreparation = false;
        site.runFallback = true;
    }
    void UseNetwork(bool reachable) {
        service.reset();
        service = std::make_unique<onlinetest::ScopedServiceIni>(onlinetest::ProbeUrl(reachable));
    }
    // A served image of `size` pattern bytes; the catalogue's MD5 is the
    // served bytes' unless told otherwise. The address carries the route mark.
    void Image(uint64_t size, const std::string& options = "", bool rightMd5 = true) {
        in.image.mirror.mirror_size = size;
        in.image.mirror.mirror_suffix = "esd";
        in.image.mirror.mirror_md5 =
            rightMd5 ? onlinetest::Md5Of(nettest::PatternBytes(0, size)) : "0123456789ABCDEF0123456789ABCDEF";
        path_ = "/file/" + std::to_string(size) + nettest::UniquePath("img") + "/win.esd";
        const size_t cut = path_.rfind('/');
        in.image.mirror.mirror_url =
            nettest::HttpUrl(path_.substr(0, cut) + "{sp}" + path_.substr(cut) + options);
    }
    fs::path ImageFile() const { return work / L"image" / Utf8ToWide(in.image.mirror.mirror_md5 + ".esd"); }
    // Where the transfer goes until the image checked out.
    fs::path PartFile() const { return flow_download::HttpImagePart(ImageFile().wstring()); }
    std::vector<std::string> Requests() const { return nettest::AllRequests(path_); }
    static bool HasRange(const std::string& request, const std::string& range) {
        return nettest::HeadOf(request).find("Range: bytes=" + range + "\r\n") != std::string::npos;
    }
    static bool HasAnyRange(const std::string& request) {
        return nettest::HeadOf(request).find("Range:") != std::string::npos;
    }
    bool Fallback(const std::shared_ptr<task_scheduler::Context>& context = onlinetest::NewContext()) {
        return online_download::RunImageFallback(in, context, site);
    }
    std::vector<std::wstring> Events() const { return site.Events(); }
};

TEST_F(ImageFallbackTest, ACutTransferIsResumedWithRangeAndReported) {
    Image(200000, "?cutonce=60000");
    EXPECT_TRUE(Fallback());
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(HasAnyRange(requests[0]));
    EXPECT_TRUE(HasRange(requests[1], "60000-")) << nettest::HeadOf(requests[1]);
    // A mirror named by service.ini but given over plain HTTP gets no account secret.
    EXPECT_NE(nettest::HeadOf(requests[0]).find("Safari/537.3"), std::string::npos);
    EXPECT_EQ(nettest::HeadOf(requests[0]).find("velmora-ua"), std::string::npos);
    EXPECT_EQ(nettest::HeadOf(requests[0]).find("X-Tessivo-Token"), std::string::npos);
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 200000));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(service->Reports(), (Reports{{"http", 200}}));
    // 100 is left for the end of the whole task.
    EXPECT_EQ(site.figures.imagePercent, 99);
}

// A mirror the catalogue places on a host service.ini does not name (the
// stand-in as "localhost"; service.ini names 127.0.0.1) gets neither the
// user-agent suffix nor the token.
TEST_F(ImageFallbackTest, AMirrorElsewhereGetsNeitherTokenNorAgentSuffix) {
    Image(50000);
    const std::string named = "//127.0.0.1:";
    std::string& url = in.image.mirror.mirror_url;
    url.replace(url.find(named), named.size(), "//localhost:");
    EXPECT_TRUE(Fallback());
    const auto requests = Requests();
    ASSERT_FALSE(requests.empty());
    for (const std::string& request : requests) {
        const std::string head = nettest::HeadOf(request);
        EXPECT_NE(head.find("Chrome/58.0.3029.110 Safari/537.3"), std::string::npos) << head;
        EXPECT_EQ(head.find("velmora-ua"), std::string::npos) << head;
        EXPECT_EQ(head.find("X-Tessivo-Token"), std::string::npos) << head;
        EXPECT_EQ(head.find("tok-123"), std::string::npos) << head;
    }
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 50000));
}

TEST_F(ImageFallbackTest, APartialFileIsResumedAndTheSdkLeftoversGo) {
    Image(150000);
    WriteFile(PartFile(), nettest::PatternBytes(0, 50000));
    WriteFile(ImageFile().wstring() + L".xltd", "partial");
    WriteFile(ImageFile().wstring() + L".xltd.cfg", "cfg");
    EXPECT_TRUE(Fallback());
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(HasRange(requests[0], "50000-")) << nettest::HeadOf(requests[0]);
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 150000));
    EXPECT_FALSE(fs::exists(PartFile()));
    EXPECT_FALSE(fs::exists(ImageFile().wstring() + L".xltd"));
    EXPECT_FALSE(fs::exists(ImageFile().wstring() + L".xltd.cfg"));
    EXPECT_EQ(service->Reports(), (Reports{{"http", 200}}));
}

// A download-SDK task that could not be stopped may still be writing the
// image's own file: the transfer goes into a file of its own, and the
// image's name gets the image only once it checked out, never a part of it.
TEST_F(ImageFallbackTest, TheImagesNameGetsOnlyTheCheckedImage) {
    Image(600000, "?slow=20");
    const std::string sdkBytes(50000, 'S');
    WriteFile(ImageFile(), sdkBytes);
    std::atomic<bool> running{true};
    std::vector<std::string> seen;
    std::thread watcher([&] {
        while (running.load()) {
            // Nothing read is no part either: Wine's replacing move takes the
            // old name away for a moment before the new file takes it.
            const std::string now = ReadFile(ImageFile());
            if (!now.empty() && now != sdkBytes && (seen.empty() || seen.back() != now))
                seen.push_back(now);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool done = Fallback();
    running = false;
    watcher.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 600000));
    EXPECT_FALSE(fs::exists(PartFile()));
    for (const std::string& content : seen)
        EXPECT_EQ(content.size(), 600000u) << "the image's name held a part of a transfer";
    ASSERT_FALSE(Requests().empty());
    EXPECT_FALSE(HasAnyRange(Requests()[0])) << "the other writer's bytes were taken for a part";
}

// Another program that has the old file under the image's name open for a
// moment (an antivirus scan, a reader) holds up the move of the checked
// image onto it: the move waits for it. One that holds on past the retries
// costs the run, never the checked image: the next run takes it as it is.
TEST_F(ImageFallbackTest, AHolderOfTheOldFileOnlyDelaysTheCheckedImage) {
    Image(60000);
    WriteFile(ImageFile(), std::string(50000, 'S'));
    testsupport::HeldFile holder(ImageFile().wstring(), true);
    ASSERT_TRUE(holder.Held());
    EXPECT_TRUE(Fallback());
    EXPECT_GE(holder.Retries(), 1);
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 60000));
    EXPECT_FALSE(fs::exists(PartFile()));
    EXPECT_TRUE(Events().empty());
}

TEST_F(ImageFallbackTest, AHolderPastTheRetriesKeepsTheCheckedImageForTheNextRun) {
    Image(60000);
    const std::string other(50000, 'S');
    WriteFile(ImageFile(), other);
    {
        testsupport::HeldFile holder(ImageFile().wstring(), false);
        ASSERT_TRUE(holder.Held());
        EXPECT_FALSE(Fallback());
        EXPECT_GT(holder.Retries(), 1);
    }
    // The image is there; the user is told what holds the run up.
    EXPECT_EQ(
        Events(),
        (std::vector<std::wstring>{L"text:系统镜像已下载，但文件被其他程序占用，请关闭占用的程序后重试"}));
    EXPECT_EQ(ReadFile(PartFile()), nettest::PatternBytes(0, 60000));
    EXPECT_EQ(ReadFile(ImageFile()), other);
    const size_t asked = Requests().size();
    EXPECT_TRUE(Fallback());
    EXPECT_EQ(Requests().size(), asked) << "the checked image was fetched again";
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 60000));
    EXPECT_FALSE(fs::exists(PartFile()));
    EXPECT_EQ(service->Reports(), (Reports{{"http", 200}}));
}

TEST_F(ImageFallbackTest, ACheckedImageIsTakenWithoutARequest) {
    Image(40000);
    // The catalogue's digest in either letter case.
    in.image.mirror.mirror_md5 = ToLower(in.image.mirror.mirror_md5);
    WriteFile(ImageFile(), nettest::PatternBytes(0, 40000));
    EXPECT_TRUE(Fallback());
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(service->Reports().empty());
    EXPECT_TRUE(Events().empty());
}

// A file that is not a part of the image is replaced, never appended to.
TEST_F(ImageFallbackTest, FilesThatCannotBeResumedAreFetchedAfresh) {
    struct Case {
        const char* title;
        std::string content;
    } cases[] = {
        {"full size, another digest", std::string(30000, 'x')},
        {"larger than the image", nettest::PatternBytes(0, 30000) + "tail"},
    };
    for (const Case& c : cases) {
        Image(30000);
        WriteFile(ImageFile(), c.content);
        EXPECT_TRUE(Fallback()) << c.title;
        const auto requests = Requests();
        ASSERT_EQ(requests.size(), 1u) << c.title;
        EXPECT_FALSE(HasAnyRange(requests[0])) << c.title;
        EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 30000)) << c.title;
        EXPECT_TRUE(Events().empty()) << c.title;
    }
}

TEST_F(ImageFallbackTest, AnImageThatNeverMatchesTheCatalogueIsDeleted) {
    // Fetched whole twice, neither copy has the catalogue's digest.
    Image(30000, "", false);
    EXPECT_FALSE(Fallback());
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Events(), (std::vector<std::wstring>{kGiveUp}));
    EXPECT_FALSE(fs::exists(ImageFile()));
    EXPECT_FALSE(fs::exists(PartFile()));
    EXPECT_TRUE(service->Reports().empty());
}

TEST_F(ImageFallbackTest, AnEarlierCompleteCopyDoesNotCountOnceItIsGone) {
    // The first copy is complete but wrong and is deleted; the second is cut.
    Image(30000, "?cutonce=1000&cutn=2", false);
    EXPECT_FALSE(Fallback());
    EXPECT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Events(), (std::vector<std::wstring>{kGiveUp}));
    // The cut copy stays for a later run to resume; it never took the image's name.
    EXPECT_EQ(ReadFile(PartFile()), nettest::PatternBytes(0, 1000));
    EXPECT_FALSE(fs::exists(ImageFile()));
}

// Transfers that do not complete: what is shown and how often it is asked.
struct FailureCase {
    const char* title;
    std::string options;
    bool network;
    std::wstring shown;
    size_t requests;
    uint64_t left;  // bytes the transfer left for a later resume
};

class ImageFallbackFailureTest : public ImageFallbackTest,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ImageFallbackFailureTest, ShowsItsPanel) {
    const FailureCase& c = GetParam();
    UseNetwork(c.network);
    Image(200000, c.options);
    EXPECT_FALSE(Fallback());
    EXPECT_EQ(Events(), (std::vector<std::wstring>{c.shown}));
    EXPECT_EQ(Requests().size(), c.requests);
    EXPECT_EQ(ReadFile(PartFile()), nettest::PatternBytes(0, c.left));
    EXPECT_FALSE(fs::exists(ImageFile()));
    EXPECT_TRUE(service->Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageFallbackFailureTest,
                         ::testing::Values(
                             // Each attempt resumes where the last one was cut.
                             FailureCase{"cut twice", "?cut=50000", true, kGiveUp, 2, 100000},
                             FailureCase{"cut without network", "?cut=50000", false, L"network", 1, 50000},
                             // Error answers: their bodies never land in the image file.
                             FailureCase{"500", "?fail500=9", true, kGiveUp, 2, 0},
                             // A complete error answer is no transfer error: the network is not asked.
                             FailureCase{"500 without network", "?fail500=9", false, kGiveUp, 2, 0}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(ImageFallbackTest, TooLittleRoomForTheRestIsTheSpaceError) {
    // 50000 bytes there, 30000 more before the cut: the need is what is still
    // missing plus 1 GiB, here exactly 4 TiB, which no test drive has free.
    Image(200000, "?cut=30000");
    WriteFile(PartFile(), nettest::PatternBytes(0, 50000));
    in.image.mirror.mirror_size = (4ull << 40) - (1ull << 30) + 80000;
    EXPECT_FALSE(Fallback());
    const std::wstring letter(1, work.path().wstring()[0]);
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"space:" + letter + L":4.00TB"}));
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(ReadFile(PartFile()).size(), 80000u);
}

TEST_F(ImageFallbackTest, ARefusedFileNameTouchesNothing) {
    Image(30000);
    // The name would climb out of the image folder.
    in.image.mirror.mirror_suffix = "esd\\..\\..\\outside.bin";
    WriteFile(work / L"outside.bin", "keep");
    EXPECT_FALSE(Fallback());
    EXPECT_EQ(Events(), (std::vector<std::wstring>{kCannotCreate}));
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(ReadFile(work / L"outside.bin"), "keep");
}

TEST_F(ImageFallbackTest, AnAddressTheClientRefusesIsThrown) {
    // Thrown before the file is looked at, even when it is complete.
    Image(30000);
    WriteFile(ImageFile(), nettest::PatternBytes(0, 30000));
    in.image.mirror.mirror_url.clear();
    EXPECT_ANY_THROW(Fallback());
    EXPECT_TRUE(Events().empty());
}

TEST_F(ImageFallbackTest, ACancelledTaskStartsNothing) {
    Image(30000);
    auto context = onlinetest::NewContext();
    context->command = task_scheduler::kCommandCancel;
    EXPECT_FALSE(Fallback(context));
    EXPECT_TRUE(Requests().empty());
    EXPECT_TRUE(Events().empty());
}

TEST_F(ImageFallbackTest, ACancelEndsATricklingTransfer) {
    // Whole, the transfer would take 25 minutes.
    Image(8 << 20, "?slow=3000");
    auto context = onlinetest::NewContext();
    Clock::time_point cancelled{};
    std::thread canceller([this, context, &cancelled] {
        EXPECT_TRUE(onlinetest::WaitUntilSending(path_));
        cancelled = Clock::now();
        context->command = task_scheduler::kCommandCancel;
    });
    EXPECT_FALSE(Fallback(context));
    canceller.join();
    EXPECT_LT(Clock::now() - cancelled, std::chrono::seconds(60));
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_TRUE(Events().empty());
}

TEST_F(ImageFallbackTest, APoolShutdownEndsATricklingTransfer) {
    // As the download page's destructor does it: the pool cancels and joins.
    Image(8 << 20, "?slow=3000");
    auto pool = task_scheduler::ThreadPool::Create();
    std::atomic<bool> started{false};
    pool->AddTask([&](const std::shared_ptr<task_scheduler::Context>& context) {
        started = true;
        Fallback(context);
        return 0;
    });
    // Once the transfer is under way (whole, it would take 25 minutes).
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(onlinetest::WaitUntilSending(path_));
    const auto start = Clock::now();
    pool.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(Events().empty());
}

// The whole download task, with the download SDK failing on its route.
class ImageFallbackTaskTest : public ImageFallbackTest {
protected:
    void SetUp() override {
        ImageFallbackTest::SetUp();
        ASSERT_TRUE(XLDownloaderHelper::Init());
        for (const std::string& name : {std::string("boot"), online_boot_entry::PePackageName()}) {
            ResourceFileInfo r;
            r.url = nettest::HttpUrl("/file/700" + nettest::UniquePath("r"));
            r.file_name = name + ".bin";
            r.file_size = 700;
            r.file_md5 = onlinetest::Md5Of(nettest::PatternBytes(0, 700));
            WriteFile(work / L"pe" / Utf8ToWide(r.file_name), nettest::PatternBytes(0, 700));
            in.resources[name] = r;
        }
        settings.settings.onlineMode = L"3";
    }
    // Every request of the download SDK, on the address with its route, is cut.
    void CutTheSdkRoute() {
        const std::string route = WideToUtf8(GetDownloadRoutePath());
        const size_t cut = path_.rfind('/');
        nettest::Control("/_fault?path=" + path_.substr(0, cut) + route + path_.substr(cut) +
                         "&cut=1000&cutcount=-1");
    }
    void Run() { online_download::RunTask(in, onlinetest::NewContext(), site); }
};

TEST_F(ImageFallbackTaskTest, TheFallbackBringsTheImageAndTheTaskGoesOn) {
    Image(120000);
    CutTheSdkRoute();
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{L"start"}));
    EXPECT_EQ(site.fallbacks, 1);
    EXPECT_EQ(ReadFile(ImageFile()), nettest::PatternBytes(0, 120000));
    EXPECT_EQ(service->Reports(), (Reports{{"http", 200}}));
    EXPECT_EQ(site.figures.imagePercent, 100);
    EXPECT_EQ(site.BootCommands().size(), 12u);
}

TEST_F(ImageFallbackTaskTest, ARefusedFileNameEndsTheTaskBeforeAnyDownload) {
    Image(30000);
    in.image.mirror.mirror_suffix = "";
    Run();
    EXPECT_EQ(Events(), (std::vector<std::wstring>{kCannotCreate}));
    EXPECT_EQ(site.fallbacks, 0);
}

}  // namespace
