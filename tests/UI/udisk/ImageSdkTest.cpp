// The USB download task's image through the download SDK against the API
// stand-in: a delivered image is reported as "xl" with status 8 beside the
// resources' "http"/200 reports and leaves only the image in its folder; an
// SDK delivery of the wrong digest is deleted and the HTTP download follows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "net/XLDownloadSdk.h"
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
    // The SDK delivered (and reported) the file; the HTTP download was then tried.
    const auto reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (std::pair<std::string, int>{"xl", 8}));
    size_t plainRequests = 0;
    for (const std::string& raw : nettest::AllRequests(imagePath_))
        if (nettest::HeadOf(raw).find("GET " + imagePath_ + " ") == 0)
            ++plainRequests;
    EXPECT_GE(plainRequests, 1u) << "the HTTP address has no route in place of the mark";
}

}  // namespace
