// The USB download task's image through the download SDK against the API
// stand-in: a delivered image is reported as "xl" with status 8 beside the
// resources' "http"/200 reports and leaves only the image in its folder; an
// SDK delivery of the wrong digest is deleted and the HTTP download follows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>

#include "Share/CodePage.h"
#include "UI/udisk/UDiskDownloadTask.h"
#include "frame/IAccountSettings.h"
#include "net/ServiceConfig.h"
#include "net/XLDownloadSdk.h"
#include "net/XLDownloaderHelper.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct SdkSettings : IAccountSettingsProvider {
    std::wstring GetValue(const std::wstring& key) const override {
        if (key == L"app_id_xl")
            return L"velmora-test-app";
        if (key == L"downloadUA")
            return L"VelmoraDemo/1.0";
        if (key == L"downloadToken")
            return L"demo-download-token-7Hq2";
        return L"";
    }
};

class SdkSite : public IUDiskDownloadSite {
public:
    std::wstring workDir, peDir, cacheDir;
    ResourceMap map;
    std::atomic<int32_t> rp{0}, rc{0}, ip{0}, ic{0};
    SelectedSystemImageInfo image;
    std::vector<disk::CFixedDriveInfo> drives;
    std::wstring programDir;

    UDiskDownloadFields Fields() override { return {&workDir, &peDir, &cacheDir, &map, &rp, &rc, &ip, &ic}; }
    char GetMainLetter() override { return 'G'; }
    char GetPeLetter() override { return 'H'; }
    SelectedSystemImageInfo GetSelectedImage() override { return image; }
    void ShowWorkDirError() override { Add(L"workdir"); }
    void ShowNeedSpaceError(const std::wstring& d, const std::wstring& s) override {
        Add(L"space:" + d + L":" + s);
    }
    void ShowNetworkError() override { Add(L"network"); }
    void ShowCommonError(const std::wstring& text) override { Add(L"common:" + text); }
    void GoToMakingPage() override { Add(L"making"); }
    std::vector<disk::CFixedDriveInfo> ListFixedDrives() override { return drives; }
    bool IsInternetReachable() override { return true; }
    std::wstring ProgramDir() override { return programDir; }
    void Pause(int) override {}

    std::vector<std::wstring> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    void Add(const std::wstring& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }
    std::mutex mutex_;
    std::vector<std::wstring> events_;
};

class UDiskImageSdk : public ::testing::Test {
public:
    void SetUp() override {
        account_settings::SetProvider(&settings_);
        const std::wstring ini = (dir_ / L"service.ini").wstring();
        auto put = [&](const wchar_t* key, const std::string& value) {
            ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(value).c_str(), ini.c_str());
        };
        put(L"sign_secret", nettest::ServiceSetting("sign_secret"));
        put(L"app_key", nettest::ServiceSetting("app_key"));
        put(L"api_host", nettest::HttpUrl("/"));
        put(L"app_host", nettest::HttpUrl("/"));
        put(L"download_log_host", nettest::HttpUrl(logPrefix_ + "/"));
        service_config::SetConfigPath(ini);
        ASSERT_TRUE(XLDownloaderHelper::Init());
        cache_ = L"C:\\$$QMVelmoraReNew$$";
        fs::remove_all(cache_);
        disk::CFixedDriveInfo ntfs;
        ntfs.letter = 'C';
        ntfs.fileSystem = "NTFS";
        ntfs.freeBytes = 1ull << 40;
        site_.drives = {ntfs};
        site_.programDir = (dir_ / L"program").wstring();
        fs::create_directories(site_.programDir);
        site_.image.system_val = "win10";
        site_.image.mirror.arch = "amdx64";
        site_.image.mirror.mirror_suffix = "esd";
    }
    void TearDown() override {
        // The SDK stays up for the program's life otherwise, and the other
        // download tests expect the HTTP path: close it and forget its login.
        xl_dl_uninit();
        XLDownloaderHelper::SetCachedLoginToken("");
        account_settings::SetProvider(nullptr);
        service_config::SetConfigPath(L"");
        fs::remove_all(cache_);
    }
    // The image as a served pattern file with the route mark in its address.
    void ServeImage(uint64_t size, const std::string& md5 = "") {
        imagePath_ = "/file/" + std::to_string(size) + nettest::UniquePath("sdkimg");
        site_.image.mirror.mirror_url = nettest::HttpUrl(imagePath_ + "{sp}");
        site_.image.mirror.mirror_size = size;
        site_.image.mirror.mirror_md5 = md5.empty() ? nettest::Md5Upper(nettest::PatternBytes(0, size)) : md5;
    }
    fs::path ImageFolder() { return fs::path(cache_) / L"image"; }
    fs::path ImageFile() { return ImageFolder() / Utf8ToWide(site_.image.mirror.mirror_md5 + ".esd"); }
    void Run() { udisk_download::RunTask(std::make_shared<task_scheduler::Context>(nullptr), site_); }
    // (mode, status) of every download report the log host received, in order.
    std::vector<std::pair<std::string, int>> Reports() {
        std::vector<std::pair<std::string, int>> out;
        for (const std::string& raw : nettest::AllRequests(logPrefix_ + "/logs/resource/downloadlogs")) {
            try {
                const auto body = nlohmann::json::parse(nettest::BodyOf(raw));
                const auto data = nlohmann::json::parse(body["data"].get<std::string>());
                out.emplace_back(data["download_mode"].get<std::string>(),
                                 std::stoi(data["status"].get<std::string>()));
            } catch (const std::exception&) {
                out.emplace_back("?", -1);
            }
        }
        return out;
    }
    static std::string ReadBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    SdkSettings settings_;
    nettest::ScopedIdentity identity_;
    testsupport::TempDir dir_{L"usdk"};
    std::string logPrefix_ = nettest::UniquePath("sdklog");
    std::wstring cache_;
    std::string imagePath_;
    SdkSite site_;
};

TEST_F(UDiskImageSdk, DeliveredImageIsReportedAsSdkDownload) {
    ServeImage(300000);
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    EXPECT_EQ(ReadBytes(ImageFile()), nettest::PatternBytes(0, 300000));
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
