// The NTFS boot record on volume images laid out by the test (random bytes
// for the parameter block), at 512- and 4096-byte sectors and an offset.
#include <gtest/gtest.h>

#include <string>

#include "bootrec/BootCodeImages.h"
#include "bootrec/SectorFile.h"
#include "tests/bootrec/ImageFile.h"
#include "tests/support/TestSupport.h"

using namespace bootrec_test;

namespace {

struct Geometry {
    uint32_t sectorSize;
    uint64_t offset;
};

class NtfsTest : public ::testing::TestWithParam<Geometry> {
protected:
    void SetUp() override { SetSectorSize(GetParam().sectorSize); }
    void TearDown() override { SetSectorSize(512); }

    // A freshly formatted volume: "NTFS    " at byte 3, the boot mark, and
    // random bytes everywhere else.
    Bytes FreshVolume(uint32_t seed, const char* oem = "NTFS    ") {
        Bytes v = RandomBytes(GetParam().offset + 65536, seed);
        Overlay(v, GetParam().offset + 3, oem, 8);
        Overlay(v, GetParam().offset + 0x1FE, "\x55\xAA", 2);
        return v;
    }
    SectorFile On(const ImageFile& image) {
        SectorFile f{};
        f.handle = image.handle();
        f.offset = GetParam().offset;
        return f;
    }

    testsupport::TempDir dir_{L"ntfs"};
};

TEST_P(NtfsTest, WriterPutsTheTwoPiecesAroundTheParameterBlock) {
    Bytes before = FreshVolume(30);
    ImageFile volume(dir_ / L"n.img", before);
    SectorFile f = On(volume);
    ASSERT_EQ(f.IsNtfsFileSystem(), 1);
    // The OEM name and the boot mark alone do not make a match, so the positive result after the
    // write comes from the pieces written.
    EXPECT_EQ(f.MatchesPbrNtfs(), 0);
    ASSERT_EQ(f.WritePbrNtfs(), 1);

    Bytes expected = before;
    // The head fills bytes 0 to 10 and the code starts at 0x54, so the random parameter block from
    // 0x0B to 0x53 must survive. The code ends at 84 + 4052 = 4136, which takes nine 512-byte
    // sectors or two of 4096 bytes.
    Overlay(expected, GetParam().offset, bootcode::kNtfsHead, 11);
    Overlay(expected, GetParam().offset + 0x54, bootcode::kNtfsCode, 4052);
    EXPECT_EQ(FirstDifference(volume.Read(0, before.size()), expected), -1);
    EXPECT_EQ(f.MatchesPbrNtfs(), 1);
    EXPECT_EQ(f.IsNtfsBootRecord(), 1);
    EXPECT_EQ(f.IsNtfsFileSystem(), 1);

    // The last byte of the loader code is compared too.
    const unsigned char changed = bootcode::kNtfsCode[4051] ^ 1;
    // 0x54 + 4051 = 0x1027, which lies in the second sector even at 4096 bytes, so the matcher has
    // to read beyond the first.
    ASSERT_EQ(f.write_data(0x1027, &changed, 1), 1);
    EXPECT_EQ(f.MatchesPbrNtfs(), 0);
}

TEST_P(NtfsTest, OtherOemNamesAreNotNtfs) {
    // The last name shares its first six characters with the real one and differs in the seventh,
    // so a check of the letters NTFS alone would fail here.
    for (const char* oem : {"-FVE-FS-", "MSDOS5.0", "NTFS  x "}) {
        ImageFile volume(dir_ / L"o.img", FreshVolume(31, oem));
        SectorFile f = On(volume);
        EXPECT_EQ(f.IsNtfsFileSystem(), 0) << oem;
        EXPECT_EQ(f.IsNtfsBootRecord(), 0) << oem;
    }
}

TEST_P(NtfsTest, BootRecordTestAlsoWantsTheBootMark) {
    Bytes v = FreshVolume(32);
    // Clears only the first byte of the mark. The file system test looks at the name and still
    // passes, while the boot record test must refuse.
    Overlay(v, GetParam().offset + 0x1FE, "\x00\xAA", 2);
    ImageFile volume(dir_ / L"m.img", v);
    SectorFile f = On(volume);
    EXPECT_EQ(f.IsNtfsFileSystem(), 1);
    EXPECT_EQ(f.IsNtfsBootRecord(), 0);
}

INSTANTIATE_TEST_SUITE_P(SectorsAndOffsets, NtfsTest,
                         ::testing::Values(Geometry{512, 0}, Geometry{4096, 0}, Geometry{512, 1048576},
                                           Geometry{4096, 1048576}),
                         [](const auto& info) {
                             return std::to_string(info.param.sectorSize) + "_at_" +
                                    std::to_string(info.param.offset);
                         });

}  // namespace
