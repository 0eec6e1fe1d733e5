/*
 * Runs the USB download task against a local test server and records what it shows. SetUp points
 * process-wide settings, the clock divisor and service.ini at test values, and TearDown puts them
 * back or clears them. A test serves an image, calls Run, then compares the recorded events,
 * cached files and log reports with what it expects.
 */
#include "tests/UI/udisk/DownloadTaskFixture.h"

#include "Share/CodePage.h"
#include "frame/FlowClock.h"
#include "net/ServiceConfig.h"

namespace fs = std::filesystem;

namespace udisktest {

std::wstring DownloadSettings::GetValue(const std::wstring& key) const {
    if (key == L"app_id_xl")
        return appIdXl;
    if (key == L"downloadUA")
        return L"VelmoraDemo/1.0";
    if (key == L"downloadToken")
        return L"demo-download-token-7Hq2";
    return L"";
}

// Returns a copy taken under the lock, so a test can read it while the task adds events from
// another thread.
std::vector<std::wstring> RecordingDownloadSite::Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void RecordingDownloadSite::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    map.clear();
}

void RecordingDownloadSite::Add(const std::wstring& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
}

void DownloadTaskFixture::SetUp() {
    savedDivisor_ = flow_clock::Divisor();
    flow_clock::SetDivisor(1000);
    account_settings::SetProvider(&settings_);
    // UseApiHost writes to this path, so it must be set first.
    ini_ = (dir_ / L"service.ini").wstring();
    UseApiHost(nettest::HttpsUrl("/"));
    cache_ = L"C:\\$$QMVelmoraReNew$$";
    // The cache path is the same for every test, so leftovers would make files look already
    // downloaded.
    fs::remove_all(cache_);
    site_.programDir = (dir_ / L"program").wstring();
    fs::create_directories(site_.programDir);
    site_.image.system_val = "win10";
    site_.image.mirror.arch = "amdx64";
    site_.image.mirror.mirror_suffix = "esd";
}

void DownloadTaskFixture::TearDown() {
    flow_clock::SetDivisor(savedDivisor_);
    account_settings::SetProvider(nullptr);
    service_config::SetConfigPath(L"");
    fs::remove_all(cache_);
}

void DownloadTaskFixture::UseApiHost(const std::string& host) {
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

void DownloadTaskFixture::ServeImage(uint64_t size, const std::string& md5) {
    // The size is part of the path: 4096 gives "/file/4096" followed by a unique tail, which keeps
    // each image's requests apart.
    imagePath_ = "/file/" + std::to_string(size) + nettest::UniquePath("img");
    site_.image.mirror.mirror_url = nettest::HttpUrl(imagePath_ + "{sp}");
    site_.image.mirror.mirror_size = size;
    site_.image.mirror.mirror_md5 = md5.empty() ? nettest::Md5Upper(nettest::PatternBytes(0, size)) : md5;
}

fs::path DownloadTaskFixture::ImageFolder() const {
    return fs::path(cache_) / L"image";
}

fs::path DownloadTaskFixture::ImageFile() const {
    // The name comes from the record's digest, so call this after ServeImage; a wrong digest given
    // there changes the name too.
    return ImageFolder() / Utf8ToWide(site_.image.mirror.mirror_md5 + ".esd");
}

void DownloadTaskFixture::Run(const std::shared_ptr<task_scheduler::Context>& context) {
    udisk_download::RunTask(context ? context : std::make_shared<task_scheduler::Context>(nullptr), site_);
}

std::vector<std::pair<std::string, int>> DownloadTaskFixture::Reports() const {
    // The prefix matches download_log_host in service.ini and is unique to this fixture, which
    // keeps out other tests' reports.
    return nettest::DownloadReports(logPrefix_ + "/logs/resource/downloadlogs");
}

}  // namespace udisktest
