#pragma once
// What only the USB flow changes inside the WinPE image it puts on the disk:
// the product line in front of the boot script. The rest of what goes into
// the image is shared with the online flow (BLL/WinPeCustomisation.h, whose
// one sequence the USB flow runs first).
#include <string>

#include "Share/WinApi.h"

namespace udisk_pe {

// The boot script inside the image.
inline constexpr wchar_t kBootScriptInImage[] = L"Windows\\System32\\pecmd.ini";

// "SET QmProductName=Velmora一键重装" followed by CR LF.
std::wstring ProductLine();

// Rewrites the boot script through its open handle (read and write access):
// FF FE, the product line in UTF-16LE, then the file's old bytes unchanged
// (none for a new, empty file), and the file ends there. False, logged, when
// it cannot be read or written.
bool RewriteBootScript(HANDLE file);

}  // namespace udisk_pe
