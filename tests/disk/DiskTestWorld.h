/*
 * Runs the engine against sparse image files that a world object presents as physical disks. A
 * test adds a disk, fills it through helpers that write the image file directly, or for a GPT
 * through the world's own device interface, and then calls the engine. Log lines the engine emits
 * meanwhile reach a static sink, which gathers them into one mutex-guarded string for tests to
 * search, count or clear. The disk number returned when a disk is added ties the steps together:
 * it selects the image file and forms the PhysicalDrive path.
 */
#pragma once
// A fixture for the disk engine tests: a machine of disk-image files behind
// the engine's interfaces, the engine's log captured, and helpers that put
// partition tables and boot sectors into images.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "disk/DiskPlatform.h"
#include "diskbase/DiskBase.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "tests/support/TestSupport.h"

#include <objbase.h>
#include <winioctl.h>

namespace disktest {

constexpr uint64_t MiB = 1024ull * 1024;

// Positions count 512-byte sectors: startLba 2048 puts the partition at byte 1048576, which is 1
// MiB.
struct MbrPart {
    BYTE type;
    uint32_t startLba;
    uint32_t sizeLba;
};

// Offset and length are in bytes here, unlike the sector counts of MbrPart. A null name leaves the
// entry unnamed.
struct GptPart {
    GUID type;
    uint64_t offset;
    uint64_t length;
    const wchar_t* name;
};

inline const GUID kEsp = {0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
inline const GUID kMsr = {0xE3C9E316, 0x0B5C, 0x4DB8, {0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE}};
inline const GUID kBasic = {0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7}};
inline const GUID kRecovery = {0xDE94BBA4, 0x06D1, 0x4D40, {0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC}};
inline const GUID kLenovoBoot = {
    0xBFBFAFE7, 0xA34F, 0x448A, {0x9A, 0x5B, 0x62, 0x13, 0xEB, 0x73, 0x6C, 0x22}};

// Member order matters: world is declared before install_, so it exists before the installation
// takes it and outlives the installation on teardown.
class DiskWorldTest : public ::testing::Test {
protected:
    // The sink is set in the body, after log_ and its mutex are built, so the first line can
    // already be stored.
    DiskWorldTest() : install_(world) { diskbase::SetDiskLogSink(&DiskWorldTest::Sink, this); }
    // Detaching the sink comes before the members are destroyed; otherwise a later log line would
    // reach a dead string through the stale context pointer.
    ~DiskWorldTest() override { diskbase::SetDiskLogSink(nullptr, nullptr); }

    // A sparse image of the size, added as a disk; returns its disk number.
    int AddDisk(uint64_t size, diskimage::DiskSpec spec = {}) {
        // The counter gives each image its own file name, so several disks of one test never share
        // contents.
        std::wstring path = (dir / (L"disk" + std::to_wstring(images_++) + L".img")).wstring();
        EXPECT_TRUE(diskimage::World::CreateSparseImage(path, size));
        // Replaces whatever image path the caller put in the spec; its other fields go through
        // unchanged.
        spec.imagePath = path;
        int disk = world.AddDisk(spec);
        EXPECT_GE(disk, 0);
        return disk;
    }
    std::wstring ImagePath(int disk) { return world.Spec(disk).imagePath; }

    // Writes to the image as an ordinary file, past the engine, so the disk's whole-sector rule
    // does not apply here. The wide share mode lets it work beside other open handles on the
    // image.
    void WriteBytes(int disk, uint64_t offset, const void* data, size_t size) {
        HANDLE h = ::CreateFileW(ImagePath(disk).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // On a handle opened without FILE_FLAG_OVERLAPPED this structure only supplies the file
        // position. The 64-bit offset is split in two halves: 5 GiB becomes OffsetHigh 1 and
        // Offset 0x40000000.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        EXPECT_TRUE(::WriteFile(h, data, static_cast<DWORD>(size), &done, &at));
        ::CloseHandle(h);
    }
    // Reads the image file itself, so a test checks what really landed on the disk instead of what
    // the engine reports.
    std::vector<BYTE> ReadBytes(int disk, uint64_t offset, size_t size) {
        std::vector<BYTE> data(size);
        HANDLE h = ::CreateFileW(ImagePath(disk).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        ::ReadFile(h, data.data(), static_cast<DWORD>(size), &done, &at);
        ::CloseHandle(h);
        return data;
    }

    // A classic MBR at sector 0 with up to four primary entries.
    void WriteMbr(int disk, uint32_t signature, const std::vector<MbrPart>& parts) {
        BYTE sector[512] = {};
        memcpy(sector + 440, &signature, 4);
        for (size_t i = 0; i < parts.size() && i < 4; ++i) {
            // Entries are 16 bytes each from offset 446, so the fourth starts at 494 and ends at
            // 510, right where the signature bytes begin. That is why the loop stops at four.
            BYTE* p = sector + 446 + 16 * i;
            // Only type, start and size are filled; the boot flag and the CHS fields stay zero.
            p[4] = parts[i].type;
            memcpy(p + 8, &parts[i].startLba, 4);
            memcpy(p + 12, &parts[i].sizeLba, 4);
        }
        sector[510] = 0x55;
        sector[511] = 0xAA;
        WriteBytes(disk, 0, sector, sizeof(sector));
    }

    // A GPT written through the image disk's own layout control.
    void WriteGpt(int disk, const std::vector<GptPart>& parts) {
        // The header size plus one entry more than needed: two partitions get room for three, and
        // an empty list still leaves a full structure. The vector starts zeroed, which the name
        // copy below relies on.
        std::vector<BYTE> buffer(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                                 sizeof(PARTITION_INFORMATION_EX) * (parts.size() + 1));
        auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
        layout->PartitionStyle = PARTITION_STYLE_GPT;
        layout->PartitionCount = static_cast<DWORD>(parts.size());
        ::CoCreateGuid(&layout->Gpt.DiskId);
        layout->Gpt.MaxPartitionCount = 128;
        for (size_t i = 0; i < parts.size(); ++i) {
            PARTITION_INFORMATION_EX& p = layout->PartitionEntry[i];
            p.PartitionStyle = PARTITION_STYLE_GPT;
            p.StartingOffset.QuadPart = static_cast<LONGLONG>(parts[i].offset);
            p.PartitionLength.QuadPart = static_cast<LONGLONG>(parts[i].length);
            p.Gpt.PartitionType = parts[i].type;
            ::CoCreateGuid(&p.Gpt.PartitionId);
            // Gpt.Name holds 36 characters; copying at most 35 keeps the zeroed last one as
            // terminator.
            if (parts[i].name)
                wcsncpy(p.Gpt.Name, parts[i].name, 35);
        }
        std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
        // Opened through Devices() and not the Windows call, so the path reaches the image disk
        // and never a real drive of the host.
        disk::DeviceHandle h(disk::Devices().CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                                         0));
        ASSERT_TRUE(h.valid());
        DWORD returned = 0;
        ASSERT_TRUE(disk::Devices().DeviceIoControl(h.get(), IOCTL_DISK_SET_DRIVE_LAYOUT_EX, buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), nullptr, 0,
                                                    &returned));
    }

    // A boot sector of a file system at a byte offset (sector-size bytes).
    void WriteBootSector(int disk, uint64_t offset, const char* kind, const char* label = nullptr) {
        // One whole sector of this disk is written. The signature stays at bytes 510 and 511 even
        // when the sector is larger than 512.
        std::vector<BYTE> s(world.Spec(disk).sectorSize, 0);
        s[0] = 0xEB;
        s[1] = 0x58;
        s[2] = 0x90;
        if (strcmp(kind, "FAT32") == 0) {
            memcpy(&s[0x52], "FAT32   ", 8);
            // Exactly 11 bytes are copied, so a label passed in must be padded with spaces to that
            // length.
            memcpy(&s[0x47], label ? label : "NO NAME    ", 11);
        } else if (strcmp(kind, "FAT16") == 0) {
            memcpy(&s[0x36], "FAT16   ", 8);
            memcpy(&s[0x2B], label ? label : "NO NAME    ", 11);
        } else if (strcmp(kind, "NTFS") == 0) {
            memcpy(&s[3], "NTFS    ", 8);
        } else if (strcmp(kind, "BitLocker") == 0) {
            // An unknown kind matches no branch and leaves a sector with just the jump and the
            // signature, without a file system name.
            memcpy(&s[3], "-FVE-FS-", 8);
        }
        s[510] = 0x55;
        s[511] = 0xAA;
        WriteBytes(disk, offset, s.data(), s.size());
    }

    // Returns a copy made under the lock, so the caller can search it while another thread still
    // logs.
    std::string Log() {
        std::lock_guard<std::mutex> lock(logMutex_);
        return log_;
    }
    bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
    int CountLogged(const std::string& text) {
        std::string all = Log();
        int n = 0;
        // Advancing by one character counts overlapping matches too: "aa" occurs twice in "aaa".
        // The text must not be empty.
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++n;
        return n;
    }
    void ClearLog() {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.clear();
    }

    testsupport::TempDir dir{L"disk"};
    diskimage::World world;

private:
    // Static because the engine takes a plain function pointer; the context brings the fixture
    // back. Lines are joined as they come, with no separator added.
    static void Sink(const char* line, void* context) {
        auto* self = static_cast<DiskWorldTest*>(context);
        std::lock_guard<std::mutex> lock(self->logMutex_);
        self->log_ += line;
    }

    diskimage::Installation install_;
    int images_ = 0;
    std::mutex logMutex_;
    std::string log_;
};

}  // namespace disktest
