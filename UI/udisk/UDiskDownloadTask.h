#pragma once
// The USB download task: chooses a download cache on a fixed NTFS drive of
// the PC, asks the makers' API for every resource the chosen image needs,
// downloads each through the shared verified download (skip, resume, MD5
// check), then brings the system image through the download SDK or, failing
// that, over HTTP, and moves the flow to the making page. Nothing is written
// to the USB disk here.
//
// The task never touches controls: the download page answers the site's
// calls on the UI thread while the task waits.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BLL/ImageCatalogue.h"
#include "BLL/ResourceFileInfo.h"
#include "UI/common/FlowDownload.h"
#include "disk/DriveEnum.h"
#include "frame/ThreadPool.h"

// The fields of the download page that the task fills and the making task
// reads after the switch to the making page.
struct UDiskDownloadFields {
    std::wstring* udiskWorkDir;   // "#:\$$QMVelmoraReNew$$" on the USB main partition
    std::wstring* peRootDir;      // "#:\" of the WinPE partition
    std::wstring* localCacheDir;  // "#:\$$QMVelmoraReNew$$" on the chosen fixed drive
    ResourceMap* resourceMap;
    std::atomic<int32_t>* resourcePercent;
    std::atomic<int32_t>* resourceCount;
    std::atomic<int32_t>* imagePercent;
    std::atomic<int32_t>* imageCount;
};

// What the task needs of the download page and of the machine.
class IUDiskDownloadSite {
public:
    virtual ~IUDiskDownloadSite() = default;
    virtual UDiskDownloadFields Fields() = 0;
    // Letters of the USB disk's partitions (255: none) and the chosen image.
    virtual char GetMainLetter() = 0;
    virtual char GetPeLetter() = 0;
    virtual SelectedSystemImageInfo GetSelectedImage() = 0;
    // The USB disk the flow prepared (the choose-disk page's device for making).
    virtual disk::CUsbDiskInfo GetSelectedDevice() = 0;
    // Notifications of the USB error page, run on the UI thread.
    virtual void ShowWorkDirError() = 0;                                                       // kind 1
    virtual void ShowNeedSpaceError(const std::wstring& drive, const std::wstring& size) = 0;  // kind 2
    virtual void ShowNetworkError() = 0;                                                       // kind 3
    virtual void ShowCommonError(const std::wstring& text) = 0;                                // kind 4
    // Work page 2, the making page.
    virtual void GoToMakingPage() = 0;

    // Machine seams with the real answers by default.
    virtual std::vector<disk::CFixedDriveInfo> ListFixedDrives();
    // The drive index (disk number + 0x80) of the disk that holds the letter's
    // volume; nothing when it cannot be told.
    virtual std::optional<uint32_t> DriveIndexOfLetter(char letter);
    virtual bool IsInternetReachable();
    // The program folder (the daemons go to its "x64" and "x86").
    virtual std::wstring ProgramDir();
    // The free bytes of the drive that holds the path; nothing when unknown.
    virtual std::optional<uint64_t> FreeBytes(const std::wstring& path);
};

namespace udisk_download {

inline constexpr uint64_t kCacheNeedBytes = 8589934592ull;  // 8 GiB

// "QMWinPE_Plus_udisk" when the enhanced WinPE is on, else "QMWinPE_v2.3_udisk".
std::string PePackageName();
using ::ResourceNames;
using flow_download::HttpImageUrl;
using flow_download::SdkImageUrl;
// The drive holding Windows last, the others by ascending letter.
void SortFixedDrives(std::vector<disk::CFixedDriveInfo>& drives, char windowsLetter);
// Target folder of a resource by its name; empty for a name without one.
std::wstring ResourceFolder(const std::string& name, const std::wstring& cacheDir,
                            const std::wstring& programDir, const std::string& pePackage);

// The step at which the download page shows both rows complete, before the
// move to the making page.
inline constexpr const char* kDownloadDoneStep = "USB download: complete";

// The task body; 0 in every outcome.
int RunTask(const std::shared_ptr<task_scheduler::Context>& context, IUDiskDownloadSite& site);

}  // namespace udisk_download
