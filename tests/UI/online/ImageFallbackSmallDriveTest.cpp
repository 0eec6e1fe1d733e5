// The image fallback onto a small drive: a 40 MiB NTFS partition of the image
// world, made a drive of the prefix by the host bridge. Run only through
// small_drive.sh (CTest ui_online_small_drive), which names the image in
// VELMORA_SMALL_DRIVE; skipped otherwise.
#include <gtest/gtest.h>

#include <filesystem>

#include "Share/CodePage.h"
#include "UI/online/OnlineDownloadTask.h"
#include "UI/online/OnlineImageFallback.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"

namespace {

namespace fs = std::filesystem;

std::wstring SmallImage() {
    wchar_t text[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VELMORA_SMALL_DRIVE", text, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(text) : std::wstring();
}

class SmallDrive : public ::testing::Test {
protected:
    void SetUp() override {
        if (SmallImage().empty())
            GTEST_SKIP() << "run through small_drive.sh (CTest ui_online_small_drive)";
        diskimage::DiskSpec spec;
        spec.imagePath = SmallImage();
        spec.removable = false;
        spec.realDrives = true;
        const int disk = world_.AddDisk(spec);
        ASSERT_GE(disk, 0);
        ASSERT_TRUE(world_.AssignLetter('J', disk, 1 << 20)) << world_.RealDriveError();
        ASSERT_TRUE(world_.IsRealDrive('J'));
        fs::create_directories(L"J:\\$$QMVelmoraReNew$$\\image");
        in.workDir = L"J:\\$$QMVelmoraReNew$$";
        site.runPreparation = false;
    }
    void TearDown() override {
        // The next test finds the drive empty again.
        std::error_code ignored;
        fs::remove_all(L"J:\\$$QMVelmoraReNew$$", ignored);
    }
    void Image(uint64_t size, const std::string& options) {
        in.image.mirror.mirror_size = size;
        in.image.mirror.mirror_suffix = "iso";
        in.image.mirror.mirror_md5 = onlinetest::Md5Of(nettest::PatternBytes(0, size));
        in.image.mirror.mirror_url = nettest::HttpUrl("/file/" + std::to_string(size) +
                                                      nettest::UniquePath("img") + "/w.iso" + options);
    }
    fs::path ImageFile() const {
        return fs::path(in.workDir) / L"image" / Utf8ToWide(in.image.mirror.mirror_md5 + ".iso");
    }
    // Where the transfer goes until the image checked out.
    fs::path PartFile() const { return flow_download::HttpImagePart(ImageFile().wstring()); }

    diskimage::World world_;
    diskimage::Installation install_{world_};
    onlinetest::ScopedSettings settings;
    onlinetest::ScopedServiceIni service{onlinetest::ProbeUrl(true)};
    onlinetest::RecordingSite site;
    OnlineDownloadInputs in;
};

TEST_F(SmallDrive, AnImageLargerThanTheDriveStopsAtTheFullDisk) {
    // 48 MiB do not fit on the 40 MiB partition: the write fails, the
    // transfer stops and the drive has far less than the rest plus 1 GiB.
    Image(48ull << 20, "");
    EXPECT_FALSE(online_download::RunImageFallback(in, onlinetest::NewContext(), site));
    const auto events = site.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind(L"space:J:1.0", 0), 0u) << WideToUtf8(events[0]);
    EXPECT_EQ(events[0].substr(events[0].size() - 2), L"GB");
    // What was written stays for a later run; it is less than the image and
    // never took the image's name.
    ASSERT_TRUE(fs::exists(PartFile()));
    EXPECT_LT(fs::file_size(PartFile()), 40ull << 20);
    EXPECT_GT(fs::file_size(PartFile()), 30ull << 20);
    EXPECT_FALSE(fs::exists(ImageFile()));
    EXPECT_TRUE(service.Reports().empty());
}

TEST_F(SmallDrive, ACutTransferNeedsTheRestPlusOneGiB) {
    Image(200000, "?cut=50000");
    EXPECT_FALSE(online_download::RunImageFallback(in, onlinetest::NewContext(), site));
    // 150000 bytes missing plus 1 GiB, which the small drive does not have.
    EXPECT_EQ(site.Events(), (std::vector<std::wstring>{L"space:J:1024.14MB"}));
    EXPECT_EQ(fs::file_size(PartFile()), 50000u);
}

}  // namespace
