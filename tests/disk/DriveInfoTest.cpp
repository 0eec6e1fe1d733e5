// Drive facts read from real partition-table bytes in image files.
#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::DiskWorldTest;
using disktest::GptPart;
using disktest::MbrPart;
using disktest::MiB;

class DriveInfoTest : public DiskWorldTest {};

// A fresh disk per row makes d grow by one each round, so 0x80 + d names the new drive. Result and
// count are separate answers: the Linux and the protective rows count one partition yet return
// false.
TEST_F(DriveInfoTest, MbrLayoutsTable) {
    struct Row {
        const char* what;
        uint32_t signature;
        std::vector<MbrPart> parts;
        bool result;
        uint32_t count;
        uint32_t protective;
        uint32_t uefi;
        const char* logged;
    } rows[] = {
        {"FAT32 and NTFS",
         0x12345678,
         {{0x0C, 2048, 8192}, {0x07, 10240, 8192}},
         true,
         2,
         0,
         0,
         "Disk ID: 0x12345678"},
        {"Linux only", 0x1, {{0x83, 2048, 8192}}, false, 1, 0, 0, "Partition 1:"},
        {"protective", 0x0, {{0xEE, 1, 32767}}, false, 1, 1, 0, "Partition type: MBR, NB Partitions: 1"},
        {"UEFI target", 0x49464555, {{0x0E, 2048, 8192}}, true, 1, 0, 1, "Disk ID: 0x49464555 (UEFI target)"},
        {"0xEA does not count", 0x2, {{0xEA, 2048, 2048}, {0x07, 4096, 8192}}, true, 1, 0, 0, "Partition 2:"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int d = AddDisk(16 * MiB);
        WriteMbr(d, row.signature, row.parts);
        ClearLog();
        DriveInfo info{};
        EXPECT_EQ(GetDriveInfo(0x80 + d, &info), row.result);
        EXPECT_EQ(info.PartitionStyle, kPartitionStyleMbr);
        EXPECT_EQ(info.PartitionCount, row.count);
        EXPECT_EQ(info.HasProtectiveMbr, row.protective);
        EXPECT_EQ(info.IsUefiTarget, row.uefi);
        EXPECT_EQ(info.DriveIndex, 0x80u + d);
        // Checked against the first entry even where that one is not counted: in the 0xEA row
        // PartitionCount is 1, but FirstDataSector is 2048, not the 4096 of the counted entry.
        EXPECT_EQ(info.FirstDataSector, row.parts[0].startLba);
        // The table holds sectors and the record holds bytes, as in 2048 * 512 = 1048576. Widening
        // first keeps the product from wrapping at 32 bits.
        EXPECT_EQ(info.Partition[0].Offset, uint64_t{row.parts[0].startLba} * 512);
        EXPECT_EQ(info.Partition[0].Size, uint64_t{row.parts[0].sizeLba} * 512);
        EXPECT_TRUE(Logged(row.logged)) << Log();
        EXPECT_TRUE(Logged("Disk type: Removable, Disk size: 16.00MB, Sector size: 512 bytes"));
    }
}

TEST_F(DriveInfoTest, UefiNtfsPartitionIsNamedAndNotCounted) {
    int d = AddDisk(16 * MiB);
    WriteMbr(d, 0x3, {{0x07, 2048, 8192}, {0xEF, 10240, 2048}});
    BYTE sector[512] = {};
    // Offset 43 is the volume label field of a FAT12 or FAT16 boot sector. The rest of the sector
    // stays zero, so these nine bytes are enough for the partition to be recognised.
    memcpy(sector + 43, "UEFI_NTFS", 9);
    WriteBytes(d, 10240ull * 512, sector, sizeof(sector));
    DriveInfo info{};
    EXPECT_TRUE(GetDriveInfo(0x80 + d, &info));
    EXPECT_EQ(info.PartitionCount, 1u);
    EXPECT_TRUE(Logged("Partition 2 (UEFI:NTFS):"));
}

// A boot sector at byte 0 leaves no partition table to read, so the whole disk is reported as one
// partition. Its log number is 0, while table entries count from 1.
TEST_F(DriveInfoTest, SuperFloppyDiskIsOnePartitionNumberedZero) {
    int d = AddDisk(16 * MiB);
    WriteBootSector(d, 0, "FAT32");
    DriveInfo info{};
    EXPECT_TRUE(GetDriveInfo(0x80 + d, &info));
    EXPECT_TRUE(Logged("Partition type: SFD (Super Floppy Disk) or unpartitioned"));
    EXPECT_TRUE(Logged("Partition 0:"));
    EXPECT_FALSE(Logged("Disk ID:"));
    EXPECT_EQ(info.Partition[0].Offset, 0u);
    // Sector 0 is a real answer here; a blank disk gives kNoDataSector instead, as BlankDiskIsRaw
    // checks.
    EXPECT_EQ(info.FirstDataSector, 0u);
}

TEST_F(DriveInfoTest, GptWithEspMsrAndBasicDataCountsOnePartition) {
    for (DWORD sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        diskimage::DiskSpec spec;
        spec.sectorSize = sectorSize;
        int d = AddDisk(64 * MiB, spec);
        // Places are in bytes and run without gaps: 1 + 8 = 9 MiB, 9 + 16 = 25 MiB. The data
        // partition comes third, so it is found at index 2, and it is the one that PartitionCount
        // counts.
        WriteGpt(d, {{disktest::kEsp, 1 * MiB, 8 * MiB, L"EFI System Partition"},
                     {disktest::kMsr, 9 * MiB, 16 * MiB, nullptr},
                     {disktest::kBasic, 25 * MiB, 32 * MiB, L"Main Data Partition"}});
        WriteBootSector(d, 25 * MiB, "FAT32");
        ClearLog();
        DriveInfo info{};
        EXPECT_TRUE(GetDriveInfo(0x80 + d, &info));
        EXPECT_EQ(info.PartitionStyle, kPartitionStyleGpt);
        EXPECT_EQ(info.SectorSize, sectorSize);
        EXPECT_EQ(info.PartitionCount, 1u);
        // Unlike Offset and Size this field is in sectors: 1 MiB is sector 2048 with 512-byte
        // sectors and sector 256 with 4096-byte ones.
        EXPECT_EQ(info.FirstDataSector, 1 * MiB / sectorSize);
        EXPECT_EQ(info.Partition[2].Offset, 25 * MiB);
        EXPECT_EQ(info.Partition[2].Size, 32 * MiB);
        EXPECT_STREQ(info.Partition[2].Name, L"Main Data Partition");
        EXPECT_TRUE(Logged("Partition type: GPT, NB Partitions: 3"));
        EXPECT_TRUE(Logged("  Type: EFI System Partition"));
        EXPECT_TRUE(Logged("  Type: Microsoft System Reserved Partition"));
        EXPECT_TRUE(Logged("  Name: 'Main Data Partition'"));
        // The 512-byte probe reads whole sectors, so 4096-byte disks are recognised too.
        EXPECT_TRUE(Logged("  Detected File System: FAT32")) << Log();
        EXPECT_FALSE(HasEspPartition(0x80 + d) == false);
    }
}

// One record goes through three calls without being cleared in between, so a field that
// GetDriveInfo fails to reset would show up in the next drive's answer.
TEST_F(DriveInfoTest, AReusedRecordStartsClean) {
    int protective = AddDisk(16 * MiB);
    WriteMbr(protective, 0x49464555, {{0xEE, 1, 32767}});
    int plain = AddDisk(16 * MiB);
    WriteMbr(plain, 0x1, {{0x07, 2048, 8192}});
    int empty = AddDisk(16 * MiB);
    // Without media the geometry query fails with 0x15, ERROR_NOT_READY, which tests that the
    // record is cleaned on the failing path too.
    world.SetMedia(empty, false);

    DriveInfo info{};
    GetDriveInfo(0x80 + protective, &info);
    // Both flags have to be set at this point, or the zero checks after the next call would prove
    // nothing.
    ASSERT_EQ(info.HasProtectiveMbr, 1u);
    ASSERT_EQ(info.IsUefiTarget, 1u);
    EXPECT_TRUE(GetDriveInfo(0x80 + plain, &info));
    EXPECT_EQ(info.HasProtectiveMbr, 0u);
    EXPECT_EQ(info.IsUefiTarget, 0u);

    EXPECT_FALSE(GetDriveInfo(0x80 + empty, &info));
    EXPECT_EQ(info.DiskSize, 0);
    EXPECT_EQ(info.PartitionCount, 0u);
    // The plain disk left 2048 * 512 = 1048576 here, so 0 shows that the old partitions are gone
    // after a failed call.
    EXPECT_EQ(info.Partition[0].Offset, 0u);
    EXPECT_TRUE(Logged("Could not get geometry for drive 0x82: [0x00000015]"));
}

TEST_F(DriveInfoTest, BlankDiskIsRaw) {
    int d = AddDisk(16 * MiB);
    DriveInfo info{};
    EXPECT_FALSE(GetDriveInfo(0x80 + d, &info));
    EXPECT_TRUE(Logged("Partition type: RAW"));
    EXPECT_EQ(info.FirstDataSector, kNoDataSector);
}

// Signatures may lie off a sector boundary, such as at 3 or 0x8001, so DetectFileSystem has to
// read whole sectors and pick the bytes out of them.
TEST_F(DriveInfoTest, FileSystemSignaturesTable) {
    struct Row {
        uint64_t at;  // within the partition
        const char* bytes;
        // Given by hand because the ReFS signature holds zero bytes, where strlen would stop after
        // four characters.
        size_t size;
        const char* name;
    } rows[] = {
        {1, "CD001", 5, "ISO9660"},     {3, "-FVE-FS-", 8, "BitLocker"},
        {3, "EXFAT   ", 8, "exFAT"},    {3, "NTFS    ", 8, "NTFS"},
        {3, "ReFS\0\0\0\0", 8, "ReFS"}, {0x36, "FAT     ", 8, "FAT"},
        {0x36, "FAT12   ", 8, "FAT12"}, {0x36, "FAT16   ", 8, "FAT16"},
        {0x52, "FAT32   ", 8, "FAT32"}, {0x20, "NXSB", 4, "APFS"},
        {0x400, "H+", 2, "HFS/HFS+"},   {0x400 + 0x38, "\x53\xEF", 2, "ext"},
        {0x8001, "BEA01", 5, "UDF"},    {0x10, "nothing", 7, "(Unrecognized)"},
    };
    for (DWORD sectorSize : {512u, 4096u}) {
        diskimage::DiskSpec spec;
        spec.sectorSize = sectorSize;
        int d = AddDisk(16 * MiB, spec);
        DeviceHandle h(GetPhysicalHandle(0x80 + d, false, false, true));
        uint64_t partition = 1 * MiB;
        for (const Row& row : rows) {
            // Wipes the signature of the row before. 0x9000 = 36864 bytes reach past the farthest
            // one, at 0x8001, and are a whole number of sectors in both sizes.
            std::vector<BYTE> zero(0x9000, 0);
            WriteBytes(d, partition, zero.data(), zero.size());
            WriteBytes(d, partition + row.at, row.bytes, row.size);
            EXPECT_STREQ(DetectFileSystem(h.get(), partition), row.name) << row.name << " at " << sectorSize;
        }
    }
}

// The magic alone gives plain ext, and the three feature words pick the level. An ext4 bit
// outranks the ext3 one: compat 0x4 alone is ext3, but with incompat 0x40 it is ext4.
TEST_F(DriveInfoTest, ExtLevelFromFeatureWords) {
    struct Row {
        uint32_t compat, incompat, roCompat;
        const char* name;
    } rows[] = {{0, 0, 0, "ext"},       {0x1, 0, 0, "ext2"},  {0x4, 0, 0, "ext3"},
                {0x4, 0x40, 0, "ext4"}, {0, 0, 0x80, "ext4"}, {0, 0x2, 0x1, "ext2"}};
    int d = AddDisk(16 * MiB);
    DeviceHandle h(GetPhysicalHandle(0x80 + d, false, false, true));
    for (const Row& row : rows) {
        BYTE block[512] = {};
        block[0x38] = 0x53;
        block[0x39] = 0xEF;
        memcpy(block + 0x5C, &row.compat, 4);
        memcpy(block + 0x60, &row.incompat, 4);
        memcpy(block + 0x64, &row.roCompat, 4);
        WriteBytes(d, 2 * MiB + 0x400, block, sizeof(block));
        EXPECT_STREQ(DetectFileSystem(h.get(), 2 * MiB), row.name)
            << std::hex << row.compat << " " << row.incompat;
    }
}

// The next unit is taken when the value exceeds 1024, not when it reaches it: 1024 stays 1024.00B,
// 1025 becomes 1.00KB, and 1 << 40 reads 1024.00GB. TB is the last step, so 5000 TB is not divided
// further.
TEST_F(DriveInfoTest, ByteSizeTexts) {
    struct Row {
        uint64_t bytes;
        const char* text;
    } rows[] = {{0, "0.00B"},           {1024, "1024.00B"},          {1025, "1.00KB"},
                {8 * MiB, "8.00MB"},    {16000000000ull, "14.90GB"}, {1ull << 40, "1024.00GB"},
                {3ull << 40, "3.00TB"}, {5000ull << 40, "5000.00TB"}};
    for (const Row& row : rows)
        EXPECT_EQ(SizeText(row.bytes), row.text) << row.bytes;
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((ByteSize{8 * MiB, 1ull << 20}.ToString(2)), "8.00MB");
    EXPECT_EQ(IntToWString(-42), L"-42");
}

// A type without a known name comes out as the GUID text in braces: three fields as hex numbers,
// then the eight bytes in order, split after the second.
TEST_F(DriveInfoTest, GptTypeNames) {
    const GUID xbootldr = {0xBC13C2FF, 0x59E6, 0x4262, {0xA3, 0x52, 0xB2, 0x75, 0xFD, 0x6F, 0x71, 0x72}};
    const GUID sony = {0xF4019732, 0x066E, 0x4E12, {0x82, 0x73, 0x34, 0x6C, 0x56, 0x41, 0x49, 0x4F}};
    const GUID unknown = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID zero{};
    EXPECT_EQ(GetGptTypeName(disktest::kEsp), "EFI System Partition");
    EXPECT_EQ(GetGptTypeName(disktest::kBasic), "Microsoft Basic Data Partition");
    EXPECT_EQ(GetGptTypeName(disktest::kLenovoBoot), "Lenovo Boot Partition");
    EXPECT_EQ(GetGptTypeName(sony), "Sony Boot Partition");
    EXPECT_EQ(GetGptTypeName(xbootldr), "Extended Boot Loader Partition");
    EXPECT_EQ(GetGptTypeName(zero), "Unused Partition");
    EXPECT_EQ(GetGptTypeName(unknown), "{12345678-9ABC-DEF0-0102-030405060708}");
    EXPECT_TRUE(GuidEquals(&disktest::kEsp, &kGptTypeEsp));
    EXPECT_FALSE(GuidEquals(&disktest::kEsp, nullptr));
}

// The size limit is inclusive: 20 GiB of ReFS passes, 512 bytes less does not, and the right size
// with NTFS fails as well. All three layouts carry the reserved partition.
TEST_F(DriveInfoTest, DevDriveNeedsMsrAndTwentyGibOfReFS) {
    const uint64_t GiB = 1024 * MiB;
    struct Row {
        uint64_t dataSize;
        const char* fs;
        bool devDrive;
    } rows[] = {{20 * GiB, "ReFS\0\0\0\0", true},
                {20 * GiB - 512, "ReFS\0\0\0\0", false},
                {20 * GiB, "NTFS    ", false}};
    for (const Row& row : rows) {
        int d = AddDisk(21 * GiB);
        WriteGpt(d, {{disktest::kMsr, 1 * MiB, 16 * MiB, nullptr},
                     {disktest::kBasic, 17 * MiB, row.dataSize, nullptr}});
        WriteBytes(d, 17 * MiB + 3, row.fs, 8);
        EXPECT_EQ(IsMicrosoftDevDrive(0x80 + d), row.devDrive) << row.dataSize;
        EXPECT_FALSE(HasEspPartition(0x80 + d));
    }
}

}  // namespace
