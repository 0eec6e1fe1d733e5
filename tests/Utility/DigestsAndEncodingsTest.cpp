/*
 * Checks Base64 coding, GUID strings, zip extraction and directory creation against real files and
 * known values. The extraction tests build an archive in a temporary folder of their own, pass its
 * path to UnzipFile as a narrow ANSI string, and then compare the extracted files with what went
 * in. Most archives come from one helper; the damaged ones are made by changing its output or by
 * calling minizip directly with a false size. The Chinese names need an ANSI code page that can
 * hold them.
 */
#include "Utility/DigestsAndEncodings.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <vector>

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A name ending in "/" with empty data stands for a folder.
struct ZipEntry {
    std::string name;  // as stored in the archive
    std::string data;
    // Tells the reader how to decode the name: as UTF-8 if set, otherwise in the ANSI code page.
    bool utf8Name = false;
};

// Writes a zip archive with stored (uncompressed) entries, so that tests can
// find an entry's bytes in the archive.
void MakeZip(const fs::path& archive, const std::vector<ZipEntry>& entries) {
    // minizip takes a narrow path here. The ASSERT checks in this function leave only the function
    // itself, so a test continues after a failed archive and then fails on its own checks.
    zipFile zip = zipOpen64(WideByte2Acsi(archive.wstring()).c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& e : entries) {
        zip_fileinfo info = {};
        // Method 0 stores the data unchanged. Flag 0x800 is bit 11 of the zip entry flags, which
        // marks the name as UTF-8.
        ASSERT_EQ(zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                          0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                          e.utf8Name ? 0x800 : 0, 0),
                  ZIP_OK);
        if (!e.data.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    // Closing writes the central directory, without which the archive cannot be opened for
    // reading.
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// A missing file gives an empty string, the same as an empty file, so tests for absence use
// fs::exists instead.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Ansi(const fs::path& p) {
    return WideByte2Acsi(p.wstring());
}

TEST(UtilityBase64, NarrowAndWide) {
    EXPECT_EQ(Utility::Base64EncodeA("abc"), "YWJj");
    EXPECT_EQ(Utility::Base64DecodeA("YWJj"), "abc");
    // The explicit length keeps all six bytes; without it the string would end at the leading zero
    // byte.
    const std::string binary("\x00\xff\x10\x80zz", 6);
    EXPECT_EQ(Utility::Base64DecodeA(Utility::Base64EncodeA(binary)), binary);
    // Long input stays on one line.
    EXPECT_EQ(Utility::Base64EncodeA(std::string(300, 'x')).find_first_of("\r\n"), std::string::npos);
    // Text that is not Base64 decodes to an empty string.
    EXPECT_EQ(Utility::Base64DecodeA("***"), "");

    // The wide form encodes the UTF-16 bytes: "A" is 41 00, which gives "QQA=", whereas the single
    // byte 41 would give "QQ==".
    EXPECT_EQ(Utility::Base64EncodeW(L"A"), L"QQA=");
    EXPECT_EQ(Utility::Base64DecodeW(L"QQA="), L"A");
    EXPECT_EQ(Utility::Base64DecodeW(Utility::Base64EncodeW(L"中文 text")), L"中文 text");
    EXPECT_EQ(Utility::Base64DecodeW(L"***"), L"");
}

TEST(UtilityGuids, BracedAndFormatted) {
    const std::wstring braced = Utility::NewGuidString();
    EXPECT_TRUE(std::regex_match(braced, std::wregex(L"\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}")));
    EXPECT_TRUE(Utility::IsGuidString(braced));
    EXPECT_NE(Utility::NewGuidString(), braced);

    // The caller's format must take the last 48 bits as one 64-bit argument, hence %012llX.
    // Without braces the result is no longer accepted by IsGuidString.
    const std::wstring plain = Utility::NewGuidStringFormatted(L"%08X-%04X-%04X-%04X-%012llX");
    EXPECT_TRUE(std::regex_match(plain, std::wregex(L"[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"))) << plain;
    EXPECT_FALSE(Utility::IsGuidString(plain));

    // One brace and 37 zeros make 38 characters, the length of a real braced GUID, so a check of
    // the length alone would not be enough.
    EXPECT_FALSE(Utility::IsGuidString(L"{" + std::wstring(37, L'0')));
    EXPECT_FALSE(Utility::IsGuidString(L""));
}

TEST(UtilityUnzip, ExtractsFoldersAndFilesWithProgress) {
    testsupport::TempDir tmp(L"unzip");
    const fs::path archive = tmp / L"包.zip";
    // Covers a folder entry, a file whose folder "bin" has no entry and must be created, a name
    // flagged as UTF-8, and a GBK name without the flag, which reads as 中.txt only under a Chinese
    // code page.
    MakeZip(archive, {{"docs/", ""},
                      {"docs/readme.txt", "hello"},
                      {"bin/tool.dat", std::string(10000, 'z')},
                      {"\xE4\xB8\xAD\xE6\x96\x87.txt", "utf8 name", true},
                      {"\xD6\xD0.txt", "ansi name"}});
    const fs::path out = tmp / L"输出";

    std::vector<std::tuple<std::string, uint64_t, uint64_t>> calls;
    ASSERT_TRUE(
        Utility::UnzipFile(Ansi(archive), Ansi(out), [&](const std::string& n, uint64_t d, uint64_t t) {
            calls.emplace_back(n, d, t);
            return true;
        }));
    EXPECT_TRUE(fs::is_directory(out / L"docs"));
    EXPECT_EQ(ReadAll(out / L"docs" / L"readme.txt"), "hello");
    EXPECT_EQ(ReadAll(out / L"bin" / L"tool.dat"), std::string(10000, 'z'));
    EXPECT_EQ(ReadAll(out / L"中文.txt"), "utf8 name");
    EXPECT_EQ(ReadAll(out / L"中.txt"), "ansi name");

    // The total is the sum of the uncompressed sizes, 10,023 bytes; the folder adds nothing.
    const uint64_t total = 5 + 10000 + 9 + 9;
    ASSERT_FALSE(calls.empty());
    // Progress is reported for folders too, and the first call already carries the full total with
    // nothing done yet.
    EXPECT_EQ(calls.front(), std::make_tuple(std::string("docs/"), uint64_t(0), total));
    EXPECT_EQ(std::get<1>(calls.back()), total);
    // The bytes done may repeat but must not go back, and the total stays the same throughout.
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_GE(std::get<1>(calls[i]), std::get<1>(calls[i - 1]));
        EXPECT_EQ(std::get<2>(calls[i]), total);
    }
}

// Returning false from the callback ends the run at once: there is no second call, the function
// reports failure, and the later entry is not created.
TEST(UtilityUnzip, ProgressCanStopTheExtraction) {
    testsupport::TempDir tmp(L"unzipstop");
    const fs::path archive = tmp / L"a.zip";
    MakeZip(archive, {{"first.txt", "1"}, {"second.txt", "2"}});
    int calls = 0;
    EXPECT_FALSE(
        Utility::UnzipFile(Ansi(archive), Ansi(tmp / L"out"), [&](const std::string&, uint64_t, uint64_t) {
            ++calls;
            return false;
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(fs::exists(tmp / L"out" / L"first.txt"));  // what was written stays
    EXPECT_FALSE(fs::exists(tmp / L"out" / L"second.txt"));
}

TEST(UtilityUnzip, RefusesEntriesThatLeaveTheDestination) {
    // Covers both kinds of slash, climbing out after entering a folder, rooted paths, drive paths
    // including the drive-relative "C:evil.txt", and folder entries without a file.
    const char* escaping[] = {
        "../evil.txt", "..\\evil.txt", "sub/../../evil.txt", "sub\\..\\..\\evil.txt", "/evil.txt",
        "\\evil.txt",  "C:evil.txt",   "C:\\evil.txt",       "C:/evil.txt",           "sub/../..",
        "../",         "..\\sub\\"};
    for (const char* name : escaping) {
        testsupport::TempDir tmp(L"slip");
        const fs::path archive = tmp / L"slip.zip";
        // The harmless entry comes first, so its presence afterwards shows that extraction stops
        // at the bad entry and keeps earlier files.
        MakeZip(archive, {{"ok.txt", "fine"}, {name, "evil"}});
        // The destination lies three folders deep, so an entry that climbs one or two levels would
        // still land inside the temporary folder, where the checks below can find it.
        const fs::path out = tmp / L"a" / L"b" / L"out";
        EXPECT_FALSE(Utility::UnzipFile(Ansi(archive), Ansi(out))) << name;
        EXPECT_EQ(ReadAll(out / L"ok.txt"), "fine") << name;
        EXPECT_FALSE(fs::exists(tmp / L"a" / L"b" / L"evil.txt")) << name;
        EXPECT_FALSE(fs::exists(tmp / L"a" / L"evil.txt")) << name;
        EXPECT_FALSE(fs::exists(tmp / L"a" / L"b" / L"sub")) << name;
        EXPECT_FALSE(fs::exists(L"C:\\evil.txt")) << name;
    }
    // Dots inside a name are fine.
    testsupport::TempDir tmp(L"dots");
    MakeZip(tmp / L"dots.zip", {{"a..b/..c.txt", "dots"}});
    EXPECT_TRUE(Utility::UnzipFile(Ansi(tmp / L"dots.zip"), Ansi(tmp / L"out")));
    EXPECT_EQ(ReadAll(tmp / L"out" / L"a..b" / L"..c.txt"), "dots");
}

// Neither a missing archive nor one that cannot be read as a zip may leave an empty destination
// folder behind.
TEST(UtilityUnzip, FailuresCreateNothing) {
    testsupport::TempDir tmp(L"unzipfail");
    EXPECT_FALSE(Utility::UnzipFile(Ansi(tmp / L"missing.zip"), Ansi(tmp / L"out")));
    std::ofstream(tmp / L"junk.zip", std::ios::binary) << "not a zip archive at all";
    EXPECT_FALSE(Utility::UnzipFile(Ansi(tmp / L"junk.zip"), Ansi(tmp / L"out")));
    EXPECT_FALSE(fs::exists(tmp / L"out"));
}

TEST(UtilityUnzip, DamagedEntryIsAFailure) {
    testsupport::TempDir tmp(L"unzipcrc");
    const fs::path archive = tmp / L"crc.zip";
    const std::string payload = "payload-that-will-be-damaged";
    MakeZip(archive, {{"file.txt", payload}});
    std::string bytes = ReadAll(archive);
    const size_t at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    // Flipping this bit turns the first "p" into "P". The length stays the same, so only the
    // stored CRC reveals the damage.
    bytes[at] ^= 0x20;
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(Utility::UnzipFile(Ansi(archive), Ansi(tmp / L"out")));
}

// An entry whose data ends long before its declared size (8 GiB declared over
// 1 MiB of data, CRC of the data correct) fails and leaves no short file.
TEST(UtilityUnzip, EntryShorterThanDeclaredIsAFailure) {
    testsupport::TempDir tmp(L"unzipshort");
    const fs::path archive = tmp / L"short.zip";
    const std::string data(1 << 20, 'q');
    zipFile zip = zipOpen64(Ansi(archive).c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    zip_fileinfo info = {};
    // Raw mode makes minizip record the size and CRC given at closing instead of its own, and the
    // last argument turns on zip64, since 8 GiB does not fit a 32-bit size field.
    ASSERT_EQ(zipOpenNewFileInZip4_64(zip, "big.bin", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1,
                                      -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, 0, 1),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    // The inner call returns the starting value for the checksum. With a correct CRC, only the
    // comparison of sizes can expose this entry.
    const uLong crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                            static_cast<uInt>(data.size()));
    ASSERT_EQ(zipCloseFileInZipRaw64(zip, 8ull << 30, crc), ZIP_OK);
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);

    EXPECT_FALSE(Utility::UnzipFile(Ansi(archive), Ansi(tmp / L"out")));
    EXPECT_FALSE(fs::exists(tmp / L"out" / L"big.bin"));

    // The same data with its true size extracts.
    MakeZip(tmp / L"whole.zip", {{"big.bin", data}});
    EXPECT_TRUE(Utility::UnzipFile(Ansi(tmp / L"whole.zip"), Ansi(tmp / L"out")));
    EXPECT_EQ(fs::file_size(tmp / L"out" / L"big.bin"), data.size());
}

TEST(UtilityEnsureDirectory, CreatesParentsAndToleratesExisting) {
    testsupport::TempDir tmp(L"ensure");
    const fs::path deep = tmp / L"a" / L"目录" / L"c";
    Utility::EnsureDirectoryExists(deep);
    EXPECT_TRUE(fs::is_directory(deep));
    // The second call meets a directory that already exists and must leave it in place.
    Utility::EnsureDirectoryExists(deep);
    EXPECT_TRUE(fs::is_directory(deep));
}

}  // namespace
