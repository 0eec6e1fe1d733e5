// The USB download task against the API stand-in: the cache on the chosen
// fixed drive, the resource records asked for per name, resources fetched and
// skipped, the image taken over HTTP when the download SDK does not deliver
// it and hashed before it is accepted, the list emptied at every run, and the
// failures with their notifications; a cancel ends a stalled transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "Share/CodePage.h"
#include "BLL/ImageCatalogue.h"
#include "UI/udisk/UDiskDownloadTask.h"
#include "net/ServiceConfig.h"
#include "net/VerifiedDownload.h"
#include "tests/UI/udisk/DownloadTaskFixture.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/HostLink.h"
#include "tests/support/TestFileTrust.h"

namespace fs = std::filesystem;

namespace {

class UDiskDownload : public udisktest::DownloadTaskFixture {
public:
    void SetUp() override {
        DownloadTaskFixture::SetUp();
        // The cache goes to the root of drive C: of the test prefix.
        disk::CFixedDriveInfo fat;
        fat.letter = 'D';
        fat.fileSystem = "FAT32";
        fat.freeBytes = 1ull << 40;
        disk::CFixedDriveInfo ntfs;
        ntfs.letter = 'C';
        ntfs.fileSystem = "ntfs";
        ntfs.freeBytes = 1ull << 40;
        site_.drives = {fat, ntfs};
        ServeImage(4096);
    }
    // The download mode of every report, in order.
    std::vector<std::string> ReportModes() const {
        std::vector<std::string> modes;
        for (const auto& report : Reports())
            modes.push_back(report.first);
        return modes;
    }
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
    EXPECT_EQ(nettest::ReadFileBytes(ImageFile().wstring()), nettest::PatternBytes(0, 4096));
    EXPECT_EQ(site_.rc.load(), 6);
    EXPECT_EQ(site_.ic.load(), 1);
    EXPECT_EQ(site_.ip.load(), 100);
    EXPECT_EQ(site_.rp.load(), 100);
    // The HTTP download left out the route mark and was reported once per file.
    EXPECT_FALSE(nettest::AllRequests(imagePath_).empty());
    EXPECT_EQ(ReportModes(), std::vector<std::string>(7, "http"));
    // The image's mirror is named by service.ini but given over plain HTTP:
    // no account secret goes with it.
    const std::string head = nettest::HeadOf(nettest::LastRequest(imagePath_));
    EXPECT_NE(head.find("Safari/537.3"), std::string::npos) << head;
    EXPECT_EQ(head.find("VelmoraDemo/1.0"), std::string::npos) << head;
    EXPECT_EQ(head.find("X-Tessivo-Token"), std::string::npos) << head;
}

// The image's mirror on a host service.ini does not name (the stand-in as
// "localhost"; service.ini names 127.0.0.1) is asked for with the browser
// text alone (the same mirror on the named host gets both: see above).
TEST_F(UDiskDownload, TheMakersHeadersGoOnlyToHostsServiceIniNames) {
    const std::string named = "//127.0.0.1:";
    std::string& url = site_.image.mirror.mirror_url;
    url.replace(url.find(named), named.size(), "//localhost:");
    Run();
    ASSERT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    EXPECT_EQ(nettest::ReadFileBytes(ImageFile().wstring()), nettest::PatternBytes(0, 4096));
    const std::string image = nettest::HeadOf(nettest::LastRequest(imagePath_));
    EXPECT_NE(image.find("Chrome/58.0.3029.110 Safari/537.3"), std::string::npos) << image;
    EXPECT_EQ(image.find("VelmoraDemo/1.0"), std::string::npos) << image;
    EXPECT_EQ(image.find("X-Tessivo-Token"), std::string::npos) << image;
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

// A resource answered with an error writes nothing of that answer. A busy
// server's error to a resume keeps what came: the next attempt resumes, and
// a server that never answers the resume fails the run with the part kept.
TEST_F(UDiskDownload, AnErrorAnswerNeverBecomesPartOfAResource) {
    Run();
    ASSERT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    const ResourceFileInfo boot = site_.map.at("boot");
    const std::string url = boot.url;
    const std::string path = url.substr(url.find('/', url.find("//") + 2));
    const fs::path file = fs::path(cache_) / L"pe" / Utf8ToWide(boot.file_name);
    const std::string whole = nettest::ReadFileBytes(file.wstring());
    struct Case {
        const char* what;
        size_t keep;  // bytes of the file left before the run
        std::string fault;
        bool completes;
    } cases[] = {
        {"a 500 to the whole file, once", 0, "fail500=1", true},
        {"a 503 to the resume, once", 1000, "fail500=1&failstatus=503", true},
        {"a 500 to the resume, always", 1000, "rangestatus=500", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        if (c.keep) {
            std::ofstream out(file, std::ios::binary);
            out.write(whole.data(), static_cast<std::streamsize>(c.keep));
        }
        nettest::Control("/_fault?path=" + path + "&" + c.fault);
        site_.Clear();
        Run();
        nettest::Control("/_fault?path=" + path + "&clear=1");
        if (c.completes) {
            EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
            EXPECT_EQ(nettest::ReadFileBytes(file.wstring()), whole);
        } else {
            EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"common:必要文件下载失败，请重试"});
            const std::string kept = nettest::ReadFileBytes(file.wstring());
            EXPECT_EQ(kept, whole.substr(0, kept.size())) << "an error answer became part of the file";
        }
    }
}

// A failure the task does not expect still ends on the error page: the
// page never stays on its running rows.
TEST_F(UDiskDownload, AnUnexpectedFailureShowsTheCommonError) {
    struct ThrowingSite : udisktest::RecordingDownloadSite {
        std::vector<disk::CFixedDriveInfo> ListFixedDrives() override {
            throw std::runtime_error("no drives");
        }
    };
    ThrowingSite site;
    udisk_download::RunTask(nullptr, site);
    EXPECT_EQ(site.Events(), std::vector<std::wstring>{L"common:资源下载失败，请重试！"});
}

TEST_F(UDiskDownload, ImageOfTheWrongDigestIsDeletedAndReported) {
    ServeImage(4096, "00000000000000000000000000000000");
    Run();
    EXPECT_EQ(site_.Events().back(), L"common:系统镜像下载失败，请重试");
    EXPECT_FALSE(fs::exists(ImageFile()));
}

// A record without an MD5 matches no file, whatever its size: the image from
// the stand-in's catalogue and the WinPE package from its resource list (its
// answers under "/emptymd5/") are not taken, the run ends on the error page,
// and no disk is made of them.
TEST_F(UDiskDownload, ARecordWithoutAnMd5IsNotAccepted) {
    UseApiHost(nettest::HttpsUrl("/emptymd5/"));
    const std::vector<SystemImageGroup> groups = BLLUtil::GetMirrorList();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].data.size(), 1u);
    site_.image.mirror = groups[0].data[0];
    ASSERT_EQ(site_.image.mirror.mirror_md5, "");
    ASSERT_EQ(site_.image.mirror.mirror_size, 250000u);
    UseApiHost(nettest::HttpsUrl("/"));
    // The stand-in's paths are fixed: what an earlier run asked for stays recorded.
    const std::string imagePath = "/file/250000/emptymd5/w.iso";
    const std::string packagePath = "/file/4096/emptymd5/QMWinPE_emptymd5.7z";
    const size_t imageAsked = nettest::AllRequests(imagePath).size();
    const size_t packageAsked = nettest::AllRequests(packagePath).size();
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"common:系统镜像下载失败，请重试"});
    EXPECT_FALSE(fs::exists(ImageFolder() / L".iso")) << "nothing under the image's name";
    EXPECT_EQ(nettest::AllRequests(imagePath).size(), imageAsked) << "nothing fetched for it";

    // The same run with a good image: only the package's record lacks it.
    site_.Clear();
    ServeImage(4096);
    UseApiHost(nettest::HttpsUrl("/emptymd5/"));
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"common:必要文件下载失败，请重试"});
    ASSERT_EQ(site_.map.count(udisk_download::PePackageName()), 1u);
    const ResourceFileInfo& package = site_.map.at(udisk_download::PePackageName());
    EXPECT_EQ(package.file_md5, "");
    EXPECT_EQ(package.file_size, 4096u);
    EXPECT_NE(site_.map.at("boot").file_md5, "") << "the other records are the list's own";
    EXPECT_FALSE(fs::exists(fs::path(cache_) / L"pe" / L"QMWinPE_emptymd5.7z"));
    EXPECT_EQ(nettest::AllRequests(packagePath).size(), packageAsked);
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
        // Ends at the request's limit, not when the server lets go.
        {"a resource list that stalls",
         [](UDiskDownload& t) {
             const std::string api = nettest::UniquePath("stall");
             t.UseApiHost(nettest::HttpsUrl(api));
             nettest::Control("/_fault?path=" + api + "/Index/Winre/getOtherSourceV2&stall=0");
         },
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

// Without a signing secret the resource request cannot be signed: nothing
// goes to the makers' service, and the run ends on the common error.
TEST_F(UDiskDownload, WithoutASigningSecretNoResourceRequestIsSent) {
    const std::string api = nettest::UniquePath("unsigned");
    UseApiHost(nettest::HttpsUrl(api));
    ASSERT_TRUE(::WritePrivateProfileStringW(L"service", L"sign_secret", L"", ini_.c_str()));
    service_config::SetConfigPath(ini_);
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"common:请求网络数据失败"});
    EXPECT_TRUE(nettest::AllRequests(api + "/Index/Winre/getOtherSourceV2").empty());
    EXPECT_TRUE(site_.map.empty());
}

// What stands beside the cache after it was set aside.
std::vector<fs::path> SetAsideCaches(const std::wstring& cache) {
    std::vector<fs::path> out;
    const fs::path folder(cache);
    for (const auto& entry : fs::directory_iterator(folder.parent_path()))
        if (entry.path().filename().wstring().rfind(folder.filename().wstring() + L".set-aside-", 0) == 0)
            out.push_back(entry.path());
    return out;
}

// What the cache keeps goes onto the disk and into WinPE. A cache another
// process made beforehand (with access for everybody, and a WinPE package
// of its own inside) is set aside and made anew; a link in its place leaves
// the drive, and nothing goes where it leads.
TEST_F(UDiskDownload, AnotherOwnersCacheIsSetAsideAndALinkInItsPlaceRefused) {
    fs::create_directories(fs::path(cache_) / L"pe");
    std::ofstream(fs::path(cache_) / L"pe" / L"planted.7z", std::ios::binary) << "7z planted";
    testsupport::ProgramTrust().PlantFile(cache_);
    Run();
    testsupport::ProgramTrust().Clear();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    EXPECT_FALSE(fs::exists(fs::path(cache_) / L"pe" / L"planted.7z"));
    const std::vector<fs::path> aside = SetAsideCaches(cache_);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(nettest::ReadFileBytes((aside[0] / L"pe" / L"planted.7z").wstring()), "7z planted");
    std::error_code ec;
    fs::remove_all(aside[0], ec);

    TearDown();
    SetUp();
    site_.Clear();
    testsupport::TempDir elsewhere{L"linked"};
    testsupport::HostLink link(elsewhere.path().wstring(), cache_);
    ASSERT_TRUE(link.Made());
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"workdir"});
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "something went where the link points";
    EXPECT_TRUE(testsupport::IsReparsePoint(cache_)) << "left as it is";
}

// A USB SSD or HDD that Windows reports as fixed is among the fixed drives:
// no volume of the chosen disk becomes the download cache, whether known by
// a letter the format gave it or by its disk.
TEST_F(UDiskDownload, TheChosenDiskIsNeverTheCache) {
    const struct {
        const char* label;
        std::function<void(udisktest::RecordingDownloadSite&)> arrange;
        std::wstring event;
    } cases[] = {
        {"its main partition", [](udisktest::RecordingDownloadSite& s) { s.mainLetter = 'C'; }, L"workdir"},
        {"its WinPE partition", [](udisktest::RecordingDownloadSite& s) { s.peLetter = 'c'; }, L"workdir"},
        {"another volume of the disk",
         [](udisktest::RecordingDownloadSite& s) {
             s.device.driveIndex = 0x81;
             s.driveIndexes['C'] = 0x81;
         },
         L"workdir"},
        {"a volume of another disk",
         [](udisktest::RecordingDownloadSite& s) {
             s.device.driveIndex = 0x81;
             s.driveIndexes['C'] = 0x80;
         },
         L"making"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        site_.Clear();
        site_.mainLetter = 'G';
        site_.peLetter = static_cast<char>(255);
        site_.device = disk::CUsbDiskInfo{};
        site_.driveIndexes.clear();
        disk::CFixedDriveInfo ntfs;
        ntfs.letter = 'C';
        ntfs.fileSystem = "NTFS";
        ntfs.freeBytes = 1ull << 40;
        site_.drives = {ntfs};
        c.arrange(site_);
        Run();
        EXPECT_EQ(site_.Events(), std::vector<std::wstring>{c.event}) << c.label;
        EXPECT_EQ(fs::exists(cache_), c.event == L"making") << c.label;
    }
}

// An image address over https whose server sends the first bytes and then
// nothing on an open connection: each of the two attempts ends at the
// download's stall limit (not sooner, and not never), the error page says so,
// and the retry brings the image once the server answers again.
TEST_F(UDiskDownload, AnHttpsStallEndsOnTheErrorPageAndTheRetryBringsTheImage) {
    ServeImage(300000);
    site_.image.mirror.mirror_url = nettest::HttpsUrl(imagePath_ + "{sp}");
    nettest::Control("/_fault?path=" + imagePath_ + "&stall=100000");
    const auto start = std::chrono::steady_clock::now();
    Run();
    const auto took = std::chrono::steady_clock::now() - start;
    nettest::Control("/_fault?path=" + imagePath_ + "&clear=1");
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"common:系统镜像下载失败，请重试"});
    const verified_download::Request limits;
    EXPECT_GE(took, std::chrono::seconds(2 * limits.stallSeconds - 2))
        << "the stall did not hold the transfer";
    EXPECT_LT(took, std::chrono::seconds(2 * limits.stallSeconds + 30));
    ASSERT_GE(nettest::AllRequests(imagePath_).size(), 2u);
    site_.Clear();
    Run();
    EXPECT_EQ(site_.Events(), std::vector<std::wstring>{L"making"});
    EXPECT_EQ(nettest::ReadFileBytes(ImageFile().wstring()), nettest::PatternBytes(0, 300000));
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
