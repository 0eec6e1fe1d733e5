#pragma once
// What both flows put into the WinPE image they customise (the online
// preparation's copy on the system partition, the USB disk's image), each as
// a step on the mounted image or its staging tree: the folders inside the
// image, the identifier record, the WinPE program for the image's
// architecture, the two wallpapers, and the 7-Zip command lines that take a
// file out of the image and add the staged files to it. What differs between
// the flows (the run type of the record, what a failure shows) stays with
// each flow.
#include <cstdint>
#include <string>

#include "BLL/ImageCatalogue.h"
#include "BLL/SystemImageRecord.h"
#include "Share/WinApi.h"

namespace winpe_customisation {

// The record's "WinPERunType": which flow made the WinPE image.
inline constexpr int32_t kRunOnline = 1;
inline constexpr int32_t kRunUsbDisk = 2;

// The folders of the image below its mount or staging folder M.
struct ImageFolders {
    std::wstring programFiles;  // M\Program Files
    std::wstring windows;       // M\Windows
    std::wstring qmpe;          // M\Program Files\QMPE: the identifier and the WinPE program
    std::wstring wallpapers;    // M\Windows\Web\Wallpaper\Windows
    std::wstring system32;      // M\Windows\System32
};
ImageFolders FoldersIn(const std::wstring& mount);

// The identifier record of the chosen image; "SystemVersion" takes the low 32
// bits of the build number.
SystemImageRecord MakeIdentifierRecord(const SelectedSystemImageInfo& image, const std::wstring& guid,
                                       int32_t runType, const std::wstring& productSellId);
// "sid" of section "App" of the product settings file; "001" when absent.
// A missing file stays missing.
std::wstring ReadProductSellId(const std::wstring& settingsFile);

// The name of the WinPE program inside the image and in the program folder.
inline constexpr wchar_t kPeProgramName[] = L"QMDuvEzoduPE.exe";
// The WinPE program of the record's architecture: "<program folder>\x64\..."
// for "ArchType" 2, else "<program folder>\x86\...".
std::wstring PeProgramSource(const std::wstring& programDir, int32_t archType);

// Writes the program's two wallpaper resources (RESDATA 201 and 202) as
// "img0.jpg" and "img1.jpg" into the folder, each created anew. A missing
// resource is skipped silently; a file that cannot be written is logged with
// the resource's id and skipped.
void WriteWallpapers(const std::wstring& folder, HMODULE module = nullptr);

// The 7-Zip the flows run the commands below with, by its full path as the
// application (never searched for): "7z.exe" in the program folder, the one
// whose presence chose the 7-Zip method.
std::wstring SevenZipProgram(const std::wstring& programDir);

// The longest narrow 7-Zip command line the flows run (they format it into 648
// bytes); a longer one is refused rather than cut.
inline constexpr size_t kMaxCommandChars = 647;
// 7z.exe a "<image>" -o\ "<source>", in the ANSI code page, the paths in plain
// quotes as 7-Zip reads them; the source is a staged folder or a pattern such
// as "<staging>\*". Empty when longer than kMaxCommandChars or when a path
// holds a quote.
std::string SevenZipAddCommand(const std::wstring& image, const std::wstring& source);
// 7z.exe x "<image>" -o"<folder>" "<inner path>" -aoa, likewise.
std::string SevenZipExtractCommand(const std::wstring& image, const std::wstring& folder,
                                   const std::wstring& innerPath);

}  // namespace winpe_customisation
