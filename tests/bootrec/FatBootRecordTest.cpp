// FAT12, FAT16 and FAT32 partition boot records on volume images laid out by
// the test (random bytes stand for the parameter block and everything else a
// writer must keep), at 512- and 4096-byte sectors and at a partition offset.
// The records on volumes made by mkfs.fat, checked by fsck.fat, are in
// images/BootRecordImageTest.cpp.
#include <gtest/gtest.h>

#include <string>

#include "bootrec/SectorFile.h"
#include "tests/bootrec/FatImages.h"
#include "tests/bootrec/ImageFile.h"
#include "tests/support/TestSupport.h"

using namespace bootrec_test;

namespace {

// One run of the suite: the sector size in bytes and the byte position in the image file where the
// partition starts.
struct Geometry {
    uint32_t sectorSize;
    uint64_t offset;
};

class FatPbrTest : public ::testing::TestWithParam<Geometry> {
protected:
    // The sector size is set outside the fixture and would carry over into later tests, so
    // TearDown returns it to 512.
    void SetUp() override { SetSectorSize(GetParam().sectorSize); }
    void TearDown() override { SetSectorSize(512); }

    // Reserves 64 KiB behind the partition start. The farthest piece, at 0x1C00 with 512 bytes,
    // ends at 0x1E00, which leaves room for whole 4096-byte sectors. The seed makes the contents
    // repeatable.
    Bytes FreshVolume(uint32_t seed) { return RandomBytes(GetParam().offset + 65536, seed); }
    // The result works through the handle of the image, so the image must outlive it. Positions
    // passed to it count from the partition start.
    SectorFile On(const ImageFile& image) {
        SectorFile f{};
        f.handle = image.handle();
        f.offset = GetParam().offset;
        return f;
    }
    void Put(SectorFile& f, uint64_t position, const std::string& text) {
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(f.write_data(position, text.data(), text.size()), 1);
    }
    std::string Get(SectorFile& f, uint64_t position, size_t length) {
        std::string s(length, '\0');
        EXPECT_EQ(f.read_data(position, s.data(), length), 1);
        return s;
    }

    testsupport::TempDir dir_{L"fat"};
};

TEST_P(FatPbrTest, EachWriterPutsItsPiecesAndKeepsEverythingElse) {
    const uint64_t start = GetParam().offset;
    uint32_t seed = 20;
    for (const FatPbr& p : FatPbrs()) {
        for (int keepLabel : {0, 1}) {
            SCOPED_TRACE(std::string(p.name) + (keepLabel ? " keeping the label" : " with NO NAME"));
            // A new seed for every run, so bytes left from the run before cannot pass for a
            // correct write.
            Bytes before = FreshVolume(seed++);
            ImageFile volume(dir_ / L"v.img", before);
            SectorFile f = On(volume);
            ASSERT_EQ((f.*p.write)(keepLabel), 1);

            Bytes expected = before;
            ApplyFatPbr(expected, start, p, keepLabel);
            // Compares the whole image, including what lies before the partition, so a write that
            // ignores the offset or spills into neighbouring bytes is found. -1 means no
            // difference.
            EXPECT_EQ(FirstDifference(volume.Read(0, before.size()), expected), -1);

            // The family list includes the writer itself, and its entries point into the same
            // static table as p. Comparing addresses therefore picks out the one matcher that must
            // answer 1.
            for (const FatPbr* other : SameFamily(p))
                EXPECT_EQ((f.*other->match)(), other == &p ? 1 : 0) << other->name;
            if (p.bits == 32) {
                EXPECT_EQ(f.IsFat32FileSystem(), 1);
            }
        }
    }
}

// The type text is at 0x36 for FAT12 and FAT16 and at 0x52 for FAT32. The padding blanks count:
// FAT16xyz has the right first five characters and is still refused.
TEST_P(FatPbrTest, TypeTestsReadExactlyEightCharacters) {
    struct Case {
        const char* text;
        int fat12, fat16;
    } cases[] = {
        {"FAT12   ", 1, 0}, {"FAT16   ", 0, 1}, {"FAT16xyz", 0, 0}, {"FAT     ", 0, 0}, {"fat16   ", 0, 0}};
    ImageFile volume(dir_ / L"t.img", FreshVolume(1));
    SectorFile f = On(volume);
    for (const Case& c : cases) {
        Put(f, 0x36, c.text);
        EXPECT_EQ(f.IsFat12FileSystem(), c.fat12) << c.text;
        EXPECT_EQ(f.IsFat16FileSystem(), c.fat16) << c.text;
    }
    Put(f, 0x52, "FAT32   ");
    EXPECT_EQ(f.IsFat32FileSystem(), 1);
    Put(f, 0x52, "FAT32  x");
    EXPECT_EQ(f.IsFat32FileSystem(), 0);
}

// The FAT32 writer passes as well, since its head carries the same MSWIN4.1 name. The FreeLoader
// head has FrLdr1.0 in that place and fails in spite of its boot mark.
TEST_P(FatPbrTest, Fat16BootRecordTestWantsMsWinAndTheBootMark) {
    struct Case {
        const char* writer;
        int expected;
    } cases[] = {
        {"Fat12Dos", 1}, {"Fat16FreeDos", 1}, {"Fat16Dos", 1}, {"Fat16FreeLoader", 0}, {"Fat32Dos", 1}};
    for (const Case& c : cases) {
        ImageFile volume(dir_ / L"b.img", FreshVolume(2));
        SectorFile f = On(volume);
        ASSERT_EQ((f.*FindFatPbr(c.writer)->write)(1), 1);
        EXPECT_EQ(f.IsFat16BootRecord(), c.expected) << c.writer;
        if (c.expected) {
            // The length is given because the text contains a zero byte, at which a plain literal
            // would end.
            Put(f, 0x1FE, std::string("\x55\x00", 2));
            EXPECT_EQ(f.IsFat16BootRecord(), 0) << c.writer;
        }
    }
}

// FAT32 boot records are recognised by the marks of sectors 0, 1 and 2 (in
// 512-byte steps whatever the sector size) and the OEM name. KolibriOS and
// FreeLoader do not write all three marks, so the result depends on the volume.
TEST_P(FatPbrTest, Fat32BootRecordTestWantsThreeMarks) {
    // The KolibriOS body ends at 0x52 + 430 = 0x200, so it sets only the mark of sector 0.
    // FreeLoader adds a tail up to 0x400 and so sets the mark at 0x3FE too, but not the one at
    // 0x5FE. For these two the marks already on the volume decide.
    struct Case {
        const char* writer;
        bool marksBefore;
        int expected;
    } cases[] = {{"Fat32Dos", false, 1},        {"Fat32Nt5", false, 1},       {"Fat32Nt6", false, 1},
                 {"Fat32FreeDos", false, 1},    {"Fat32KolibriOs", false, 0}, {"Fat32KolibriOs", true, 1},
                 {"Fat32FreeLoader", false, 0}, {"Fat32FreeLoader", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + (c.marksBefore ? " on marked sectors" : ""));
        ImageFile volume(dir_ / L"m.img", FreshVolume(3));
        SectorFile f = On(volume);
        // Cleared explicitly, so the result does not hang on what the random bytes happen to be.
        Put(f, 0x3FE, c.marksBefore ? "\x55\xAA" : std::string(2, '\0'));
        Put(f, 0x5FE, c.marksBefore ? "\x55\xAA" : std::string(2, '\0'));
        ASSERT_EQ((f.*FindFatPbr(c.writer)->write)(0), 1);
        EXPECT_EQ(f.IsFat32BootRecord(), c.expected);
    }
}

// This body is 923 bytes long and runs from 0x52 to 0x3ED, over the four bytes of the free count
// at 0x3E8 and the first byte of the hint. The three hint bytes up to 0x3F0 lie between two pieces
// and must survive.
TEST_P(FatPbrTest, Nt6BodyOwnsTheFreeCountAndTheFirstHintByte) {
    ImageFile volume(dir_ / L"n6.img", FreshVolume(4));
    SectorFile f = On(volume);
    const std::string hintTail = Get(f, 0x3ED, 3);
    ASSERT_EQ(f.WritePbrFat32Nt6(1), 1);
    EXPECT_EQ(Get(f, 0x3E8, 5), std::string("\0\0\0\0\x02", 5));
    EXPECT_EQ(Get(f, 0x3ED, 3), hintTail);
    EXPECT_EQ(f.MatchesPbrFat32Nt6(), 1);
    // One changed count byte is enough to break the match, as the matcher compares the whole body.
    // The general FAT32 test looks only at the marks and the name and still says yes.
    Put(f, 0x3E8, "\x10");  // the volume counted its free clusters again
    EXPECT_EQ(f.MatchesPbrFat32Nt6(), 0);
    EXPECT_EQ(f.IsFat32BootRecord(), 1);
}

// The longest of these bodies has 918 bytes and ends exactly at 0x3E8, and the next piece starts
// at 0x3F0, so the eight bytes between them stay as they were.
TEST_P(FatPbrTest, OtherFat32WritersLeaveFreeCountAndHint) {
    for (const char* name : {"Fat32KolibriOs", "Fat32FreeLoader", "Fat32Nt5", "Fat32FreeDos", "Fat32Dos"}) {
        ImageFile volume(dir_ / L"fc.img", FreshVolume(5));
        SectorFile f = On(volume);
        const std::string counts = Get(f, 0x3E8, 8);
        ASSERT_EQ((f.*FindFatPbr(name)->write)(0), 1);
        EXPECT_EQ(Get(f, 0x3E8, 8), counts) << name;
    }
}

TEST_P(FatPbrTest, BackupBootRecordSixSectorsOn) {
    ImageFile volume(dir_ / L"bk.img", FreshVolume(6));
    SectorFile f = On(volume);
    const std::string primary = Get(f, 0, 0x600);
    // Shifting the offset moves every position of the writer and the matchers together. The copy
    // starts at 3072, beyond the 0x600 bytes of the primary record, and the step stays 512 bytes
    // even with 4096-byte sectors.
    f.offset += 6 * 512;
    ASSERT_EQ(f.WritePbrFat32Dos(0), 1);
    ASSERT_EQ(f.WriteFat32DriveNumber(), 1);
    EXPECT_EQ(f.MatchesPbrFat32Dos(), 1);
    EXPECT_EQ(f.IsFat32BootRecord(), 1);
    EXPECT_EQ(Get(f, 0x40, 1), "\x80");
    f.offset -= 6 * 512;
    EXPECT_EQ(Get(f, 0, 0x600), primary);
}

TEST(FatPbrFailureTest, WriterStopsAtTheFirstPieceThatFails) {
    // A volume that ends inside its third sector: head and body (sectors 0
    // and 1) go on; the FSInfo tail and sector 2 cannot be read whole, so the
    // writer fails there and writes nothing more.
    testsupport::TempDir dir(L"fatfail");
    // 1324 is two whole sectors of 512 and 300 bytes of a third. The tail piece runs from 0x3F0 to
    // 0x600 (1536) and so reaches past the end.
    Bytes before = RandomBytes(1324, 7);
    ImageFile volume(dir / L"cut.img", before);
    SectorFile f{};
    f.handle = volume.handle();
    EXPECT_EQ(f.WritePbrFat32Dos(1), 0);
    Bytes expected = before;
    Overlay(expected, 0, kFat32Head, 11);
    // Ends at byte 1000, inside the second sector. No label is expected, because the writer was
    // told to keep it.
    Overlay(expected, 0x52, bootcode::kFat32MsDosBody, 918);
    // Asks for more than the file holds, so a file that had grown would show in the size.
    Bytes after = volume.Read(0, 2000);
    ASSERT_EQ(after.size(), 1324u);
    EXPECT_EQ(FirstDifference(after, expected), -1);
}

INSTANTIATE_TEST_SUITE_P(SectorsAndOffsets, FatPbrTest,
                         ::testing::Values(Geometry{512, 0}, Geometry{4096, 0}, Geometry{512, 1048576},
                                           Geometry{4096, 1048576}),
                         [](const auto& info) {
                             // Gives names such as 512_at_1048576; the test framework accepts only
                             // letters, digits and underscores here, and each name must be unique.
                             return std::to_string(info.param.sectorSize) + "_at_" +
                                    std::to_string(info.param.offset);
                         });

}  // namespace
