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
#include <functional>
#include <string>

#include "BLL/ImageCatalogue.h"
#include "BLL/SystemImageRecord.h"
#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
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
// "img0.jpg" and "img1.jpg" into the held folder, each created anew, owned
// by Administrators (an earlier file at the name replaced, never through a
// link). A missing resource is skipped silently; a file that cannot be
// written is logged with the resource's id and skipped.
void WriteWallpapers(const protected_folder::HeldFolder& folder, HMODULE module = nullptr);

// What a flow's failures in FillImage show, one text a step.
struct FillTexts {
    std::wstring qmpeFolder;       // Q could not be made
    std::wstring wallpaperFolder;  // the wallpapers' folder could not be made
    std::wstring system32Folder;   // S could not be made (only when asked for)
    std::wstring identifier;       // the identifier could not be written
    std::wstring program;          // the WinPE program could not be copied
};

// How a flow runs FillImage: the flow's differences as parameters.
struct FillFlow {
    int32_t runType = kRunOnline;  // the record's "WinPERunType"
    std::wstring settingsFile;     // the product settings, for the record's sell id
    std::wstring programDir;       // where the WinPE programs lie ("x64", "x86")
    bool system32Folder = false;   // also make S (the USB disk's image)
    FillTexts texts;
    // Runs between the steps; ends the run (by throwing) when it was cancelled.
    std::function<void()> checkpoint;
    // Ends the run with the text shown (by throwing). Should it return,
    // FillImage answers false at once.
    std::function<void(const std::wstring&)> fail;
    // Runs right before the identifier is written (the USB flow shows its
    // status there); may be empty.
    std::function<void()> beforeIdentifier;
};

// The one sequence of both flows on the mounted or staged image below the
// held folder M, everything through the door: the folders Q and the
// wallpapers' (and S when asked for), each missing one made inside the one
// above (owned by Administrators, only theirs to change) and the image's
// own taken as they stand, a link on the way refused; the identifier record
// of the chosen image in Q; the WinPE program of the record's architecture
// copied from its held file into Q (an older copy giving way), claimed, then
// held and checked against the source's length and MD5; the two wallpapers.
// Every file it writes is created owned by Administrators. A step that fails
// is logged with its paths and ends through flow.fail with the step's text;
// a path of the program's copy over 259 characters is that copy's failure,
// never a cut path. Answers true when every step ran; the program's copy is
// then in `heldProgram`, open for reading with writing and deleting refused
// to everyone, for the flow to keep until its tool has packed or committed
// the image.
bool FillImage(const protected_folder::HeldFolder& mount, const SelectedSystemImageInfo& image,
               const std::wstring& guid, const FillFlow& flow, handles::UniqueHandle& heldProgram);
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
