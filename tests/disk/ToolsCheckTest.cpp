// Runs from tools_check.sh, which then reads the images written here with the
// Linux tools (sfdisk, fdisk, fsck.fat, mtools); skipped otherwise.
#include <fstream>

#include "disk/BootDataFile.h"
#include "disk/DriveAccess.h"
#include "disk/Fat16RawDisk.h"
#include "disk/HiddenBootArea.h"
#include "tests/disk/BootDataFixture.h"
#include "tests/disk/DiskTestWorld.h"

namespace {

using namespace disk;
using disktest::MiB;

class ToolsCheck : public disktest::DiskWorldTest {
protected:
    void SetUp() override {
        const char* host = getenv("VELMORA_TOOLS_DIR");
        if (host == nullptr || *host == '\0') GTEST_SKIP() << "run by tools_check.sh";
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
    for (size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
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

}  // namespace
