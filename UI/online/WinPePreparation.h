#pragma once
// The WinPE preparation of the online download task. While the task downloads
// the system image, it leaves on the disks what the WinPE side needs: the
// program folder and the settings (machine id stamped) in the work folder,
// network drivers for the PC's adapters, two GUID marker files, the WinPE
// package and "Boot.sdi" on the system partition, and inside that WinPE image
// the WinPE program, the "identifier" record and two wallpapers, added with
// 7z when "7z.exe" stands in the program folder, else through a dism mount.
// The WinPE package and "Boot.sdi" go from W\pe to P only as checked: each
// held from its check (the list's size and MD5) through its copy, W\pe and P
// being protected folders held for the whole preparation.
//
// Its one result is the completion flag. Every failure that ends it has been
// shown on the error page (kind 12) before it returns; a cancelled
// preparation ends silently. Nothing escapes it. A preparation that does not
// complete leaves no mount behind: the image is unmounted with discard and the
// mount (or staging) folder removed.
#include <atomic>
#include <memory>
#include <string>

#include "Share/WinApi.h"
#include "UI/online/OnlineDownloadSite.h"
#include "BLL/ImageCatalogue.h"
#include "BLL/MachineFacts.h"
#include "BLL/ResourceFileInfo.h"
#include "frame/ThreadPool.h"

// How long the network drivers' downloads of one preparation may take in
// all; the preparation goes on without the drivers that did not come by then.
inline constexpr DWORD kDriverDownloadLimitMs = 180000;

struct WinPePreparationInputs {
    std::wstring mainDir;    // W\main
    std::wstring configDir;  // W\config
    std::wstring driverDir;  // W\driver
    std::wstring guidDir;    // W\guid
    std::wstring peWorkDir;  // W\pe
    std::wstring peDir;      // P, "#:\$$QMVelmoraReNewPE$$" on the system partition
    std::wstring peGuidDir;  // P\guid
    SelectedSystemImageInfo image;
    ResourceMap resources;
    // The running program's folder (copied to W\main; holds "7z.exe" and the
    // WinPE program in "x64" and "x86").
    std::wstring programDir;
    // The product folder with "config.ini" and "appset.ini".
    std::wstring productDir;
    DWORD driverDownloadLimitMs = kDriverDownloadLimitMs;
};

namespace winpe_preparation {

// The defaults of the two folders above.
std::wstring DefaultProgramDir();
std::wstring DefaultProductDir();

// Runs the whole preparation; `done` becomes true only at a successful end,
// and only while the task has not finished.
void Run(std::atomic<bool>& done, const WinPePreparationInputs& inputs,
         const std::shared_ptr<task_scheduler::Context>& context, IOnlineDownloadSite& site);

// The hardware ids asked for one adapter: each id, then its first three and
// its first two "&"-separated pieces when it has more, without duplicates,
// in that order.
std::vector<std::wstring> ExpandHardwareIds(const std::vector<std::wstring>& ids);

// "6.1" for a win7 family, else "10.0"; then "x86" for an x86 image, else "x64".
std::wstring DriverSystemText(const SelectedSystemImageInfo& image);

}  // namespace winpe_preparation
