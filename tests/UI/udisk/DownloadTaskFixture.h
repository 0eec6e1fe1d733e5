#pragma once
// What the USB download task's tests share: account settings with the
// download headers, a download site that records what the task shows, and a
// fixture with the service settings on the API stand-in, a served image, the
// cache at the root of drive C: and the download reports the log host got.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UI/udisk/UDiskDownloadTask.h"
#include "frame/IAccountSettings.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

namespace udisktest {

// The download headers the API stand-in expects, and the download SDK's
// application id ("app_id_xl") when the test gives one.
struct DownloadSettings : IAccountSettingsProvider {
    std::wstring appIdXl;
    std::wstring GetValue(const std::wstring& key) const override;
};

// Records what the task shows, in order: "workdir", "space:<D>:<S>",
// "network", "common:<T>", "making". The USB disk's main partition is G: (mainLetter),
// its WinPE partition peLetter (255: none).
class RecordingDownloadSite : public IUDiskDownloadSite {
public:
    std::wstring workDir, peDir, cacheDir;
    ResourceMap map;
    std::atomic<int32_t> rp{0}, rc{0}, ip{0}, ic{0};
    SelectedSystemImageInfo image;
    std::vector<disk::CFixedDriveInfo> drives;
    char mainLetter = 'G';
    char peLetter = static_cast<char>(255);
    disk::CUsbDiskInfo device;
    // The disk of each letter the test names (others: unknown).
    std::map<char, uint32_t> driveIndexes;
    bool internet = true;
    std::wstring programDir;

    UDiskDownloadFields Fields() override { return {&workDir, &peDir, &cacheDir, &map, &rp, &rc, &ip, &ic}; }
    char GetMainLetter() override { return mainLetter; }
    char GetPeLetter() override { return peLetter; }
    SelectedSystemImageInfo GetSelectedImage() override { return image; }
    disk::CUsbDiskInfo GetSelectedDevice() override { return device; }
    std::optional<uint32_t> DriveIndexOfLetter(char letter) override {
        const auto it = driveIndexes.find(letter);
        return it == driveIndexes.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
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
    // The drives' free bytes: the real ones unless the test gives a figure.
    std::optional<uint64_t> freeBytes;
    std::optional<uint64_t> FreeBytes(const std::wstring& path) override {
        return freeBytes ? freeBytes : IUDiskDownloadSite::FreeBytes(path);
    }

    std::vector<std::wstring> Events();
    // Forgets the events and the resource records.
    void Clear();

private:
    void Add(const std::wstring& e);
    std::mutex mutex_;
    std::vector<std::wstring> events_;
};

// The task against the API stand-in: the settings above, a service.ini with
// every host on the stand-in and the download reports under a fresh path, an
// empty cache at the root of drive C: of the test prefix, a program folder
// and a Windows 10 image. The test chooses the drives and serves the image.
class DownloadTaskFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Writes the service.ini again with the API at host.
    void UseApiHost(const std::string& host);
    // The image as a served pattern file, of its own digest unless md5 is
    // given; "{sp}" stands where the SDK's route goes.
    void ServeImage(uint64_t size, const std::string& md5 = "");
    std::filesystem::path ImageFolder() const;
    std::filesystem::path ImageFile() const;
    // The task body, on this thread.
    void Run(const std::shared_ptr<task_scheduler::Context>& context = nullptr);
    // (download_mode, status) of every download report the log host
    // received, in order.
    std::vector<std::pair<std::string, int>> Reports() const;

    DownloadSettings settings_;
    nettest::ScopedIdentity identity_;
    // The task's fixed pauses (a second per resource, three before the
    // making page) take a thousandth of their time.
    int savedDivisor_ = 1;
    testsupport::TempDir dir_{L"udl"};
    std::wstring ini_;
    std::string logPrefix_ = nettest::UniquePath("dlog");
    std::wstring cache_;
    std::string imagePath_;
    RecordingDownloadSite site_;
};

}  // namespace udisktest
