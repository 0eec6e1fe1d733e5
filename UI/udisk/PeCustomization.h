#pragma once
// What the making task changes inside the WinPE image it puts on the USB
// disk, each as a step on a folder (the mounted image or the staging tree):
// the product line in front of the boot script, the two wallpapers, the
// identifier record, and the 7-Zip command lines that take the boot script
// out of the image and put the staged tree back into it.
#include <string>

#include "BLL/ImageCatalogue.h"
#include "BLL/SystemImageRecord.h"
#include "Share/WinApi.h"

namespace udisk_pe {

// The longest narrow 7-Zip command line the task runs; a longer one is
// refused rather than cut.
inline constexpr size_t kMaxCommandChars = 647;

// "SET QmProductName=Velmora一键重装" followed by CR LF.
std::wstring ProductLine();

// Rewrites the boot script: FF FE, the product line in UTF-16LE, then the
// file's old bytes unchanged (none when it did not exist). False when the
// file cannot be opened for writing or written.
bool RewriteBootScript(const std::wstring& path);

// Writes the program's two wallpaper resources (RESDATA 201 and 202) as
// "img0.jpg" and "img1.jpg" into the folder. A missing resource is skipped;
// a file that cannot be written is logged and skipped.
void WriteWallpapers(const std::wstring& folder, HMODULE module = nullptr);

// The identifier record of the USB flow for the chosen image.
SystemImageRecord MakeIdentifierRecord(const SelectedSystemImageInfo& image, const std::wstring& guid,
                                       const std::wstring& productSellId);
// "sid" of section "App" of the product settings file; "001" when absent.
std::wstring ReadProductSellId(const std::wstring& settingsFile);

// 7z.exe x "<image>" -o"<staging>" "Windows\System32\pecmd.ini" -aoa, in the
// ANSI code page, the paths in plain quotes as 7-Zip reads them; empty when
// longer than kMaxCommandChars or when a path holds a quote.
std::string ExtractBootScriptCommand(const std::wstring& image, const std::wstring& staging);
// 7z.exe a "<image>" -o\ "<staging>\*", likewise.
std::string RepackCommand(const std::wstring& image, const std::wstring& staging);

}  // namespace udisk_pe
