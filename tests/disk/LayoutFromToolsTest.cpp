// Runs from layout_from_tools.sh, which makes images with sfdisk and fdisk
// and lists what the tools see in "<image>.expect"; skipped otherwise.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::MiB;

class LayoutFromTools : public disktest::DiskWorldTest {
protected:
    // GTEST_SKIP returns from SetUp and gtest then leaves out the test body, so folder_ is set
    // whenever a body runs. An empty variable counts the same as an unset one.
    void SetUp() override {
        const char* host = getenv("VELMORA_LAYOUT_DIR");
        if (host == nullptr || *host == '\0')
            GTEST_SKIP() << "run by layout_from_tools.sh";
        folder_ = testsupport::FromHostPath(host);
    }
    std::filesystem::path folder_;
};

// Values the file doesn't give keep these defaults. The order of parts is the order of the lines,
// and the test matches it index by index with DriveInfo's Partition array.
struct Expected {
    DWORD sectorSize = 512;
    std::string label;
    std::vector<std::pair<uint64_t, uint64_t>> parts;  // start and length in sectors
};

// Takes the first word of each line as a key and passes over keys it doesn't know. The line "part
// 2048 16384" adds the pair {2048, 16384}. A file that can't be opened raises no error here: the
// result is the defaults with parts empty, so the caller has to check for that.
Expected ReadExpected(const std::filesystem::path& file) {
    Expected e;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "sector")
            words >> e.sectorSize;
        if (key == "label")
            words >> e.label;
        if (key == "part") {
            uint64_t start = 0, length = 0;
            words >> start >> length;
            e.parts.emplace_back(start, length);
        }
    }
    return e;
}

TEST_F(LayoutFromTools, DriveInfoAnswersWhatTheToolsList) {
    for (const char* name : {"mbr512", "gpt512", "mbr4k", "gpt4k"}) {
        SCOPED_TRACE(name);
        std::wstring wide(name, name + strlen(name));
        Expected e = ReadExpected(folder_ / (wide + L".expect"));
        // Stops at a missing or empty list before parts[0] is read below.
        ASSERT_FALSE(e.parts.empty());
        diskimage::DiskSpec spec;
        spec.imagePath = (folder_ / (wide + L".img")).wstring();
        spec.sectorSize = e.sectorSize;
        int d = world.AddDisk(spec);
        ASSERT_GE(d, 0);
        DriveInfo info{};
        EXPECT_TRUE(GetDriveInfo(0x80 + d, &info));
        EXPECT_EQ(info.SectorSize, e.sectorSize);
        EXPECT_EQ(info.DiskSize, static_cast<int64_t>(64 * MiB));
        EXPECT_EQ(info.PartitionStyle, e.label == "gpt" ? kPartitionStyleGpt : kPartitionStyleMbr) << e.label;
        // FirstDataSector counts sectors, while Offset and Size below count bytes: a start of 2048
        // with 512-byte sectors and one of 256 with 4096-byte sectors both mean offset 1048576.
        EXPECT_EQ(info.FirstDataSector, e.parts[0].first);
        for (size_t i = 0; i < e.parts.size(); ++i) {
            EXPECT_EQ(info.Partition[i].Offset, e.parts[i].first * e.sectorSize) << i;
            EXPECT_EQ(info.Partition[i].Size, e.parts[i].second * e.sectorSize) << i;
        }
        // GPT: only the basic data partition counts for the user (not ESP, not MSR); MBR: all do.
        EXPECT_EQ(info.PartitionCount, e.label == "gpt" ? 1u : e.parts.size());
    }
}

// Writes, through the image disk's layout controls, the layout the script
// checks: a first partition at 1 MiB of 8 MiB and a second at 9 MiB of 32 MiB.
TEST_F(LayoutFromTools, WrittenLayoutsForTheToolsToRead) {
    for (DWORD sectorSize : {512u, 4096u}) {
        for (PARTITION_STYLE style : {PARTITION_STYLE_MBR, PARTITION_STYLE_GPT}) {
            std::wstring name = std::wstring(L"written-") + (style == PARTITION_STYLE_MBR ? L"mbr" : L"gpt") +
                                (sectorSize == 512 ? L"512" : L"4k") + L".img";
            std::wstring path = (folder_ / name).wstring();
            ASSERT_TRUE(diskimage::World::CreateSparseImage(path, 64 * MiB));
            diskimage::DiskSpec spec;
            spec.imagePath = path;
            spec.sectorSize = sectorSize;
            int d = world.AddDisk(spec);
            DeviceHandle h(GetPhysicalHandle(0x80 + d, true, true, false));
            ASSERT_TRUE(h.valid());

            CREATE_DISK create{};
            create.PartitionStyle = style;
            if (style == PARTITION_STYLE_MBR)
                create.Mbr.Signature = 0x0BADF00D;
            else
                ::CoCreateGuid(&create.Gpt.DiskId);
            DWORD returned = 0;
            ASSERT_TRUE(Devices().DeviceIoControl(h.get(), IOCTL_DISK_CREATE_DISK, &create, sizeof(create),
                                                  nullptr, 0, &returned));
            // The structure ends in a one-element array, so the size is taken from the array's
            // offset plus room for four entries. The vector starts zeroed, which leaves MBR
            // entries 2 and 3 as unused slots.
            std::vector<BYTE> buffer(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                                     4 * sizeof(PARTITION_INFORMATION_EX));
            auto* layout = reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
            layout->PartitionStyle = style;
            // An MBR layout is passed as a whole table of four slots, used or not, while the GPT
            // layout lists just its two partitions.
            layout->PartitionCount = style == PARTITION_STYLE_MBR ? 4 : 2;
            if (style == PARTITION_STYLE_MBR)
                layout->Mbr.Signature = 0x0BADF00D;
            else
                layout->Gpt.DiskId = create.Gpt.DiskId;
            // The second partition begins exactly where the first ends (1 + 8 = 9 MiB) and ends at
            // 41 MiB, inside the 64 MiB image.
            const uint64_t starts[] = {1 * MiB, 9 * MiB}, sizes[] = {8 * MiB, 32 * MiB};
            for (int i = 0; i < 2; ++i) {
                PARTITION_INFORMATION_EX& p = layout->PartitionEntry[i];
                p.PartitionStyle = style;
                p.StartingOffset.QuadPart = static_cast<LONGLONG>(starts[i]);
                p.PartitionLength.QuadPart = static_cast<LONGLONG>(sizes[i]);
                if (style == PARTITION_STYLE_MBR) {
                    p.Mbr.PartitionType = i == 0 ? 0x0C : 0x07;
                } else {
                    p.Gpt.PartitionType = i == 0 ? disktest::kEsp : disktest::kBasic;
                    ::CoCreateGuid(&p.Gpt.PartitionId);
                }
            }
            ASSERT_TRUE(Devices().DeviceIoControl(h.get(), IOCTL_DISK_SET_DRIVE_LAYOUT_EX, buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), nullptr, 0, &returned));
            // The handle used for writing is given up before the drive is read back by its number.
            h.reset();
            DriveInfo info{};
            EXPECT_TRUE(GetDriveInfo(0x80 + d, &info));
            // Index 1 is the second partition under both styles, since the ESP takes a slot in the
            // array even though PartitionCount leaves it out.
            EXPECT_EQ(info.Partition[1].Offset, 9 * MiB);
        }
    }
}

}  // namespace
