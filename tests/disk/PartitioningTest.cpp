/*
 * Checks the partitioning functions against simulated disks, comparing the plan they leave in
 * DriveInfo with the table or raw bytes that end up on the disk. The fixture opens a disk by
 * index, fills its geometry and reads its layout back through a separate handle, so a test does
 * not rely on the planner's own account. The tests cover exact layouts, refusals and MBR bytes,
 * the zeroing of both disk ends, and a layout refresh that fails.
 */
#include <cstring>

#include "disk/DriveAccess.h"
#include "disk/Partitioning.h"
#include "tests/disk/DiskTestWorld.h"
#include "tests/disk/FaultyDevices.h"

namespace {

using namespace disk;
using disktest::MiB;

using disktest::FaultyDevices;

class Partitioning : public disktest::DiskWorldTest {
protected:
    HANDLE Open(int d) {
        // GetPhysicalHandle runs before reset closes the former handle. The raw handle returned
        // below still belongs to handle_ and dies at the next Open or reset.
        handle_.reset(GetPhysicalHandle(kFirstDriveIndex + d, false, true, true));
        EXPECT_TRUE(handle_.valid());
        return handle_.get();
    }
    DriveInfo Geometry(int d) {
        DriveInfo info{};
        EXPECT_TRUE(FillDriveGeometry(kFirstDriveIndex + d, &info));
        return info;
    }
    // Start and length of the partitions the disk's table holds now.
    std::vector<std::pair<uint64_t, uint64_t>> TableOf(int d, DWORD* style = nullptr) {
        // Stays empty both when the query fails and when the disk has no partitions; on failure
        // *style is left as the caller set it.
        std::vector<std::pair<uint64_t, uint64_t>> parts;
        DeviceHandle h(GetPhysicalHandle(kFirstDriveIndex + d, false, false, true));
        // The layout header takes 48 bytes and each entry 144, so this holds 56 entries.
        std::vector<BYTE> buffer(8192);
        DWORD returned = 0;
        if (!Devices().DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), &returned))
            return parts;
        auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
        if (style != nullptr)
            *style = layout->PartitionStyle;
        for (DWORD i = 0; i < layout->PartitionCount; ++i) {
            const auto& p = layout->PartitionEntry[i];
            // An MBR layout reports unused table slots as entries too; their length is zero.
            if (p.PartitionLength.QuadPart > 0)
                parts.emplace_back(p.StartingOffset.QuadPart, p.PartitionLength.QuadPart);
        }
        return parts;
    }
    DeviceHandle handle_;
};

constexpr uint64_t kExampleDisk = 15502147584ull;

TEST_F(Partitioning, LayoutsOfTheWorkedExample) {
    struct Case {
        const char* name;
        int variant;  // 0 data, 1 ESP + data, 2 data with hidden area
        int style;
        std::vector<std::pair<uint64_t, uint64_t>> parts;
    };
    // Offsets and sizes are in bytes. The 500 MiB ESP is 1024000 sectors, which becomes 16254
    // whole tracks of 63, or 1024002 sectors = 524289024 bytes. Each data size is a multiple of
    // the 32768 passed as cluster size: 14977761280 is 457085 of them.
    const Case cases[] = {
        {"MBR ESP+data", 1, kStyleMbr, {{65536, 524289024}, {524354560, 14977761280}}},
        {"MBR data", 0, kStyleMbr, {{1048576, 15501066240}}},
        {"GPT ESP+data", 1, kStyleGpt, {{1048576, 524289024}, {525337600, 14976778240}}},
        {"MBR data, hidden area", 2, kStyleMbr, {{1048576, 14976778240}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int d = AddDisk(kExampleDisk);
        DriveInfo info = Geometry(d);
        // The expected ESP length holds only for 63-sector tracks.
        ASSERT_EQ(63u, info.SectorsPerTrack);
        HANDLE h = Open(d);
        UdAreaRequest request{0, 500 * MiB, 1};
        ClearLog();
        bool ok = c.variant == 0   ? CreateDataPartition(h, &info, 32768, c.style, 1, false)
                  : c.variant == 1 ? CreateEspAndDataPartitions(h, &info, 32768, c.style, 1, false)
                                   : CreateDataPartitionWithHiddenArea(h, &info, 32768, c.style, 1, &request);
        ASSERT_TRUE(ok) << Log();
        handle_.reset();
        for (size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(c.parts[i].first, info.Partition[i].Offset);
            EXPECT_EQ(c.parts[i].second, info.Partition[i].Size);
        }
        // A size of zero marks the end of the planned partitions.
        EXPECT_EQ(0u, info.Partition[c.parts.size()].Size);
        // Neither partition style has this value, so a failed layout query cannot pass for a
        // match.
        DWORD style = 99;
        EXPECT_EQ(c.parts, TableOf(d, &style));
        EXPECT_EQ(static_cast<DWORD>(c.style), style);
        if (c.variant == 2) {
            // The area takes the last 500 MiB: 15502147584 - 524288000 = 14977859584. The data
            // partition ends at 14977826816, 32768 bytes before it.
            EXPECT_TRUE(
                Logged("Reserving UD hidden area at end of disk (offset: 14977859584, size: 500.00MB)"))
                << Log();
        }
        if (c.variant == 1) {
            EXPECT_EQ(0, wcscmp(info.Partition[0].Name, L"EFI System Partition"));
            EXPECT_EQ(0, wcscmp(info.Partition[1].Name, L"Main Data Partition"));
        }
    }
}

TEST_F(Partitioning, RefusalsAndMarkers) {
    int d = AddDisk(600 * MiB);
    DriveInfo info = Geometry(d);
    HANDLE h = Open(d);
    // No style: nothing changes, not even the slots.
    info.Partition[0].Offset = 777;
    EXPECT_TRUE(CreateDataPartition(h, &info, 32768, kStyleNone, 1, false));
    EXPECT_EQ(777u, info.Partition[0].Offset);
    // Too small for the EFI system partition and a track.
    DriveInfo tiny = info;
    // Only the description shrinks; the disk behind h keeps its 600 MiB. The ESP alone, 524289024
    // bytes, already exceeds these 524288000.
    tiny.DiskSize = 500 * MiB;
    ClearLog();
    EXPECT_FALSE(CreateEspAndDataPartitions(h, &tiny, 32768, kStyleMbr, 1, false));
    EXPECT_TRUE(Logged("Error: Invalid Main Data Partition size"));
    EXPECT_TRUE(TableOf(d).empty());
    // An unknown file system on MBR, accepted on GPT.
    EXPECT_FALSE(CreateDataPartition(h, &info, 32768, kStyleMbr, 9, false));
    EXPECT_TRUE(Logged("Unsupported file system"));
    // This leaves a GPT on the disk, so the first MBR layout below has to replace it.
    EXPECT_TRUE(CreateDataPartition(h, &info, 32768, kStyleGpt, 9, false));
    // The UEFI marker as the MBR signature, and the type of each file system.
    const std::pair<int, BYTE> types[] = {{0, 0x0E}, {1, 0x0C}, {2, 0x07}, {4, 0x07}, {8, 0x83}};
    for (const auto& t : types) {
        ASSERT_TRUE(CreateDataPartition(h, &info, 32768, kStyleMbr, t.first, true));
        auto mbr = ReadBytes(d, 0, 512);
        // The disk signature sits at 0x1B8. The table starts at 446 with 16-byte entries, whose
        // byte 0 is the active flag and byte 4 the type.
        EXPECT_EQ(0, memcmp(&mbr[0x1B8], "UEFI", 4));
        EXPECT_EQ(t.second, mbr[446 + 4]) << "file system " << t.first;
        EXPECT_EQ(0, mbr[446]) << "the single data partition is not marked active";
        EXPECT_EQ(0, mbr[446 + 16 + 4]) << "no second entry";
    }
    ASSERT_TRUE(CreateEspAndDataPartitions(h, &info, 32768, kStyleMbr, 1, false));
    auto mbr = ReadBytes(d, 0, 512);
    EXPECT_EQ(0xEF, mbr[446 + 4]);
    EXPECT_EQ(0x80, mbr[446 + 16]) << "the data partition after an ESP is active";
    EXPECT_EQ(128u, info.Partition[0].Offset / 512) << "ESP at sector 128 on a 63-sector track";
}

TEST_F(Partitioning, EraseCountsAndTheFailedSeek) {
    struct Case {
        uint32_t firstDataSector;
        bool extra;
        uint64_t erased;
    };
    // Counts are in sectors. With the extra erase the start loses 2048 + 128 = 2176, but a first
    // data sector of 63 stops it at 63; without it, 128.
    const Case cases[] = {{63, true, 63},
                          {kNoDataSector, true, 2176},
                          {2, true, 2176},
                          {kNoDataSector, false, 128},
                          {2048, false, 128}};
    const uint64_t size = 64 * MiB;
    int d = AddDisk(size);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstDataSector << " " << c.extra);
        // 3000 sectors reach past the largest erase of 2176, so the first untouched byte can be
        // checked. Both ends are refilled each round because the previous one zeroed them.
        std::vector<BYTE> fill(3000 * 512, 0x3C);
        WriteBytes(d, 0, fill.data(), fill.size());
        WriteBytes(d, size - fill.size(), fill.data(), fill.size());
        HANDLE h = Open(d);
        ASSERT_TRUE(ZeroDiskStartAndEnd(h, c.firstDataSector, size, 512, c.extra));
        handle_.reset();
        auto start = ReadBytes(d, 0, fill.size());
        EXPECT_EQ(0, start[c.erased * 512 - 1]);
        EXPECT_EQ(0x3C, start[c.erased * 512]);
        // Reads one sector more than the 128 erased at the end: the first must keep its fill, the
        // rest must be zero.
        auto end = ReadBytes(d, size - 129 * 512, 129 * 512);
        EXPECT_EQ(0x3C, end[511]);
        EXPECT_EQ(0, end[512]);
        EXPECT_EQ(0, end.back());
    }
    // The start cannot be reached: nothing is written anywhere.
    std::vector<BYTE> fill(3000 * 512, 0x3C);
    WriteBytes(d, 0, fill.data(), fill.size());
    WriteBytes(d, 8 * MiB, fill.data(), fill.size());
    HANDLE h = Open(d);
    LARGE_INTEGER somewhere;
    somewhere.QuadPart = 8 * MiB;
    // Parks the file pointer on filled data, so a write that went ahead after the failed seek
    // would show up at 8 MiB.
    ASSERT_TRUE(Devices().SetFilePointerEx(h, somewhere, nullptr, FILE_BEGIN));
    {
        FaultyDevices faulty;
        faulty.failSeekToStart = true;
        EXPECT_FALSE(ZeroDiskStartAndEnd(h, 2048, size, 512, true));
    }
    handle_.reset();
    EXPECT_EQ(fill, ReadBytes(d, 0, fill.size()));
    EXPECT_EQ(fill, ReadBytes(d, 8 * MiB, fill.size())) << "nothing written where the handle pointed";
}

TEST_F(Partitioning, AFailedRefreshIsAnsweredByTheLayoutOnTheDisk) {
    int d = AddDisk(600 * MiB);
    DriveInfo info = Geometry(d);
    HANDLE h = Open(d);
    FaultyDevices faulty;
    // Only the refresh request is refused; the layout itself still reaches the disk, so reading it
    // back can settle the result.
    faulty.refused[IOCTL_DISK_UPDATE_PROPERTIES] = ERROR_NOT_READY;
    ClearLog();
    EXPECT_TRUE(CreateDataPartition(h, &info, 32768, kStyleMbr, 1, false));
    EXPECT_TRUE(Logged("Could not refresh drive layout"));
    EXPECT_TRUE(Logged("Drive layout read back matches the planned partitions"));
    // Also leaves a two-partition GPT behind. Without it the last call would find the identical
    // MBR layout from the first call and take it for its own.
    EXPECT_TRUE(CreateEspAndDataPartitions(h, &info, 32768, kStyleGpt, 2, false));
    // The layout never reached the disk: the failed refresh is a failure.
    faulty.dropLayout = true;
    EXPECT_FALSE(CreateDataPartition(h, &info, 32768, kStyleMbr, 1, false));
}

}  // namespace
