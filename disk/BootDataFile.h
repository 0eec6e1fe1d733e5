#pragma once
// The boot data file "qmmbr.dat": the MBR boot-code image (512 bytes) followed
// by the second-stage boot record (7680 bytes in the 8192-byte form, 8192 in
// the 8704-byte form). Its bytes are written to disks as boot code, so it is
// only ever taken from the program's own folder, never from the current
// directory or a search path.
#include <string>

#include "Share/WinApi.h"

namespace disk {

constexpr DWORD kBootDataOldSize = 8192;
constexpr DWORD kBootDataNewSize = 8704;
constexpr DWORD kBootDataMbrSize = 512;

// Full path of "qmmbr.dat" in the folder of the running program ("" when the
// program's path cannot be read).
std::wstring BootDataFilePath();

// Opens the file for reading; INVALID_HANDLE_VALUE with the last error set on
// failure. The caller closes the handle with ::CloseHandle.
HANDLE OpenBootDataFile();

}  // namespace disk
