// Single fields of a boot sector's parameter block.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bootrec/SectorFile.h"
#include "tests/bootrec/ImageFile.h"
#include "tests/support/TestSupport.h"

using namespace bootrec_test;

namespace {

// One run of the suite: the sector size handed to SetSectorSize and the byte of the image at which
// the volume starts.
struct Geometry {
    uint32_t sectorSize;
    uint64_t offset;
};

class FieldPatcherTest : public ::testing::TestWithParam<Geometry> {
protected:
    void SetUp() override { SetSectorSize(GetParam().sectorSize); }
    // The sector size is set through a free function and not held in SectorFile, so it outlives
    // the test; 512 is put back for the tests that follow.
    void TearDown() override { SetSectorSize(512); }
    testsupport::TempDir dir_{L"fields"};
};

TEST_P(FieldPatcherTest, EachPatcherWritesOnlyItsField) {
    struct Case {
        const char* name;
        std::function<int(SectorFile&)> patch;
        int result;
        // Counted from the start of the volume. For example, 2048 is 0x800, stored low byte first
        // as 00 08 00 00; with the offset 1048576 these bytes are expected from 1048604 on.
        uint64_t position;
        Bytes bytes;  // empty: nothing may change
    } cases[] = {
        {"hidden sectors 2048",
         [](SectorFile& f) { return f.WriteHiddenSectors(2048); },
         1,
         0x1C,
         {0x00, 0x08, 0x00, 0x00}},
        {"hidden sectors max",
         [](SectorFile& f) { return f.WriteHiddenSectors(0xFFFFFFFF); },
         1,
         0x1C,
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"hidden sectors 0", [](SectorFile& f) { return f.WriteHiddenSectors(0); }, 0, 0x1C, {}},
        {"heads 255", [](SectorFile& f) { return f.WriteNumberOfHeads(255); }, 1, 0x1A, {0xFF, 0x00}},
        {"heads 0x1234", [](SectorFile& f) { return f.WriteNumberOfHeads(0x1234); }, 1, 0x1A, {0x34, 0x12}},
        {"heads 0", [](SectorFile& f) { return f.WriteNumberOfHeads(0); }, 0, 0x1A, {}},
        {"FAT16 drive", [](SectorFile& f) { return f.WriteFat16DriveNumber(); }, 1, 0x24, {0x80}},
        {"FAT32 drive", [](SectorFile& f) { return f.WriteFat32DriveNumber(); }, 1, 0x40, {0x80}},
    };
    uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Random content makes a stray write show up as a difference. Each case starts from a new
        // image with its own seed, so an earlier patch cannot hide one that wrote nothing.
        Bytes before = RandomBytes(GetParam().offset + 16384, seed++);
        ImageFile volume(dir_ / L"f.img", before);
        SectorFile f{};
        f.handle = volume.handle();
        f.offset = GetParam().offset;
        EXPECT_EQ(c.patch(f), c.result);
        Bytes expected = before;
        if (!c.bytes.empty())
            Overlay(expected, GetParam().offset + c.position, c.bytes.data(), c.bytes.size());
        // Comparing the whole image also covers the bytes before the offset and, in the zero
        // cases, shows that the refused value left the old field alone.
        EXPECT_EQ(FirstDifference(volume.Read(0, before.size()), expected), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(SectorsAndOffsets, FieldPatcherTest,
                         ::testing::Values(Geometry{512, 0}, Geometry{4096, 0}, Geometry{512, 1048576},
                                           Geometry{4096, 1048576}),
                         [](const auto& info) {
                             return std::to_string(info.param.sectorSize) + "_at_" +
                                    std::to_string(info.param.offset);
                         });

}  // namespace
