/*
 * Exercises the log registry, its log statements, the rotating file logger and the lookup of the
 * program's folder. The registry is one process-wide object that maps a 32-bit key to a folder
 * and, later, a logger: SetLogDir fixes the folder first, CreateLogger then builds the logger
 * there, and GetLogger answers null until that has worked. The QMLOG statements write through the
 * entry under kKeyQmtg, which one test fills and empties again. Since entries outlive the test
 * that made them, the other registry tests draw their keys from FreshKey.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "log/ExeDirectory.h"
#include "log/QMLog.h"
#include "tests/support/TestSupport.h"

using namespace QMLogInit;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps each CR LF as two bytes, which the line ending checks rely on. A file that
// can't be opened reads as an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test takes its own key so that entries of the one registry never meet.
uint32_t FreshKey() {
    // The counter yields "tsaa" first and "tsab" next; call 28 has i = 27, so 27 / 26 = 1 and 27 %
    // 26 = 1 give "tsbb". Keys repeat after 26 * 26 = 676 calls. The fixed "ts" start keeps them
    // apart from the key of the log statements.
    static uint32_t n = 0;
    const uint32_t i = n++;
    return MakeLoggerKey('t', 's', char('a' + (i / 26) % 26), char('a' + i % 26));
}

}  // namespace

// The first letter sits in the highest byte: 71 6D 74 67 are q, m, t, g. In memory the lowest byte
// comes first, so the same key read as text is "gtmq".
TEST(LoggerRegistry, KeyIsFourCharacterLiteralStoredLittleEndian) {
    EXPECT_EQ(kKeyQmtg, 0x716D7467u);
    const uint32_t k = kKeyQmtg;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&k), 4), "gtmq");
}

// HasLogger tells whether the key has an entry, not whether a logger is usable. A caller has to
// check GetLogger for null as well.
TEST(LoggerRegistry, EntryFromSetLogDirHasNoLogger) {
    auto& r = CLoggerRegistry::Instance();
    const uint32_t key = FreshKey();
    EXPECT_FALSE(r.HasLogger(key));
    r.SetLogDir(L"C:\\x", key);
    EXPECT_TRUE(r.HasLogger(key));
    EXPECT_EQ(r.GetLogger(key), nullptr);
}

// The key is new here, so the entry found afterwards was made by the refused CreateLogger call
// itself. A false answer therefore doesn't mean that the registry is unchanged.
TEST(LoggerRegistry, UnknownKindAnswersFalseAndLeavesConfiguredEntry) {
    auto& r = CLoggerRegistry::Instance();
    const uint32_t key = FreshKey();
    EXPECT_FALSE(r.CreateLogger(3, L"x.log", key));
    EXPECT_TRUE(r.HasLogger(key));
    EXPECT_EQ(r.GetLogger(key), nullptr);
    EXPECT_FALSE(r.CreateLoggerByMode("File", L"x.log", key));
    EXPECT_EQ(r.GetLogger(key), nullptr);
}

TEST(LoggerRegistry, FolderKeepsExactlyOneTrailingBackslashAndFirstFolderWins) {
    testsupport::TempDir dir(L"log");
    auto& r = CLoggerRegistry::Instance();
    const std::wstring base = dir.path().wstring();

    const uint32_t k1 = FreshKey();
    // This folder already ends in a backslash, so the expected path shows that no second one is
    // added. The later SetLogDir call for the same key is ignored.
    r.SetLogDir(base + L"\\a\\", k1);
    r.SetLogDir(base + L"\\other", k1);
    ASSERT_TRUE(r.CreateLogger(2, L"f.log", k1));
    EXPECT_EQ(r.GetLogger(k1)->GetFilePath(), base + L"\\a\\f.log");

    const uint32_t k2 = FreshKey();
    // Without a trailing backslash one has to be added, or the file would be named "bg.log" in the
    // parent folder. The folder is also expected to exist once the logger has been created.
    r.SetLogDir(base + L"\\b", k2);
    ASSERT_TRUE(r.CreateLogger(2, L"g.log", k2));
    EXPECT_EQ(r.GetLogger(k2)->GetFilePath(), base + L"\\b\\g.log");
    EXPECT_TRUE(fs::is_directory(base + L"\\b"));
}

TEST(LoggerRegistry, SecondCreateKeepsTheFirstLogger) {
    testsupport::TempDir dir(L"log");
    auto& r = CLoggerRegistry::Instance();
    const uint32_t key = FreshKey();
    r.SetLogDir(dir.path().wstring(), key);
    ASSERT_TRUE(r.CreateLogger(2, L"one.log", key));
    CQMLog* first = r.GetLogger(key);
    // A repeated call answers true even with another kind and file name, because the key already
    // has a logger. Pointers from GetLogger thus stay valid across it, and true doesn't prove that
    // the requested file is in use.
    EXPECT_TRUE(r.CreateLogger(0, L"two.log", key));
    EXPECT_EQ(r.GetLogger(key), first);
    EXPECT_EQ(first->GetFilePath(), (dir.path() / L"one.log").wstring());
}

TEST(LoggerRegistry, FailedCreationAnswersFalseAndKeepsNoLogger) {
    auto& r = CLoggerRegistry::Instance();
    const uint32_t key = FreshKey();
    // A folder below a file can never be created.
    testsupport::TempDir dir(L"log");
    // The temporary stream closes at the end of the statement, so "blocker" exists as a plain file
    // before the logger tries to make a folder under it.
    std::ofstream(dir.path() / L"blocker") << "x";
    r.SetLogDir((dir.path() / L"blocker" / L"logs").wstring(), key);
    EXPECT_FALSE(r.CreateLogger(2, L"QMLog.log", key));
    EXPECT_TRUE(r.HasLogger(key));
    EXPECT_EQ(r.GetLogger(key), nullptr);
    CLoggerRegistry::Flush(0);  // entries without a ready logger are skipped
}

TEST(LoggerRegistry, LoggerNamesAreUniqueWithinOneSecond) {
    // The loop runs far quicker than the clock's seconds advance, so a suffix drawn from the
    // second alone would repeat and leave fewer than 200 names in the set.
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        const std::string s = RandomLoggerSuffix();
        ASSERT_EQ(s.size(), 10u);
        ASSERT_TRUE(std::all_of(s.begin(), s.end(),
                                [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }));
        names.insert(s);
    }
    EXPECT_EQ(names.size(), 200u);

    // Two file loggers made back to back both become ready.
    testsupport::TempDir dir(L"log");
    auto& r = CLoggerRegistry::Instance();
    const uint32_t a = FreshKey(), b = FreshKey();
    r.SetLogDir(dir.path().wstring(), a);
    r.SetLogDir(dir.path().wstring(), b);
    ASSERT_TRUE(r.CreateLogger(2, L"a.log", a));
    ASSERT_TRUE(r.CreateLogger(2, L"b.log", b));
    EXPECT_NE(r.GetLogger(a)->GetName(), r.GetLogger(b)->GetName());
}

// After srand(1234) the first rand() is known. If the suffix used rand(), the next call would give
// the second number of the sequence, and if it called srand(), the sequence would start elsewhere.
TEST(LoggerRegistry, RandomSuffixLeavesRandAlone) {
    srand(1234);
    const int expected = rand();
    srand(1234);
    RandomLoggerSuffix();
    EXPECT_EQ(rand(), expected);
}

// The program's own statement path against the 'qmtg' file log.
TEST(LoggerStatement, WritesTheExactPatternWithCrlf) {
    QMLOG_ERROR(L"before the logger exists {}", 1);  // a harmless no-op

    testsupport::TempDir dir(L"qmtg");
    auto& r = CLoggerRegistry::Instance();
    r.SetLogDir((dir.path() / L"logs").wstring(), kKeyQmtg);
    ASSERT_TRUE(r.CreateLogger(2, L"QMLog.log", kKeyQmtg));

    QMLOG_TRACE(L"===BEGIN===");
    // With no arguments the text isn't treated as a format string, so the braces must reach the
    // file as they are.
    QMLOG_ERROR(L"固定文本 {} 保留");
    QMLOG_INFO(L"code 0x{:X} {}", 0x1F, L"中文");
    QMLOG_WARN("narrow {}", 7);

    // The file is read while its logger is still open and without a flush, so each statement has
    // to have put its line on disk by the time it returns.
    const std::string text = ReadAll(dir.path() / L"logs" / L"QMLog.log");
    const std::regex line(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[(trace|debug|info|warning|error|critical)\]\[QMLogTest\.cpp:\d+\] .*\r)");
    std::vector<std::string> lines;
    // Splits at LF only, so each piece keeps its CR for the pattern to check: "a\r\nb\r\n" becomes
    // "a\r" and "b\r". Moving pos past the LF ends the loop exactly at the end of the text.
    for (size_t pos = 0; pos < text.size();) {
        const size_t nl = text.find('\n', pos);
        ASSERT_NE(nl, std::string::npos) << "every line ends with a line break";
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // Four statements ran after the logger was created. A fifth line would mean that the one
    // before its creation had been kept and written late.
    ASSERT_EQ(lines.size(), 4u) << text;
    for (const auto& l : lines)
        EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_NE(lines[0].find("[trace]"), std::string::npos);
    EXPECT_NE(lines[0].find("] ===BEGIN===\r"), std::string::npos);
    EXPECT_NE(lines[1].find("[error]"), std::string::npos);
    // Wide text is stored as UTF-8. The expected bytes are spelled out so that the check doesn't
    // depend on how the compiler reads this source file.
    EXPECT_NE(lines[1].find("\xE5\x9B\xBA\xE5\xAE\x9A\xE6\x96\x87\xE6\x9C\xAC {} "), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("] code 0x1F \xE4\xB8\xAD\xE6\x96\x87\r"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("[warning]"), std::string::npos);
    EXPECT_NE(lines[3].find("narrow 7"), std::string::npos);

    // Destroying drops the logger but keeps the entry, so the statement below finds a known key
    // with no logger and must write nothing.
    CLoggerRegistry::DestroyLogger(kKeyQmtg);
    EXPECT_TRUE(r.HasLogger(kKeyQmtg));
    EXPECT_EQ(r.GetLogger(kKeyQmtg), nullptr);
    QMLOG_ERROR(L"after destruction");  // no-op again
}

TEST(FileLoggerRotation, DefaultsAreTheProductsAndAFullFileRotates) {
    // 52428800 bytes are 50 * 1024 * 1024, or 50 MiB for each file.
    EXPECT_EQ(FileLogger::kMaxFileSize, 52428800u);
    EXPECT_EQ(FileLogger::kMaxFiles, 10u);

    testsupport::TempDir dir(L"rot");
    const std::size_t limit = 4096;
    {
        std::ofstream f(dir.path() / L"QMLog.log", std::ios::binary);
        // The file holds 4095 bytes, so any further line passes 4096 and forces the rotation
        // before it is written. The stream's own block closes the file first, since its size must
        // be final when the logger opens it.
        f << std::string(limit - 1, 'x');  // one byte short of the limit
    }
    FileLogger log(dir.path().wstring() + L"\\", limit);
    log.SetFileName(L"QMLog.log");
    log.Create(kDefaultPattern);
    ASSERT_TRUE(log.IsReady());
    log.GetSpdLogger()->info("next line");
    log.GetSpdLogger()->flush();
    EXPECT_TRUE(fs::exists(dir.path() / L"QMLog.1.log"));
    // The rotated file still has its 4095 bytes, which shows that the new line went to the fresh
    // file and wasn't split or appended to the old one.
    EXPECT_EQ(fs::file_size(dir.path() / L"QMLog.1.log"), limit - 1);
    EXPECT_NE(ReadAll(dir.path() / L"QMLog.log").find("next line"), std::string::npos);
}

// Both slash kinds count and the last one of either wins, as the mixed path shows. The separator
// itself is dropped, and a name without one comes back whole instead of empty.
TEST(ExeDirectory, CutsAtTheLastSeparator) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"C:\\A\\B\\prog.exe", L"C:\\A\\B"},
        {L"C:/A/B/prog.exe", L"C:/A/B"},
        {L"C:\\A/B\\prog.exe", L"C:\\A/B"},
        {L"prog.exe", L"prog.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExeDirectoryFromModulePath(c.in), c.out) << c.in;
    EXPECT_EQ(GetExeDirectory(), testsupport::ExeDir());
    EXPECT_EQ(GetExeDirectory().wstring().back() != L'\\', true);
}
