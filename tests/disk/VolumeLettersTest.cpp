// Volume names, drive letters and mounting on image disks.
#include "disk/DriveAccess.h"
#include "disk/DriveLetters.h"
#include "disk/VolumeNames.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::DiskWorldTest;
using disktest::MiB;

// Checks how a disk, its partitions, their volume names and their drive letters are mapped onto
// each other, and how letters are mounted, moved and removed. The tests share a two-partition disk
// and set letters or hide volumes in the simulated world before they call the routines. A hidden
// volume is a partition that is in the table but has no volume name, which leads to the device
// path fallback and the waiting cases. Several tests build on the letters their own earlier steps
// left behind, so their statements cannot be reordered freely.
class VolumeLettersTest : public DiskWorldTest {
protected:
    // A removable disk with a FAT32 partition at 1 MiB and an NTFS one at 9 MiB.
    int TwoPartitionDisk(uint64_t size = 32 * MiB) {
        int d = AddDisk(size);
        // Each partition has 16384 sectors, 8 MiB, so the second starts where the first ends:
        // sector 18432, or 9 MiB.
        WriteMbr(d, 0x600DD15C, {{0x0C, 2048, 16384}, {0x07, 18432, 16384}});
        // A FAT label field is 11 characters wide and padded with blanks; the label is expected
        // back without them.
        WriteBootSector(d, 1 * MiB, "FAT32", "VELMORA    ");
        WriteBootSector(d, 9 * MiB, "NTFS");
        return d;
    }
};

TEST_F(VolumeLettersTest, LettersAndVolumeNamesOfADisk) {
    // A second disk with its own letter shows that the search keeps to the disk it was asked
    // about.
    int other = TwoPartitionDisk();
    int d = TwoPartitionDisk();
    // F is assigned before E, yet the result must read "EF": the order of assignment does not
    // matter.
    world.AssignLetter('F', d, 9 * MiB);
    world.AssignLetter('E', d, 1 * MiB);
    world.AssignLetter('G', other, 1 * MiB);
    world.AddHostDrive('A', DRIVE_REMOVABLE, true);

    // Room for 26 letters and the terminating zero.
    char letters[27] = {};
    UINT type = 0;
    EXPECT_TRUE(FindDriveLetters(0x80 + d, letters, &type));
    EXPECT_STREQ(letters, "EF");
    EXPECT_EQ(type, static_cast<UINT>(DRIVE_REMOVABLE));
    EXPECT_TRUE(FindDriveLetters(0x80 + other, letters, nullptr));
    EXPECT_STREQ(letters, "G");
    EXPECT_FALSE(FindDriveLetters(0xC1, letters, nullptr));
    // A refused index also empties the buffer, so the "G" of the previous call does not linger.
    EXPECT_STREQ(letters, "");

    // Offset 0 picks the first volume of the disk, here the one at 1 MiB.
    EXPECT_EQ(GetLogicalName(0x80 + d, 0, true), world.VolumeName(d, 1 * MiB));
    EXPECT_EQ(GetLogicalName(0x80 + d, 9 * MiB, true), world.VolumeName(d, 9 * MiB));
    std::string bare = GetLogicalName(0x80 + d, 9 * MiB, false);
    EXPECT_EQ(bare + "\\", world.VolumeName(d, 9 * MiB));
    EXPECT_TRUE(Logged("Windows volumes from this device:"));

    const char* label = nullptr;
    EXPECT_TRUE(GetDiskLabel(0x80 + d, letters, &label));
    EXPECT_STREQ(label, "VELMORA");
    uint64_t offset = 0;
    EXPECT_TRUE(GetPartitionStartOffset('F', &offset));
    EXPECT_EQ(offset, 9 * MiB);
    EXPECT_FALSE(GetPartitionStartOffset('Q', &offset));
    EXPECT_EQ(GetPartitionFsName(0x80 + d, 9 * MiB), "NTFS");
}

TEST_F(VolumeLettersTest, PartitionWithoutVolumeFallsBackToItsDevicePath) {
    int d = TwoPartitionDisk();
    world.SetVolumeHidden(d, 9 * MiB, true);
    std::string name = GetLogicalName(0x80 + d, 9 * MiB, false);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind("\\\\?\\GLOBALROOT\\Device\\HarddiskVolume", 0), 0u) << name;
    EXPECT_EQ(GetPartitionDevicePath(0x80 + d, 9 * MiB, false), name);
    // 5 MiB lies inside the first partition, but only an exact start offset finds a partition.
    EXPECT_EQ(GetPartitionDevicePath(0x80 + d, 5 * MiB, false), "");
    EXPECT_TRUE(Logged("Error: Could not find a partition at offset 5242880 on this disk"));

    // No volume at all on the drive: empty, without a fallback.
    int blank = AddDisk(16 * MiB);
    WriteMbr(blank, 1, {{0x83, 2048, 8192}});
    world.SetVolumeHidden(blank, 1 * MiB, true);
    EXPECT_EQ(GetLogicalName(0x80 + blank, 1 * MiB, false), "");
    EXPECT_EQ(GetLogicalHandle(0x80 + blank, 0, false, false, false), nullptr);
    EXPECT_TRUE(Logged("No logical drive found (unpartitioned?)"));

    // The device path opens the partition itself.
    DeviceHandle h(GetPartitionDeviceHandle(0x80 + d, 9 * MiB, false, false, true));
    ASSERT_TRUE(h.valid());
    BYTE sector[512];
    DWORD read = 0;
    ASSERT_TRUE(Devices().ReadFile(h.get(), sector, 512, &read));
    // The system name of an NTFS boot sector is at byte 3, so finding it shows that reading began
    // at the partition's start and not at the disk's.
    EXPECT_EQ(memcmp(sector + 3, "NTFS    ", 8), 0);
}

TEST_F(VolumeLettersTest, LabelsWithoutLetters) {
    int d = TwoPartitionDisk();
    char letters[27] = {};
    const char* label = nullptr;
    EXPECT_TRUE(GetDiskLabel(0x80 + d, letters, &label));
    EXPECT_STREQ(letters, "");
    EXPECT_STREQ(label, "VELMORA") << "read through the first volume's handle";

    int unlabelled = AddDisk(16 * MiB);
    // A disk without any partition still succeeds and gets the placeholder label.
    EXPECT_TRUE(GetDiskLabel(0x80 + unlabelled, letters, &label));
    EXPECT_STREQ(label, "NO_LABEL");
}

TEST_F(VolumeLettersTest, LetterToDiskAndPartition) {
    int d = TwoPartitionDisk();
    world.AssignLetter('K', d, 9 * MiB);
    DWORD disk = 9, partition = 9;
    EXPECT_EQ(GetLetterDiskAndPartition("K:", &disk, &partition), 0u);
    EXPECT_EQ(disk, static_cast<DWORD>(d));
    // Partition numbers count from 1, so the one at 9 MiB is number 2.
    EXPECT_EQ(partition, 2u);
    // Only a letter followed by a colon is accepted. A bare letter, a root path and an empty
    // string fail and reset the disk number to 0.
    for (const char* text : {"K", "K:\\", ""}) {
        EXPECT_EQ(GetLetterDiskAndPartition(text, &disk, &partition), static_cast<DWORD>(ERROR_INVALID_DATA))
            << text;
        EXPECT_EQ(disk, 0u);
    }
    EXPECT_EQ(GetLetterDiskAndPartition(L"K:", &disk, &partition), 0u);
    std::string found;
    EXPECT_TRUE(FindLetterOfPartition(d, 2, &found));
    EXPECT_EQ(found, "K:");
    EXPECT_FALSE(FindLetterOfPartition(d, 1, &found));
    EXPECT_EQ(GetVolumeDiskNumber(L"\\\\?\\K:\\ignored", &disk), 0u);
    EXPECT_EQ(disk, static_cast<DWORD>(d));
    EXPECT_NE(GetVolumeDiskNumber(L"\\\\?\\Q:", &disk), 0u);
}

TEST_F(VolumeLettersTest, WaitingForAVolume) {
    // A partition Windows has not given a volume yet keeps the wait going
    // until the 15 s are over.
    int fresh = AddDisk(16 * MiB);
    WriteMbr(fresh, 1, {{0x0C, 2048, 8192}});
    world.SetVolumeHidden(fresh, 1 * MiB, true);
    // The wait is measured on the world's clock. The upper bound leaves 200 ms for the last
    // polling step beyond the 15 s.
    const ULONGLONG start = world.Now();
    EXPECT_FALSE(WaitForLogicalDrive(0x80 + fresh, 1 * MiB));
    EXPECT_GE(world.Now() - start, 15000u);
    EXPECT_LT(world.Now() - start, 15200u);
    EXPECT_TRUE(Logged("Timeout while waiting for logical drive"));

    // Once it has one, the wait returns without sleeping.
    world.SetVolumeHidden(fresh, 1 * MiB, false);
    const int sleeps = world.Sleeps();
    EXPECT_TRUE(WaitForLogicalDrive(0x80 + fresh, 0));
    EXPECT_EQ(world.Sleeps(), sleeps);
}

TEST_F(VolumeLettersTest, UnusedLetters) {
    // The world starts with C: as the PC's own drive.
    EXPECT_EQ(GetUnusedDriveLetter(), 'D');
    world.AddHostDrive('A', DRIVE_REMOVABLE, true);
    world.AddHostDrive('D', DRIVE_CDROM);
    EXPECT_EQ(GetUnusedDriveLetter(), 'E');
    for (char c = 'E'; c <= 'Z'; ++c)
        world.AddHostDrive(c, DRIVE_FIXED);
    // B: is still free here, yet the answer is 0: the search does not offer it.
    EXPECT_EQ(GetUnusedDriveLetter(), 0);
}

TEST_F(VolumeLettersTest, TakingLettersAwayFromADisk) {
    int d = TwoPartitionDisk();
    EXPECT_EQ(GetDriveLetter(0x80 + d, true), 'D') << "no letter yet: an unused one";
    EXPECT_TRUE(Logged("No drive letter was assigned..."));
    world.AssignLetter('E', d, 1 * MiB);
    world.AssignLetter('F', d, 9 * MiB);
    // With true, the call takes both letters off the disk and returns the last one it had. With
    // false, as below, it returns the first.
    EXPECT_EQ(GetDriveLetter(0x80 + d, true), 'F');
    EXPECT_EQ(world.LetterOf(d, 1 * MiB), 0);
    EXPECT_EQ(world.LetterOf(d, 9 * MiB), 0);
    EXPECT_FALSE(Logged("Failed to delete mountpoint"));
    // The previous call removed the letters, so they have to be assigned again.
    world.AssignLetter('E', d, 1 * MiB);
    world.AssignLetter('F', d, 9 * MiB);
    EXPECT_EQ(GetDriveLetter(0x80 + d, false), 'E');
}

TEST_F(VolumeLettersTest, MountingAtALetter) {
    int d = TwoPartitionDisk();
    const std::string first = world.VolumeName(d, 1 * MiB);
    const std::string second = world.VolumeName(d, 9 * MiB);

    EXPECT_TRUE(MountVolume("E:\\", first.c_str()));
    EXPECT_EQ(world.LetterOf(d, 1 * MiB), 'E');
    ClearLog();
    EXPECT_TRUE(MountVolume("E:\\", first.c_str())) << "already there";
    EXPECT_TRUE(Logged(" is already mounted as E:"));
    EXPECT_FALSE(Logged("Retrying after dismount..."));

    // Another volume holds the letter: removed once, then mounted.
    ClearLog();
    EXPECT_TRUE(MountVolume("E:\\", second.c_str()));
    EXPECT_EQ(world.LetterOf(d, 9 * MiB), 'E');
    EXPECT_TRUE(Logged("E:\\ is mounted, but volume GUID doesn't match:"));
    EXPECT_TRUE(Logged("Retrying after dismount..."));

    ::SetLastError(0);
    EXPECT_FALSE(MountVolume("?:\\", first.c_str()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(MountVolume("G:\\", nullptr));

    // A partition with only a device path is defined as a raw DOS device.
    world.SetVolumeHidden(d, 1 * MiB, true);
    std::string device = GetPartitionDevicePath(0x80 + d, 1 * MiB, false);
    ASSERT_FALSE(device.empty());
    EXPECT_TRUE(MountVolume("H:\\", device.c_str()));
    EXPECT_TRUE(Logged(device + " was successfully mounted as H:"));
    uint64_t offset = 0;
    // The raw device definition must lead back to the right partition, not merely exist.
    EXPECT_TRUE(GetPartitionStartOffset('H', &offset));
    EXPECT_EQ(offset, 1 * MiB);

    // A lower-case letter is accepted as well.
    EXPECT_TRUE(FlushDrive('e'));
    EXPECT_FALSE(FlushDrive('Q'));
    EXPECT_TRUE(Logged("Failed to open Q: for flushing"));
    EXPECT_TRUE(RemountVolume("E:\\"));
    EXPECT_EQ(world.LetterOf(d, 9 * MiB), 'E');
    // Having nothing to remount counts as success.
    EXPECT_TRUE(RemountVolume("Q:\\")) << "nothing mounted there";
}

}  // namespace
