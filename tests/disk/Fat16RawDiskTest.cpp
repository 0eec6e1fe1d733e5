/*
 * Checks a FAT16 formatter, copier and lister that work on an open disk handle and a byte offset
 * instead of a mounted volume. The tests format a region of an image disk, copy a temporary folder
 * into it and list it back, then compare raw bytes of the boot sector, the FATs and the root
 * directory. Formatting has to come first, since copy and listing refuse a region without the boot
 * signature 0xAA55. The fixture owns the open handle, and several tests release it before they
 * look at the bytes.
 */
#include <algorithm>
#include <cstring>
#include <fstream>

#include "disk/DriveAccess.h"
#include "disk/Fat16RawDisk.h"
#include "tests/disk/DiskTestWorld.h"
#include "tests/disk/FailingAllocation.h"

namespace {

using namespace disk;
using disktest::MiB;
using FileList = std::vector<std::pair<std::wstring, uint32_t>>;

uint16_t U16(const std::vector<BYTE>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// The cast matters for the top byte: as a plain int, 0x80 or more shifted by 24 would run into the
// sign bit.
uint32_t U32(const std::vector<BYTE>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

void MakeFile(const std::filesystem::path& path, size_t size) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < size; ++i)
        out.put(static_cast<char>('a' + i % 26));
}

class Fat16Raw : public disktest::DiskWorldTest {
protected:
    // The returned handle is borrowed and ends with the next Open or handle_.reset(). A second
    // Open without a reset in between opens the new handle before the old one is let go.
    HANDLE Open(int d) {
        handle_.reset(GetPhysicalHandle(kFirstDriveIndex + d, false, true, true));
        EXPECT_TRUE(handle_.valid());
        return handle_.get();
    }
    // Clusters in use beyond the two reserved entries of FAT 1.
    int UsedClusters(int d, uint64_t fs) {
        auto boot = ReadBytes(d, fs, 512);
        const uint32_t bps = U16(boot, 11), fatSectors = U16(boot, 22);
        // FAT 1 is taken to start right after a single boot sector. The whole FAT is counted, so
        // stray marks past the last cluster would show too: 100 sectors hold 25600 entries for
        // 25567 clusters.
        auto fat = ReadBytes(d, fs + bps, fatSectors * bps);
        int used = 0;
        for (size_t i = 2; i < fat.size() / 2; ++i)
            used += U16(fat, i * 2) != 0;
        return used;
    }
    DeviceHandle handle_;
};

// 104845312 / 512 = 204776 sectors. The boot sector, two FATs of 100 and 32 sectors of root
// directory leave 204543, and 8 sectors a cluster make 25567 whole clusters.
TEST_F(Fat16Raw, GeometryOfTheSmallestHiddenArea) {
    int d = AddDisk(120 * MiB);
    HANDLE h = Open(d);
    const uint64_t fs = 1 * MiB;
    ASSERT_TRUE(CreateFAT16InRawDisk(h, fs, 104845312, 512, "QamorPE"));
    handle_.reset();
    auto b = ReadBytes(d, fs, 512);
    EXPECT_EQ(0, memcmp(b.data(), "\xEB\x3C\x90MSDOS5.0", 11));
    EXPECT_EQ(512, U16(b, 11));
    EXPECT_EQ(8, b[13]);
    EXPECT_EQ(1, U16(b, 14));
    EXPECT_EQ(2, b[16]);
    EXPECT_EQ(512, U16(b, 17));
    // 204776 does not fit the 16-bit total, so that field is 0 and the 32-bit one at 32 holds the
    // number.
    EXPECT_EQ(0, U16(b, 19));
    EXPECT_EQ(204776u, U32(b, 32));
    EXPECT_EQ(100, U16(b, 22));
    EXPECT_EQ(fs / 512, U32(b, 28)) << "hidden sectors: the boot sector's place on the disk";
    EXPECT_EQ(0x80, b[36]);
    EXPECT_EQ(0, memcmp(&b[43], "QamorPE    FAT16   ", 19));
    EXPECT_EQ(0x55, b[510]);
    EXPECT_EQ(0xAA, b[511]);
    EXPECT_TRUE(Logged("Cluster count: 25567"));
    EXPECT_FALSE(Logged("WARNING"));
    // FAT 2 begins after 1 boot sector and 100 FAT sectors. Entries 0 and 1 are reserved; the
    // zeros behind them mean that clusters 2 and 3 are free.
    for (uint64_t fatAt : {fs + 512, fs + 101 * 512}) {
        auto fat = ReadBytes(d, fatAt, 8);
        EXPECT_EQ(0xFFF8, U16(fat, 0));
        EXPECT_EQ(0xFFFF, U16(fat, 2));
        EXPECT_EQ(0, U32(fat, 4));
    }
    h = Open(d);
    // Starts with an entry in it, so an empty list shows that the call clears what it is given.
    FileList files{{L"x", 1}};
    EXPECT_TRUE(ListFAT16Files(h, fs, 512, files));
    EXPECT_TRUE(files.empty());
}

// A cluster count outside the FAT16 range of 4085 to 65524 is logged, yet the format succeeds.
// 65464 is just inside, 127867 is too many, and 8 MiB gives fewer than 16384 / 8 = 2048. Labels
// keep their case and are cut or padded to 11 characters; null and empty become NO NAME.
TEST_F(Fat16Raw, ClusterCountWarningsAndLabels) {
    struct Case {
        uint64_t size;
        const char* label;
        const char* field;
        const char* warning;
        const char* clusters;
    };
    const Case cases[] = {
        {256 * MiB - 0x3000, "ABCDEFGHIJKLMN", "ABCDEFGHIJK", nullptr, "Cluster count: 65464"},
        {500 * MiB - 0x3000, "MixedCa", "MixedCa    ", "should use FAT32 instead", "Cluster count: 127867"},
        {8 * MiB, nullptr, "NO NAME    ", "should use FAT12 instead", nullptr},
        {8 * MiB, "", "NO NAME    ", "should use FAT12 instead", nullptr},
    };
    int d = AddDisk(600 * MiB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        ClearLog();
        HANDLE h = Open(d);
        ASSERT_TRUE(CreateFAT16InRawDisk(h, 2 * MiB, c.size, 512, c.label));
        handle_.reset();
        auto b = ReadBytes(d, 2 * MiB, 512);
        EXPECT_EQ(0, memcmp(&b[43], c.field, 11));
        if (c.warning != nullptr) {
            EXPECT_TRUE(Logged(c.warning));
        } else {
            EXPECT_FALSE(Logged("WARNING"));
        }
        if (c.clusters != nullptr) {
            EXPECT_TRUE(Logged(c.clusters));
        }
    }
}

// The extension comes from the last dot, and the parts are cut to 8 and 3 characters without a
// numeric tail. So archive.tar.gz gets the base ARCHIVE. with its dot, while .profile keeps its
// whole name as the base and still yields PRO. Characters that are not allowed turn into
// underscores, here four for the two Chinese ones.
TEST(Fat16Names, ShortNamesFromLongNames) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"Read Me.Text", "READ ME TEX"}, {L"archive.tar.gz", "ARCHIVE.GZ "},
        {L".profile", ".PROFILEPRO"},     {L"abc.", "ABC        "},
        {L"a<b>c.t*t", "A_B_C   T_T"},    {L"\u6587\u4EF6.txt", "____    TXT"},
    };
    for (const auto& c : cases) {
        char name[11];
        ShortNameFromLongName(c.first, name);
        EXPECT_EQ(std::string(c.second), std::string(name, 11))
            << testing::PrintToString(std::wstring(c.first));
    }
    BYTE entry[32] = {};
    memcpy(entry, "README  TXT", 11);
    EXPECT_EQ(L"README.TXT", ShortNameToWide(entry));
    memcpy(entry, "NOEXT      ", 11);
    EXPECT_EQ(L"NOEXT", ShortNameToWide(entry));

    // A zero entry is free. The search starts at the second argument and stops before the third:
    // with 2 and 3 just entry 2 is looked at, it is taken, and 0xFFFF says nothing was found.
    uint16_t fat[8] = {0xFFF8, 0xFFFF, 5, 0, 0xFFFF, 0, 0, 0};
    EXPECT_EQ(3, FindFreeCluster(fat, 2, 8));
    EXPECT_EQ(5, FindFreeCluster(fat, 4, 8));
    EXPECT_EQ(0xFFFF, FindFreeCluster(fat, 2, 3));

    // Going from local time to UTC first cancels the conversion back, so the result does not
    // depend on the time zone. FAT keeps seconds in steps of two: 31 becomes 15.
    SYSTEMTIME st{2024, 3, 0, 15, 13, 45, 31, 0};
    FILETIME local, utc;
    ::SystemTimeToFileTime(&st, &local);
    ::LocalFileTimeToFileTime(&local, &utc);
    uint16_t date = 0, time = 0;
    FatDateTimeFromFileTime(utc, &date, &time);
    EXPECT_EQ((2024 - 1980) * 512 + 3 * 32 + 15, date);
    EXPECT_EQ(13 * 2048 + 45 * 32 + 15, time);
}

TEST_F(Fat16Raw, CopiesATreeAndListsItBack) {
    testsupport::TempDir src(L"fat16src");
    MakeFile(src / L"empty.bin", 0);
    MakeFile(src / L"one.txt", 1);
    MakeFile(src / L"page.dat", 4096);
    MakeFile(src / L"odd.dat", 5000);
    MakeFile(src / L"sub" / L"inner.txt", 700);
    MakeFile(src / L"sub" / L"deep" / L"leaf.log", 9000);
    int d = AddDisk(140 * MiB);
    HANDLE h = Open(d);
    const uint64_t fs = 4 * MiB;
    ASSERT_TRUE(CreateFAT16InRawDisk(h, fs, 104845312, 512, "QamorPE"));
    std::vector<int> seen;
    ASSERT_TRUE(CopyDirectoryToFAT16(h, fs, 512, src.path().wstring(), [&](int p) {
        seen.push_back(p);
        return true;
    }));
    // One call per file, directories not counted, with percents rounded down: 1 of 6 is 16, 4 of 6
    // is 66.
    EXPECT_EQ((std::vector<int>{16, 33, 50, 66, 83, 100}), seen);
    FileList files;
    ASSERT_TRUE(ListFAT16Files(h, fs, 512, files));
    std::sort(files.begin(), files.end());
    const FileList expect = {{L"EMPTY.BIN", 0},
                             {L"ODD.DAT", 5000},
                             {L"ONE.TXT", 1},
                             {L"PAGE.DAT", 4096},
                             {L"SUB\\DEEP\\LEAF.LOG", 9000},
                             {L"SUB\\INNER.TXT", 700}};
    EXPECT_EQ(expect, files);
    handle_.reset();
    // Clusters: 0 + 1 + 1 + 2 + 1 + 3 for files, 2 for the directories.
    EXPECT_EQ(10, UsedClusters(d, fs));
}

// Both names shorten to LONGNAME.TXT, and the test does not fix which is copied last. The size
// left in the listing tells the winner: 9000 bytes need 3 clusters of 4096, 100 bytes need 1.
TEST_F(Fat16Raw, SameShortNameLastCopyWinsAndGivesBackTheOldClusters) {
    testsupport::TempDir src(L"fat16dup");
    MakeFile(src / L"longname1.txt", 9000);  // LONGNAMETXT, 3 clusters
    MakeFile(src / L"longname2.txt", 100);   // LONGNAMETXT, 1 cluster
    int d = AddDisk(140 * MiB);
    HANDLE h = Open(d);
    ASSERT_TRUE(CreateFAT16InRawDisk(h, MiB, 104845312, 512, nullptr));
    ASSERT_TRUE(CopyDirectoryToFAT16(h, MiB, 512, src.path().wstring(), nullptr));
    FileList files;
    ASSERT_TRUE(ListFAT16Files(h, MiB, 512, files));
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(L"LONGNAME.TXT", files[0].first);
    handle_.reset();
    EXPECT_EQ(files[0].second == 9000 ? 3 : 1, UsedClusters(d, MiB))
        << "no cluster of the replaced file is left";
}

TEST_F(Fat16Raw, UnopenableFileLeavesItsEntryAsItWas) {
    testsupport::TempDir src(L"fat16lock");
    MakeFile(src / L"keep.txt", 100);
    int d = AddDisk(140 * MiB);
    HANDLE h = Open(d);
    const uint64_t fs = MiB;
    ASSERT_TRUE(CreateFAT16InRawDisk(h, fs, 104845312, 512, nullptr));
    ASSERT_TRUE(CopyDirectoryToFAT16(h, fs, 512, src.path().wstring(), nullptr));
    handle_.reset();
    // Put a deleted entry in front of the live one.
    auto boot = ReadBytes(d, fs, 512);
    const uint64_t root = fs + (1 + 2 * U16(boot, 22)) * 512ull;
    auto dir = ReadBytes(d, root, 64);
    // The live entry moves to the second slot before the first is cleared. 0xE5 as first byte
    // marks a deleted entry, a slot the next copy could take for its own file.
    memcpy(&dir[32], &dir[0], 32);
    memset(&dir[0], 0, 32);
    dir[0] = 0xE5;
    WriteBytes(d, root, dir.data(), 64);

    std::filesystem::remove(src / L"keep.txt");
    MakeFile(src / L"locked.bin", 10000);
    // Share mode 0 makes other opens of this file fail until the handle is closed. The copy logs
    // such a file, skips it and still returns true.
    HANDLE holder =
        ::CreateFileW((src / L"locked.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    h = Open(d);
    ClearLog();
    EXPECT_TRUE(CopyDirectoryToFAT16(h, fs, 512, src.path().wstring(), nullptr));
    ::CloseHandle(holder);
    EXPECT_TRUE(Logged("Failed to open file: locked.bin")) << Log();
    FileList files;
    ASSERT_TRUE(ListFAT16Files(h, fs, 512, files));
    EXPECT_EQ((FileList{{L"KEEP.TXT", 100}}), files) << "the deleted entry in front stays deleted";
    handle_.reset();
    EXPECT_EQ(1, UsedClusters(d, fs));
}

// The sub-directory has one cluster: 4096 / 32 = 128 entries, and the . and .. entries leave 126.
// The 127th file is logged and left out, and the copy still succeeds.
TEST_F(Fat16Raw, FullSubDirectoryAndCancel) {
    testsupport::TempDir src(L"fat16full");
    for (int i = 0; i < 127; ++i)
        MakeFile(src / L"sub" / (L"f" + std::to_wstring(i) + L".txt"), 0);
    int d = AddDisk(140 * MiB);
    HANDLE h = Open(d);
    ASSERT_TRUE(CreateFAT16InRawDisk(h, MiB, 104845312, 512, nullptr));
    ASSERT_TRUE(CopyDirectoryToFAT16(h, MiB, 512, src.path().wstring(), nullptr));
    EXPECT_EQ(1, CountLogged("CopyDirectoryToFAT16: No free directory entry"));
    FileList files;
    ASSERT_TRUE(ListFAT16Files(h, MiB, 512, files));
    EXPECT_EQ(126u, files.size());

    // Cancelling inside the sub-directory writes no FAT and no root directory.
    ASSERT_TRUE(CreateFAT16InRawDisk(h, MiB, 104845312, 512, nullptr));
    handle_.reset();
    // Covers the boot sector, two FATs of 100 sectors and 32 root sectors. Data clusters lie
    // behind this range and are not compared.
    auto before = ReadBytes(d, MiB, (1 + 2 * 100 + 32) * 512);
    h = Open(d);
    int calls = 0;
    EXPECT_FALSE(CopyDirectoryToFAT16(h, MiB, 512, src.path().wstring(), [&](int) { return ++calls < 3; }));
    EXPECT_EQ(3, calls);
    handle_.reset();
    EXPECT_EQ(before, ReadBytes(d, MiB, (1 + 2 * 100 + 32) * 512));
}

TEST_F(Fat16Raw, RefusesWhatIsNotAFileSystemOrADirectory) {
    int d = AddDisk(40 * MiB);
    HANDLE h = Open(d);
    FileList files;
    EXPECT_FALSE(ListFAT16Files(h, MiB, 512, files));
    EXPECT_TRUE(Logged("ListFAT16Files: Invalid FAT16 boot signature: 0x0000"));
    testsupport::TempDir src(L"fat16none");
    EXPECT_FALSE(CopyDirectoryToFAT16(h, MiB, 512, src.path().wstring(), nullptr));
    EXPECT_TRUE(Logged("Invalid FAT16 boot signature: 0x0000 (expected 0xAA55)"));
    ASSERT_TRUE(CreateFAT16InRawDisk(h, MiB, 30 * MiB, 512, nullptr));
    EXPECT_FALSE(CopyDirectoryToFAT16(h, MiB, 512, (src / L"missing").wstring(), nullptr));
    // An empty source folder is a success, while the missing one above is a failure.
    EXPECT_TRUE(CopyDirectoryToFAT16(h, MiB, 512, src.path().wstring(), nullptr));
    EXPECT_TRUE(Logged("No files to copy, returning success"));
}

// A root directory buffer that cannot be had gives its log line and a
// false result, never an exception out of the call; nothing is written.
TEST_F(Fat16Raw, RootDirectoryBufferThatCannotBeHad) {
    int d = AddDisk(120 * MiB);
    HANDLE h = Open(d);
    ASSERT_TRUE(CreateFAT16InRawDisk(h, MiB, 104845312, 512, "QamorPE"));
    testsupport::TempDir src(L"fat16nomem");
    MakeFile(src / L"a.txt", 100);
    // 512 root entries of 32 bytes make 16384. The hook matches this exact size, so the number
    // must follow the root entry count, and arming comes right before the call so that nothing
    // else uses it up.
    const size_t rootBytes = 512 * 32;
    const auto before = ReadBytes(d, MiB, (1 + 2 * 100 + 32) * 512);

    FileList files;
    disktest::FailNextAllocationOf(rootBytes);
    bool listed = true;
    EXPECT_NO_THROW(listed = ListFAT16Files(h, MiB, 512, files));
    // Shows that the armed failure really happened inside the call; a false result alone could
    // have another cause.
    EXPECT_FALSE(disktest::AllocationFailureArmed());
    EXPECT_FALSE(listed);
    EXPECT_TRUE(Logged("ListFAT16Files: Failed to allocate root dir buffer")) << Log();

    disktest::FailNextAllocationOf(rootBytes);
    bool copied = true;
    EXPECT_NO_THROW(copied = CopyDirectoryToFAT16(h, MiB, 512, src.path().wstring(), nullptr));
    EXPECT_FALSE(disktest::AllocationFailureArmed());
    EXPECT_FALSE(copied);
    EXPECT_TRUE(Logged("CopyDirectoryToFAT16: Failed to allocate root dir buffer")) << Log();
    handle_.reset();
    EXPECT_EQ(before, ReadBytes(d, MiB, before.size())) << "nothing written";
}

}  // namespace
