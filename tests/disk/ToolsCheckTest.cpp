// Runs from tools_check.sh, which then reads the images written here with the
// Linux tools (sfdisk, fdisk, fsck.fat, mtools); skipped otherwise.
#include <fstream>

#include "disk/BootDataFile.h"
#include "disk/BootRecords.h"
#include "disk/PartitionFormat.h"
#include "disk/Partitioning.h"
#include "disk/DriveAccess.h"
#include "disk/Fat16RawDisk.h"
#include "disk/SectorRead.h"
#include "disk/HiddenBootArea.h"
#include "bootrec/SectorFile.h"
#include "tests/disk/BootDataFixture.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::MiB;

class ToolsCheck : public disktest::DiskWorldTest {
protected:
    void SetUp() override {
        const char* host = getenv("VELMORA_TOOLS_DIR");
        if (host == nullptr || *host == '\0')
            GTEST_SKIP() << "run by tools_check.sh";
        folder_ = testsupport::FromHostPath(host);
    }
    int Image(const std::wstring& name, uint64_t size, DWORD sectorSize = 512) {
        diskimage::DiskSpec spec;
        spec.imagePath = (folder_ / name).wstring();
        spec.sectorSize = sectorSize;
        EXPECT_TRUE(diskimage::World::CreateSparseImage(spec.imagePath, size));
        return world.AddDisk(spec);
    }
    std::filesystem::path folder_;
};

void MakeFile(const std::filesystem::path& path, size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i)
        out.put(static_cast<char>('a' + i % 26));
}

// hidden-area.img: a FAT32-typed partition at 1 MiB, a hidden area at 100 MiB
// holding a FAT16 file system with a small tree, the MBR linked to it.
TEST_F(ToolsCheck, HiddenAreaWithFiles) {
    disktest::BootDataFile data(kBootDataNewSize);
    int d = Image(L"hidden-area.img", 300 * MiB);
    WriteMbr(d, 0x5EED1234, {{0x0C, 2048, 100000}});
    DeviceHandle h(GetPhysicalHandle(kFirstDriveIndex + d, false, true, true));
    ASSERT_TRUE(h.valid());
    const uint64_t area = 100 * MiB;
    ASSERT_TRUE(FormatUDPartition(h.get(), area, kUdMinSize, 512));
    ASSERT_EQ(0u, WriteSBRToUD(h.get(), area, 512, 0));
    DriveInfo info{};
    info.SectorSize = 512;
    ASSERT_TRUE(WriteMBRWithUDInfo(h.get(), &info, 0, area / 512));
    testsupport::TempDir src(L"tree");
    MakeFile(src / L"boot.ini", 5000);
    MakeFile(src / L"empty.txt", 0);
    MakeFile(src / L"pe" / L"winpe.wim", 70000);
    MakeFile(src / L"pe" / L"cfg" / L"menu.lst", 333);
    ASSERT_TRUE(CopyDirectoryToFAT16(h.get(), area + kUdFsOffset, 512, src.path().wstring(), nullptr));
    // Same short name twice: the tools must find no lost clusters.
    MakeFile(src / L"pe" / L"winpe.wim", 20000);
    ASSERT_TRUE(CopyDirectoryToFAT16(h.get(), area + kUdFsOffset, 512, src.path().wstring(), nullptr));
    EXPECT_TRUE(VerifyUDPartition(h.get(), area, 512));
}

// Partitioned the way the USB flow does it, then made bootable; "<image>.expect"
// lists the planned partitions in sectors and the disk signature.
TEST_F(ToolsCheck, PartitionedAndBootable) {
    struct Case {
        const wchar_t* name;
        DWORD sector;
        int style;
        bool esp;
    };
    disktest::BootDataFile data(kBootDataOldSize);
    for (const Case& c : {Case{L"mbr-esp", 512, kStyleMbr, true}, Case{L"mbr-data", 512, kStyleMbr, false},
                          Case{L"gpt-esp", 512, kStyleGpt, true}, Case{L"gpt4k-esp", 4096, kStyleGpt, true},
                          Case{L"mbr4k-esp", 4096, kStyleMbr, true}}) {
        int d = Image(std::wstring(c.name) + L".img", 2048 * MiB, c.sector);
        DriveInfo info{};
        ASSERT_TRUE(FillDriveGeometry(kFirstDriveIndex + d, &info));
        DeviceHandle h(GetPhysicalHandle(kFirstDriveIndex + d, false, true, true));
        ASSERT_TRUE(h.valid());
        ASSERT_TRUE(RefreshDriveLayout(h.get()));
        ASSERT_TRUE(ZeroDiskStartAndEnd(h.get(), kNoDataSector, info.DiskSize, info.SectorSize, true));
        ASSERT_TRUE(InitializeDisk(h.get()));
        ASSERT_TRUE(c.esp ? CreateEspAndDataPartitions(h.get(), &info, 32768, c.style, 1, false)
                          : CreateDataPartition(h.get(), &info, 32768, c.style, 1, false));
        std::vector<BYTE> before(512);
        ASSERT_TRUE(ReadBytesAt(h.get(), 0, before.data(), 512));
        ASSERT_TRUE(WriteBootMBR(h.get(), &info, c.style, 0));
        ASSERT_EQ(0u, WriteBootDataSBR(h.get(), &info, c.style));
        std::ofstream out(folder_ / (std::wstring(c.name) + L".expect"), std::ios::binary);
        out << "sector " << c.sector << "\n";
        char signature[16];
        snprintf(signature, sizeof(signature), "%02x%02x%02x%02x", before[0x1BB], before[0x1BA],
                 before[0x1B9], before[0x1B8]);
        out << "signature " << signature << "\n";
        for (int i = 0; i < 2 && info.Partition[i].Size > 0; ++i)
            out << "part " << info.Partition[i].Offset / c.sector << " " << info.Partition[i].Size / c.sector
                << "\n";
        // The table and signature as the layout left them, for the byte check after the boot code.
        std::ofstream table(folder_ / (std::wstring(c.name) + L".table"), std::ios::binary);
        table.write(reinterpret_cast<const char*>(&before[0x1B8]), 0x200 - 0x1B8);
    }
}

// fat32.img: the USB flow's single data partition, formatted FAT32 with its
// label; fat32.offset holds the partition's start in bytes.
TEST_F(ToolsCheck, Fat32Volume) {
    int d = Image(L"fat32.img", 4096 * MiB);
    DriveInfo info{};
    ASSERT_TRUE(FillDriveGeometry(kFirstDriveIndex + d, &info));
    {
        DeviceHandle h(GetPhysicalHandle(kFirstDriveIndex + d, false, true, true));
        ASSERT_TRUE(ZeroDiskStartAndEnd(h.get(), kNoDataSector, info.DiskSize, info.SectorSize, true));
        ASSERT_TRUE(InitializeDisk(h.get()));
        ASSERT_TRUE(CreateDataPartition(h.get(), &info, 32768, kStyleMbr, kFsFat32, false));
    }
    ASSERT_TRUE(FormatPartition(kFirstDriveIndex + d, &info, info.Partition[0].Offset, 32768, kFsFat32,
                                "U\xE7\x9B\x98", 0x10003));
    std::ofstream(folder_ / L"fat32.offset", std::ios::binary) << info.Partition[0].Offset << "\n";
}

// fmifs-fat32.img: a 300 MB FAT32 partition at 1 MiB, formatted through
// FormatEx of the prefix's format engine with the label "Velmora".
TEST_F(ToolsCheck, FormatExFat32Volume) {
    int d = Image(L"fmifs-fat32.img", 400 * MiB);
    WriteMbr(d, 0x0F0F1234, {{0x0C, 2048, 600000}});
    ASSERT_TRUE(FormatWithFormatEx(kFirstDriveIndex + d, nullptr, MiB, 0, "FAT32", "Velmora", kFormatQuick))
        << Log();
}

// fmifs-ntfs.img: the USB flow's NTFS branch; the format engine hands the
// partition to the host bridge, which runs mkntfs on it.
TEST_F(ToolsCheck, FormatExNtfsVolume) {
    int d = Image(L"fmifs-ntfs.img", 400 * MiB);
    WriteMbr(d, 0x0F0F5678, {{0x07, 2048, 600000}});
    ClearLog();
    ASSERT_TRUE(FormatPartition(kFirstDriveIndex + d, nullptr, MiB, 0, kFsNtfs, "Velmora", kFormatQuick))
        << Log();
    EXPECT_FALSE(Logged("Retrying")) << Log();
}

// pbr-<writer>-<sector size>.img, made by tools_check.sh with mkfs.fat or
// mkntfs in a partition at 1 MiB: every partition boot-record writer goes
// through the handle GetLogicalHandle gives for that partition, as the USB
// flow uses it; the script then checks each volume with fsck.fat or ntfsinfo.
TEST_F(ToolsCheck, BootRecordWritersThroughVolumeHandles) {
    using Writer = int (SectorFile::*)(int);
    using Test = int (SectorFile::*)();
    struct Case {
        const wchar_t* name;
        Test isFileSystem;
        Writer write;
        Test matches;
        bool fat32;
    };
    const Case cases[] = {
        {L"fat12-dos", &SectorFile::IsFat12FileSystem, &SectorFile::WritePbrFat12Dos,
         &SectorFile::MatchesPbrFat12Dos, false},
        {L"fat16-freeloader", &SectorFile::IsFat16FileSystem, &SectorFile::WritePbrFat16FreeLoader,
         &SectorFile::MatchesPbrFat16FreeLoader, false},
        {L"fat16-freedos", &SectorFile::IsFat16FileSystem, &SectorFile::WritePbrFat16FreeDos,
         &SectorFile::MatchesPbrFat16FreeDos, false},
        {L"fat16-dos", &SectorFile::IsFat16FileSystem, &SectorFile::WritePbrFat16Dos,
         &SectorFile::MatchesPbrFat16Dos, false},
        {L"fat32-kolibrios", &SectorFile::IsFat32FileSystem, &SectorFile::WritePbrFat32KolibriOs,
         &SectorFile::MatchesPbrFat32KolibriOs, true},
        {L"fat32-freeloader", &SectorFile::IsFat32FileSystem, &SectorFile::WritePbrFat32FreeLoader,
         &SectorFile::MatchesPbrFat32FreeLoader, true},
        {L"fat32-nt6", &SectorFile::IsFat32FileSystem, &SectorFile::WritePbrFat32Nt6,
         &SectorFile::MatchesPbrFat32Nt6, true},
        {L"fat32-nt5", &SectorFile::IsFat32FileSystem, &SectorFile::WritePbrFat32Nt5,
         &SectorFile::MatchesPbrFat32Nt5, true},
        {L"fat32-freedos", &SectorFile::IsFat32FileSystem, &SectorFile::WritePbrFat32FreeDos,
         &SectorFile::MatchesPbrFat32FreeDos, true},
        {L"fat32-dos", &SectorFile::IsFat32FileSystem, &SectorFile::WritePbrFat32Dos,
         &SectorFile::MatchesPbrFat32Dos, true},
    };
    for (DWORD ss : {512u, 4096u}) {
        for (const Case& c : cases) {
            const std::wstring name = std::wstring(L"pbr-") + c.name + L"-" + std::to_wstring(ss) + L".img";
            SCOPED_TRACE(testing::Message() << diskbase::WideToUtf8(name));
            diskimage::DiskSpec spec;
            spec.imagePath = (folder_ / name).wstring();
            spec.sectorSize = ss;
            const int d = world.AddDisk(spec);
            ASSERT_GE(d, 0);
            const auto mbr = ReadBytes(d, 0, 512);
            DeviceHandle volume(GetLogicalHandle(kFirstDriveIndex + d, MiB, true, true, false));
            ASSERT_TRUE(volume.valid()) << Log();
            SetSectorSize(ss);
            SectorFile f{volume.get(), 0};
            ASSERT_TRUE((f.*c.isFileSystem)()) << "the volume starts at its partition";
            // The published images are written once for the primary boot
            // sector and, on FAT32, once more for the backup six sectors on.
            for (int copy = 0; copy < (c.fat32 ? 2 : 1); ++copy) {
                f.offset = copy * 6ull * ss;
                ASSERT_TRUE((f.*c.write)(0)) << Log();
                ASSERT_TRUE(c.fat32 ? f.WriteFat32DriveNumber() : f.WriteFat16DriveNumber());
                ASSERT_TRUE(f.WriteHiddenSectors(static_cast<uint32_t>(MiB / ss)));
                ASSERT_TRUE(f.WriteNumberOfHeads(255));
                EXPECT_TRUE((f.*c.matches)());
            }
            volume.reset();
            EXPECT_EQ(mbr, ReadBytes(d, 0, 512)) << "the disk's own MBR is untouched";
            std::ofstream(folder_ / (name + L".done"), std::ios::binary) << "written\n";
        }
        // NTFS, the same way.
        const std::wstring name = L"pbr-ntfs-" + std::to_wstring(ss) + L".img";
        diskimage::DiskSpec spec;
        spec.imagePath = (folder_ / name).wstring();
        spec.sectorSize = ss;
        const int d = world.AddDisk(spec);
        ASSERT_GE(d, 0);
        DeviceHandle volume(GetLogicalHandle(kFirstDriveIndex + d, MiB, true, true, false));
        ASSERT_TRUE(volume.valid());
        SetSectorSize(ss);
        SectorFile f{volume.get(), 0};
        ASSERT_TRUE(f.IsNtfsFileSystem());
        ASSERT_TRUE(f.WritePbrNtfs());
        EXPECT_TRUE(f.MatchesPbrNtfs());
        EXPECT_TRUE(f.IsNtfsBootRecord());
        volume.reset();
        std::ofstream(folder_ / (name + L".done"), std::ios::binary) << "written\n";
    }
}

}  // namespace
