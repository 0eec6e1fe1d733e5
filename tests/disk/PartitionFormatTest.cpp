/*
 * Checks the formatting of partitions on image disks, both by the code that writes FAT32 itself
 * and by the FormatEx engine with its callback. A typical test adds a disk, writes an MBR or GPT
 * to it, clears the log, runs a format call, and then compares raw sectors and log text with
 * expected values. The log is shared within a test, so it has to be cleared before each run whose
 * messages are checked. FormatExCallback turns the engine's reports into log lines and an error
 * flag, which FormatExErrorFlag reads back afterwards.
 */
#include <cstring>
#include <map>
#include <stdexcept>

#include "disk/DriveAccess.h"
#include "disk/PartitionFormat.h"
#include "tests/disk/DiskTestWorld.h"
#include "tests/disk/FaultyDevices.h"

namespace {

using namespace disk;
using disktest::MiB;

// Reads a little-endian value: the bytes F8 FF FF 0F give 0x0FFFFFF8. The top byte is widened to
// unsigned before the shift, because a byte of 0x80 or more shifted by 24 would not fit a signed
// int. The caller must make sure that at + 3 lies inside the buffer.
uint32_t U32(const std::vector<BYTE>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<BYTE>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

class PartitionFormat : public disktest::DiskWorldTest {};

TEST_F(PartitionFormat, BadArgumentsAreRefusedBeforeAnythingIsOpened) {
    // Each row has one bad value: a cluster size that is no power of two, a file system number
    // past the end or below zero, or a drive number under or over the accepted range. A cluster of
    // 0 is no error, as it leaves the choice to the formatter.
    const struct {
        DWORD drive;
        DWORD cluster;
        int fs;
    } cases[] = {{0x80, 3000, 1}, {0x80, 0, 9}, {0x7F, 0, 1}, {0x101, 4096, 2}, {0x80, 4096, -1}};
    for (const auto& c : cases) {
        ::SetLastError(0);
        // The last error is cleared before each call so that a value left by the previous row
        // can't pass the check below.
        EXPECT_FALSE(FormatPartition(c.drive, nullptr, MiB, c.cluster, c.fs, "x", 0));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), ::GetLastError());
    }
    EXPECT_EQ(0, world.OpenHandles());
}

// The numbers hang together: 2054 reserved sectors and two FATs of 2045 put the data area at
// sector 6144. The remaining 2097152 - 6144 = 2091008 sectors make 261376 clusters of 8. Clearing
// covers the system area and the root cluster, 6144 + 8 = 6152 sectors.
TEST_F(PartitionFormat, LargeFat32OfTheWorkedExample) {
    int d = AddDisk(1100 * MiB);
    WriteMbr(d, 0x12345678, {{0x0C, 2048, 2097152}});
    // Bytes just past the root cluster belong to the data area and must survive.
    const uint64_t part = MiB;
    std::vector<BYTE> pattern(512 * 200, 0x5A);
    WriteBytes(d, part + 6152ull * 512, pattern.data(), pattern.size());
    ClearLog();
    ASSERT_TRUE(
        FormatPartition(kFirstDriveIndex + d, nullptr, part, 4096, kFsFat32, "U\xE7\x9B\x98", 0x10003))
        << Log();
    auto b = ReadBytes(d, part, 512);
    EXPECT_EQ(0, memcmp(b.data(), "\xEB\x58\x90MSWIN4.1", 11));
    EXPECT_EQ(512, U16(b, 11));
    EXPECT_EQ(8, b[13]);
    EXPECT_EQ(2054, U16(b, 14));
    EXPECT_EQ(2045u, U32(b, 36));
    // Hidden sectors are those in front of the partition: 1 MiB / 512 = 2048.
    EXPECT_EQ(2048u, U32(b, 28));
    EXPECT_EQ(2097152u, U32(b, 32));
    EXPECT_EQ(2u, U32(b, 44));
    EXPECT_EQ(0, memcmp(&b[82], "FAT32   ", 8));
    // The 90 bytes run from the jump instruction to the end of the "FAT32   " text at offset 82,
    // so the copy in sector 6 must agree on the geometry and on the label too.
    EXPECT_EQ(std::vector<BYTE>(b.begin(), b.begin() + 90), [&] {
        auto k = ReadBytes(d, part + 6 * 512, 90);
        return k;
    }()) << "backup boot sector";
    auto info = ReadBytes(d, part + 512, 512);
    EXPECT_EQ(0x41615252u, U32(info, 0));
    // One cluster of the 261376 is taken by the root directory, which is cluster 2, so the search
    // for free space starts at 3.
    EXPECT_EQ(261375u, U32(info, 488));
    EXPECT_EQ(3u, U32(info, 492));
    // Both FAT copies must agree. Entry 2, at byte 8, ends the root directory's one-cluster chain,
    // and entry 3, at byte 12, is free.
    for (uint64_t fat : {2054ull, 2054ull + 2045}) {
        auto f = ReadBytes(d, part + fat * 512, 16);
        EXPECT_EQ(0x0FFFFFF8u, U32(f, 0));
        EXPECT_EQ(0x0FFFFFFFu, U32(f, 8));
        EXPECT_EQ(0u, U32(f, 12));
    }
    EXPECT_TRUE(Logged("261376 Total clusters"));
    EXPECT_TRUE(Logged("Clearing out 6152 sectors"));
    EXPECT_EQ(pattern, ReadBytes(d, part + 6152ull * 512, pattern.size()))
        << "clearing stayed in the system area";
    // The label reached the volume (OEM code page 936, upper case) and is the
    // root cluster's only entry.
    b = ReadBytes(d, part, 512);
    EXPECT_EQ(0, memcmp(&b[0x47], "U\xC5\xCC        ", 11));
    // Sector 6144 is cluster 2. The byte 0x08 after the 11 name bytes is the attribute that marks
    // the entry as a volume label.
    auto root = ReadBytes(d, part + 6144ull * 512, 4096);
    EXPECT_EQ(0, memcmp(root.data(), "U\xC5\xCC        \x08", 12));
    EXPECT_EQ(std::vector<BYTE>(4096 - 32, 0), std::vector<BYTE>(root.begin() + 32, root.end()))
        << "root cluster cleared";
}

TEST_F(PartitionFormat, SizesSectorsAndClusterChoice) {
    struct Case {
        DWORD sector;
        uint64_t sectors;
        DWORD cluster;
        bool ok;
        const char* logged;
    };
    const uint64_t GiB = 1024 * MiB;
    // The rows sit on the limits: 65535 sectors is one too few, and 16 GiB gets 16 KiB clusters
    // while one sector less gets 8 KiB. With 32 KiB clusters, 2 GiB would give exactly 65536 if
    // nothing were reserved, so the FATs and reserved sectors push it below the minimum.
    const Case cases[] = {
        {512, 65535, 0, false, "This drive is too small for FAT32"},
        {512, 16 * GiB / 512, 0, true, "Cluster size 16384 bytes"},
        {512, 16 * GiB / 512 - 1, 0, true, "Cluster size 8192 bytes"},
        {512, 2 * GiB / 512, 32768, false, "FAT32 must have at least 65536 clusters"},
        {4096, GiB / 4096, 0, true, "Cluster size 4096 bytes, 4096 bytes per sector"},
        {512, 0xFFFFFFFFull, 0, false, "This drive is too big for FAT32 - max 2TB supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sector << " " << c.sectors);
        diskimage::DiskSpec spec;
        spec.sectorSize = c.sector;
        const uint32_t start = static_cast<uint32_t>(MiB / c.sector);
        // Leaves 1 MiB in front of the partition and 1 MiB behind it. The last row makes an image
        // of about 2 TiB, which is why each one is cut to zero length at the end of its turn.
        int d = AddDisk(MiB + c.sectors * c.sector + MiB, spec);
        WriteMbr(d, 0x0BADF00D, {{0x0C, start, static_cast<uint32_t>(c.sectors)}});
        ClearLog();
        EXPECT_EQ(c.ok, FormatPartition(kFirstDriveIndex + d, nullptr, MiB, c.cluster, kFsFat32, "DATA", 0));
        EXPECT_TRUE(Logged(c.logged)) << Log();
        // With 4096-byte sectors the 55 AA signature is expected twice, at offset 510 and in the
        // last two bytes of the sector.
        if (c.ok && c.sector == 4096) {
            auto b = ReadBytes(d, MiB, 4096);
            EXPECT_EQ(0x55, b[510]);
            EXPECT_EQ(0xAA, b[511]);
            EXPECT_EQ(0x55, b[4094]);
            EXPECT_EQ(0xAA, b[4095]);
        }
        std::error_code ignored;
        std::filesystem::resize_file(ImagePath(d), 0, ignored);  // give the space back
    }
}

// The regular query's error is logged only when the extended form fails too:
// a GPT volume answers only the extended partition query, and that is no fault.
TEST_F(PartitionFormat, QueryErrorsOnlyWhenBothFormsFail) {
    // The map goes from a control code to the error its refusal reports. The expected text
    // 0x00000032 is ERROR_NOT_SUPPORTED, the regular query's error, so the two codes differ to
    // show which one was logged.
    struct Case {
        bool gpt;
        std::map<DWORD, DWORD> refused;
        bool ok;
        std::vector<const char*> logged;
        std::vector<const char*> notLogged;
    };
    const std::vector<Case> cases = {
        {true, {}, true, {}, {"IOCTL_DISK_GET_PARTITION_INFO error", "Failed to get partition info"}},
        {false,
         {{IOCTL_DISK_GET_DRIVE_GEOMETRY, ERROR_NOT_SUPPORTED}},
         true,
         {},
         {"IOCTL_DISK_GET_DRIVE_GEOMETRY error", "Failed to get device geometry"}},
        {false,
         {{IOCTL_DISK_GET_DRIVE_GEOMETRY, ERROR_NOT_SUPPORTED},
          {IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, ERROR_NOT_READY}},
         false,
         {"IOCTL_DISK_GET_DRIVE_GEOMETRY error: [0x00000032]",
          "Failed to get device geometry (both regular and _ex)"},
         {}},
        {false,
         {{IOCTL_DISK_GET_PARTITION_INFO, ERROR_NOT_SUPPORTED},
          {IOCTL_DISK_GET_PARTITION_INFO_EX, ERROR_NOT_READY}},
         false,
         {"IOCTL_DISK_GET_PARTITION_INFO error: [0x00000032]",
          "Failed to get partition info (both regular and _ex)"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.gpt ? "gpt " : "mbr ") << c.refused.size());
        int d = AddDisk(300 * MiB);
        if (c.gpt)
            WriteGpt(d, {{disktest::kBasic, MiB, 200 * MiB, L"data"}});
        else
            WriteMbr(d, 0x0BADF00D, {{0x0C, 2048, 200 * 2048}});
        // Set up after the partition table is written, and filled from this row's map alone.
        disktest::FaultyDevices faulty;
        faulty.refused = c.refused;
        ClearLog();
        EXPECT_EQ(c.ok, FormatLargeFat32(kFirstDriveIndex + d, MiB, 0, "FAT32", "DATA")) << Log();
        for (const char* text : c.logged)
            EXPECT_TRUE(Logged(text)) << text << "\n" << Log();
        for (const char* text : c.notLogged)
            EXPECT_FALSE(Logged(text)) << text << "\n" << Log();
        if (c.ok) {
            auto b = ReadBytes(d, MiB, 512);
            EXPECT_EQ(0, memcmp(&b[82], "FAT32   ", 8));
            EXPECT_EQ(2048u, U32(b, 28)) << "hidden sectors from either query";
        }
    }
}

TEST(FormatMath, FatSizeAndTextHelpers) {
    // These are the worked example's numbers. A FAT sector holds 128 entries, so 2044 sectors
    // would hold 261632, too few for the 261633 clusters left beside two such FATs; 2045 is the
    // smallest size that fits.
    EXPECT_EQ(2045u, ComputeFatSectors(2097152, 0, 8, 2, 512));
    EXPECT_EQ(L"", Utf8ToWideString(nullptr));
    EXPECT_EQ(L"", Utf8ToWideString(""));
    EXPECT_EQ(L"U\u76D8", Utf8ToWideString("U\xE7\x9B\x98"));
    EXPECT_STREQ("NTFS", FileSystemName(2));
    EXPECT_STREQ("ext4", FileSystemName(8));
}

class FormatCallback : public disktest::DiskWorldTest {};

TEST_F(FormatCallback, AnswersAndTheErrorFlag) {
    BOOLEAN done = TRUE, failed = FALSE;
    DWORD percent = 40;
    struct TextOutput {
        DWORD lines;
        const char* text;
    } text{1, "Verifying 512M   \r\n"}, blank{1, " \r\n"};
    // The type behind data depends on the command: a DWORD for 0, a BOOLEAN for 11 and the text
    // structure for 14. Text loses its trailing blanks before it is logged, and text of blanks
    // alone logs nothing, yet both still stop the format.
    const struct {
        int command;
        void* data;
        bool goOn;
        const char* logged;
    } cases[] = {
        {0, &percent, true, nullptr},
        {1, nullptr, true, nullptr},
        {15, nullptr, true, nullptr},
        {11, &done, true, nullptr},
        {11, &failed, false, "Error while formatting"},
        {14, &text, false, "Verifying 512M\r\n"},
        {14, &blank, false, nullptr},
        {3, nullptr, false, "Incompatible File System"},
        {12, nullptr, false, "Bad label"},
        {17, nullptr, false, "Unsupported cluster size"},
        {18, nullptr, false, "Volume is too small"},
        {19, nullptr, false, "Volume is too big"},
        {37, nullptr, false, "Partition start offset is not aligned to the cluster size"},
        {0x2A, nullptr, false, "Received unhandled command 0x2A - aborting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ClearLog();
        EXPECT_EQ(c.goOn, FormatExCallback(c.command, 0, c.data) != FALSE);
        // The flag must be the opposite of the returned value after every call.
        EXPECT_EQ(!c.goOn, FormatExErrorFlag());
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(c.logged)) << Log();
        } else {
            // A null text in the table means that the command must log nothing at all.
            EXPECT_EQ("", Log());
        }
    }
}

TEST_F(FormatCallback, FormatExNeedsAVolume) {
    int d = AddDisk(600 * MiB);
    // No partition, so no volume name.
    ::SetLastError(0);
    EXPECT_FALSE(FormatPartition(kFirstDriveIndex + d, nullptr, MiB, 0, kFsNtfs, "x", 2));
    EXPECT_EQ(static_cast<DWORD>(ERROR_GEN_FAILURE), ::GetLastError());
    EXPECT_TRUE(Logged("Could not read volume name"));
}

// The format engine of the image machine (fmifs.dll in the prefix's system
// folder) formats the volume the image world names.
class FormatEngine : public disktest::DiskWorldTest {
protected:
    // GetModuleHandleW finds a module only if it is already loaded. When it isn't, the fatal
    // assertion in SetUp keeps the test body from running and the test fails instead of being
    // skipped.
    void SetUp() override {
        ASSERT_NE(nullptr, ::GetModuleHandleW(L"fmifs")) << "fmifs.dll is not in the prefix's system folder";
    }
};

TEST_F(FormatEngine, WritesFat32OnTheImageVolume) {
    int d = AddDisk(400 * MiB);
    WriteMbr(d, 0x0BADF00D, {{0x0C, 2048, 600000}});
    const std::vector<BYTE> mbr = ReadBytes(d, 0, 512);
    std::vector<BYTE> after(4096, 0xA5);
    // The partition ends at 1048576 + 600000 * 512 = 308248576 bytes, well inside the 400 MiB
    // image, so the marker bytes written there would show an overrun.
    const uint64_t end = MiB + 600000ull * 512;
    WriteBytes(d, end, after.data(), after.size());
    ClearLog();
    ASSERT_TRUE(
        FormatWithFormatEx(kFirstDriveIndex + d, nullptr, MiB, 0, "FAT32", "u\xE7\x9B\x98", kFormatQuick))
        << Log();
    EXPECT_FALSE(FormatExErrorFlag());
    EXPECT_TRUE(Logged("Format completed."));
    EXPECT_EQ(mbr, ReadBytes(d, 0, 512)) << "the partition table is left alone";
    EXPECT_EQ(after, ReadBytes(d, end, after.size())) << "nothing written past the partition";
    auto b = ReadBytes(d, MiB, 512);
    EXPECT_EQ(0, memcmp(&b[82], "FAT32   ", 8));
    EXPECT_EQ(512, U16(b, 11));
    EXPECT_EQ(8, b[13]) << "4 KiB clusters for a 300 MB volume";
    EXPECT_EQ(2048u, U32(b, 28));
    EXPECT_EQ(600000u, U32(b, 32));
    EXPECT_EQ(2u, U32(b, 44));
    EXPECT_EQ(0x55, b[510]);
    EXPECT_EQ(0xAA, b[511]);
    // Upper case first, then the OEM code page (936): "U" C5 CC.
    EXPECT_EQ(0, memcmp(&b[71], "U\xC5\xCC        ", 11));
    // The sizes of the reserved area and the FAT are read from the boot sector, so the checks
    // below follow whatever layout the engine chose. The root cluster comes after the reserved
    // sectors and both FATs.
    const uint32_t reserved = U16(b, 14), fat = U32(b, 36);
    auto f = ReadBytes(d, MiB + uint64_t{reserved} * 512, 16);
    EXPECT_EQ(0x0FFFFFF8u, U32(f, 0));
    EXPECT_EQ(0x0FFFFFFFu, U32(f, 8));
    EXPECT_EQ(0u, U32(f, 12));
    auto root = ReadBytes(d, MiB + (reserved + 2ull * fat) * 512, 64);
    EXPECT_EQ(0, memcmp(root.data(), "U\xC5\xCC        \x08", 12));
    EXPECT_EQ(0, root[32]) << "the label is the root's only entry";
}

// An engine that returns without a single report has formatted nothing: the
// attempt fails and is retried like a refusal, never counted as success.
TEST_F(FormatEngine, AnEngineThatNeverReportsHasFailed) {
    int d = AddDisk(400 * MiB);
    WriteMbr(d, 0x0BADF00D, {{0x0C, 2048, 600000}});
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VELMORA_FMIFS_SILENT", L"1"));
    ClearLog();
    // The result is kept in a variable so that the environment variable can be removed before
    // anything is checked.
    const bool formatted =
        FormatWithFormatEx(kFirstDriveIndex + d, nullptr, MiB, 0, "FAT32", "DATA", kFormatQuick);
    ::SetEnvironmentVariableW(L"VELMORA_FMIFS_SILENT", nullptr);
    EXPECT_FALSE(formatted);
    EXPECT_TRUE(FormatExErrorFlag());
    EXPECT_EQ(3, CountLogged("Retrying...")) << Log();
    // Three retries at 5000 ms each, counted by the image world.
    EXPECT_EQ(15000u, world.SleptMs()) << "three pauses on the disk clock";
    EXPECT_FALSE(Logged("Format completed."));
    // The same volume with a reporting engine: the flag follows the last report.
    ClearLog();
    // The flag was left set by the failed run, so this also shows that a good run clears it.
    EXPECT_TRUE(FormatWithFormatEx(kFirstDriveIndex + d, nullptr, MiB, 0, "FAT32", "DATA", kFormatQuick))
        << Log();
    EXPECT_FALSE(FormatExErrorFlag());
}

TEST_F(FormatEngine, RefusalsReachTheCallback) {
    // The sizes are chosen to miss a limit: 60000 sectors is under the 65536 clusters FAT32 needs
    // even at one sector per cluster, and the label has 12 characters where a FAT label holds 11.
    const struct {
        uint32_t sectors;
        const char* fs;
        DWORD cluster;
        const char* label;
        const char* logged;
    } cases[] = {
        {600000, "NTFS", 0, "DATA", "Incompatible File System"},
        {600000, "FAT", 0, "DATA", "Incompatible File System"},  // both need the host bridge
        {60000, "FAT32", 0, "DATA", "Volume is too small"},
        {600000, "FAT32", 131072, "DATA", "Unsupported cluster size"},
        {600000, "FAT32", 0, "TWELVE_CHARS", "Bad label"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // Each row gets a new disk, so the sector of zeros compared at the end can't have been
        // changed by an earlier row.
        int d = AddDisk(400 * MiB);
        WriteMbr(d, 0x0BADF00D, {{0x0C, 2048, c.sectors}});
        ClearLog();
        EXPECT_FALSE(
            FormatWithFormatEx(kFirstDriveIndex + d, nullptr, MiB, c.cluster, c.fs, c.label, kFormatQuick));
        EXPECT_TRUE(FormatExErrorFlag());
        EXPECT_TRUE(Logged(c.logged)) << Log();
        EXPECT_TRUE(Logged("Retrying")) << "refusals are retried";
        EXPECT_FALSE(Logged("Format completed."));
        EXPECT_EQ(std::vector<BYTE>(512, 0), ReadBytes(d, MiB, 512)) << "the volume is untouched";
    }
}

}  // namespace
