#pragma once
// A small FAT16 writer and reader that works on a raw disk handle at any byte
// offset, without a partition around it and without the system's file-system
// driver: 4 KiB clusters, one reserved sector, two FATs, 512 root entries,
// 8.3 names only and sub-directories of exactly one cluster. Every access goes
// through the caller's handle with explicit seeks; two calls must not share a
// handle at once. Everything is logged through DiskLog.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Share/WinApi.h"

namespace disk {

// Lays down an empty FAT16 file system of size bytes at offset (sector size 0
// means 512). The label is copied byte for byte, cut to 11 bytes and padded
// with spaces; null or empty gives "NO NAME    ". True when every sector was
// written; what was written before a failure stays.
bool CreateFAT16InRawDisk(HANDLE h, uint64_t offset, uint64_t size, DWORD sectorSize, const char* label);

// The files of the file system at offset: (path relative to the root with
// "\" between parts, size). The list is cleared first. True when the boot
// sector, the FAT and the root directory could be read.
bool ListFAT16Files(HANDLE h, uint64_t offset, DWORD sectorSize,
                    std::vector<std::pair<std::wstring, uint32_t>>& files);

// Receives the percentage of files copied so far; false cancels the copy.
using Fat16Progress = std::function<bool(int percent)>;

// Copies the tree below source into the file system at offset. Items whose
// short names collide replace the earlier one (the last copied wins) and the
// replaced item's clusters are given back. A file whose data cannot be read
// or written completely is left out. True when the copy finished or there was
// nothing to copy; false when it was cancelled or could not start or finish.
bool CopyDirectoryToFAT16(HANDLE h, uint64_t offset, DWORD sectorSize, const std::wstring& source,
                          Fat16Progress progress);

// The 11-byte 8.3 name of a long name (base and extension in the OEM code page,
// upper case, bytes a FAT name cannot hold replaced by "_").
void ShortNameFromLongName(const std::wstring& longName, char shortName[11]);
// The name of a 32-byte directory entry as "BASE.EXT".
std::wstring ShortNameToWide(const BYTE* entry);
// FAT date and time (local time) of a file time.
void FatDateTimeFromFileTime(const FILETIME& fileTime, uint16_t* date, uint16_t* time);
// The first free cluster from first on, or 0xFFFF.
uint16_t FindFreeCluster(const uint16_t* fat, uint32_t first, uint32_t entryCount);
// Files below the directory (directories themselves not counted).
int CountFilesRecursive(const std::wstring& directory);

}  // namespace disk
