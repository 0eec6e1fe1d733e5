/*
 * Checks MD5 digests of texts and files against known values and against each other. Recorder
 * turns a Calls list into a progress callback, so a test can compare the exact (done, total)
 * pairs, and its answer lets the reading go on or stops it. The file tests write their input into
 * a temporary folder first and use the text digest of the same bytes as the reference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Share/Handles.h"
#include "Share/WinApi.h"
#include "Utility/DigestsAndEncodings.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& file, const std::string& bytes) {
    // The unnamed stream dies at the end of the statement, which flushes and closes the file
    // before a digest opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

using Calls = std::vector<std::pair<uint64_t, uint64_t>>;

// The callback keeps a reference to calls, so the list must outlive it; answer is copied.
Utility::DigestProgress Recorder(Calls& calls, bool answer = true) {
    return [&calls, answer](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return answer;
    };
}

TEST(UtilityDigest, TextDigests) {
    EXPECT_EQ(Utility::MD5StringHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Utility::MD5StringHex(""), "D41D8CD98F00B204E9800998ECF8427E");
    std::string digest;
    // The explicit length 3 keeps the bytes after the zero; from a bare literal the string would
    // end at "a".
    EXPECT_TRUE(Utility::MD5StringHex(std::string("a\0b", 3), digest));
    EXPECT_NE(digest, Utility::MD5StringHex("a"));  // every byte counts, zeros included
}

TEST(UtilityDigest, FileDigestReportsProgressPerChunk) {
    testsupport::TempDir tmp(L"md5");
    struct Case {
        size_t size;
        Calls expected;
    };
    // Progress comes once per 8192-byte chunk with the running total: 20000 bytes give 8192, 16384
    // and then the last 3616. An empty file makes no call, and an exact multiple gets no extra one
    // at the end.
    const Case cases[] = {
        {0, {}},
        {8192, {{8192, 8192}}},
        {8193, {{8192, 8193}, {8193, 8193}}},
        {20000, {{8192, 20000}, {16384, 20000}, {20000, 20000}}},
    };
    for (const auto& c : cases) {
        const fs::path file = tmp / (L"f" + std::to_wstring(c.size) + L".bin");
        const std::string bytes(c.size, 'm');
        WriteBytes(file, bytes);
        Calls calls;
        std::string digest;
        ASSERT_TRUE(Utility::MD5FileHex(file.wstring(), digest, Recorder(calls))) << c.size;
        EXPECT_EQ(digest, Utility::MD5StringHex(bytes)) << c.size;
        EXPECT_EQ(calls, c.expected) << c.size;
    }
    std::string digest;
    ASSERT_TRUE(Utility::MD5FileHex((tmp / L"f0.bin").wstring(), digest));
    EXPECT_EQ(digest, "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(UtilityDigest, FileDigestFailuresLeaveTheTextAlone) {
    testsupport::TempDir tmp(L"md5fail");
    const fs::path file = tmp / L"文件.bin";
    WriteBytes(file, std::string(20000, 'x'));

    std::string digest = "untouched";
    Calls calls;
    EXPECT_FALSE(Utility::MD5FileHex(file.wstring(), digest, Recorder(calls, false)));
    EXPECT_EQ(digest, "untouched");
    // The first answer is false, so reading stops after one chunk and the second is never
    // reported.
    EXPECT_EQ(calls, (Calls{{8192, 20000}}));

    EXPECT_FALSE(Utility::MD5FileHex((tmp / L"missing.bin").wstring(), digest));
    EXPECT_EQ(digest, "untouched");

    // Opened fine, but every read fails: no digest of what was read so far.
    const std::wstring unreadable = L"Z:\\proc\\self\\mem";
    // The skip returns from the test here, after the checks above have already counted.
    if (::GetFileAttributesW(unreadable.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no unreadable file";
    EXPECT_FALSE(Utility::MD5FileHex(unreadable, digest));
    EXPECT_EQ(digest, "untouched");
}

}  // namespace
