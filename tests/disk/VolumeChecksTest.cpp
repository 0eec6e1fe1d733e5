// Partition style of a letter, BitLocker tests, OEM partitions, the
// partition inventory, and partition deletion through the disk service.
#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"
#include "disk/VdsPartitions.h"
#include "disk/VolumeChecks.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::DiskWorldTest;
using disktest::MiB;

// Builds small disks inside a simulated world and checks what the disk routines report about them.
// A test adds a disk, writes a partition table and perhaps boot sectors at byte offsets, gives
// partitions a letter, and then queries by letter, volume path or drive index. The order matters,
// because a letter is tied to a disk number and a byte offset that must match the start of a
// partition already written. The deletion tests go the other way: they change the disk through the
// service and read the table back to see what is left.
class VolumeChecksTest : public DiskWorldTest {};

// An internal disk: fixed media, not hot-pluggable.
diskimage::DiskSpec Internal(DWORD sectorSize = 512) {
    diskimage::DiskSpec spec;
    spec.removable = false;
    spec.hotplug = false;
    spec.sectorSize = sectorSize;
    return spec;
}
// Leaves the removable and hotplug flags at the DiskSpec defaults, where Internal turns both off,
// so only the sector size varies.
diskimage::DiskSpec Removable(DWORD sectorSize) {
    diskimage::DiskSpec spec;
    spec.sectorSize = sectorSize;
    return spec;
}

TEST_F(VolumeChecksTest, PartitionStyleOfALetter) {
    int gpt = AddDisk(64 * MiB, Internal());
    WriteGpt(gpt,
             {{disktest::kEsp, 1 * MiB, 8 * MiB, nullptr}, {disktest::kBasic, 9 * MiB, 32 * MiB, nullptr}});
    WriteBootSector(gpt, 9 * MiB, "NTFS");
    world.AssignLetter('G', gpt, 9 * MiB);
    int mbr = AddDisk(32 * MiB, Internal());
    // MBR entries are type, first sector and sector count. Sector 2048 times 512 is 1 MiB, which
    // is the offset the letter M is tied to below.
    WriteMbr(mbr, 7, {{0x07, 2048, 16384}});
    world.AssignLetter('M', mbr, 1 * MiB);
    // Unlike the disk behind M, this one has a partition of type 0x83 and default disk flags, and
    // the table below expects no style for it.
    int linux = AddDisk(32 * MiB);
    WriteMbr(linux, 8, {{0x83, 2048, 16384}});
    world.AssignLetter('L', linux, 1 * MiB);

    struct Row {
        wchar_t letter;
        // C exists in the world but has no partition behind it, and Q was never assigned. Both
        // must come out as unknown instead of failing the call.
        int style;
    } rows[] = {{L'G', kStyleGpt},
                {L'M', kStyleMbr},
                {L'L', kStyleUnknown},
                {L'C', kStyleUnknown},
                {L'Q', kStyleUnknown}};
    for (const Row& row : rows)
        EXPECT_EQ(BLLUtil::GetPartitionFromDiskLetter(row.letter), row.style) << char(row.letter);
    EXPECT_EQ(BLLUtil::GetPartitionFromDiskLetter(BLLUtil::DiskLetterRecord{L'G', L"G:\\"}), kStyleGpt);
    EXPECT_EQ(GetVolumePartitionStyle(L"\\\\?\\G:"), kStyleGpt);
    // Text after the colon does not disturb the lookup: the six characters up to and including the
    // colon are enough.
    EXPECT_EQ(GetVolumePartitionStyle(L"\\\\?\\M:\\more"), kStyleMbr);
    EXPECT_EQ(GetVolumePartitionStyle(L"\\\\?\\Q:"), kStyleUnknown);
}

TEST_F(VolumeChecksTest, BitLockerSignatureTest) {
    // The same layout is checked with both sector sizes. 1 MiB is sector 2048 on the first disk
    // but sector 256 on the second, so code that assumes 512 bytes would look in the wrong place.
    for (DWORD sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        int d = AddDisk(32 * MiB, Removable(sectorSize));
        WriteGpt(d, {{disktest::kBasic, 1 * MiB, 8 * MiB, nullptr},
                     {disktest::kBasic, 9 * MiB, 8 * MiB, nullptr}});
        WriteBootSector(d, 1 * MiB, "BitLocker");
        WriteBootSector(d, 9 * MiB, "NTFS");  // what a volume still being encrypted shows
        char first = static_cast<char>('H' + (sectorSize == 512 ? 0 : 2));
        world.AssignLetter(first, d, 1 * MiB);
        world.AssignLetter(first + 1, d, 9 * MiB);
        std::wstring encrypted = L"\\\\?\\" + std::wstring(1, first) + L":";
        std::wstring clear = L"\\\\?\\" + std::wstring(1, first + 1) + L":\\";  // only 6 characters count
        EXPECT_EQ(IsBitLockerVolume(encrypted.c_str()), kBitLockerEncrypted);
        EXPECT_EQ(IsBitLockerVolume(clear.c_str()), kBitLockerNotEncrypted);
    }
    EXPECT_EQ(IsBitLockerVolume(L"\\\\?\\Q:"), kBitLockerUnknown);
    EXPECT_EQ(IsBitLockerVolume(L"\\\\?\\C:"), kBitLockerUnknown) << "no partition behind the letter";
}

TEST_F(VolumeChecksTest, BitLockerStatusTest) {
    const wchar_t* volume = L"\\\\?\\Volume{11111111-2222-3333-4444-555555555555}";
    // The first and last rows carry the word 1 on purpose: it may count as encrypted only when the
    // library is available and the call succeeded. Otherwise the state is unknown, not
    // unencrypted.
    struct Row {
        bool available;
        HRESULT result;
        uint16_t word;
        int state;
    } rows[] = {{false, S_OK, 1, kBitLockerUnknown},
                {true, S_OK, 1, kBitLockerEncrypted},
                {true, S_OK, 0, kBitLockerNotEncrypted},
                {true, E_ACCESSDENIED, 1, kBitLockerUnknown}};
    for (const Row& row : rows) {
        world.SetFveAvailable(row.available);
        world.SetFveStatus(volume, row.result, row.word);
        EXPECT_EQ(GetBitLockerStatus(volume), row.state)
            << row.available << " " << row.result << " " << row.word;
    }
}

TEST_F(VolumeChecksTest, OemPartitionsTable) {
    // A row uses only the type field that fits its gpt flag; the other one is a filler.
    struct Row {
        const char* what;
        bool gpt;
        BYTE mbrType;
        GUID gptType;
        int flag;
    } rows[] = {{"hibernation 0x84", false, 0x84, {}, 1},
                {"0xDE", false, 0xDE, {}, 1},
                {"0x12", false, 0x12, {}, 1},
                {"plain NTFS", false, 0x07, {}, 0},
                {"Lenovo boot", true, 0, disktest::kLenovoBoot, 1},
                {"Microsoft recovery only", true, 0, disktest::kRecovery, 0}};
    // Disks from earlier rows remain, so the six rows use the letters D to I.
    char letter = 'D';
    for (const Row& row : rows) {
        int d = AddDisk(32 * MiB, Internal());
        if (row.gpt) {
            // The type under test sits in the second partition while the letter belongs to the
            // first. The check therefore has to go through the table of the whole disk, not just
            // the partition behind the letter.
            WriteGpt(
                d, {{disktest::kBasic, 1 * MiB, 8 * MiB, nullptr}, {row.gptType, 9 * MiB, 8 * MiB, nullptr}});
        } else {
            WriteMbr(d, 5, {{0x07, 2048, 16384}, {row.mbrType, 18432, 16384}});
        }
        world.AssignLetter(letter, d, 1 * MiB);
        std::wstring path = L"\\\\?\\" + std::wstring(1, letter) + L":";
        // Starting at -1 shows that the call really wrote the flag, since 0 is a valid answer.
        int flag = -1;
        EXPECT_EQ(HasOemRecoveryPartition(path.c_str(), &flag), 0u) << row.what;
        EXPECT_EQ(flag, row.flag) << row.what;
        ++letter;
    }
    int flag = -1;
    EXPECT_NE(HasOemRecoveryPartition(L"\\\\?\\Q:", &flag), 0u);
    // A failed lookup still writes the flag, so a caller that ignores the return value reads
    // "none" and not leftover data.
    EXPECT_EQ(flag, 0);
}

TEST_F(VolumeChecksTest, PrimaryPartitionRule) {
    auto entry = [](PARTITION_STYLE style, BYTE type, int64_t start, int64_t length) {
        PARTITION_INFORMATION_EX e{};
        e.PartitionStyle = style;
        e.Mbr.PartitionType = type;
        e.StartingOffset.QuadPart = start;
        e.PartitionLength.QuadPart = length;
        return e;
    };
    // The container covers 100 up to 1100. An entry at 200 to 300, or one filling it exactly, is
    // logical. One that ends at 100 or runs from 1000 to 1200 is not fully inside and stays
    // primary, as do a nested extended entry, a GPT entry and any entry without a container.
    const PARTITION_INFORMATION_EX container = entry(PARTITION_STYLE_MBR, 0x0F, 100, 1000);
    struct Row {
        PARTITION_INFORMATION_EX e;
        const PARTITION_INFORMATION_EX* container;
        bool primary;
    } rows[] = {{entry(PARTITION_STYLE_MBR, 0x07, 200, 100), &container, false},
                {entry(PARTITION_STYLE_MBR, 0x07, 100, 1000), &container, false},
                {entry(PARTITION_STYLE_MBR, 0x07, 0, 100), &container, true},
                {entry(PARTITION_STYLE_MBR, 0x07, 1000, 200), &container, true},
                {entry(PARTITION_STYLE_MBR, 0x05, 200, 100), &container, true},
                {entry(PARTITION_STYLE_MBR, 0x07, 200, 100), nullptr, true},
                {entry(PARTITION_STYLE_GPT, 0, 200, 100), &container, true}};
    for (const Row& row : rows)
        EXPECT_EQ(IsPrimaryPartition(row.e, row.container), row.primary) << row.e.StartingOffset.QuadPart;
}

TEST_F(VolumeChecksTest, PartitionInventory) {
    int d = AddDisk(64 * MiB, Internal());
    // Primary NTFS, a 16 MiB FAT32, and an extended container with one logical partition.
    WriteMbr(d, 0xABC, {{0x07, 2048, 40960}, {0x0C, 43008, 32768}, {0x05, 75776, 40960}});
    // An extended container begins with a boot record of its own. Its first entry is at byte 446,
    // with the type at +4, the start at +8 and the sector count at +12, and the record counts only
    // with 55 AA at its end.
    BYTE ebr[512] = {};
    // The start is relative to this boot record, so the logical partition begins at sector 75776 +
    // 2048 = 77824.
    const uint32_t logicalStart = 2048, logicalSize = 20480;
    ebr[446 + 4] = 0x07;
    memcpy(ebr + 446 + 8, &logicalStart, 4);
    memcpy(ebr + 446 + 12, &logicalSize, 4);
    ebr[510] = 0x55;
    ebr[511] = 0xAA;
    WriteBytes(d, 75776ull * 512, ebr, sizeof(ebr));
    WriteBootSector(d, 2048ull * 512, "NTFS");
    WriteBootSector(d, 43008ull * 512, "FAT32");
    world.AssignLetter('N', d, 2048ull * 512);
    // BitLocker is asked about each MBR partition by its own partition GUID,
    // the one its volume name carries.
    std::string name = world.VolumeName(d, 2048ull * 512);
    ASSERT_FALSE(name.empty());
    // Drops the trailing backslash, because the status is looked up under the name without it.
    name.pop_back();
    world.SetFveStatus(std::wstring(name.begin(), name.end()), S_OK, 1);

    std::vector<CPartitionInfo> parts;
    std::map<uint32_t, int64_t> unallocated;
    EXPECT_EQ(EnumDiskPartitions(&parts, &unallocated), 0);
    // The container itself is not listed, only the two primaries and the logical partition. The
    // indexing below depends on this count.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].letter, 'N');
    EXPECT_EQ(parts[0].root, "N:\\");
    EXPECT_EQ(parts[0].fileSystem, "NTFS");
    EXPECT_EQ(parts[0].primary, 1);
    EXPECT_EQ(parts[0].driveKind, 3);
    EXPECT_EQ(parts[0].bitLocker, kBitLockerEncrypted) << "asked about its own volume";
    EXPECT_EQ(parts[1].fileSystem, "FAT32");
    // 32768 sectors of 512 bytes are exactly 16 MiB, so this partition sits right on the limit
    // checked next.
    EXPECT_EQ(parts[1].size, static_cast<int64_t>(16 * MiB));
    EXPECT_EQ(parts[1].bitLocker, kBitLockerNotEncrypted) << "16 MiB or less is never encrypted";
    EXPECT_EQ(parts[2].primary, 0) << "the logical partition";
    EXPECT_EQ(parts[2].fileSystem, "") << "unrecognised";
    EXPECT_EQ(parts[2].partitionNumber, 3u);
    ASSERT_EQ(unallocated.count(static_cast<uint32_t>(d)), 1u);
    // The logical partition counts with its own 20480 sectors, 10 MiB, and not with the 20 MiB of
    // the container. That leaves 64 - 46 = 18 MiB unallocated.
    EXPECT_EQ(unallocated[d], static_cast<int64_t>(64 * MiB - (20 + 16 + 10) * MiB));
}

class VdsTest : public DiskWorldTest {
protected:
    int TwoPartitions() {
        int d = AddDisk(32 * MiB);
        WriteMbr(d, 0x11, {{0x0C, 2048, 16384}, {0x07, 18432, 16384}});
        return d;
    }
    // Counts by reading the disk again through its drive index, 0x80 plus the disk number, so the
    // tests do not rely on what the deletion reported.
    uint32_t PartitionsLeft(int d) {
        DriveInfo info{};
        GetDriveInfo(0x80 + d, &info);
        return info.PartitionCount;
    }
};

TEST_F(VdsTest, DeletesEveryPartitionOrTheOneAtAnOffset) {
    int d = TwoPartitions();
    world.AssignLetter('E', d, 1 * MiB);
    // An offset that matches no partition start deletes nothing and still counts as success.
    EXPECT_TRUE(DeletePartitionsVds(0x80 + d, 5 * MiB)) << "no partition at that offset";
    EXPECT_EQ(PartitionsLeft(d), 2u);
    EXPECT_TRUE(DeletePartitionsVds(0x80 + d, 9 * MiB));
    EXPECT_TRUE(Logged("Deleting partition:"));
    EXPECT_EQ(PartitionsLeft(d), 1u);
    // Offset 0 stands for every partition; only the one at 1 MiB is left by now.
    EXPECT_TRUE(DeletePartitionsVds(0x80 + d, 0));
    EXPECT_TRUE(Logged("Deleting partitions:"));
    EXPECT_TRUE(Logged("\u25CF Partition 1 (offset: 1048576, size: 8.00MB)"));
    EXPECT_EQ(PartitionsLeft(d), 0u);
    EXPECT_EQ(world.LetterOf(d, 1 * MiB), 0) << "the volume went with its partition";
    // Without this, the next log check could be met by a line from the calls above.
    ClearLog();
    EXPECT_TRUE(DeletePartitionsVds(0x80 + d, 0));
    EXPECT_TRUE(Logged("No partition to delete on disk"));
}

TEST_F(VdsTest, AnyFailedDeletionFailsTheCall) {
    int d = TwoPartitions();
    // Only the first partition refuses. The second must still be deleted, which leaves one, and
    // the call must report failure even though its last deletion worked.
    world.SetVdsDeleteFailure(d, 1 * MiB, E_ACCESSDENIED);
    EXPECT_FALSE(DeletePartitionsVds(0x80 + d, 0)) << "the first failed, the second succeeded";
    EXPECT_TRUE(Logged("Could not delete partition: [0x80070005]"));
    EXPECT_EQ(PartitionsLeft(d), 1u);
}

TEST_F(VdsTest, ALostDiskIsRescannedOnce) {
    int d = TwoPartitions();
    // 0x7F is just below the first valid index 0x80, and 0xC1 is refused at the upper end.
    EXPECT_FALSE(DeletePartitionsVds(0x7F, 0));
    EXPECT_FALSE(DeletePartitionsVds(0xC1, 0));
    EXPECT_EQ(Log(), "") << "no log line and no rescan for a bad index";

    world.SetVdsFindsAfterRescan(d);
    EXPECT_TRUE(DeletePartitionsVds(0x80 + d, 0));
    EXPECT_TRUE(Logged("Looks like Windows has \"lost\" our disk - Forcing a VDS rescan..."));
    EXPECT_EQ(world.VdsRescans(), 1);
    EXPECT_EQ(world.SleptMs(), 1000u);
    EXPECT_EQ(PartitionsLeft(d), 0u);

    int gone = TwoPartitions();
    // This disk stays unlisted even after a rescan, so the call gives up and both partitions
    // survive.
    world.SetVdsListsDisk(gone, false);
    EXPECT_FALSE(DeletePartitionsVds(0x80 + gone, 0));
    EXPECT_TRUE(Logged("Could not locate disk - Aborting."));
    EXPECT_EQ(PartitionsLeft(gone), 2u);

    world.SetVdsAvailable(false);
    EXPECT_FALSE(RefreshVds(3, 0));
    EXPECT_TRUE(Logged("Could not create VDS Loader Instance: "));
}

}  // namespace
