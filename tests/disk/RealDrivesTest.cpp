// Letters of the image world that are drives of the Wine prefix, made by the
// host bridge. Run only through real_drives.sh (CTest disk_real_drives),
// which prepares the images in VELMORA_REAL_DRIVES, runs the bridge for this
// prefix and reads the images back from Linux afterwards:
//   disks.img  MBR: FAT16 "STAGED" at 1 MiB (32 MiB), NTFS "Ntfs" at 34 MiB (32 MiB),
//              an unformatted partition at 67 MiB (8 MiB)
//   pulled.img MBR: FAT16 at 1 MiB (16 MiB)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/DriveEnum.h"
#include "disk/DriveLetters.h"
#include "disk/PartitionFormat.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kFatOffset = kMiB;
constexpr uint64_t kNtfsOffset = 34 * kMiB;
constexpr uint64_t kRawOffset = 67 * kMiB;

std::wstring Folder() {
    wchar_t text[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VELMORA_REAL_DRIVES", text, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(text) : std::wstring();
}

bool WriteText(const std::wstring& path, const std::string& text) {
    std::ofstream f(std::filesystem::path(path), std::ios::binary);
    f << text;
    return static_cast<bool>(f.flush());
}

std::string ReadText(const std::wstring& path) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string ImageBytes(const std::wstring& path, uint64_t offset, size_t length) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    f.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(length, '\0');
    f.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
}

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class RealDrives : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Folder().empty()) << "run through real_drives.sh (CTest disk_real_drives)";
    }
    int Add(const wchar_t* name, bool real = true) {
        diskimage::DiskSpec spec;
        spec.imagePath = Folder() + L"\\" + name;
        spec.realDrives = real;
        return world_.AddDisk(spec);
    }

    diskimage::World world_;
    diskimage::Installation install_{world_};
};

// Files written through the letters; real_drives.sh finds them in the image
// once the world has ended (FAT written at the letter's end, NTFS at once).
TEST_F(RealDrives, FilesWrittenThroughTheLettersLandInTheImage) {
    const int disk = Add(L"disks.img");
    ASSERT_GE(disk, 0);
    ASSERT_TRUE(world_.AssignLetter('J', disk, kFatOffset)) << world_.RealDriveError();
    ASSERT_TRUE(world_.AssignLetter('K', disk, kNtfsOffset)) << world_.RealDriveError();
    EXPECT_TRUE(world_.IsRealDrive('j'));
    EXPECT_TRUE(world_.IsRealDrive('K'));

    ASSERT_TRUE(::CreateDirectoryW(L"J:\\装机", nullptr));
    EXPECT_TRUE(WriteText(L"J:\\装机\\说明.txt", "fat through J:"));
    EXPECT_TRUE(::SetFileAttributesW(L"J:\\装机", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(WriteText(L"K:\\系统.txt", "ntfs through K:"));
    EXPECT_EQ(ReadText(L"K:\\系统.txt"), "ntfs through K:");

    // The engine's free space is the drive's own: about 32 MiB, less what is written.
    ULARGE_INTEGER available{}, total{};
    ASSERT_TRUE(disk::Volumes().GetDiskFreeSpaceExA("J:\\", &available, &total, nullptr));
    EXPECT_GT(total.QuadPart, 28 * kMiB);
    EXPECT_LE(total.QuadPart, 32 * kMiB);
    EXPECT_LT(available.QuadPart, total.QuadPart);
    // ...and a write past it fails as on a full disk.
    {
        std::ofstream big(std::filesystem::path(L"J:\\big.bin"), std::ios::binary);
        const std::string block(kMiB, '\1');
        for (int i = 0; i < 40 && big; ++i)
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        big.flush();
        EXPECT_FALSE(big.good());
    }
    EXPECT_TRUE(::DeleteFileW(L"J:\\big.bin"));
}

// The engine's own letter removal (as the format dialog's step A2 does)
// writes a FAT drive and takes the prefix's drive away; a dismount writes it
// and keeps the drive.
TEST_F(RealDrives, DismountAndLetterRemovalWriteTheFatPartition) {
    const int disk = Add(L"disks.img");
    ASSERT_TRUE(world_.AssignLetter('J', disk, kFatOffset)) << world_.RealDriveError();
    const std::wstring image = Folder() + L"\\disks.img";
    // The root folder of the 32 MiB FAT16 lies in its first MiB, after the two FATs.
    auto rootFolder = [&] { return ImageBytes(image, kFatOffset, kMiB); };
    EXPECT_TRUE(WriteText(L"J:\\FLUSHED.TXT", "x"));
    EXPECT_EQ(rootFolder().find("FLUSHED TXT"), std::string::npos);

    disk::DeviceHandle volume(
        disk::GetLogicalHandle(static_cast<DWORD>(0x80 + disk), kFatOffset, false, true, true));
    ASSERT_TRUE(volume.valid());
    EXPECT_TRUE(disk::DismountVolume(volume.get()));
    EXPECT_NE(rootFolder().find("FLUSHED TXT"), std::string::npos);
    EXPECT_TRUE(Exists(L"J:\\FLUSHED.TXT"));

    EXPECT_TRUE(WriteText(L"J:\\REMOVED.TXT", "y"));
    EXPECT_EQ(disk::GetDriveLetter(static_cast<DWORD>(0x80 + disk), true), 'J');
    EXPECT_FALSE(world_.IsRealDrive('J'));
    EXPECT_FALSE(Exists(L"J:\\"));
    EXPECT_NE(rootFolder().find("REMOVED TXT"), std::string::npos);
}

// A pulled disk's drive goes at once, and what it held unwritten is lost:
// the image keeps every byte.
TEST_F(RealDrives, PulledDiskLeavesItsImageAlone) {
    const int disk = Add(L"pulled.img");
    ASSERT_TRUE(world_.AssignLetter('L', disk, kFatOffset)) << world_.RealDriveError();
    const std::wstring image = Folder() + L"\\pulled.img";
    const std::string before = ImageBytes(image, 0, 17 * kMiB);
    EXPECT_TRUE(WriteText(L"L:\\LOST.TXT", "never written"));
    world_.PullDisk(disk);
    EXPECT_FALSE(world_.IsRealDrive('L'));
    EXPECT_FALSE(Exists(L"L:\\"));
    EXPECT_EQ(ImageBytes(image, 0, 17 * kMiB), before);
}

// What cannot be a real drive refuses the letter, and the world keeps
// none; a disk without real drives keeps its letters inside the world.
TEST_F(RealDrives, LettersThatCannotBeDrivesAreRefused) {
    const int disk = Add(L"disks.img");
    const int plain = Add(L"pulled.img", false);
    struct Case {
        char letter;
        uint64_t offset;
        const char* answer;
    } cases[] = {
        {'Z', kFatOffset, "ERR bad drive letter"},                        // the prefix's own Z:
        {'M', kRawOffset, "ERR no NTFS or FAT file system at 70254592"},  // never formatted
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(world_.AssignLetter(c.letter, disk, c.offset)) << c.letter;
        EXPECT_EQ(world_.RealDriveError(), c.answer);
        EXPECT_EQ(world_.LetterOf(disk, c.offset), 0) << c.letter;
    }
    // Through the engine's mount, as the format dialog mounts.
    const std::string volume = world_.VolumeName(disk, kRawOffset);
    ASSERT_FALSE(volume.empty());
    EXPECT_FALSE(disk::MountVolume("M:\\", volume.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));

    ASSERT_TRUE(world_.AssignLetter('N', plain, kFatOffset));
    EXPECT_FALSE(world_.IsRealDrive('N'));
    EXPECT_FALSE(Exists(L"N:\\"));
    EXPECT_FALSE(world_.FlushDrive('N'));
}

// "FAT" of the format engine: FAT16 or FAT12 by the cluster count, made by
// the bridge's mkfs.fat over the partition, label upper-cased in the DOS
// code page; what does not fit is refused through the engine's callback.
class RealDrivesFat : public disktest::DiskWorldTest {};

TEST_F(RealDrivesFat, FatVolumesAreMadeOnTheHost) {
    constexpr uint64_t kGiB = 1024 * kMiB;
    const struct {
        uint64_t partition;
        DWORD cluster;
        const char* label;
        const char* logged;  // null: formatted
        uint8_t sectorsPerCluster;
        const char* type;
        const char* stored;
    } cases[] = {
        {500 * kMiB, 0x8000, "QamorPE", nullptr, 64, "FAT16   ", "QAMORPE    "},
        {8 * kMiB, 0x1000, "pe", nullptr, 8, "FAT12   ", "PE         "},
        {100 * kMiB, 0x1000, "\xE9\x87\x8D\xE8\xA3\x85", nullptr, 8, "FAT16   ", "\xD6\xD8\xD7\xB0       "},
        {3 * kGiB, 0x8000, "BIG", "Volume is too big", 0, nullptr, nullptr},
        {500 * kMiB, 0x8000, "\xE9\x87\x8D\xE8\xA3\x85\xE9\x87\x8D\xE8\xA3\x85\xE9\x87\x8D\xE8\xA3\x85",
         "Bad label", 0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int d = AddDisk(c.partition + 2 * kMiB);
        WriteMbr(d, 0x0BADF00D, {{0x06, 2048, static_cast<uint32_t>(c.partition / 512)}});
        ClearLog();
        const bool ok = disk::FormatPartition(static_cast<DWORD>(0x80 + d), nullptr, kMiB, c.cluster, 0,
                                              c.label, 0x10002);
        EXPECT_EQ(ok, c.logged == nullptr) << Log();
        if (c.logged != nullptr) {
            EXPECT_TRUE(Logged(c.logged)) << Log();
            continue;
        }
        const std::string boot = ImageBytes(ImagePath(d), kMiB, 512);
        EXPECT_EQ(boot.substr(0x36, 8), c.type);
        EXPECT_EQ(static_cast<uint8_t>(boot[13]), c.sectorsPerCluster);
        EXPECT_EQ(boot.substr(0x1C, 4), std::string("\x00\x08\x00\x00", 4));  // hidden sectors: 2048
        EXPECT_EQ(boot.substr(0x2B, 11), c.stored);
        // Nothing before the partition changed: the MBR keeps its signature.
        EXPECT_EQ(ImageBytes(ImagePath(d), 440, 4), std::string("\x0D\xF0\xAD\x0B", 4));
    }
}

// Without a bridge a disk that asks for real drives gets no letter at all,
// through the world or the engine's mount, rather than one that is not a
// drive; a disk that does not ask keeps its world-only letters.
class NoBridge : public disktest::DiskWorldTest {};

TEST_F(NoBridge, RealDriveLettersAreRefused) {
    wchar_t saved[16] = {};
    const bool had = ::GetEnvironmentVariableW(L"VELMORA_HOSTBRIDGE", saved, 16) != 0;
    ::SetEnvironmentVariableW(L"VELMORA_HOSTBRIDGE", nullptr);
    diskimage::DiskSpec spec;
    spec.realDrives = true;
    const int d = AddDisk(64 * kMiB, spec);
    WriteMbr(d, 0x0BADF00D, {{0x06, 2048, 60 * 2048}});
    EXPECT_FALSE(world.AssignLetter('J', d, kMiB));
    EXPECT_EQ(world.RealDriveError(), "ERR no bridge");
    EXPECT_EQ(world.LetterOf(d, kMiB), 0);
    EXPECT_FALSE(disk::MountVolume("J:\\", world.VolumeName(d, kMiB).c_str()));
    EXPECT_EQ(world.LetterOf(d, kMiB), 0);
    const int plain = AddDisk(64 * kMiB);
    WriteMbr(plain, 0x0BADF00E, {{0x06, 2048, 60 * 2048}});
    EXPECT_TRUE(world.AssignLetter('J', plain, kMiB));
    EXPECT_FALSE(world.IsRealDrive('J'));
    if (had)
        ::SetEnvironmentVariableW(L"VELMORA_HOSTBRIDGE", saved);
}

}  // namespace
