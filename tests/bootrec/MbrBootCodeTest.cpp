// Master-boot-record writers, matchers and the table of known MBRs, on disk
// images at 512- and 4096-byte sectors, at the start of the file and further in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bootrec/BootCodeImages.h"
#include "bootrec/MbrBootCode.h"
#include "bootrec/SectorFile.h"
#include "tests/bootrec/ImageFile.h"
#include "tests/support/TestSupport.h"

using namespace bootrec_test;
using namespace bootcode;

namespace {

// Covers the 440 code bytes, the 4-byte disk signature at 0x1B8 and the 2-byte word at 0x1BC: 440
// + 4 + 2 = 446, which ends just before the partition table at 0x1BE.
const unsigned char kZeros[446] = {};

// A run of bytes that a writer must place, with its position counted from the start of the boot
// record. The data pointer is borrowed from a static array.
struct Piece {
    uint64_t position;
    const unsigned char* data;
    size_t length;
};

// Ties a writer to its matcher and to the bytes expected on disk. The name must be spelled as in
// AllMatchers(), because the writer test compares it with the names that MatchingMatchers()
// returns.
struct MbrImage {
    const char* name;
    int (SectorFile::*write)();
    int (SectorFile::*match)();
    // A list, because Win95B is written in two runs with a gap between them that must keep its old
    // bytes.
    std::vector<Piece> pieces;
    const char* knownAs;  // the table's display name, or null when the table has no row for it
};

const std::vector<MbrImage>& Images() {
    static const std::vector<MbrImage> images = {
        {"Zeroed", &SectorFile::WriteMbrZeroed, &SectorFile::MatchesMbrZeroed, {{0, kZeros, 446}}, "Zeroed"},
        {"Grub2",
         &SectorFile::WriteMbrGrub2,
         &SectorFile::MatchesMbrGrub2,
         {{0, kMbrGrub2, 432}},
         "Grub 2.0"},
        {"Grub4dos",
         &SectorFile::WriteMbrGrub4dos,
         &SectorFile::MatchesMbrGrub4dos,
         {{0, kMbrGrub4dos, 423}},
         "Grub4DOS"},
        {"SyslinuxGpt",
         &SectorFile::WriteMbrSyslinuxGpt,
         &SectorFile::MatchesMbrSyslinuxGpt,
         {{0, kMbrSyslinuxGpt, 440}},
         nullptr},
        {"Syslinux",
         &SectorFile::WriteMbrSyslinux,
         &SectorFile::MatchesMbrSyslinux,
         {{0, kMbrSyslinux, 440}},
         "Syslinux"},
        {"KolibriOS",
         &SectorFile::WriteMbrKolibriOS,
         &SectorFile::MatchesMbrKolibriOS,
         {{0, kMbrKolibriOS, 440}},
         "KolibriOS"},
        {"ReactOS",
         &SectorFile::WriteMbrReactOS,
         &SectorFile::MatchesMbrReactOS,
         {{0, kMbrReactOS, 267}},
         "ReactOS"},
        {"ProtectiveMessage",
         &SectorFile::WriteMbrProtectiveMessage,
         &SectorFile::MatchesMbrProtectiveMessage,
         {{0, kMbrProtectiveMessage, 432}},
         nullptr},
        {"Rufus", &SectorFile::WriteMbrRufus, &SectorFile::MatchesMbrRufus, {{0, kMbrRufus, 440}}, "Rufus"},
        {"Win7", &SectorFile::WriteMbrWin7, &SectorFile::MatchesMbrWin7, {{0, kMbrWin7, 440}}, "Windows 7"},
        {"Vista",
         &SectorFile::WriteMbrVista,
         &SectorFile::MatchesMbrVista,
         {{0, kMbrVista, 440}},
         "Windows Vista"},
        {"Win2000",
         &SectorFile::WriteMbrWin2000,
         &SectorFile::MatchesMbrWin2000,
         {{0, kMbrWin2000, 440}},
         "Windows 2000/XP/2003"},
        {"Win95B",
         &SectorFile::WriteMbrWin95B,
         &SectorFile::MatchesMbrWin95B,
         {{0, kMbrWin95BPart1, 218}, {0xE0, kMbrWin95BPart2, 216}},
         "Windows 95B/98/98SE/ME"},
        {"Dos", &SectorFile::WriteMbrDos, &SectorFile::MatchesMbrDos, {{0, kMbrDos, 440}}, "DOS/NT/95A"},
    };
    return images;
}

struct Matcher {
    const char* name;
    int (SectorFile::*match)();
};

// Holds the matchers of Images() plus two that have no writer of their own: ZeroedWhole, which the
// zeroed image satisfies as well, and DosF2, which a test reaches by changing one byte of the Dos
// image.
const std::vector<Matcher>& AllMatchers() {
    static const std::vector<Matcher> matchers = {
        {"Zeroed", &SectorFile::MatchesMbrZeroed},
        {"ZeroedWhole", &SectorFile::MatchesMbrZeroedWhole},
        {"Grub2", &SectorFile::MatchesMbrGrub2},
        {"Grub4dos", &SectorFile::MatchesMbrGrub4dos},
        {"SyslinuxGpt", &SectorFile::MatchesMbrSyslinuxGpt},
        {"Syslinux", &SectorFile::MatchesMbrSyslinux},
        {"KolibriOS", &SectorFile::MatchesMbrKolibriOS},
        {"ReactOS", &SectorFile::MatchesMbrReactOS},
        {"ProtectiveMessage", &SectorFile::MatchesMbrProtectiveMessage},
        {"Rufus", &SectorFile::MatchesMbrRufus},
        {"Win7", &SectorFile::MatchesMbrWin7},
        {"Vista", &SectorFile::MatchesMbrVista},
        {"Win2000", &SectorFile::MatchesMbrWin2000},
        {"Win95B", &SectorFile::MatchesMbrWin95B},
        {"DosF2", &SectorFile::MatchesMbrDosF2},
        {"Dos", &SectorFile::MatchesMbrDos},
    };
    return matchers;
}

// The table walk the disk engine makes: the first row whose matcher reports a match.
std::string KnownMbrName(SectorFile& f) {
    // The order of the rows decides when more than one matcher would accept a record, since the
    // walk stops at the first match. An empty string stands for no match.
    for (const KnownMbr& row : KnownMbrTable)
        if ((f.*row.matches)())
            return row.name;
    return "";
}

// Unlike KnownMbrName() this does not stop at the first match, so a matcher that wrongly accepts
// another image appears as an extra name in the set.
std::set<std::string> MatchingMatchers(SectorFile& f) {
    std::set<std::string> names;
    for (const Matcher& m : AllMatchers())
        if ((f.*m.match)())
            names.insert(m.name);
    return names;
}

struct Geometry {
    uint32_t sectorSize;
    uint64_t offset;
};

class MbrTest : public ::testing::TestWithParam<Geometry> {
protected:
    void SetUp() override { SetSectorSize(GetParam().sectorSize); }
    void TearDown() override { SetSectorSize(512); }

    // A disk whose first sector holds random bytes (partition table, disk
    // signature and all) and no boot mark.
    Bytes FreshDisk(uint32_t seed) {
        // The disk goes on for 128 KiB past the offset, well beyond the largest sector used here,
        // so a write that runs too far lands in compared bytes.
        Bytes disk = RandomBytes(GetParam().offset + 2 * 65536, seed);
        // Random bytes could form 55 AA by chance. Clearing byte 510 of each 512-byte block in the
        // first 64 KiB rules that out, so a mark found later was put there by a writer.
        for (uint64_t at = GetParam().offset + 510; at < GetParam().offset + 65536; at += 512)
            disk[at] = 0;
        return disk;
    }
    // The result only borrows the image's handle, so the ImageFile must outlive it.
    SectorFile On(const ImageFile& image) {
        SectorFile f{};
        f.handle = image.handle();
        f.offset = GetParam().offset;
        return f;
    }

    testsupport::TempDir dir_{L"mbr"};
};

TEST_P(MbrTest, EachWriterPutsItsImageAndTheBootMarkAndNothingElse) {
    const Geometry g = GetParam();
    uint32_t seed = 10;
    for (const MbrImage& image : Images()) {
        SCOPED_TRACE(image.name);
        // A new seed and a recreated file for each image keep the previous writer's bytes from
        // passing for this one's.
        Bytes before = FreshDisk(seed++);
        ImageFile disk(dir_ / L"disk.img", before);
        SectorFile f = On(disk);
        ASSERT_EQ((f.*image.write)(), 1);

        Bytes expected = before;
        for (const Piece& p : image.pieces)
            Overlay(expected, g.offset + p.position, p.data, p.length);
        // The mark is expected at the end of each 512-byte block of the sector, not just once: a
        // 512-byte sector gets one at 510, a 4096-byte sector gets eight, at 510, 1022 and so on
        // up to 4094.
        for (uint64_t at = 510; at < g.sectorSize; at += 512) {
            expected[g.offset + at] = 0x55;
            expected[g.offset + at + 1] = 0xAA;
        }
        EXPECT_EQ(FirstDifference(disk.Read(0, before.size()), expected), -1);

        // Exactly one matcher may accept the fresh image. The zeroed one is the exception, because
        // its 446 zero bytes satisfy both the code-only test and the test that includes the
        // signature.
        std::set<std::string> want = {image.name};
        if (std::string(image.name) == "Zeroed")
            want.insert("ZeroedWhole");
        EXPECT_EQ(MatchingMatchers(f), want);
        EXPECT_EQ(KnownMbrName(f), image.knownAs ? image.knownAs : "");
        EXPECT_EQ(f.HasBootMark(), 1);
    }
}

TEST_P(MbrTest, ImageMatchersNeedTheBootMarkButTheZeroTestsDoNot) {
    ImageFile disk(dir_ / L"nomark.img", FreshDisk(1));
    SectorFile f = On(disk);
    for (const MbrImage& image : Images()) {
        SCOPED_TRACE(image.name);
        ASSERT_EQ((f.*image.write)(), 1);
        // Spoils only the second byte of the mark, at 0x1FF, so a check that looked at 0x55 alone
        // would fail here. The disk is shared by all rounds, and the next writer puts the mark
        // back.
        const unsigned char noMark[2] = {0x55, 0x00};
        ASSERT_EQ(f.write_data(0x1FE, noMark, 2), 1);
        EXPECT_EQ(f.HasBootMark(), 0);
        std::set<std::string> want;
        if (std::string(image.name) == "Zeroed")
            want = {"Zeroed", "ZeroedWhole"};
        EXPECT_EQ(MatchingMatchers(f), want);
    }
}

TEST_P(MbrTest, BootMarkIsReadOnlyFromTheFirst512Bytes) {
    ImageFile disk(dir_ / L"mark.img", FreshDisk(2));
    SectorFile f = On(disk);
    ASSERT_EQ(f.WriteBootMark(), 1);
    EXPECT_EQ(f.HasBootMark(), 1);
    // With 512-byte sectors byte 1022 belongs to the next sector and WriteBootMark() puts no mark
    // there, so this part needs the larger size. It first removes the second mark, which must not
    // matter, then leaves only the second, which must not be enough.
    if (GetParam().sectorSize > 1024) {
        const unsigned char cleared[2] = {0, 0};
        ASSERT_EQ(f.write_data(1022, cleared, 2), 1);
        EXPECT_EQ(f.HasBootMark(), 1);
        ASSERT_EQ(f.write_data(510, cleared, 2), 1);
        ASSERT_EQ(f.write_data(1022, "\x55\xAA", 2), 1);
        EXPECT_EQ(f.HasBootMark(), 0);
    }
}

TEST_P(MbrTest, ZeroedCodeWithASignatureIsZeroedButNotWhollyZeroed) {
    Bytes before = FreshDisk(3);
    // Zeroes bytes 0 to 439 and leaves the random signature from 440 on. That separates the two
    // zero tests: one looks at the code only, the other also wants the signature area empty.
    std::fill(before.begin() + GetParam().offset, before.begin() + GetParam().offset + 440, 0);
    ImageFile disk(dir_ / L"z.img", before);
    SectorFile f = On(disk);
    // Guards the setup: if the seed gave a signature of zero, the two matchers could not be told
    // apart.
    ASSERT_NE(f.ReadDiskSignature(), 0u);
    EXPECT_EQ(f.MatchesMbrZeroed(), 1);
    EXPECT_EQ(f.MatchesMbrZeroedWhole(), 0);
    EXPECT_EQ(KnownMbrName(f), "Zeroed");
    ASSERT_EQ(f.WriteMbrZeroed(), 1);
    EXPECT_EQ(f.ReadDiskSignature(), 0u);
    EXPECT_EQ(f.ReadCopyProtectWord(), 0u);
    EXPECT_EQ(f.MatchesMbrZeroedWhole(), 1);
}

// The Windows matchers stop where the image's message texts begin, so a
// translated MBR of the same family is recognised too.
TEST_P(MbrTest, WindowsMatchersIgnoreTheMessageTexts) {
    struct Case {
        int (SectorFile::*write)();
        // The number of leading bytes that count for the match. For Windows 7 it is 355, so the
        // 440 - 355 = 85 bytes from 355 to 439 may hold anything, while byte 354 must still agree.
        size_t compared;
        const char* name;
    } cases[] = {{&SectorFile::WriteMbrWin7, 355, "Windows 7"},
                 {&SectorFile::WriteMbrVista, 354, "Windows Vista"},
                 {&SectorFile::WriteMbrWin2000, 300, "Windows 2000/XP/2003"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile disk(dir_ / L"w.img", FreshDisk(4));
        SectorFile f = On(disk);
        ASSERT_EQ((f.*c.write)(), 1);
        Bytes text = RandomBytes(440 - c.compared, 5);
        ASSERT_EQ(f.write_data(c.compared, text.data(), text.size()), 1);
        EXPECT_EQ(KnownMbrName(f), c.name);
        unsigned char last;
        ASSERT_EQ(f.read_data(c.compared - 1, &last, 1), 1);
        // Inverting all bits gives a different value whatever the byte was. Together with the
        // random text above, this pins the boundary from both sides.
        last ^= 0xFF;
        ASSERT_EQ(f.write_data(c.compared - 1, &last, 1), 1);
        EXPECT_EQ(KnownMbrName(f), "");
    }
}

TEST_P(MbrTest, Win95BMatchesWhateverItsTimestampHolds) {
    ImageFile disk(dir_ / L"95.img", FreshDisk(6));
    SectorFile f = On(disk);
    ASSERT_EQ(f.WriteMbrWin95B(), 1);
    for (uint32_t seed : {7u, 8u}) {
        Bytes stamp = RandomBytes(6, seed);
        // The first piece ends at 218 = 0xDA and the second begins at 0xE0, so these 6 bytes, 0xDA
        // to 0xDF, are the gap that neither piece covers. Two seeds show that the match does not
        // depend on what is there.
        ASSERT_EQ(f.write_data(0xDA, stamp.data(), 6), 1);
        EXPECT_EQ(f.MatchesMbrWin95B(), 1);
        EXPECT_EQ(KnownMbrName(f), "Windows 95B/98/98SE/ME");
    }
}

TEST_P(MbrTest, DosWithF2AtByte22IsTheSecondRow) {
    ImageFile disk(dir_ / L"f2.img", FreshDisk(9));
    SectorFile f = On(disk);
    ASSERT_EQ(f.WriteMbrDos(), 1);
    EXPECT_EQ(KnownMbrName(f), "DOS/NT/95A");
    EXPECT_EQ(f.MatchesMbrDosF2(), 0);
    const unsigned char f2 = 0xF2;
    // This one byte, 0x16 = 22, moves the record from the first table row to the second. The two
    // matchers exclude each other, so their order in the table does not affect the result.
    ASSERT_EQ(f.write_data(0x16, &f2, 1), 1);
    EXPECT_EQ(KnownMbrName(f), "DOS/NT/95A (F2)");
    EXPECT_EQ(f.MatchesMbrDos(), 0);
    EXPECT_EQ(MatchingMatchers(f), std::set<std::string>{"DosF2"});
}

TEST_P(MbrTest, DiskSignatureAndCopyProtectWordAreLittleEndianFields) {
    Bytes before = FreshDisk(11);
    ImageFile disk(dir_ / L"sig.img", before);
    SectorFile f = On(disk);
    ASSERT_EQ(f.WriteDiskSignature(0x11223344), 1);
    Bytes expected = before;
    // The low byte comes first, so 0x11223344 is stored as 44 33 22 11 at 0x1B8. The comparison of
    // the whole disk also shows that writing the signature adds no boot mark.
    Overlay(expected, GetParam().offset + 0x1B8, "\x44\x33\x22\x11", 4);
    EXPECT_EQ(FirstDifference(disk.Read(0, before.size()), expected), -1);
    EXPECT_EQ(f.ReadDiskSignature(), 0x11223344u);

    struct Case {
        Bytes word;
        uint16_t value;
        const char* text;
    } cases[] = {{{0, 0}, 0, "not copy protected"},
                 {{0x5A, 0x5A}, 0x5A5A, "copy protected"},
                 {{0x34, 0x12}, 0x1234, "unknown value"}};
    for (const Case& c : cases) {
        // Written as raw bytes, not through a setter, so that the byte order is tested as well: 34
        // 12 must read as 0x1234. Only 0 and 0x5A5A have a text of their own.
        ASSERT_EQ(f.write_data(0x1BC, c.word.data(), 2), 1);
        EXPECT_EQ(f.ReadCopyProtectWord(), c.value);
        EXPECT_STREQ(f.DescribeCopyProtectWord(), c.text);
    }
}

TEST_P(MbrTest, LiloTagAtByte6OrByte2) {
    struct Case {
        uint64_t at;
        int expected;
    } cases[] = {{6, 1}, {2, 1}, {3, 0}};
    for (const Case& c : cases) {
        // The disk is made anew for each position; otherwise the tag left at byte 6 by the first
        // case would make the last case, at byte 3, match.
        ImageFile disk(dir_ / L"lilo.img", FreshDisk(12));
        SectorFile f = On(disk);
        ASSERT_EQ(f.write_data(c.at, "LILO", 4), 1);
        EXPECT_EQ(f.IsLiloBootRecord(), c.expected) << c.at;
        // The tag is found although the record has no boot mark, so the LILO test does not depend
        // on one.
        EXPECT_EQ(f.HasBootMark(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(SectorsAndOffsets, MbrTest,
                         ::testing::Values(Geometry{512, 0}, Geometry{4096, 0}, Geometry{512, 1048576},
                                           Geometry{4096, 1048576}),
                         [](const auto& info) {
                             // GoogleTest wants unique names of letters, digits and underscores,
                             // so the two numbers are joined as in 4096_at_1048576.
                             return std::to_string(info.param.sectorSize) + "_at_" +
                                    std::to_string(info.param.offset);
                         });

TEST(MbrReadFailureTest, UnreadableSectorGivesTheFallbackValuesAndWritesNothing) {
    testsupport::TempDir dir(L"mbrfail");
    // 300 bytes are less than one 512-byte sector, so no whole sector can be read. The signature
    // falls back to 0 and the word to 0xFFFF, a value that DescribeCopyProtectWord() reports as
    // unknown.
    Bytes stub = RandomBytes(300, 13);
    ImageFile disk(dir / L"short.img", stub);
    SectorFile f{};
    f.handle = disk.handle();
    EXPECT_EQ(f.ReadDiskSignature(), 0u);
    EXPECT_EQ(f.ReadCopyProtectWord(), 0xFFFF);
    EXPECT_STREQ(f.DescribeCopyProtectWord(), "unknown value");
    EXPECT_EQ(f.WriteMbrGrub4dos(), 0);
    EXPECT_EQ(f.WriteDiskSignature(1), 0);
    EXPECT_EQ(KnownMbrName(f), "");
    // Asks for 1000 bytes but gets back only what the file holds, so equality with the stub also
    // proves that the failed writes did not make the file longer.
    EXPECT_EQ(disk.Read(0, 1000), stub);
}

TEST(KnownMbrTableTest, RowsInTheirOrder) {
    const char* names[] = {"DOS/NT/95A",
                           "DOS/NT/95A (F2)",
                           "Windows 95B/98/98SE/ME",
                           "Windows 2000/XP/2003",
                           "Windows Vista",
                           "Windows 7",
                           "Rufus",
                           "Syslinux",
                           "ReactOS",
                           "KolibriOS",
                           "Grub4DOS",
                           "Grub 2.0",
                           "Zeroed"};
    // Stops the test before the loop if the count differs, since a longer table would make the
    // loop read past the end of names. A new row must be added here at its place in the order.
    ASSERT_EQ(kKnownMbrCount, 13u);
    for (size_t i = 0; i < kKnownMbrCount; ++i)
        EXPECT_STREQ(KnownMbrTable[i].name, names[i]);
}

}  // namespace
