// The USB download task's image through the download SDK against the API
// stand-in: a delivered image is reported as "xl" with status 8 beside the
// resources' "http"/200 reports and leaves only the image in its folder; an
// SDK delivery of the wrong digest is deleted, never reported, and the HTTP
// download follows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frame/FlowClock.h"
#include "frame/ThreadPool.h"
#include "shipped/dk/XLDownloadSdk.h"
#include "net/XLDownloaderHelper.h"
#include "tests/UI/udisk/DownloadTaskFixture.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"

namespace fs = std::filesystem;

namespace {

// The SDK runs with an application id, and the USB disk has a WinPE partition.
class UDiskImageSdk : public udisktest::DownloadTaskFixture {
public:
    void SetUp() override {
        settings_.appIdXl = L"velmora-test-app";
        site_.peLetter = 'H';
        DownloadTaskFixture::SetUp();
        ASSERT_TRUE(XLDownloaderHelper::Init());
        disk::CFixedDriveInfo ntfs;
        ntfs.letter = 'C';
        ntfs.fileSystem = "NTFS";
        ntfs.freeBytes = 1ull << 40;
        site_.drives = {ntfs};
    }
    void TearDown() override {
        // The SDK stays up for the program's life otherwise, and the other
        // download tests expect the HTTP path: close it and forget its login.
        xl_dl_uninit();
        XLDownloaderHelper::SetCachedLoginToken("");
        DownloadTaskFixture::TearDown();
    }
};

TEST_F(UDiskImageSdk, DeliveredImageIsReportedAsSdkDownload) {
    ServeImage(300000);
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    EXPECT_EQ(nettest::ReadFileBytes(ImageFile().wstring()), nettest::PatternBytes(0, 300000));
    // The SDK's partial files are gone: the image is alone in its folder.
    std::vector<fs::path> left(fs::directory_iterator(ImageFolder()), {});
    EXPECT_EQ(left.size(), 1u);
    // Six resources over HTTP, then the image through the SDK.
    std::vector<std::pair<std::string, int>> expected(6, {"http", 200});
    expected.emplace_back("xl", 8);
    EXPECT_EQ(Reports(), expected);
    EXPECT_EQ(site_.ip.load(), 100);
    EXPECT_EQ(site_.ic.load(), 1);
}

TEST_F(UDiskImageSdk, SdkDeliveryOfTheWrongDigestIsDeletedAndHttpFollows) {
    ServeImage(200000, "0123456789ABCDEF0123456789ABCDEF");
    Run();
    EXPECT_EQ(site_.Events().back(), L"common:系统镜像下载失败，请重试");
    EXPECT_FALSE(fs::exists(ImageFile()));
    // Neither download brought the catalogue's image: nothing reports it.
    const std::vector<std::pair<std::string, int>> six(6, {"http", 200});
    EXPECT_EQ(Reports(), six) << "an image of the wrong digest is never reported";
    size_t plainRequests = 0;
    for (const std::string& raw : nettest::AllRequests(imagePath_))
        if (nettest::HeadOf(raw).find("GET " + imagePath_ + " ") == 0)
            ++plainRequests;
    EXPECT_GE(plainRequests, 1u) << "the HTTP address has no route in place of the mark";
}

// The SDK brings a file of the right length but not the image; the HTTP
// address brings the image. The image row never shows done before the
// image checked out, and only the HTTP download is reported for it.
TEST_F(UDiskImageSdk, AfterAWrongSdkDeliveryTheRowsRunAgainAndHttpIsReported) {
    ServeImage(2000000);
    nettest::Control("/_fault?path=" + imagePath_ + "/tifob-ror-il1zyr&wrong=1");
    nettest::Control("/_fault?path=" + imagePath_ + "&trickle=2");
    std::atomic<bool> running{true};
    std::vector<int32_t> seen;
    std::thread watcher([&] {
        int32_t last = -1;
        // One more look once the run has returned, so that its last figure is seen.
        for (bool more = true; more;) {
            more = running.load();
            const int32_t now = site_.ip.load();
            if (now != last)
                seen.push_back(last = now);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    Run();
    running = false;
    watcher.join();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    EXPECT_EQ(nettest::ReadFileBytes(ImageFile().wstring()), nettest::PatternBytes(0, 2000000));
    std::vector<std::pair<std::string, int>> expected(6, {"http", 200});
    expected.emplace_back("http", 200);
    EXPECT_EQ(Reports(), expected) << "no \"xl\" report for the SDK's wrong file";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 0; i + 1 < seen.size(); ++i)
        EXPECT_LT(seen[i], 100) << "the image row showed done while a transfer still ran";
}

// A cancel during the SDK's transfer stops the SDK's task too: nothing of
// the cancelled run keeps downloading, and a later run asks anew.
TEST_F(UDiskImageSdk, ACancelStopsTheSdkTransfer) {
    ServeImage(2000000);
    nettest::Control("/_fault?path=" + imagePath_ + "/tifob-ror-il1zyr&trickle=200");
    auto context = std::make_shared<task_scheduler::Context>(nullptr);
    std::thread run([&] { Run(context); });
    // Waits until the SDK has begun to bring the image.
    for (int i = 0; i < 600 && site_.ip.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    context->command = task_scheduler::kCommandCancel;
    run.join();
    nettest::Control("/_fault?path=" + imagePath_ + "/tifob-ror-il1zyr&clear=1");
    EXPECT_TRUE(site_.Events().empty());
    uint64_t ids[kXLDLMaxUnfinished] = {};
    uint32_t count = 0;
    ASSERT_EQ(xl_dl_get_unfinished_tasks(ids, &count), 0);
    EXPECT_EQ(count, 0u) << "the SDK still runs the cancelled transfer";
    // A second run brings the image (resumed by the SDK from its own file).
    site_.Clear();
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    EXPECT_EQ(nettest::ReadFileBytes(ImageFile().wstring()), nettest::PatternBytes(0, 2000000));
}

// An SDK that hangs (its task never moves and cannot be stopped) does not
// hold up the owner's close: the pool's shutdown, as a page's destructor
// runs it, returns within five seconds, with the product's own pauses.
TEST_F(UDiskImageSdk, AStuckSdkTaskDoesNotHoldUpTheClose) {
    ServeImage(300000);
    ::SetEnvironmentVariableW(L"VELMORA_DK_STUCK", L"1");
    auto pool = task_scheduler::ThreadPool::Create();
    pool->AddTask([this](const std::shared_ptr<task_scheduler::Context>& context) {
        udisk_download::RunTask(context, site_);
        return 0;
    });
    // The resources come first (fast); then the SDK stage runs with real pauses.
    for (int i = 0; i < 600 && site_.rc.load() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(site_.rc.load(), 6);
    flow_clock::SetDivisor(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto closing = std::chrono::steady_clock::now();
    pool.reset();
    const auto took = std::chrono::steady_clock::now() - closing;
    ::SetEnvironmentVariableW(L"VELMORA_DK_STUCK", nullptr);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(site_.Events().empty()) << "a closing page shows nothing";
}

}  // namespace
