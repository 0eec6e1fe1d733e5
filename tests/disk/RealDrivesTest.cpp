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
#include "platform/diskimage/DiskImageWorld.h"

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
    ASSERT_TRUE(world_.AssignLetter('R', disk, kFatOffset)) << world_.RealDriveError();
    ASSERT_TRUE(world_.AssignLetter('S', disk, kNtfsOffset)) << world_.RealDriveError();
    EXPECT_TRUE(world_.IsRealDrive('r'));
    EXPECT_TRUE(world_.IsRealDrive('S'));

    ASSERT_TRUE(::CreateDirectoryW(L"R:\\装机", nullptr));
    EXPECT_TRUE(WriteText(L"R:\\装机\\说明.txt", "fat through R:"));
    EXPECT_TRUE(::SetFileAttributesW(L"R:\\装机", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(WriteText(L"S:\\系统.txt", "ntfs through S:"));
    EXPECT_EQ(ReadText(L"S:\\系统.txt"), "ntfs through S:");

    // The engine's free space is the drive's own: about 32 MiB, less what is written.
    ULARGE_INTEGER available{}, total{};
    ASSERT_TRUE(disk::Volumes().GetDiskFreeSpaceExA("R:\\", &available, &total, nullptr));
    EXPECT_GT(total.QuadPart, 28 * kMiB);
    EXPECT_LE(total.QuadPart, 32 * kMiB);
    EXPECT_LT(available.QuadPart, total.QuadPart);
    // ...and a write past it fails as on a full disk.
    {
        std::ofstream big(std::filesystem::path(L"R:\\big.bin"), std::ios::binary);
        const std::string block(kMiB, '\1');
        for (int i = 0; i < 40 && big; ++i)
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        big.flush();
        EXPECT_FALSE(big.good());
    }
    EXPECT_TRUE(::DeleteFileW(L"R:\\big.bin"));
}

// The engine's own letter removal (as the format dialog's step A2 does)
// writes a FAT drive and takes the prefix's drive away; a dismount writes it
// and keeps the drive.
TEST_F(RealDrives, DismountAndLetterRemovalWriteTheFatPartition) {
    const int disk = Add(L"disks.img");
    ASSERT_TRUE(world_.AssignLetter('R', disk, kFatOffset)) << world_.RealDriveError();
    const std::wstring image = Folder() + L"\\disks.img";
    // The root folder of the 32 MiB FAT16 lies in its first MiB, after the two FATs.
    auto rootFolder = [&] { return ImageBytes(image, kFatOffset, kMiB); };
    EXPECT_TRUE(WriteText(L"R:\\FLUSHED.TXT", "x"));
    EXPECT_EQ(rootFolder().find("FLUSHED TXT"), std::string::npos);

    disk::DeviceHandle volume(
        disk::GetLogicalHandle(static_cast<DWORD>(0x80 + disk), kFatOffset, false, true, true));
    ASSERT_TRUE(volume.valid());
    EXPECT_TRUE(disk::DismountVolume(volume.get()));
    EXPECT_NE(rootFolder().find("FLUSHED TXT"), std::string::npos);
    EXPECT_TRUE(Exists(L"R:\\FLUSHED.TXT"));

    EXPECT_TRUE(WriteText(L"R:\\REMOVED.TXT", "y"));
    EXPECT_EQ(disk::GetDriveLetter(static_cast<DWORD>(0x80 + disk), true), 'R');
    EXPECT_FALSE(world_.IsRealDrive('R'));
    EXPECT_FALSE(Exists(L"R:\\"));
    EXPECT_NE(rootFolder().find("REMOVED TXT"), std::string::npos);
}

// A pulled disk's drive goes at once, and what it held unwritten is lost:
// the image keeps every byte.
TEST_F(RealDrives, PulledDiskLeavesItsImageAlone) {
    const int disk = Add(L"pulled.img");
    ASSERT_TRUE(world_.AssignLetter('T', disk, kFatOffset)) << world_.RealDriveError();
    const std::wstring image = Folder() + L"\\pulled.img";
    const std::string before = ImageBytes(image, 0, 17 * kMiB);
    EXPECT_TRUE(WriteText(L"T:\\LOST.TXT", "never written"));
    world_.PullDisk(disk);
    EXPECT_FALSE(world_.IsRealDrive('T'));
    EXPECT_FALSE(Exists(L"T:\\"));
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
        {'U', kRawOffset, "ERR no NTFS or FAT file system at 70254592"},  // never formatted
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(world_.AssignLetter(c.letter, disk, c.offset)) << c.letter;
        EXPECT_EQ(world_.RealDriveError(), c.answer);
        EXPECT_EQ(world_.LetterOf(disk, c.offset), 0) << c.letter;
    }
    // Through the engine's mount, as the format dialog mounts.
    const std::string volume = world_.VolumeName(disk, kRawOffset);
    ASSERT_FALSE(volume.empty());
    EXPECT_FALSE(disk::MountVolume("U:\\", volume.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));

    ASSERT_TRUE(world_.AssignLetter('V', plain, kFatOffset));
    EXPECT_FALSE(world_.IsRealDrive('V'));
    EXPECT_FALSE(Exists(L"V:\\"));
    EXPECT_FALSE(world_.FlushDrive('V'));
}

}  // namespace
