/*
 * Checks a boot area kept outside the partitions, from its parts to the finished whole. The area
 * holds a header, second-stage code 4096 bytes in and a FAT16 volume at kUdFsOffset, and the MBR
 * stores its start sector at 0x1B0. FormatUDPartition, WriteSBRToUD and WriteMBRWithUDInfo build
 * it, and VerifyUDPartition reads it back and logs a result for each step. Boot code comes from
 * qmmbr.dat in the program folder, so a BootDataFile object has to live while the two code writers
 * run. Later tests damage the bytes, or make seeks, reads and allocations fail, and match the log.
 */
#include <cstring>
#include <memory>

#include "disk/BootDataFile.h"
#include "disk/DriveAccess.h"
#include "disk/Fat16RawDisk.h"
#include "disk/HiddenBootArea.h"
#include "tests/disk/BootDataFixture.h"
#include "tests/disk/DiskTestWorld.h"
#include "tests/disk/FailingAllocation.h"
#include "tests/disk/FaultyDevices.h"

namespace {

using namespace disk;
using disktest::MiB;

class HiddenBootArea : public disktest::DiskWorldTest {
protected:
    HANDLE Open(int d) {
        handle_.reset(GetPhysicalHandle(kFirstDriveIndex + d, false, true, true));
        EXPECT_TRUE(handle_.valid());
        return handle_.get();
    }
    DeviceHandle handle_;
};

TEST(UDHeaderRules, SizeLimitAndChecksumCoverage) {
    auto h = std::make_unique<UDHeader>();
    InitUDHeader(h.get(), 2048, kUdMinSize, 512);
    EXPECT_TRUE(ValidateUDHeader(h.get()));
    EXPECT_EQ(0, memcmp(h.get(), "QMUD", 4));
    EXPECT_EQ(kUdFsOffset, h->FsOffset);
    EXPECT_EQ(kUdMinSize - kUdFsOffset, h->FsSize);

    InitUDHeader(h.get(), 2048, kUdMinSize - 1, 512);
    EXPECT_FALSE(ValidateUDHeader(h.get())) << "below 100 MiB, even with a right checksum";
    EXPECT_FALSE(ValidateUDHeader(nullptr));
    InitUDHeader(nullptr, 0, 0, 0);  // no effect, no crash

    // The checksum is h = h * 33 + byte over bytes 0..43.
    InitUDHeader(h.get(), 7, 0x10000000, 4096);
    uint32_t expect = 0;
    // Unsigned arithmetic wraps at 32 bits, which is part of the rule. The first two bytes, Q (81)
    // and M (77), give 81 * 33 + 77 = 2750, and so on; the result is stored right behind the
    // range, at byte 44.
    for (int i = 0; i < 44; ++i)
        expect = expect * 33 + reinterpret_cast<BYTE*>(h.get())[i];
    EXPECT_EQ(expect, h->Checksum);

    // One flipped bit in the covered range must break the header, which is built anew each round
    // so that damage does not add up. The loop after this one shows that bytes from 48 on may
    // change freely.
    for (int at : {0, 4, 8, 15, 16, 24, 32, 40, 43}) {
        InitUDHeader(h.get(), 7, 0x10000000, 4096);
        reinterpret_cast<BYTE*>(h.get())[at] ^= 0x01;
        EXPECT_FALSE(ValidateUDHeader(h.get())) << "byte " << at;
    }
    for (int at : {48, 100, 4095}) {
        InitUDHeader(h.get(), 7, 0x10000000, 4096);
        reinterpret_cast<BYTE*>(h.get())[at] = 0x5A;
        EXPECT_TRUE(ValidateUDHeader(h.get())) << "byte " << at;
    }
}

// An empty pattern is found at 0, and one longer than the buffer is not found. The length 12
// leaves out the closing zero byte of the string.
TEST(UDHelpers, FindBytesAndContentCheck) {
    const BYTE text[] = "abcUD-MBRxyz";
    EXPECT_EQ(3u, FindBytes(text, 12, reinterpret_cast<const BYTE*>("UD-MBR"), 6));
    EXPECT_EQ(0u, FindBytes(text, 12, text, 0));
    EXPECT_EQ(kNotFound, FindBytes(text, 3, reinterpret_cast<const BYTE*>("abcd"), 4));
    EXPECT_EQ(kNotFound, FindBytes(text, 12, reinterpret_cast<const BYTE*>("UD-MBX"), 6));

    std::vector<BYTE> sbr(512, 0);
    EXPECT_FALSE(CheckSbrContent(sbr.data(), sbr.size())) << "all zero";
    std::fill(sbr.begin(), sbr.end(), 0xFF);
    EXPECT_FALSE(CheckSbrContent(sbr.data(), sbr.size())) << "all 0xFF";
    std::fill(sbr.begin(), sbr.end(), 0);
    for (int i = 0; i < 49; ++i)
        sbr[i] = 0x90;
    // 0x00 and 0xFF do not count as code: the 251 bytes of 0xFF set here add nothing to the 49,
    // and one more 0x90 reaches the limit of 50.
    std::fill(sbr.begin() + 49, sbr.begin() + 300, 0xFF);
    EXPECT_FALSE(CheckSbrContent(sbr.data(), sbr.size())) << "49 code bytes";
    sbr[49] = 0x90;
    EXPECT_TRUE(CheckSbrContent(sbr.data(), sbr.size())) << "50 code bytes";

    // The function gets a pointer to one byte and may look no further. EB and E9 are jumps and FA
    // is cli; 0x33 is refused although real code can begin with it.
    const BYTE starts[] = {0xEB, 0xE9, 0xFA, 0x00, 0x33};
    const bool boot[] = {true, true, true, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(boot[i], IsBootCodeStart(&starts[i]));
}

// The tries near the end fall at 300 - 256 = 44, 172 and 200 MiB. The header lies at the last, so
// two reads find no valid header before it.
TEST_F(HiddenBootArea, FindLooksAfterTheFirstPartitionThenBeforeTheEnd) {
    // 300 MiB without partitions: 500 MiB does not fit, so -256, -128, -100 MiB are tried.
    int d = AddDisk(300 * MiB);
    auto header = std::make_unique<UDHeader>();
    InitUDHeader(header.get(), 200 * MiB / 512, kUdMinSize, 512);
    WriteBytes(d, 200 * MiB, header.get(), sizeof(UDHeader));
    auto found = std::make_unique<UDHeader>();
    ClearLog();
    ASSERT_TRUE(FindUDHeader(kFirstDriveIndex + d, found.get()));
    EXPECT_EQ(0, memcmp(header.get(), found.get(), sizeof(UDHeader)));
    EXPECT_EQ(2, CountLogged("ReadUDHeader: Invalid UD header")) << Log();
    EXPECT_TRUE(Logged("Valid UD header found at offset 209715200"));

    // One partition ending at 1 MiB + 512: the first candidate is 2 MiB.
    int e = AddDisk(300 * MiB);
    // The partition ends at (1 + 2048) * 512 = 1 MiB + 512, which rounds up to 2 MiB. The header
    // put there still names 200 MiB as its start, so the search does not hold the stored start
    // against the place it reads.
    WriteMbr(e, 0x11223344, {{0x0C, 1, 2048}});
    WriteBytes(e, 2 * MiB, header.get(), sizeof(UDHeader));
    ClearLog();
    ASSERT_TRUE(FindUDHeader(kFirstDriveIndex + e, found.get()));
    EXPECT_EQ(0, CountLogged("ReadUDHeader: Invalid UD header")) << Log();
    EXPECT_TRUE(Logged("Valid UD header found at offset 2097152"));

    int empty = AddDisk(300 * MiB);
    EXPECT_FALSE(FindUDHeader(kFirstDriveIndex + empty, found.get()));
}

// The writes divide the work: FormatUDPartition makes the header and the FAT16 volume,
// WriteSBRToUD the second stage, and WriteMBRWithUDInfo changes sector 0. Running it with both
// sector sizes shows that byte offsets inside the area stay the same.
TEST_F(HiddenBootArea, ThreeWritesMakeAnAreaThatPassesTheReport) {
    for (DWORD sector : {512u, 4096u}) {
        SCOPED_TRACE(sector);
        disktest::BootDataFile data(kBootDataNewSize);
        diskimage::DiskSpec spec;
        spec.sectorSize = sector;
        int d = AddDisk(400 * MiB, spec);
        WriteMbr(d, 0xA1B2C3D4,
                 {{0x0C, static_cast<uint32_t>(MiB / sector), static_cast<uint32_t>(64 * MiB / sector)}});
        auto before = ReadBytes(d, 0, 512);
        HANDLE h = Open(d);
        const uint64_t area = 200 * MiB;
        DriveInfo info{};
        info.SectorSize = sector;
        ASSERT_TRUE(FormatUDPartition(h, area, kUdMinSize, sector));
        ASSERT_EQ(0u, WriteSBRToUD(h, area, sector, 0));
        ASSERT_TRUE(WriteMBRWithUDInfo(h, &info, 0, area / sector));
        ClearLog();
        EXPECT_TRUE(VerifyUDPartition(h, area, sector)) << Log();
        EXPECT_TRUE(Logged("[ALL CHECKS PASSED]"));

        auto mbr = ReadBytes(d, 0, 512);
        // The new MBR is a mix: 0 to 0x1AF and 0x1B4 to 0x1BD come from the file, 0x1B0 to 0x1B3
        // hold the start of the area, and 446 (0x1BE) to 511 stay, or the partitions would be
        // lost. The start counts device sectors: 200 MiB is 409600, or 51200 with 4096-byte
        // sectors.
        const auto& file = data.bytes();
        EXPECT_EQ(0, memcmp(mbr.data(), file.data(), 0x1B0)) << "boot code from the file";
        uint32_t lba = 0;
        memcpy(&lba, &mbr[0x1B0], 4);
        EXPECT_EQ(area / sector, lba);
        EXPECT_EQ(0, memcmp(&mbr[0x1B4], &file[0x1B4], 10))
            << "0x1B4..0x1BD, disk signature included, from the file";
        EXPECT_EQ(0, memcmp(&mbr[446], &before[446], 66)) << "partition table and boot mark kept";

        // The first 512 bytes of the file are its MBR part, so the second stage is taken from byte
        // 512 on.
        auto sbr = ReadBytes(d, area + 4096, 8192);
        EXPECT_EQ(0, memcmp(sbr.data(), &file[512], 8192));
        auto fs = ReadBytes(d, area + kUdFsOffset, 512);
        EXPECT_EQ(0, memcmp(&fs[43], "QamorPE    FAT16   ", 19));
        std::vector<std::pair<std::wstring, uint32_t>> files;
        EXPECT_TRUE(ListFAT16Files(h, area + kUdFsOffset, sector, files));
        EXPECT_TRUE(files.empty());
        handle_.reset();
    }
}

// Damage adds up, as nothing is repaired between the parts. Once the checksum is broken the
// overall result stays false, and the log lines are what tell the steps apart.
TEST_F(HiddenBootArea, ReportCountsTheRightFailures) {
    disktest::BootDataFile data(kBootDataNewSize);
    int d = AddDisk(300 * MiB);
    WriteMbr(d, 0x01020304, {{0x0C, 2048, 8192}});
    HANDLE h = Open(d);
    const uint64_t area = 100 * MiB;
    DriveInfo info{};
    info.SectorSize = 512;
    ASSERT_TRUE(FormatUDPartition(h, area, kUdMinSize, 512));
    ASSERT_EQ(0u, WriteSBRToUD(h, area, 512, 0));
    ASSERT_TRUE(WriteMBRWithUDInfo(h, &info, 0, area / 512));

    // Hidden sectors 0 and an MBR without a jump are warnings only.
    const BYTE zero4[4] = {};
    const BYTE nop = 0x90;
    handle_.reset();
    WriteBytes(d, area + kUdFsOffset + 28, zero4, 4);
    WriteBytes(d, 0, &nop, 1);
    h = Open(d);
    ClearLog();
    EXPECT_TRUE(VerifyUDPartition(h, area, 0)) << Log();
    EXPECT_TRUE(Logged("Hidden sectors verification: [WARNING] - Value is 0"));
    EXPECT_TRUE(Logged("MBR Boot code validation: [WARNING]"));

    // A wrong checksum: the fields show it and the later steps still run.
    handle_.reset();
    BYTE one = 0x77;
    // Byte 44 is the first byte of the stored checksum; the fields it covers stay intact.
    WriteBytes(d, area + 44, &one, 1);
    h = Open(d);
    ClearLog();
    EXPECT_FALSE(VerifyUDPartition(h, area, 512));
    EXPECT_TRUE(Logged("[INVALID]"));
    EXPECT_TRUE(Logged("UD Header validation: [FAILED]"));
    EXPECT_TRUE(Logged("--- Step 3:"));
    EXPECT_TRUE(Logged("--- Step 4:"));
    EXPECT_TRUE(Logged("SBR content validation: [PASSED]"));

    // No LBA in the MBR.
    handle_.reset();
    WriteBytes(d, 0x1B0, zero4, 4);
    h = Open(d);
    ClearLog();
    EXPECT_FALSE(VerifyUDPartition(h, area, 512));
    EXPECT_TRUE(Logged("UD LBA verification: [FAILED] - UD LBA is ZERO!"));
    EXPECT_TRUE(Logged("MBR boot code will not be able to locate UD area."));
    EXPECT_TRUE(Logged("[SOME CHECKS FAILED]"));
    EXPECT_TRUE(Logged("3. Hidden sectors wrong"));
}

// Each step names what failed: the seek, the read or the buffer.
TEST_F(HiddenBootArea, ReadFailuresAreReportedAtTheFailingStep) {
    disktest::BootDataFile data(kBootDataNewSize);
    int d = AddDisk(300 * MiB);
    WriteMbr(d, 0x01020304, {{0x0C, 2048, 8192}});
    HANDLE h = Open(d);
    const uint64_t area = 100 * MiB;
    DriveInfo info{};
    info.SectorSize = 512;
    ASSERT_TRUE(FormatUDPartition(h, area, kUdMinSize, 512));
    ASSERT_EQ(0u, WriteSBRToUD(h, area, 512, 0));
    ASSERT_TRUE(WriteMBRWithUDInfo(h, &info, 0, area / 512));

    struct Case {
        uint64_t seekFails;
        std::string logged;
    };
    const std::string header = std::to_string(area), sbr = std::to_string(area + 4096),
                      fat = std::to_string(area + kUdFsOffset);
    const Case cases[] = {
        {0, "  ERROR: Failed to seek to MBR\r\n"},
        {area, "  ERROR: Failed to seek to UD header at offset " + header},
        {area + 4096, "  ERROR: Failed to seek to SBR at offset " + sbr},
        {area + kUdFsOffset, "  ERROR: Failed to seek to FAT16 boot sector at offset " + fat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // Lives for one round: its destructor puts the former devices back, so a fault does not
        // leak into the next case. The seek fails for this exact byte position and no other, which
        // lets the remaining steps run.
        disktest::FaultyDevices faulty;
        faulty.failSeekTo = c.seekFails;
        ClearLog();
        EXPECT_FALSE(VerifyUDPartition(h, area, 512));
        EXPECT_TRUE(Logged(c.logged)) << Log();
        EXPECT_EQ(1, CountLogged("  ERROR: ")) << "only the failing step";
        EXPECT_TRUE(Logged("[SOME CHECKS FAILED]"));
    }
    {
        disktest::FaultyDevices faulty;
        // Seeks still work here, so all four steps get as far as their read and fail there.
        faulty.failReads = true;
        ClearLog();
        EXPECT_FALSE(VerifyUDPartition(h, area, 512));
        for (const char* text : {"  ERROR: Failed to read MBR", "  ERROR: Failed to read UD header",
                                 "  ERROR: Failed to read SBR", "  ERROR: Failed to read FAT16 boot sector"})
            EXPECT_TRUE(Logged(text)) << text;
        EXPECT_FALSE(Logged("Failed to seek"));
    }
    ClearLog();
    // The hook matches by exact size, so this relies on the report asking for its second-stage
    // buffer as one block of kUdSbrSize bytes.
    disktest::FailNextAllocationOf(kUdSbrSize);
    EXPECT_FALSE(VerifyUDPartition(h, area, 512));
    EXPECT_FALSE(disktest::AllocationFailureArmed());
    EXPECT_TRUE(Logged("  ERROR: Failed to allocate SBR buffer")) << Log();
    EXPECT_EQ(1, CountLogged("  ERROR: "));

    // The MBR writer: the seek of its read and the read.
    struct WriterCase {
        bool failSeek;
        bool failReads;
        const char* logged;
    };
    // Both faults strike while the writer fetches the old sector 0, which it needs in order to
    // keep the partition table.
    for (const WriterCase& c : {WriterCase{true, false, "WriteMBRWithUDInfo: Failed to seek to MBR\r\n"},
                                WriterCase{false, true, "WriteMBRWithUDInfo: Failed to read current MBR"}}) {
        disktest::FaultyDevices faulty;
        faulty.failSeekToStart = c.failSeek;
        faulty.failReads = c.failReads;
        ClearLog();
        EXPECT_FALSE(WriteMBRWithUDInfo(h, &info, 0, area / 512));
        EXPECT_TRUE(Logged(c.logged)) << Log();
    }
}

TEST_F(HiddenBootArea, StartBeyond32BitSectorsIsRefusedByWriterAndReport) {
    disktest::BootDataFile data(kBootDataNewSize);
    // The area starts at sector 2^32 + 16. Cut to 32 bits that is 16, so a stored value would look
    // valid and point to the wrong place.
    const uint64_t area = (1ull << 32) * 512 + 16 * 512;
    int d = AddDisk(area + 200 * MiB);
    WriteMbr(d, 0x01020304, {{0x0C, 2048, 8192}});
    auto before = ReadBytes(d, 0, 512);
    HANDLE h = Open(d);
    DriveInfo info{};
    info.SectorSize = 512;
    EXPECT_FALSE(WriteMBRWithUDInfo(h, &info, 0, area / 512));
    EXPECT_EQ(before, ReadBytes(d, 0, 512)) << "nothing written";

    // An MBR that holds the low 32 bits (16) must not pass either.
    ASSERT_TRUE(FormatUDPartition(h, area, kUdMinSize, 512));
    ASSERT_EQ(0u, WriteSBRToUD(h, area, 512, 0));
    handle_.reset();
    const uint32_t low = 16;
    WriteBytes(d, 0x1B0, &low, 4);
    h = Open(d);
    ClearLog();
    EXPECT_FALSE(VerifyUDPartition(h, area, 512));
    EXPECT_TRUE(Logged("UD start beyond 32-bit LBA"));
    EXPECT_TRUE(Logged("UD Header validation: [PASSED]"));
}

// With style 0 the bytes written are the file less its first 512, up to 8192: 8704 gives 8192,
// 8192 gives 7680, and 9000 is used up to byte 8704 with a warning. A file of 8191 bytes is
// refused. Style 1 writes 4096 bytes for both forms.
struct SbrCase {
    size_t fileSize;
    int style;
    DWORD result;
    size_t written;  // bytes at offset + 4096 taken from file offset 512
    const char* logged;
};

TEST_F(HiddenBootArea, SecondStageByBootDataForm) {
    const SbrCase cases[] = {
        {8704, 0, 0, 8192, "Detected NEW qmmbr.dat format"},
        {8192, 0, 0, 7680, "Detected OLD qmmbr.dat format"},
        {9000, 0, 0, 8192, "WARNING: Unexpected qmmbr.dat size: 9000 bytes"},
        {8191, 0, ERROR_MORE_DATA, 0, "qmmbr.dat too small, got 8191 bytes"},
        {8704, 1, 0, 4096, "Writing protective message SBR to UD (GPT mode)"},
        {8192, 1, 0, 4096, "Writing protective message SBR to UD (GPT mode)"},
    };
    int d = AddDisk(300 * MiB);
    const uint64_t area = 100 * MiB;
    for (const SbrCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileSize << " style " << c.style);
        disktest::BootDataFile data(c.fileSize);
        std::vector<BYTE> zeros(9000, 0);
        // Clears what the case before left. 9000 bytes reach past the longest write of 8192, so a
        // write that runs over shows as non-zero bytes.
        WriteBytes(d, area + 4096, zeros.data(), zeros.size());
        HANDLE h = Open(d);
        ClearLog();
        DWORD result = WriteSBRToUD(h, area, 512, c.style);
        EXPECT_EQ(c.result, result);
        // The last error has to carry the same code as the return value, 0 on success included.
        EXPECT_EQ(c.result, ::GetLastError());
        EXPECT_TRUE(Logged(c.logged)) << Log();
        handle_.reset();
        auto disk = ReadBytes(d, area + 4096, 9000);
        if (c.written > 0) {
            EXPECT_EQ(0, memcmp(disk.data(), &data.bytes()[512], c.written));
        }
        // For the refused file written is 0, so the loop then checks that nothing in the range was
        // touched. It stops at the first stray byte, as one report is enough.
        for (size_t i = c.written; i < disk.size(); ++i)
            if (disk[i] != 0) {
                ADD_FAILURE() << "byte " << i << " written past the second stage";
                break;
            }
    }
}

TEST_F(HiddenBootArea, BootDataComesOnlyFromTheProgramFolder) {
    // A file in the current directory is not boot code of ours.
    std::error_code ignored;
    // A file may be left in the program folder from before; if there is none, the error is
    // ignored.
    std::filesystem::remove(testsupport::ExeDir() / L"qmmbr.dat", ignored);
    testsupport::TempDir cwd(L"cwd");
    {
        // BootDataFile puts the file in the program folder, and it is moved away while the object
        // still lives. From then on it is in the current directory and no longer beside the
        // program.
        disktest::BootDataFile planted(kBootDataNewSize);
        std::filesystem::rename(testsupport::ExeDir() / L"qmmbr.dat", cwd / L"qmmbr.dat");
    }
    // The old directory is put back before the test ends, because Windows does not remove a folder
    // that is a process's current directory.
    wchar_t saved[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(::SetCurrentDirectoryW(cwd.path().c_str()));
    int d = AddDisk(300 * MiB);
    auto before = ReadBytes(d, 0, 512);
    HANDLE h = Open(d);
    DriveInfo info{};
    info.SectorSize = 512;
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), WriteSBRToUD(h, 100 * MiB, 512, 0));
    // Without the file both writers give up, and the comparison below shows that sector 0 was left
    // alone.
    EXPECT_FALSE(WriteMBRWithUDInfo(h, &info, 0, 2048));
    EXPECT_TRUE(Logged("WriteMBRWithUDInfo: Failed to open qmmbr.dat"));
    ::SetCurrentDirectoryW(saved);
    handle_.reset();
    EXPECT_EQ(before, ReadBytes(d, 0, 512));
    EXPECT_EQ(testsupport::ExeDir() / L"qmmbr.dat", std::filesystem::path(BootDataFilePath()));
}

}  // namespace
