#pragma once
// MBR and GPT partition tables of a disk-image file, read and written as the
// bytes a real disk holds, and presented the way Windows lists a drive layout.
#include <cstdint>
#include <string>
#include <vector>

#include "Share/WinApi.h"

#include <winioctl.h>

namespace diskimage {

// Whole-sector access to an image file through a handle of its own.
class ImageFile {
public:
    ImageFile(HANDLE file, DWORD sectorSize, uint64_t size)
        : file_(file), sectorSize_(sectorSize), size_(size) {}
    bool Read(uint64_t offset, void* buffer, size_t size) const;
    bool Write(uint64_t offset, const void* buffer, size_t size) const;
    DWORD sectorSize() const { return sectorSize_; }
    uint64_t size() const { return size_; }
    uint64_t sectors() const { return size_ / sectorSize_; }

private:
    HANDLE file_;
    DWORD sectorSize_;
    uint64_t size_;
};

struct LayoutEntry {
    uint64_t offset = 0;
    uint64_t length = 0;
    uint32_t number = 0;  // Windows partition number; 0 for containers and empty slots
    // MBR
    BYTE mbrType = 0;
    bool boot = false;
    uint32_t hiddenSectors = 0;
    // GPT
    GUID type{};
    GUID id{};
    uint64_t attributes = 0;
    wchar_t name[36] = {};
};

struct Layout {
    PARTITION_STYLE style = PARTITION_STYLE_RAW;
    uint32_t signature = 0;
    GUID diskId{};
    uint64_t usableStart = 0;
    uint64_t usableLength = 0;
    uint32_t maxPartitions = 0;
    std::vector<LayoutEntry> entries;  // in the order Windows lists them
};

// Parses the partition table the image carries (RAW when none).
Layout ReadLayout(const ImageFile& image);
// Fills a DRIVE_LAYOUT_INFORMATION_EX; false (ERROR_INSUFFICIENT_BUFFER) when it does not fit.
bool FillLayoutInformation(const Layout& layout, void* out, DWORD outSize, DWORD* returned);
// Writes the layout described by a DRIVE_LAYOUT_INFORMATION_EX into the image.
bool WriteLayoutInformation(const ImageFile& image, const DRIVE_LAYOUT_INFORMATION_EX* layout, DWORD size);
// IOCTL_DISK_CREATE_DISK: an empty MBR or GPT table, or no table at all (RAW).
bool CreateDisk(const ImageFile& image, const CREATE_DISK& create);
// Writes a layout back (used to delete partitions).
bool WriteLayout(const ImageFile& image, const Layout& layout);
// Partitions that stand for something (non-empty, not containers).
bool IsVolumeEntry(const Layout& layout, const LayoutEntry& entry);

uint32_t Crc32(const void* data, size_t size);

}  // namespace diskimage
