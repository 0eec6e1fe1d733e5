// Boot records written onto file systems made by mkfs.fat and mkntfs and onto
// a disk partitioned by sfdisk. run-image-tests.sh makes the images, lists
// them in a manifest, runs this program under Wine and afterwards checks each
// image with fsck.fat -n, ntfsfix -n or sfdisk.
//
// Manifest line: <host path> <kind> <writer> <sector size> <offset> <keepLabel>
// kind: fat12, fat16, fat32, ntfs or mbr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bootrec/BootCodeImages.h"
#include "bootrec/MbrBootCode.h"
#include "bootrec/SectorFile.h"
#include "tests/bootrec/FatImages.h"
#include "tests/bootrec/ImageFile.h"
#include "tests/support/TestSupport.h"

using namespace bootrec_test;

namespace {

struct ImageCase {
    std::string path;
    std::string kind;
    std::string writer;
    uint32_t sectorSize = 0;
    uint64_t offset = 0;
    int keepLabel = 0;
};

std::vector<ImageCase> ReadManifest() {
    std::vector<ImageCase> cases;
    const char* manifest = std::getenv("BOOTREC_IMAGE_MANIFEST");
    if (!manifest)
        return cases;
    std::ifstream in(testsupport::FromHostPath(manifest));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        ImageCase c;
        fields >> c.path >> c.kind >> c.writer >> c.sectorSize >> c.offset >> c.keepLabel;
        if (fields)
            cases.push_back(c);
    }
    return cases;
}

uint16_t Le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

class BootRecordImageTest : public ::testing::Test {
protected:
    void TearDown() override { SetSectorSize(512); }

    // What the disk engine does on a FAT volume: check the type, write the
    // boot record keeping or replacing the label, set the drive number; for
    // FAT32 the same again on the backup boot record six sectors on.
    void RunFat(const ImageCase& c) {
        const FatPbr* p = FindFatPbr(c.writer);
        ASSERT_NE(p, nullptr) << c.writer;
        ImageFile image(testsupport::FromHostPath(c.path));
        SectorFile f{};
        f.handle = image.handle();
        f.offset = c.offset;
        SetSectorSize(c.sectorSize);

        const Bytes before = image.Read(c.offset, 65536);
        ASSERT_EQ(before.size(), 65536u);
        ASSERT_EQ(Le16(before, 0x0B), c.sectorSize);
        Bytes expected = before;
        if (c.kind == "fat32") {
            ASSERT_EQ(f.IsFat32FileSystem(), 1);
            ASSERT_EQ(Le16(before, 0x32), 6);  // backup boot sector
            for (uint64_t at : {uint64_t(0), uint64_t(6) * c.sectorSize}) {
                f.offset = c.offset + at;
                ASSERT_EQ((f.*p->write)(c.keepLabel), 1);
                ASSERT_EQ(f.WriteFat32DriveNumber(), 1);
                ApplyFatPbr(expected, at, *p, c.keepLabel);
                expected[at + 0x40] = 0x80;
                EXPECT_EQ((f.*p->match)(), 1);
            }
            f.offset = c.offset;
        } else {
            ASSERT_EQ(c.kind == "fat12" ? f.IsFat12FileSystem() : f.IsFat16FileSystem(), 1);
            ASSERT_EQ((f.*p->write)(c.keepLabel), 1);
            ASSERT_EQ(f.WriteFat16DriveNumber(), 1);
            ApplyFatPbr(expected, 0, *p, c.keepLabel);
            expected[0x24] = 0x80;
        }
        EXPECT_EQ(FirstDifference(image.Read(c.offset, 65536), expected), -1);
        for (const FatPbr* other : SameFamily(*p))
            EXPECT_EQ((f.*other->match)(), other == p ? 1 : 0) << other->name;
        if (c.keepLabel) {
            EXPECT_EQ(image.Read(c.offset + LabelPosition(*p), 11), ToBytes("VELMORA    "));
        } else {
            EXPECT_EQ(image.Read(c.offset + LabelPosition(*p), 11), ToBytes("NO NAME    "));
        }
        if (c.kind == "fat32" && c.writer != "Fat32KolibriOs" && c.writer != "Fat32FreeLoader") {
            EXPECT_EQ(f.IsFat32BootRecord(), 1);
        }
    }

    void RunNtfs(const ImageCase& c) {
        ImageFile image(testsupport::FromHostPath(c.path));
        SectorFile f{};
        f.handle = image.handle();
        f.offset = c.offset;
        SetSectorSize(c.sectorSize);
        const Bytes before = image.Read(c.offset, 65536);
        ASSERT_EQ(f.IsNtfsFileSystem(), 1);
        ASSERT_EQ(f.WritePbrNtfs(), 1);
        Bytes expected = before;
        Overlay(expected, 0, bootcode::kNtfsHead, 11);
        Overlay(expected, 0x54, bootcode::kNtfsCode, 4052);
        EXPECT_EQ(FirstDifference(image.Read(c.offset, 65536), expected), -1);
        EXPECT_EQ(f.MatchesPbrNtfs(), 1);
        EXPECT_EQ(f.IsNtfsBootRecord(), 1);
    }

    // The two MBRs the disk engine writes: on a disk partitioned by sfdisk
    // the partition table must come through unchanged (the script compares
    // sfdisk's dump), and the table of known MBRs must name the code.
    void RunMbr(const ImageCase& c) {
        struct Writer {
            const char* name;
            int (SectorFile::*write)();
            const char* knownAs;
        } writers[] = {{"Grub4dos", &SectorFile::WriteMbrGrub4dos, "Grub4DOS"},
                       {"ProtectiveMessage", &SectorFile::WriteMbrProtectiveMessage, ""},
                       {"Win7", &SectorFile::WriteMbrWin7, "Windows 7"}};
        ImageFile image(testsupport::FromHostPath(c.path));
        SectorFile f{};
        f.handle = image.handle();
        f.offset = c.offset;
        SetSectorSize(c.sectorSize);
        for (const Writer& w : writers) {
            if (c.writer != w.name)
                continue;
            const Bytes table = image.Read(c.offset + 0x1B8, 0x1FE - 0x1B8);
            ASSERT_EQ((f.*w.write)(), 1);
            EXPECT_EQ(image.Read(c.offset + 0x1B8, 0x1FE - 0x1B8), table);
            std::string known;
            for (const KnownMbr& row : KnownMbrTable) {
                if ((f.*row.matches)()) {
                    known = row.name;
                    break;
                }
            }
            EXPECT_EQ(known, w.knownAs);
            return;
        }
        ADD_FAILURE() << "unknown MBR writer " << c.writer;
    }
};

TEST_F(BootRecordImageTest, WritesEveryListedBootRecord) {
    const std::vector<ImageCase> cases = ReadManifest();
    ASSERT_FALSE(cases.empty()) << "set BOOTREC_IMAGE_MANIFEST (run-image-tests.sh does)";
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.path + " " + c.writer);
        if (c.kind == "ntfs") {
            RunNtfs(c);
        } else if (c.kind == "mbr") {
            RunMbr(c);
        } else {
            RunFat(c);
        }
    }
}

}  // namespace
