// Whole-sector reads and writes and the byte-range operations on top of them,
// on image files at several sector sizes and offsets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bootrec/SectorFile.h"
#include "tests/bootrec/ImageFile.h"
#include "tests/bootrec/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace bootrec_test;

namespace {

class SectorFileTest : public ::testing::Test {
protected:
    // The tests change a setting that outlives the fixture, so each one ends by putting 512 back.
    void TearDown() override { SetSectorSize(512); }

    SectorFile On(const ImageFile& image, uint64_t offset = 0) {
        SectorFile f{};
        f.handle = image.handle();
        f.offset = offset;
        return f;
    }

    // The sector size the byte-range operations use, read from the log line
    // that a failed read of an empty image leaves.
    uint64_t EffectiveSectorSize() {
        // There is no getter, so the size is taken from the log. An empty file makes the read
        // fail, and the line then holds text such as "SectorSize: 0x200", where the 14 characters
        // skipped are the label with its 0x. A result of 0 means no such line came. No other
        // LogCapture may be alive during the call, since this one takes over the sink.
        ImageFile empty(dir_ / L"empty.img", Bytes{});
        LogCapture log;
        SectorFile f = On(empty);
        unsigned char b;
        EXPECT_EQ(f.read_data(0, &b, 1), 0);
        for (const std::string& l : log.lines()) {
            size_t at = l.find("SectorSize: 0x");
            if (at != std::string::npos)
                return std::strtoull(l.c_str() + at + 14, nullptr, 16);
        }
        return 0;
    }

    testsupport::TempDir dir_{L"sectors"};
};

TEST_F(SectorFileTest, SetSectorSizeKeepsOnly512To65536) {
    struct Case {
        uint32_t set;
        uint64_t used;
    } cases[] = {{0, 512},   {511, 512},   {65537, 512},   {0xFFFFFFFF, 512},
                 {512, 512}, {4096, 4096}, {65536, 65536}, {1000, 1000}};
    for (const Case& c : cases) {
        // Starting from 4096 tells two outcomes apart: a size out of range sets 512 and does not
        // keep the previous value. 1000 is accepted, so a power of two is not required.
        SetSectorSize(4096);
        SetSectorSize(c.set);
        EXPECT_EQ(EffectiveSectorSize(), c.used) << c.set;
    }
}

TEST_F(SectorFileTest, ReadSectorsRefusesTransfersOf4GiBOrMore) {
    ImageFile image(dir_ / L"a.img", RandomBytes(1024, 1));
    unsigned char buf[1024];
    {
        LogCapture log;
        // 8388608 x 512 is 2^32, one more than a 32-bit byte count can hold. The buffer has only
        // 1024 bytes, so the refusal must come before any transfer.
        EXPECT_EQ(read_sectors(image.handle(), 512, 0, 8388608, buf), -1);  // exactly 4 GiB
        EXPECT_TRUE(log.Contains("read_sectors: nSectors x SectorSize is too big"));
    }
    {
        // One sector less passes the size check; the seek to a position past
        // the signed 64-bit range then fails.
        LogCapture log;
        // 2^54 x 512 is 2^63, the first value that a signed 64-bit position cannot hold. The
        // length, 8388607 x 512, stays just below 4 GiB, so it is the seek that stops the call.
        EXPECT_EQ(read_sectors(image.handle(), 512, 1ull << 54, 8388607, buf), -1);
        EXPECT_FALSE(log.Contains("too big"));
        EXPECT_TRUE(log.Contains("read_sectors: Could not access sector 0x40000000000000 - [0x"));
    }
    LogCapture log;
    // The limit is on bytes, not on sectors: 1048576 x 4096 is 2^32 again.
    EXPECT_EQ(write_sectors(image.handle(), 4096, 0, 1048576, buf), -1);
    EXPECT_TRUE(log.Contains("write_sectors: nSectors x SectorSize is too big"));
}

TEST_F(SectorFileTest, ShortReadAnswersTheCountReadAndLogsThreeLines) {
    Bytes content = RandomBytes(1000, 2);
    ImageFile image(dir_ / L"short.img", content);
    Bytes buf(1024);
    LogCapture log;
    // Two sectors ask for 1024 bytes and the file has 1000. The caller gets the real count, not
    // -1, and must compare it with the expected size to notice the shortage.
    EXPECT_EQ(read_sectors(image.handle(), 512, 0, 2, buf.data()), 1000);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), buf.begin()));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("read_sectors: Read error", 0), 0u);
    EXPECT_EQ(lines[1], "  Read: 1000, Expected: 1024");
    EXPECT_EQ(lines[2], "  StartSector: 0x00000000, nSectors: 0x2, SectorSize: 0x200");
}

TEST_F(SectorFileTest, WholeSectorReadsAndWritesAnswerTheByteCount) {
    ImageFile image(dir_ / L"w.img", Bytes(8192, 0));
    Bytes data = RandomBytes(4096, 3);
    EXPECT_EQ(write_sectors(image.handle(), 4096, 1, 1, data.data()), 4096);
    EXPECT_EQ(image.Read(4096, 4096), data);
    Bytes back(1024);
    // The same bytes seen with another sector size: sector 9 of 512 bytes starts at 4608, which is
    // 512 bytes into the block written at 4096.
    EXPECT_EQ(read_sectors(image.handle(), 512, 9, 2, back.data()), 1024);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 512));
}

// A read-modify-write over a sector that the device cannot give whole must
// not put back bytes that were never read: the operation fails and the image
// stays as it was.
TEST_F(SectorFileTest, ShortSectorReadFailsTheByteRangeOperationsAndWritesNothing) {
    Bytes content = RandomBytes(1000, 4);
    ImageFile image(dir_ / L"tail.img", content);
    SectorFile f = On(image);
    const unsigned char data[2] = {0x55, 0xAA};
    unsigned char out[2];
    // Byte 600 lies in the sector from 512 to 1023, of which only 488 bytes exist. The two bytes
    // asked for are present, yet the operations fail, because they work on whole sectors.
    EXPECT_EQ(f.write_data(600, data, 2), 0);
    EXPECT_EQ(f.read_data(600, out, 2), 0);
    EXPECT_EQ(f.ContainsData(600, &content[600], 2), 0);
    EXPECT_EQ(image.Size(), 1000u);
    EXPECT_EQ(image.Read(0, 1000), content);
    // The whole first sector is there, so the same operations work on it.
    EXPECT_EQ(f.ContainsData(100, &content[100], 2), 1);
    EXPECT_EQ(f.write_data(100, data, 2), 1);
}

struct Geometry {
    uint32_t sectorSize;
    uint64_t offset;
};

// Takes the fixture's helpers and TearDown() from SectorFileTest and adds only the parameter.
// TestWithParam would bring in a second ::testing::Test base.
class SectorFileGeometryTest : public SectorFileTest, public ::testing::WithParamInterface<Geometry> {};

TEST_P(SectorFileGeometryTest, WriteDataChangesOnlyItsBytesAndReadsThemBack) {
    const Geometry g = GetParam();
    SetSectorSize(g.sectorSize);
    Bytes content = RandomBytes(g.offset + 3 * 65536, 5);
    ImageFile image(dir_ / L"g.img", content);
    SectorFile f = On(image, g.offset);
    struct Range {
        uint64_t position;
        size_t length;
    } ranges[] = {{0x1FE, 2}, {0x54, 4052}, {0, 11}, {4094, 4}, {0x1800, 512}, {510, 1}};
    Bytes expected = content;
    uint32_t seed = 100;
    for (const Range& r : ranges) {
        Bytes data = RandomBytes(r.length, seed++);
        ASSERT_EQ(f.write_data(r.position, data.data(), data.size()), 1) << r.position;
        Overlay(expected, g.offset + r.position, data.data(), data.size());
        Bytes back(r.length);
        ASSERT_EQ(f.read_data(r.position, back.data(), back.size()), 1);
        EXPECT_EQ(back, data);
        EXPECT_EQ(f.ContainsData(r.position, data.data(), data.size()), 1);
        // Changing one bit of the last byte shows that the comparison runs to the end of the
        // range.
        data[r.length - 1] ^= 1;
        EXPECT_EQ(f.ContainsData(r.position, data.data(), data.size()), 0);
    }
    EXPECT_EQ(FirstDifference(image.Read(0, content.size()), expected), -1);
}

// In each row the offset is a multiple of the sector size, for instance 1536 = 3 x 512. The
// 1000-byte row covers a size that is not a power of two.
INSTANTIATE_TEST_SUITE_P(SectorsAndOffsets, SectorFileGeometryTest,
                         ::testing::Values(Geometry{512, 0}, Geometry{4096, 0}, Geometry{512, 1048576},
                                           Geometry{4096, 1048576}, Geometry{512, 3 * 512},
                                           Geometry{1000, 0}),
                         [](const auto& info) {
                             return std::to_string(info.param.sectorSize) + "_at_" +
                                    std::to_string(info.param.offset);
                         });

TEST_F(SectorFileTest, OffsetMovesEveryPosition) {
    Bytes content = RandomBytes(16 * 512, 6);
    ImageFile image(dir_ / L"o.img", content);
    SectorFile f = On(image, 6 * 512);
    unsigned char b[4];
    ASSERT_EQ(f.read_data(0x52, b, 4), 1);
    // Position 0x52 with the offset 3072 must give the bytes from 3154 on.
    EXPECT_EQ(ToBytes(b, 4), Bytes(content.begin() + 6 * 512 + 0x52, content.begin() + 6 * 512 + 0x56));
}

TEST_F(SectorFileTest, SpanOfOneOperationMustFitTheWorkBuffer) {
    Bytes content = RandomBytes(4 * 65536, 7);
    ImageFile image(dir_ / L"big.img", content);
    SectorFile f = On(image);
    Bytes buf(65536);

    SetSectorSize(65536);
    EXPECT_EQ(f.read_data(100, buf.data(), 65000), 1);  // inside one sector
    {
        LogCapture log;
        // Only 1000 bytes are wanted, but they run from 65000 to 65999 and touch two sectors of
        // 65536 bytes. The limit applies to the whole sectors read, not to the length asked for.
        EXPECT_EQ(f.read_data(65000, buf.data(), 1000), 0);  // crosses into the next
        EXPECT_TRUE(log.Contains("read_data: Please increase MAX_DATA_LEN in file"));
    }
    SetSectorSize(512);
    EXPECT_EQ(f.read_data(65535, buf.data(), 1), 1);
    EXPECT_EQ(buf[0], content[65535]);
    {
        LogCapture log;
        // Bytes 1 to 65536 touch sectors 0 to 128, which is 129 x 512 = 66048 bytes. The same
        // length from position 0 needs 128 sectors, exactly 65536 bytes.
        EXPECT_EQ(f.write_data(1, buf.data(), 65536), 0);  // 129 sectors
        EXPECT_TRUE(log.Contains("write_data: Please increase MAX_DATA_LEN in file"));
    }
    EXPECT_EQ(f.write_data(0, buf.data(), 65536), 1);  // 128 sectors fit exactly
}

TEST_F(SectorFileTest, EmptyRangeNeedsASectorToRead) {
    ImageFile image(dir_ / L"z.img", RandomBytes(4096, 8));
    SectorFile f = On(image);
    unsigned char b = 0;
    // Rounded out to whole sectors, an empty range at 512 runs from 512 to 512 and covers none,
    // which counts as failure. At 513 it runs from 512 to 1024, so one sector is read and the
    // operation succeeds. Callers cannot take a zero length as success.
    EXPECT_EQ(f.read_data(512, &b, 0), 0);
    EXPECT_EQ(f.write_data(512, &b, 0), 0);
    EXPECT_EQ(f.ContainsData(512, &b, 0), 0);
    EXPECT_EQ(f.read_data(513, &b, 0), 1);
    EXPECT_EQ(f.write_data(513, &b, 0), 1);
    EXPECT_EQ(f.ContainsData(513, &b, 0), 1);
}

}  // namespace
