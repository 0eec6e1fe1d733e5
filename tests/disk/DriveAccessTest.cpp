// Opening, locking and writing drives through the image-file world.
#include <atomic>
#include <filesystem>
#include <thread>

#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"
#include "disk/VolumeNames.h"
#include "tests/disk/DiskTestWorld.h"
#include "tests/support/Windows7Loader.h"

namespace {

using namespace disk;
using disktest::DiskWorldTest;
using disktest::MiB;

class DriveAccessTest : public DiskWorldTest {};

// Each path breaks the device prefix in a different place or has too little after it, so a check
// of only part of the prefix would let one through.
TEST_F(DriveAccessTest, DevicePathsOutsideTheDeviceNamespaceAreRefusedWithoutAnOpen) {
    int d = AddDisk(16 * MiB);
    for (const char* path : {"C:", "\\\\.\\", "\\\\.\\C", "x\\\\.\\PhysicalDrive0", "\\x.\\PhysicalDrive0",
                             "\\\\.xPhysicalDrive0"}) {
        EXPECT_EQ(OpenDeviceHandle(path, false, false, true), INVALID_HANDLE_VALUE) << path;
    }
    // No attempt was counted, which shows the paths were rejected before the device layer was
    // asked.
    EXPECT_EQ(world.OpenAttempts(d), 0);
    // The same flags with a well-formed path succeed, so the path alone caused the refusals above.
    HANDLE h = OpenDeviceHandle("\\\\.\\PhysicalDrive0", false, false, true);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    Devices().CloseHandle(h);
}

// The drive number is the index minus 0x80: 0xC0 gives 64. The rows on either side of the range
// check that both ends are inclusive and that an outside index gives an empty path.
TEST_F(DriveAccessTest, PhysicalDrivePathsCoverIndexes0x80To0xC0) {
    struct Row {
        DWORD index;
        const char* path;
    } rows[] = {{0x7F, ""},
                {0x80, "\\\\.\\PhysicalDrive0"},
                {0x81, "\\\\.\\PhysicalDrive1"},
                {0xC0, "\\\\.\\PhysicalDrive64"},
                {0xC1, ""}};
    for (const Row& row : rows)
        EXPECT_EQ(GetPhysicalDrivePath(row.index), row.path) << std::hex << row.index;
    // An index without a path ends as an invalid handle, not as an open of some default drive.
    EXPECT_EQ(GetPhysicalHandle(0xC1, false, false, true), INVALID_HANDLE_VALUE);
}

// The last three arguments ask for no lock, write access and no write sharing. While another
// holder blocks that, the open is retried every 100 ms and then gives up exclusiveness instead of
// failing.
TEST_F(DriveAccessTest, ExclusiveOpenFallsBackToWriteSharingAfterThe52ndFailedTry) {
    int d = AddDisk(16 * MiB);
    world.HoldWithoutWriteSharing(d, true);
    HANDLE h = GetPhysicalHandle(0x80, false, true, false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Devices().CloseHandle(h);
    // 52 refused tries plus the one with write sharing that succeeds.
    EXPECT_EQ(world.OpenAttempts(d), 53);
    // Path, waiting notice and warning must each appear once, although the loop behind them runs
    // dozens of times.
    EXPECT_EQ(CountLogged("Notice: Volume Device Path is \\Device\\Harddisk0\\DR0"), 1);
    EXPECT_EQ(CountLogged("Waiting for access on \\\\.\\PhysicalDrive0..."), 1);
    EXPECT_EQ(
        CountLogged("Warning: Could not obtain exclusive rights. Retrying with write sharing enabled..."), 1);
    EXPECT_TRUE(Logged("Opened \\\\.\\PhysicalDrive0 for shared write access"));
    EXPECT_EQ(world.SleptMs(), 52u * 100);  // virtual time: the test does not wait
}

TEST_F(DriveAccessTest, ExclusiveOpenWithoutContentionStaysExclusive) {
    AddDisk(16 * MiB);
    HANDLE h = GetPhysicalHandle(0x80, false, true, false);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Devices().CloseHandle(h);
    // The log line names the mode actually obtained, which is how this test tells an exclusive
    // open from the shared fallback above.
    EXPECT_TRUE(Logged("Opened \\\\.\\PhysicalDrive0 for exclusive write access"));
    EXPECT_EQ(world.Sleeps(), 0);
}

TEST_F(DriveAccessTest, OpenGivesUpAfter150Tries) {
    int d = AddDisk(16 * MiB);
    // The extra flag makes the hold refuse this read-only open as well, so every try fails and the
    // retry limit is reached.
    world.HoldWithoutWriteSharing(d, true, true);
    EXPECT_EQ(GetPhysicalHandle(0x80, false, false, false), INVALID_HANDLE_VALUE);
    EXPECT_EQ(world.OpenAttempts(d), 150);
    // 0x20 is ERROR_SHARING_VIOLATION, the error of the refused opens.
    EXPECT_TRUE(Logged("Could not open \\\\.\\PhysicalDrive0: [0x00000020]"));
}

// Here the open itself succeeds and only the lock is refused. The time comes from the world's
// clock, and the upper bound of 15100 allows little more than the 15 seconds.
TEST_F(DriveAccessTest, ARefusedLockClosesTheHandleAfter15Seconds) {
    int d = AddDisk(16 * MiB);
    world.RefuseLock(d, true);
    const ULONGLONG start = world.Now();
    EXPECT_EQ(GetPhysicalHandle(0x80, true, true, false), INVALID_HANDLE_VALUE);
    EXPECT_GE(world.Now() - start, 15000u);
    EXPECT_LE(world.Now() - start, 15100u);
    // A caller gets no handle back on this path, so one left open could never be closed and would
    // keep the drive busy.
    EXPECT_EQ(world.OpenHandles(), 0);
    EXPECT_TRUE(Logged("I/O boundary checks disabled"));
    EXPECT_TRUE(Logged("Could not lock access to \\\\.\\PhysicalDrive0"));

    // With the refusal lifted the same call works, so the failed attempt left nothing behind that
    // blocks the drive.
    world.RefuseLock(d, false);
    HANDLE h = GetPhysicalHandle(0x80, true, true, false);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    Devices().CloseHandle(h);
}

TEST_F(DriveAccessTest, WritesAtOffsetsLandInTheImageInWholeSectors) {
    int d = AddDisk(16 * MiB);
    DeviceHandle h(GetPhysicalHandle(0x80, false, true, true));
    ASSERT_TRUE(h.valid());
    std::vector<BYTE> data(1024, 0xA5);
    DWORD written = 0;
    // The final 1 is the number of tries. The data is two 512-byte sectors starting at sector 8.
    EXPECT_TRUE(WriteFileAtOffset(h.get(), 4096, data.data(), 1024, &written, 1));
    EXPECT_EQ(written, 1024u);
    EXPECT_EQ(ReadBytes(d, 4096, 1024), data);
    // Clears only the first of the two sectors just written. Byte 4096 must now be 0, while byte
    // 4608, the first of the next sector, must still hold 0xA5.
    EXPECT_TRUE(WriteZeroesAt(h.get(), 4096, 512));
    EXPECT_EQ(ReadBytes(d, 4096, 1)[0], 0);
    EXPECT_EQ(ReadBytes(d, 4608, 1)[0], 0xA5);
}

// A write of 100 bytes can never succeed on a disk handle, so it shows the retry behaviour in
// full. Zero tries counts as one, and pauses fall only between tries: four tries have three pauses
// of 5000 ms, 15000 in all.
TEST_F(DriveAccessTest, PartialSectorWritesAreRefusedAndRetried) {
    AddDisk(16 * MiB);
    DeviceHandle h(GetPhysicalHandle(0x80, false, true, true));
    BYTE data[100] = {};
    struct Row {
        DWORD attempts;
        DWORD sleptMs;
    } rows[] = {{0, 0}, {1, 0}, {4, 15000}};
    for (const Row& row : rows) {
        // The slept time adds up over the whole test, so each row is measured from its own start.
        const DWORD before = world.SleptMs();
        ClearLog();
        EXPECT_FALSE(WriteFileAtOffset(h.get(), 512, data, sizeof(data), nullptr, row.attempts));
        EXPECT_EQ(world.SleptMs() - before, row.sleptMs) << row.attempts;
        // One line is logged for each try; 0x57 is ERROR_INVALID_PARAMETER, what Windows returns
        // for unaligned disk access.
        EXPECT_EQ(CountLogged("WriteFileAtOffset offset 512: [0x00000057]"),
                  row.attempts ? int(row.attempts) : 1);
    }
    // A size of 0 is a whole number of sectors, so only the offset of 100 can be the reason for
    // this refusal.
    EXPECT_FALSE(WriteFileAtOffset(h.get(), 100, data, 0, nullptr, 1)) << "an offset inside a sector";

    // Reads follow the same rule as on a real disk handle.
    BYTE sector[512];
    DWORD read = 0;
    LARGE_INTEGER at{};
    // Three reads separate the two conditions: a good position with a bad length, a bad position
    // with a good length, then both good. Moving the pointer to 256 is itself accepted; the read
    // is what fails.
    ASSERT_TRUE(Devices().SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN));
    EXPECT_FALSE(Devices().ReadFile(h.get(), sector, 100, &read));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    at.QuadPart = 256;
    ASSERT_TRUE(Devices().SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN));
    EXPECT_FALSE(Devices().ReadFile(h.get(), sector, 512, &read));
    at.QuadPart = 512;
    ASSERT_TRUE(Devices().SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(Devices().ReadFile(h.get(), sector, 512, &read));
    EXPECT_EQ(read, 512u);
}

// A size of 0 stands for both a drive without media and an index with no disk behind it, such as
// 0x81 here.
TEST_F(DriveAccessTest, SizeAndMediaComeFromTheGeometry) {
    int d = AddDisk(24 * MiB);
    EXPECT_EQ(GetDiskSizeBytes(0x80), 24 * MiB);
    EXPECT_TRUE(HasMediaInDrive(0x80));
    world.SetMedia(d, false);
    EXPECT_EQ(GetDiskSizeBytes(0x80), 0u);
    EXPECT_FALSE(HasMediaInDrive(0x80));
    EXPECT_EQ(GetDiskSizeBytes(0x81), 0u);
}

// The limit of 20 lies far below the delay of 400, so the caller gives up while the open is still
// under way.
TEST_F(DriveAccessTest, TimeOutOpenAbandonsADriveThatDoesNotAnswer) {
    int d = AddDisk(16 * MiB);
    world.SetOpenDelay(d, 400);
    HANDLE h = OpenFileWithTimeout("\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr, 20);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    // The return value is the same for a timeout and a failed open; the last error tells them
    // apart. The missing file below gives ERROR_FILE_NOT_FOUND instead.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(world.OpenHandles(), 0) << "a handle that arrives late is closed";
    world.SetOpenDelay(d, 0);

    h = OpenFileWithTimeout("\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr, 3000);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    Devices().CloseHandle(h);
    // A UTF-16 unit needs at most three bytes in UTF-8, so three times MAX_PATH is room enough.
    char utf8[MAX_PATH * 3];
    ::WideCharToMultiByte(CP_UTF8, 0, (dir / L"无此文件.bin").c_str(), -1, utf8, sizeof(utf8), nullptr,
                          nullptr);
    h = OpenFileWithTimeout(utf8, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr, 3000);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The returned text lives in a buffer the caller does not own. With one buffer for all threads,
// one worker would sometimes read the other's digits, which 2000 rounds on two threads are meant
// to bring out.
TEST_F(DriveAccessTest, SharedTextBuffersArePerThread) {
    GUID a = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
    GUID b = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
    // Atomic because both workers may count at once.
    std::atomic<int> wrong{0};
    auto worker = [&](const GUID& g, const char* expected) {
        for (int i = 0; i < 2000; ++i) {
            const char* text = GuidToText(&g, false);
            if (strncmp(text, expected, 8) != 0)
                ++wrong;
        }
    };
    std::thread t1(worker, std::cref(a), "11111111");
    std::thread t2(worker, std::cref(b), "22222222");
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
    // The last eight bytes are each 0x01 and print as two digits, hence 0101 and not 1111. The
    // second argument adds the braces.
    EXPECT_STREQ(GuidToText(&a, true), "{11111111-1111-1111-0101-010101010101}");
    EXPECT_EQ(GuidToText(nullptr, true), nullptr);
}

TEST_F(DriveAccessTest, Utf8WrappersAndSystemLibraries) {
    int d = AddDisk(16 * MiB);
    // Sector 2048 is byte 1 MiB. Partition entry, boot sector and letter must all name that same
    // place for E: to be a FAT32 volume.
    WriteMbr(d, 1, {{0x0C, 2048, 8192}});
    WriteBootSector(d, 1 * MiB, "FAT32");
    world.AssignLetter('E', d, 1 * MiB);
    ASSERT_TRUE(Volumes().SetVolumeLabelW(L"E:\\", L"\u91CD\u88C5\u76D8"));  // 重装盘
    char label[64] = {};
    char fs[16] = {};
    EXPECT_TRUE(
        GetVolumeInformationUtf8("E:\\", label, sizeof(label), nullptr, nullptr, nullptr, fs, sizeof(fs)));
    // Three characters of three UTF-8 bytes each. The label was set through the wide interface, so
    // this checks the conversion on the way out.
    EXPECT_STREQ(label, "\xE9\x87\x8D\xE8\xA3\x85\xE7\x9B\x98");
    EXPECT_STREQ(fs, "FAT32");

    char utf8[MAX_PATH * 3];
    ::WideCharToMultiByte(CP_UTF8, 0, (dir / L"\u6587\u4EF6.bin").c_str(), -1, utf8, sizeof(utf8), nullptr,
                          nullptr);
    // The opposite direction: a UTF-8 name goes in, and the exists check below finds the file
    // under its wide name, which an ANSI reading of the bytes would have missed.
    HANDLE h = CreateFileUtf8(utf8, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DismountVolume(h)) << "a plain file is no volume";
    EXPECT_TRUE(Logged("Could not unmount drive: "));
    Devices().CloseHandle(h);
    EXPECT_TRUE(std::filesystem::exists(dir / L"\u6587\u4EF6.bin"));

    // The counterpart of the plain file: a handle to the disk's volume, which the dismount
    // accepts.
    DeviceHandle volume(GetLogicalHandle(0x80 + d, 0, true, true, false));
    ASSERT_TRUE(volume.valid());
    EXPECT_TRUE(DismountVolume(volume.get()));

    // The extension is added when absent, as the logged name below shows. Null and empty names
    // give null, and a library that cannot be found also logs 0x7E, ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(LoadSystemLibrary("Ntdll"), ::GetModuleHandleW(L"ntdll"));
    EXPECT_EQ(LoadSystemLibrary(""), nullptr);
    EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
    EXPECT_EQ(LoadSystemLibrary("velmora_missing"), nullptr);
    EXPECT_TRUE(Logged("Unable to load 'velmora_missing.dll': [0x0000007E]"));
}

// Windows 7 without its loader update refuses LOAD_LIBRARY_SEARCH_SYSTEM32:
// the library (fmifs, which formats the USB disk's partitions, among them)
// then comes from the system folder by its full path.
TEST(DriveAccess, SystemLibrariesLoadOnAWindows7ThatRefusesTheSearchFlag) {
    // The library must not be in the process yet, or a load could succeed without any search and
    // prove nothing.
    ASSERT_EQ(::GetModuleHandleW(L"dciman32"), nullptr);
    testsupport::Windows7Loader loader;
    HMODULE module = LoadSystemLibrary("dciman32");
    ASSERT_NE(module, nullptr);
    const auto calls = loader.Calls();
    // The first call is the refused one with the search flag, the second the fallback checked
    // below.
    ASSERT_EQ(calls.size(), 2u);
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    // Compares the files themselves, so a different case or spelling of the system folder does not
    // matter.
    EXPECT_TRUE(std::filesystem::equivalent(calls[1].first, std::filesystem::path(system) / L"dciman32.dll"));
    EXPECT_EQ(calls[1].second, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
    ::FreeLibrary(module);
}

}  // namespace
