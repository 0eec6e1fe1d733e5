/*
 * Checks the MD5 functions against known digests along three routes: a whole buffer, a context fed
 * in pieces, and a file. The helpers turn each digest into upper-case hex, and Pattern supplies
 * repeatable bytes for which constants can be written down. These tests take no success value from
 * MD5File; instead HexOfFile starts with a zeroed digest, so kZeroDigest means that the file was
 * not hashed. md5_detail::MD5Reader is driven with a scripted source to reach read errors that a
 * real file seldom gives.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "Share/MD5.h"
#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"

namespace {

std::string Hex(const unsigned char digest[16], int lower = 0) {
    char text[260];
    MD5DigestToHex(digest, text, sizeof(text), lower);
    return text;
}

// The length is passed as an int, which limits this helper to inputs below 2 GiB.
std::string HexOfBytes(const std::string& bytes) {
    unsigned char digest[16] = {};
    MD5Buffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), digest);
    return Hex(digest);
}

std::string HexOfFile(const std::wstring& path) {
    unsigned char digest[16] = {};
    MD5File(path.c_str(), digest);
    return Hex(digest);
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // Gives 3, 10, 17 and so on modulo 256. As 7 is odd, the sequence repeats only after 256
    // bytes, so neighbouring 64-byte blocks differ and a skipped or swapped block changes the
    // digest.
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode matters: the second byte of Pattern is 10, a line feed, which text mode on
    // Windows would expand to two bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const std::string kZeroDigest(32, '0');

TEST(MD5, Rfc1321TestSuite) {
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    // The 62-character text is too long for its padding to fit in one 64-byte block (62 + 1 + 8 =
    // 71), and the 80-character text fills more than one block by itself.
    for (const auto& c : cases)
        EXPECT_EQ(c.digest, HexOfBytes(c.text)) << c.text;
}

TEST(MD5, HexCaseAndBuffer) {
    unsigned char digest[16] = {};
    // A null pointer is acceptable when the length is zero, and gives the digest of empty input.
    MD5Buffer(nullptr, 0, digest);
    EXPECT_EQ("d41d8cd98f00b204e9800998ecf8427e", Hex(digest, 1));
    EXPECT_EQ("D41D8CD98F00B204E9800998ECF8427E", Hex(digest, 0));
    char text[40];
    // Prefilled so that the zeros checked from index 32 on must have been written by the function:
    // it clears the whole rest of the buffer, not just one terminator.
    std::memset(text, 'x', sizeof(text));
    MD5DigestToHex(digest, text, sizeof(text), 0);
    for (size_t i = 32; i < sizeof(text); ++i)
        EXPECT_EQ('\0', text[i]);
}

TEST(MD5, PiecesGiveTheSameDigest) {
    const std::string data = Pattern(5000);
    const std::string whole = HexOfBytes(data);
    // Sizes below, at and above the 64-byte block, so that input is held back for a later call,
    // fills a block exactly, or spans several blocks in one call.
    for (unsigned piece : {1u, 3u, 55u, 63u, 64u, 65u, 127u, 1000u}) {
        MD5_CTX ctx;
        MD5Init(&ctx);
        // An empty update between start and data must not disturb the context.
        MD5Update(&ctx, nullptr, 0);
        for (size_t at = 0; at < data.size(); at += piece) {
            // The last piece is usually shorter: with pieces of 64, the 78 full ones cover 4992
            // bytes and 8 remain.
            const unsigned n = static_cast<unsigned>(std::min<size_t>(piece, data.size() - at));
            MD5Update(&ctx, reinterpret_cast<const unsigned char*>(data.data()) + at, n);
        }
        unsigned char digest[16];
        MD5Final(digest, &ctx);
        EXPECT_EQ(whole, Hex(digest)) << piece;
        const MD5_CTX zero{};
        // MD5Final clears the context, so it needs MD5Init again before another use.
        EXPECT_EQ(0, std::memcmp(&zero, &ctx, sizeof(ctx))) << "context wiped";
    }
}

TEST(MD5File, FilesOfBlockAndReadBoundaries) {
    testsupport::TempDir dir(L"md5");
    // 55 bytes plus the marker byte and the 8-byte length fill one block exactly, while 56 need a
    // second. The sizes around 1024 and 2048 do the same for larger chunks of reading.
    struct Case {
        size_t size;
        const char* digest;
    } cases[] = {
        {0, "D41D8CD98F00B204E9800998ECF8427E"},    {55, "52C0E574E1198DE5FE3F8F11440DCB1B"},
        {56, "46C9907FC908EE68B1E7B8E71286A518"},   {63, "A62F6D59E837867693F042F5B8F5A236"},
        {64, "7160B8FB5E9E4023D549C3971FBAEEAD"},   {65, "70BD662E7AEFBDA85A0F7244167B7897"},
        {1023, "6F8C42978A120E01A68357829A2D0D77"}, {1024, "A66351D9C8F941B70A02EAF9C41E69C3"},
        {1025, "EE57403EB3428E1A0BE41FAD4A70B174"}, {2048, "23398BB02C75378FB86BF1B62D860DEE"},
        {3000, "BB3132C5A6978FAF98B3C4C00122CC2F"},
    };
    for (const auto& c : cases) {
        const auto path = dir / (L"f" + std::to_wstring(c.size));
        WriteFile(path, Pattern(c.size));
        EXPECT_EQ(c.digest, HexOfFile(path.wstring())) << c.size;
        // The same constant must come from memory, so a mismatch in only one of the two checks
        // tells file reading from hashing.
        EXPECT_EQ(c.digest, HexOfBytes(Pattern(c.size))) << c.size;
    }
}

TEST(MD5File, UnopenableFileLeavesDigestAlone) {
    testsupport::TempDir dir(L"md5");
    unsigned char digest[16];
    // A fill that is neither zero nor a likely digest shows any write, including one that merely
    // clears the array.
    std::memset(digest, 0xAB, sizeof(digest));
    MD5File((dir / L"missing.bin").c_str(), digest);
    for (unsigned char b : digest)
        EXPECT_EQ(0xAB, b);

    // Held open by someone who shares nothing.
    const auto path = dir / L"locked.bin";
    WriteFile(path, "content");
    // A share mode of 0 makes other attempts to open the file fail while this handle lives, so
    // holder has to outlast the hashing below.
    handles::UniqueHandle holder(
        ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_EQ(kZeroDigest, HexOfFile(path.wstring()));
}

// Yields `good` bytes of the pattern in uneven pieces, then fails (or ends when failAt is false).
struct FlakySource {
    std::string data;
    size_t at = 0;
    // Chooses what follows the last byte: -1 for a read error or 0 for a regular end.
    bool fail = true;
};
int FlakyRead(void* source, unsigned char* buffer, unsigned size) {
    auto* s = static_cast<FlakySource*>(source);
    if (s->at == s->data.size())
        return s->fail ? -1 : 0;
    // Hands out at most 700 bytes even when more is asked for. That is no multiple of 64, so the
    // reader must carry remainders over and must not take a short read for the end.
    const size_t n = std::min<size_t>({size, 700, s->data.size() - s->at});
    std::memcpy(buffer, s->data.data() + s->at, n);
    s->at += n;
    return static_cast<int>(n);
}

TEST(MD5File, ReadErrorPartWayIsNotADigest) {
    unsigned char digest[16];
    std::memset(digest, 0xAB, sizeof(digest));
    FlakySource failing{Pattern(5000)};
    // All 5000 bytes arrive before the error, so a digest could be computed; the reader must
    // answer false and leave the output untouched all the same.
    EXPECT_FALSE(md5_detail::MD5Reader(FlakyRead, &failing, digest));
    for (unsigned char b : digest)
        EXPECT_EQ(0xAB, b);

    FlakySource ending{Pattern(5000), 0, false};
    EXPECT_TRUE(md5_detail::MD5Reader(FlakyRead, &ending, digest));
    EXPECT_EQ(HexOfBytes(Pattern(5000)), Hex(digest));
}

TEST(MD5File, DirectoryIsNotAFile) {
    testsupport::TempDir dir(L"md5");
    // A directory yields no digest, so the zeros that HexOfFile started with remain.
    EXPECT_EQ(kZeroDigest, HexOfFile(dir.path().wstring()));
}

TEST(MD5File, SparseFileBeyondFourGiB) {
    testsupport::TempDir dir(L"md5");
    const auto path = dir / L"big.bin";
    {
        // Opened without sharing, so the inner block has to close the handle before MD5File can
        // open the same file.
        handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        // Seeking past the end leaves a hole: the host file system keeps it sparse.
        LARGE_INTEGER pos;
        // An offset of 2^32 bytes. With the 18 bytes of the tail, a 32-bit byte count would wrap
        // around to 18, and the digest would be wrong because MD5 also hashes the length.
        pos.QuadPart = 4LL << 30;
        ASSERT_TRUE(::SetFilePointerEx(file.get(), pos, nullptr, FILE_BEGIN));
        const char tail[] = "tail-of-a-big-file";
        DWORD written = 0;
        // One less than sizeof leaves out the literal's terminating zero.
        ASSERT_TRUE(::WriteFile(file.get(), tail, sizeof(tail) - 1, &written, nullptr));
    }
    EXPECT_EQ("0415C919882D9BF2507A1DFC66774092", HexOfFile(path.wstring()));
}

}  // namespace
