#include <cstring>

#include "bootrec/SectorFile.h"
#include "disk/BootDataFile.h"
#include "disk/BootRecords.h"
#include "disk/DriveAccess.h"
#include "tests/disk/BootDataFixture.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::MiB;

class BootRecords : public disktest::DiskWorldTest {
protected:
    HANDLE Open(int d) {
        handle_.reset(GetPhysicalHandle(kFirstDriveIndex + d, false, true, true));
        EXPECT_TRUE(handle_.valid());
        return handle_.get();
    }
    DriveInfo Info(DWORD sectorSize, uint64_t firstPartition) {
        DriveInfo info{};
        info.SectorSize = sectorSize;
        info.Partition[0].Offset = firstPartition;
        return info;
    }
    DeviceHandle handle_;
};

TEST_F(BootRecords, MbrCodeKeepsSignatureAndTable) {
    struct Case {
        DWORD sector;
        int style;
        const char* logged;
    };
    for (const Case& c : {Case{512, 0, "Using QMReNew MBR"}, Case{512, 1, "Using Rufus protective MBR"},
                          Case{4096, 0, "Using QMReNew MBR"}, Case{4096, 7, "Using QMReNew MBR"}}) {
        SCOPED_TRACE(testing::Message() << c.sector << " style " << c.style);
        diskimage::DiskSpec spec;
        spec.sectorSize = c.sector;
        int d = AddDisk(64 * MiB, spec);
        WriteMbr(d, 0xCAFEF00D, {{0x0C, 2048 * 512 / c.sector, 8192}, {0x07, 20000, 4000}});
        auto before = ReadBytes(d, 0, c.sector);
        HANDLE h = Open(d);
        DriveInfo info = Info(c.sector, MiB);
        ClearLog();
        ASSERT_TRUE(WriteBootMBR(h, &info, c.style, 12345));
        EXPECT_TRUE(Logged(c.logged));
        SetSectorSize(c.sector);
        SectorFile f{h, 0};
        EXPECT_TRUE(c.style == 1 ? f.MatchesMbrProtectiveMessage() : f.MatchesMbrGrub4dos());
        handle_.reset();
        auto after = ReadBytes(d, 0, c.sector);
        EXPECT_EQ(0, memcmp(&before[0x1B8], &after[0x1B8], 0x1FE - 0x1B8)) << "signature and table kept";
        EXPECT_EQ(0x55, after[0x1FE]);
        EXPECT_EQ(0xAA, after[0x1FF]);
    }
    DriveInfo small = Info(256, MiB);
    int d = AddDisk(8 * MiB);
    EXPECT_FALSE(WriteBootMBR(Open(d), &small, 0, 0));
}

TEST_F(BootRecords, SecondStageFromTheBootDataFile) {
    struct Case {
        size_t fileSize;  // 0: no file
        DWORD sector;
        int style;
        uint64_t firstPartition;
        DWORD result;
        uint64_t at;
        size_t length;
    };
    const Case cases[] = {
        {8192, 512, 0, MiB, 0, 512, 7680},
        {8704, 512, 0, MiB, 0, 512, 7680},  // the longer form: its first 7680 SBR bytes
        {8191, 512, 0, MiB, ERROR_MORE_DATA, 0, 0},
        {0, 512, 0, MiB, ERROR_FILE_NOT_FOUND, 0, 0},
        {8192, 512, 0, 4096, ERROR_FILE_TOO_LARGE, 0, 0},
        {8192, 512, 1, MiB, 0, 0x4400, 4096},
        {8704, 4096, 1, MiB, 0, 34 * 4096, 4096},  // past the entry array of 4096-byte sectors
        {8192, 4096, 0, MiB, 0, 512, 7680},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileSize << " " << c.sector << " style " << c.style);
        std::unique_ptr<disktest::BootDataFile> file;
        if (c.fileSize > 0)
            file = std::make_unique<disktest::BootDataFile>(c.fileSize);
        diskimage::DiskSpec spec;
        spec.sectorSize = c.sector;
        int d = AddDisk(64 * MiB, spec);
        std::vector<BYTE> fill(160 * 1024, 0x6C);
        WriteBytes(d, 0, fill.data(), fill.size());
        HANDLE h = Open(d);
        DriveInfo info = Info(c.sector, c.firstPartition);
        ClearLog();
        const DWORD result = WriteBootDataSBR(h, &info, c.style);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.result, ::GetLastError());
        handle_.reset();
        auto disk = ReadBytes(d, 0, fill.size());
        for (size_t i = 0; i < disk.size(); ++i) {
            const bool inside = i >= c.at && i < c.at + c.length;
            const BYTE want = inside ? file->bytes()[512 + (i - c.at)] : 0x6C;
            if (disk[i] != want) {
                ADD_FAILURE() << "byte " << i;
                break;
            }
        }
        if (c.result == ERROR_FILE_TOO_LARGE) {
            EXPECT_TRUE(Logged("SBR size is too large"));
        }
    }
}

TEST_F(BootRecords, PartitionBootRecordsNeedTheirFileSystem) {
    int d = AddDisk(64 * MiB);
    DriveInfo info = Info(512, MiB);
    WriteBootSector(d, 0, "FAT32", "KEEPME     ");
    HANDLE h = Open(d);
    EXPECT_FALSE(WritePartitionBootRecord(h, &info, 1));
    EXPECT_TRUE(Logged("New volume does not have a secondary FAT32 boot sector - aborting"));
    handle_.reset();
    WriteBootSector(d, 6 * 512, "FAT32");
    h = Open(d);
    ClearLog();
    EXPECT_TRUE(WritePartitionBootRecord(h, &info, 1));
    SetSectorSize(512);
    SectorFile primary{h, 0}, backup{h, 6 * 512};
    EXPECT_TRUE(primary.MatchesPbrFat32Dos());
    EXPECT_TRUE(backup.MatchesPbrFat32Dos());
    handle_.reset();
    EXPECT_EQ(0x80, ReadBytes(d, 0x40, 1)[0]);
    auto label = ReadBytes(d, 0x47, 11);
    EXPECT_EQ(0, memcmp(label.data(), "NO NAME    ", 11));

    WriteBootSector(d, 0, "FAT16");
    h = Open(d);
    EXPECT_TRUE(WritePartitionBootRecord(h, &info, 0));
    EXPECT_FALSE(WritePartitionBootRecord(h, &info, 2));
    EXPECT_TRUE(Logged("New volume does not have an NTFS boot sector - aborting"));
    EXPECT_TRUE(WritePartitionBootRecord(h, &info, 7));
    EXPECT_FALSE(WritePartitionBootRecord(h, &info, 3));
    EXPECT_TRUE(Logged("Unsupported FS for FS BR processing - aborting"));
    handle_.reset();
    EXPECT_EQ(0x80, ReadBytes(d, 0x24, 1)[0]);
}

}  // namespace
