/*
 * Writes MBR code, a second stage and partition boot records to simulated disks, then checks them
 * with SectorFile matchers, in the raw bytes, or both. A test lays out a disk, opens a handle on
 * the disk or on one partition, calls the writer and closes the handle before reading the bytes
 * back. SetSectorSize is shared state outside the SectorFile object, so it is set to the sector
 * size of the disk before a matcher or writer of SectorFile is used. Both 512-byte and 4096-byte
 * sectors are covered, since offsets counted in sectors move with the size while those inside a
 * boot record do not.
 */
#include <cstring>

#include "bootrec/SectorFile.h"
#include "disk/BootDataFile.h"
#include "disk/BootRecords.h"
#include "disk/DriveAccess.h"
#include "disk/PartitionFormat.h"
#include "tests/disk/BootDataFixture.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::MiB;

// Owns one disk handle at a time and builds the small part of DriveInfo that the writers are given
// here.
class BootRecords : public disktest::DiskWorldTest {
protected:
    // The result still belongs to handle_ and dies with the next Open or reset. A new handle is
    // opened before the old one is closed, so release handle_ first if the two must not overlap.
    // The check is non-fatal because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    HANDLE Open(int d) {
        handle_.reset(GetPhysicalHandle(kFirstDriveIndex + d, false, true, true));
        EXPECT_TRUE(handle_.valid());
        return handle_.get();
    }
    // Everything except the sector size and the start of the first partition stays zero.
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
    // Style 1 selects the protective code; 0 and 7 both give the Grub4dos code.
    for (const Case& c : {Case{512, 0, "Using QMReNew MBR"}, Case{512, 1, "Using Rufus protective MBR"},
                          Case{4096, 0, "Using QMReNew MBR"}, Case{4096, 7, "Using QMReNew MBR"}}) {
        SCOPED_TRACE(testing::Message() << c.sector << " style " << c.style);
        diskimage::DiskSpec spec;
        spec.sectorSize = c.sector;
        int d = AddDisk(64 * MiB, spec);
        // The start is scaled to stay at 1 MiB: sector 2048 for 512-byte sectors, 256 for
        // 4096-byte ones.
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
        // These 70 bytes are the disk signature (4), two further bytes and the four partition
        // entries of 16 bytes; the boot code ends before 0x1B8.
        EXPECT_EQ(0, memcmp(&before[0x1B8], &after[0x1B8], 0x1FE - 0x1B8)) << "signature and table kept";
        EXPECT_EQ(0x55, after[0x1FE]);
        EXPECT_EQ(0xAA, after[0x1FF]);
    }
    // A sector of 256 bytes cannot hold a 512-byte MBR, so the call must fail although the disk
    // itself is usable.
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
        // Expected both as the return value and as the last error; success has to leave the last
        // error at 0.
        DWORD result;
        // The range of disk bytes expected to change; length 0 means the disk stays as it was.
        uint64_t at;
        size_t length;
    };
    // The file is a 512-byte MBR followed by the second stage, so 8192 bytes hold exactly 512 +
    // 7680 and 8191 is one too few. With the first partition at 4096 the stage would end at 8192,
    // inside the partition, and is refused. Style 1 starts at sector 34, behind the protective
    // MBR, the GPT header and 32 sectors of entries: 34 * 512 = 0x4400.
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
        // Lives for one case, so the data file is gone again before the next one and the case with
        // size 0 really runs without it.
        std::unique_ptr<disktest::BootDataFile> file;
        if (c.fileSize > 0)
            file = std::make_unique<disktest::BootDataFile>(c.fileSize);
        diskimage::DiskSpec spec;
        spec.sectorSize = c.sector;
        int d = AddDisk(64 * MiB, spec);
        // 163840 bytes reach past the furthest write, which ends at 34 * 4096 + 4096 = 143360, so
        // stray bytes on either side of it show up.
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
            // The second stage starts at file offset 512 wherever it lands: for style 1 with
            // 512-byte sectors, disk byte 0x4400 must equal file byte 512. Without a file the
            // length is 0, so the null pointer is not used.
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

// The last argument selects the file system: 0 for FAT16, 1 for FAT32, 2 for NTFS. A record is
// refused when the boot sector it needs is not there.
TEST_F(BootRecords, PartitionBootRecordsNeedTheirFileSystem) {
    int d = AddDisk(64 * MiB);
    DriveInfo info = Info(512, MiB);
    // Sector 0 alone is not enough: FAT32 keeps a backup boot sector at sector 6, and the call
    // fails until that exists too.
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
    // 0x40 is the FAT32 drive number, and 0x80 means the first hard disk. The label "KEEPME" does
    // not survive the write.
    EXPECT_EQ(0x80, ReadBytes(d, 0x40, 1)[0]);
    auto label = ReadBytes(d, 0x47, 11);
    EXPECT_EQ(0, memcmp(label.data(), "NO NAME    ", 11));

    // The FAT16 boot sector replaces the one at sector 0, so asking for NTFS now fails. The value
    // 7 is accepted here, while 3 is turned down as unsupported.
    WriteBootSector(d, 0, "FAT16");
    h = Open(d);
    EXPECT_TRUE(WritePartitionBootRecord(h, &info, 0));
    EXPECT_FALSE(WritePartitionBootRecord(h, &info, 2));
    EXPECT_TRUE(Logged("New volume does not have an NTFS boot sector - aborting"));
    EXPECT_TRUE(WritePartitionBootRecord(h, &info, 7));
    EXPECT_FALSE(WritePartitionBootRecord(h, &info, 3));
    EXPECT_TRUE(Logged("Unsupported FS for FS BR processing - aborting"));
    handle_.reset();
    // FAT16 has its drive number at 0x24. Reading it last shows that it is still in place after
    // the calls that followed the write.
    EXPECT_EQ(0x80, ReadBytes(d, 0x24, 1)[0]);
}

// The USB flow writes partition boot records through the handle
// GetLogicalHandle gives for the new volume: positions on it count from the
// partition start, wherever the partition lies and whatever the sector size.
TEST_F(BootRecords, PartitionBootRecordsThroughAVolumeHandleAtAnOffset) {
    struct Case {
        DWORD sector;
        int fileSystem;
        BYTE type;
    };
    for (const Case& c : {Case{512, 1, 0x0C}, Case{4096, 1, 0x0C}, Case{512, 0, 0x06}, Case{4096, 0, 0x06},
                          Case{512, 2, 0x07}, Case{4096, 2, 0x07}}) {
        SCOPED_TRACE(testing::Message() << c.sector << " fs " << c.fileSystem);
        diskimage::DiskSpec spec;
        spec.sectorSize = c.sector;
        // FAT32 needs at least 65525 clusters. With 4096-byte sectors 200 MiB has 51200 sectors,
        // too few even at one sector per cluster; 400 MiB has 102400.
        const uint64_t part = MiB, length = (c.sector == 4096 ? 400 : 200) * MiB;
        int d = AddDisk(part + length + MiB, spec);
        WriteMbr(
            d, 0x600DF00D,
            {{c.type, static_cast<uint32_t>(part / c.sector), static_cast<uint32_t>(length / c.sector)}});
        if (c.fileSystem == 1) {
            // FAT32 gets a real format, which also supplies the backup boot sector; for the other
            // two a bare boot sector is enough.
            ASSERT_TRUE(FormatLargeFat32(kFirstDriveIndex + d, part, 0, "FAT32", "DATA")) << Log();
        } else {
            WriteBootSector(d, part, c.fileSystem == 0 ? "FAT16" : "NTFS");
        }
        const auto mbr = ReadBytes(d, 0, 512);
        DriveInfo info = Info(c.sector, part);
        {
            // The inner scope closes the volume handle before the disk is read back below.
            DeviceHandle volume(GetLogicalHandle(kFirstDriveIndex + d, part, true, true, false));
            ASSERT_TRUE(volume.valid()) << Log();
            ClearLog();
            EXPECT_TRUE(WritePartitionBootRecord(volume.get(), &info, c.fileSystem)) << Log();
            SetSectorSize(c.sector);
            SectorFile f{volume.get(), 0};
            if (c.fileSystem == 1) {
                EXPECT_TRUE(f.MatchesPbrFat32Dos());
                // Six sectors from the partition start, so 3072 or 24576 bytes depending on the
                // sector size.
                f.offset = 6ull * c.sector;
                EXPECT_TRUE(f.MatchesPbrFat32Dos()) << "the backup boot sector";
            } else if (c.fileSystem == 0) {
                EXPECT_TRUE(f.MatchesPbrFat16Dos());
            } else {
                EXPECT_TRUE(f.MatchesPbrNtfs());
            }
        }
        EXPECT_EQ(mbr, ReadBytes(d, 0, 512)) << "the disk's MBR is untouched";
        // The image bytes at the partition start carry the record.
        auto boot = ReadBytes(d, part, 512);
        if (c.fileSystem == 1) {
            // The 11-byte label at 0x47 runs straight into the 8-byte type at 0x52, so one compare
            // shows that "DATA" was replaced and the type is intact.
            EXPECT_EQ(0, memcmp(&boot[0x47], "NO NAME    FAT32   ", 19));
            EXPECT_EQ(0x80, boot[0x40]);
            EXPECT_EQ(0x80, ReadBytes(d, part + 6ull * c.sector + 0x40, 1)[0]);
        } else if (c.fileSystem == 0) {
            EXPECT_EQ(0x80, boot[0x24]);
        } else {
            EXPECT_EQ(0, memcmp(&boot[3], "NTFS    ", 8));
        }
        EXPECT_EQ(0x55, boot[0x1FE]);
        EXPECT_EQ(0xAA, boot[0x1FF]);
    }
}

// The MBR writers through a volume handle land at the partition's first
// sector, not on the disk's own MBR.
TEST_F(BootRecords, MbrWritersThroughAVolumeHandleLandInThePartition) {
    using Writer = int (SectorFile::*)();
    // Paired by index with matchers below: an entry added, removed or moved in one array needs the
    // same change in the other.
    const Writer writers[] = {&SectorFile::WriteMbrZeroed,   &SectorFile::WriteMbrGrub2,
                              &SectorFile::WriteMbrGrub4dos, &SectorFile::WriteMbrSyslinuxGpt,
                              &SectorFile::WriteMbrSyslinux, &SectorFile::WriteMbrKolibriOS,
                              &SectorFile::WriteMbrReactOS,  &SectorFile::WriteMbrProtectiveMessage,
                              &SectorFile::WriteMbrRufus,    &SectorFile::WriteMbrWin7,
                              &SectorFile::WriteMbrVista,    &SectorFile::WriteMbrWin2000,
                              &SectorFile::WriteMbrWin95B,   &SectorFile::WriteMbrDos};
    const Writer matchers[] = {&SectorFile::MatchesMbrZeroedWhole, &SectorFile::MatchesMbrGrub2,
                               &SectorFile::MatchesMbrGrub4dos,    &SectorFile::MatchesMbrSyslinuxGpt,
                               &SectorFile::MatchesMbrSyslinux,    &SectorFile::MatchesMbrKolibriOS,
                               &SectorFile::MatchesMbrReactOS,     &SectorFile::MatchesMbrProtectiveMessage,
                               &SectorFile::MatchesMbrRufus,       &SectorFile::MatchesMbrWin7,
                               &SectorFile::MatchesMbrVista,       &SectorFile::MatchesMbrWin2000,
                               &SectorFile::MatchesMbrWin95B,      &SectorFile::MatchesMbrDos};
    for (DWORD sector : {512u, 4096u}) {
        SCOPED_TRACE(sector);
        diskimage::DiskSpec spec;
        spec.sectorSize = sector;
        int d = AddDisk(64 * MiB, spec);
        WriteMbr(d, 0x0DDBA11,
                 {{0x0C, static_cast<uint32_t>(MiB / sector), static_cast<uint32_t>(32 * MiB / sector)}});
        const auto mbr = ReadBytes(d, 0, sector);
        DeviceHandle volume(GetLogicalHandle(kFirstDriveIndex + d, MiB, true, true, false));
        ASSERT_TRUE(volume.valid()) << Log();
        SetSectorSize(sector);
        SectorFile f{volume.get(), 0};
        // All records go to the same sector, so each one is matched right after its write, before
        // the next replaces it.
        for (size_t i = 0; i < std::size(writers); ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE((f.*writers[i])());
            EXPECT_TRUE((f.*matchers[i])());
        }
        volume.reset();
        EXPECT_EQ(mbr, ReadBytes(d, 0, sector)) << "the disk's own MBR is untouched";
        auto first = ReadBytes(d, MiB, sector);
        EXPECT_EQ(0, memcmp(&first[0x1FE], "\x55\xAA", 2));
        if (sector == 4096) {
            // 0xFFE is 7 * 512 + 510, the end of the last 512-byte block in a 4096-byte sector.
            EXPECT_EQ(0, memcmp(&first[0xFFE], "\x55\xAA", 2)) << "the mark at every 512-byte block";
        }
    }
}

}  // namespace
