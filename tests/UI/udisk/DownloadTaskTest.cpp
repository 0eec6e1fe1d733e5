// The USB download task against the API stand-in: the cache on the chosen
// fixed drive, the resource records asked for per name, resources fetched and
// skipped, the image taken over HTTP when the download SDK does not deliver
// it and hashed before it is accepted, the list emptied at every run, and the
// failures with their notifications; a cancel ends a stalled transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "Share/CodePage.h"
#include "UI/udisk/UDiskDownloadTask.h"
#include "Utility/DigestsAndEncodings.h"
#include "frame/IAccountSettings.h"
#include "net/ServiceConfig.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Settings : IAccountSettingsProvider {
    std::wstring GetValue(const std::wstring& key) const override {
        if (key == L"downloadUA")
            return L"VelmoraDemo/1.0";
        if (key == L"downloadToken")
            return L"demo-download-token-7Hq2";
        return L"";
    }
};

class Site : public IUDiskDownloadSite {
public:
    std::wstring workDir, peDir, cacheDir;
    ResourceMap map;
    std::atomic<int32_t> rp{0}, rc{0}, ip{0}, ic{0};
    SelectedSystemImageInfo image;
    std::vector<disk::CFixedDriveInfo> drives;
    bool internet = true;
    std::wstring programDir;

    UDiskDownloadFields Fields() override { return {&workDir, &peDir, &cacheDir, &map, &rp, &rc, &ip, &ic}; }
    char GetMainLetter() override { return 'G'; }
    char GetPeLetter() override { return static_cast<char>(255); }
    SelectedSystemImageInfo GetSelectedImage() override { return image; }
    void ShowWorkDirError() override { Add(L"workdir"); }
    void ShowNeedSpaceError(const std::wstring& d, const std::wstring& s) override {
        Add(L"space:" + d + L":" + s);
    }
    void ShowNetworkError() override { Add(L"network"); }
    void ShowCommonError(const std::wstring& text) override { Add(L"common:" + text); }
    void GoToMakingPage() override { Add(L"making"); }
    std::vector<disk::CFixedDriveInfo> ListFixedDrives() override { return drives; }
    bool IsInternetReachable() override { return internet; }
    std::wstring ProgramDir() override { return programDir; }
    void Pause(int) override {}

    std::vector<std::wstring> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
        map.clear();
    }

private:
    void Add(const std::wstring& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }
    std::mutex mutex_;
    std::vector<std::wstring> events_;
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UDiskDownload : public ::testing::Test {
public:
    void SetUp() override {
        account_settings::SetProvider(&settings_);
        ini_ = (dir_ / L"service.ini").wstring();
        UseApiHost(nettest::HttpUrl("/"));
        // The cache goes to the root of drive C: of the test prefix.
        cache_ = L"C:\\$$QMVelmoraReNew$$";
        fs::remove_all(cache_);
        disk::CFixedDriveInfo fat;
        fat.letter = 'D';
        fat.fileSystem = "FAT32";
        fat.freeBytes = 1ull << 40;
        disk::CFixedDriveInfo ntfs;
        ntfs.letter = 'C';
        ntfs.fileSystem = "ntfs";
        ntfs.freeBytes = 1ull << 40;
        site_.drives = {fat, ntfs};
        site_.programDir = (dir_ / L"program").wstring();
        fs::create_directories(site_.programDir);
        site_.image.system_val = "win10";
        site_.image.mirror.arch = "amdx64";
        site_.image.mirror.mirror_suffix = "esd";
        ServeImage(4096);
    }
    void TearDown() override {
        account_settings::SetProvider(nullptr);
        service_config::SetConfigPath(L"");
        fs::remove_all(cache_);
    }
    void UseApiHost(const std::string& host) {
        auto put = [&](const wchar_t* key, const std::string& value) {
            ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(value).c_str(), ini_.c_str());
        };
        put(L"sign_secret", nettest::ServiceSetting("sign_secret"));
        put(L"app_key", nettest::ServiceSetting("app_key"));
        put(L"api_host", host);
        put(L"app_host", nettest::HttpUrl("/"));
        put(L"download_log_host", nettest::HttpUrl(logPrefix_ + "/"));
        service_config::SetConfigPath(ini_);
    }
    // The image as a served pattern file; "{sp}" stands where the SDK's route goes.
    void ServeImage(uint64_t size, const std::string& md5 = "") {
        imagePath_ = "/file/" + std::to_string(size) + nettest::UniquePath("img");
        site_.image.mirror.mirror_url = nettest::HttpUrl(imagePath_ + "{sp}");
        site_.image.mirror.mirror_size = size;
        site_.image.mirror.mirror_md5 = md5.empty() ? nettest::Md5Upper(nettest::PatternBytes(0, size)) : md5;
    }
    fs::path ImageFile() {
        return fs::path(cache_) / L"image" / Utf8ToWide(site_.image.mirror.mirror_md5 + ".esd");
    }
    void Run(const std::shared_ptr<task_scheduler::Context>& context = nullptr) {
        udisk_download::RunTask(context ? context : std::make_shared<task_scheduler::Context>(nullptr),
                                site_);
    }
    std::vector<std::string> Reports() {
        std::vector<std::string> out;
        for (const std::string& raw : nettest::AllRequests(logPrefix_ + "/logs/resource/downloadlogs")) {
            const std::string body = nettest::BodyOf(raw);
            const bool http = body.find("http") != std::string::npos;
            out.push_back(http ? "http" : body.find("xl") != std::string::npos ? "xl" : "?");
        }
        return out;
    }

    Settings settings_;
    nettest::ScopedIdentity identity_;
    testsupport::TempDir dir_{L"udl"};
    std::wstring ini_;
    std::string logPrefix_ = nettest::UniquePath("dlog");
    std::wstring cache_;
    std::string imagePath_;
    Site site_;
};

TEST_F(UDiskDownload, WholeRunFillsTheCacheAndMovesToTheMakingPage) {
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    EXPECT_EQ(site_.workDir, L"G:\\$$QMVelmoraReNew$$");
    EXPECT_EQ(site_.peDir, L"G:\\");  // no WinPE letter: the main partition's
    EXPECT_EQ(site_.cacheDir, cache_);
    EXPECT_TRUE(::GetFileAttributesW(cache_.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    std::vector<std::string> names;
    for (const auto& [name, info] : site_.map)
        names.push_back(name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"DaemonX64_v1.1", "DaemonX86_v1.1", "Devices_Win10x64_7z",
                                        "Devices_Win10x64_db", udisk_download::PePackageName(), "boot"}));
    for (const auto& [name, info] : site_.map) {
        const std::wstring folder =
            udisk_download::ResourceFolder(name, cache_, site_.programDir, udisk_download::PePackageName());
        const fs::path file = fs::path(folder) / Utf8ToWide(info.file_name);
        EXPECT_EQ(fs::file_size(file), info.file_size) << name;
    }
    EXPECT_EQ(ReadBytes(ImageFile()), nettest::PatternBytes(0, 4096));
    EXPECT_EQ(site_.rc.load(), 6);
    EXPECT_EQ(site_.ic.load(), 1);
    EXPECT_EQ(site_.ip.load(), 100);
    EXPECT_EQ(site_.rp.load(), 100);
    // The HTTP download left out the route mark and was reported once per file.
    EXPECT_FALSE(nettest::AllRequests(imagePath_).empty());
    EXPECT_EQ(Reports(), std::vector<std::string>(7, "http"));
    const std::string head = nettest::HeadOf(nettest::LastRequest(imagePath_));
    EXPECT_NE(head.find("Safari/537.3 VelmoraDemo/1.0\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("X-Tessivo-Token: demo-download-token-7Hq2\r\n"), std::string::npos) << head;
}

TEST_F(UDiskDownload, SecondRunSkipsCompleteFilesAndForgetsOldEntries) {
    Run();
    ASSERT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    const size_t imageRequests = nettest::AllRequests(imagePath_).size();
    ResourceFileInfo stale;
    stale.file_name = "old.msu";
    site_.map["win7-fix-KB4490628-x64"] = stale;
    site_.rc = 0;
    Run();
    EXPECT_EQ(site_.Events(), (std::vector<std::wstring>{L"making", L"making"}));
    EXPECT_EQ(site_.map.count("win7-fix-KB4490628-x64"), 0u);
    EXPECT_EQ(site_.rc.load(), 6);
    EXPECT_EQ(nettest::AllRequests(imagePath_).size(), imageRequests);
}

TEST_F(UDiskDownload, ImageOfTheWrongDigestIsDeletedAndReported) {
    ServeImage(4096, "00000000000000000000000000000000");
    Run();
    EXPECT_EQ(site_.Events().back(), L"common:系统镜像下载失败，请重试");
    EXPECT_FALSE(fs::exists(ImageFile()));
}

TEST_F(UDiskDownload, FailuresBeforeAnyDownload) {
    const struct {
        const char* label;
        std::function<void(UDiskDownload&)> arrange;
        std::wstring event;
    } cases[] = {
        {"no NTFS drive", [](UDiskDownload& t) { t.site_.drives.resize(1); }, L"workdir"},
        {"too little space", [](UDiskDownload& t) { t.site_.drives[1].freeBytes = 1ull << 30; }, L"workdir"},
        {"API unreachable, network down",
         [](UDiskDownload& t) {
             t.UseApiHost("http://127.0.0.1:1/");
             t.site_.internet = false;
         },
         L"network"},
        {"API unreachable, network up", [](UDiskDownload& t) { t.UseApiHost("http://127.0.0.1:1/"); },
         L"common:请求网络数据失败"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        site_.Clear();
        site_.internet = true;
        c.arrange(*this);
        Run();
        EXPECT_EQ(site_.Events(), std::vector<std::wstring>{c.event}) << c.label;
    }
}

TEST_F(UDiskDownload, CancelEndsAStalledImageTransfer) {
    // Resources first, then an image that trickles: 16 KiB a second.
    ServeImage(1 << 20);
    nettest::Control("/_fault?path=" + imagePath_ + "&trickle=1000");
    auto context = std::make_shared<task_scheduler::Context>(nullptr);
    std::thread run([&] { Run(context); });
    for (int i = 0; i < 600 && nettest::AllRequests(imagePath_).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto cancelled = std::chrono::steady_clock::now();
    context->command = task_scheduler::kCommandCancel;
    run.join();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_TRUE(site_.Events().empty());
    nettest::Control("/_fault?path=" + imagePath_ + "&clear=1");
}

}  // namespace
