#pragma once
// The bottom of the disk engine: naming and opening physical drives and
// volumes, dismounting, writes at absolute offsets, an open that gives up
// after a time-out, two small drive queries and UTF-8 wrappers around wide
// Windows calls. Texts are UTF-8; routines report by result and log through
// DiskLog, none throws.
//
// Drive index: a physical drive is named 0x80 + its Windows disk number
// (0x80 is PhysicalDrive0); names are built for 0x80..0xC0 only.
#include <cstdint>
#include <string>

#include "Share/WinApi.h"
#include "diskbase/DiskBase.h"

#include <setupapi.h>

namespace disk {

using diskbase::DiskLog;
using diskbase::GetLastErrorText;
using diskbase::Utf8ToWideAlloc;
using diskbase::WriteFileWithRetry;

constexpr DWORD kFirstDriveIndex = 0x80;
constexpr DWORD kLastDriveIndex = 0xC0;
inline bool IsValidDriveIndex(DWORD index) {
    return index >= kFirstDriveIndex && index <= kLastDriveIndex;
}

// Module handle of a system DLL (name without extension), loaded from
// System32 only when not loaded yet; null on failure. Never freed here.
HMODULE LoadSystemLibrary(const char* name);

// "\\.\PhysicalDrive%lu" for the index, or "" outside 0x80..0xC0.
std::string GetPhysicalDrivePath(DWORD driveIndex);

// Opens a device path ("\\.\..." or "\\?\...") for reading, optionally for
// writing, with or without write sharing, waiting out sharing conflicts
// (150 tries 100 ms apart; write sharing is switched on after the 52nd failed
// try). With lock, the volume is locked within 15 s or the open fails.
// INVALID_HANDLE_VALUE on failure.
HANDLE OpenDeviceHandle(const char* path, bool lock, bool writeAccess, bool writeShare);
HANDLE GetPhysicalHandle(DWORD driveIndex, bool lock, bool writeAccess, bool writeShare);
// The volume of the partition that starts at offset (0 = the drive's first
// volume); null when the drive has no volume name at all.
HANDLE GetLogicalHandle(DWORD driveIndex, uint64_t partitionOffset, bool lock, bool writeAccess,
                        bool writeShare);
// The same through the partition device path; null when there is none.
// No caller in the program: kept as a named interface.
HANDLE GetPartitionDeviceHandle(DWORD driveIndex, uint64_t partitionOffset, bool lock, bool writeAccess,
                                bool writeShare);

bool DismountVolume(HANDLE volume);

// Writes at an absolute byte offset, with up to attempts tries (0 counts as
// 1) 5 s apart. written may be null.
bool WriteFileAtOffset(HANDLE h, uint64_t offset, const void* buffer, DWORD size, DWORD* written,
                       DWORD attempts);
// Writes count zero bytes at an absolute offset (4 tries).
bool WriteZeroesAt(HANDLE h, uint64_t offset, DWORD count);

// CreateFileW on a thread of its own, abandoned after timeoutMs: the result is
// then INVALID_HANDLE_VALUE with last error WAIT_TIMEOUT. Security attributes
// and template are ignored (always null).
HANDLE OpenFileWithTimeout(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                           DWORD disposition, DWORD flags, HANDLE templateFile, DWORD timeoutMs);

// Disk size in bytes from the drive geometry, 0 on any failure.
uint64_t GetDiskSizeBytes(DWORD driveIndex);
// True when the drive answers the geometry query with data.
bool HasMediaInDrive(DWORD driveIndex);

// UTF-8 wrappers: text arguments converted from UTF-8, text results back to
// UTF-8 in the caller's buffer (same size in characters); the last error is
// that of the wide call, or of a failed result conversion.
HANDLE CreateFileUtf8(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                      DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL GetVolumeInformationUtf8(const char* root, char* label, DWORD labelSize, DWORD* serial,
                              DWORD* maxComponent, DWORD* flags, char* fsName, DWORD fsSize);
BOOL SetupDiGetDeviceRegistryPropertyUtf8(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property,
                                          DWORD* dataType, BYTE* buffer, DWORD size, DWORD* required);

}  // namespace disk
