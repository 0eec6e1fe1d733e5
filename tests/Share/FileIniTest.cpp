/*
 * Checks the INI wrapper through files in a temporary folder, both by reading values back and by
 * looking at the raw bytes. The file is chosen first and then the section, which applies to the
 * reads and writes that follow. A new file starts with a UTF-16 byte-order mark, while an existing
 * ANSI file keeps its encoding.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Share/CFileIni.h"
#include "tests/support/TestSupport.h"

namespace {

// Binary mode keeps CR LF and the byte-order mark exactly as stored.
std::string ReadBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file as UTF-16LE text after its byte-order mark; fails the test when the mark is missing.
std::wstring ReadUtf16(const std::filesystem::path& p) {
    std::string bytes = ReadBytes(p);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    std::wstring text;
    // Starts behind the two mark bytes and joins pairs low byte first: 2D 4E becomes 0x4E2D. The
    // unsigned casts stop bytes from 0x80 up from being sign-extended, and an odd last byte is
    // ignored.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

struct IniFixture : ::testing::Test {
    testsupport::TempDir dir{L"ini"};
    std::filesystem::path file = dir / L"config.ini";
    CFileIni ini;
    void SetUp() override {
        ini.SetFile(file.wstring());
        ini.SetSection(L"App");
    }
};

TEST_F(IniFixture, MissingFileIsCreatedWithByteOrderMarkOnly) {
    EXPECT_EQ(ReadBytes(file), std::string("\xFF\xFE"));
    EXPECT_STREQ(ini.GetFile(), file.wstring().c_str());
    EXPECT_STREQ(ini.GetSection(), L"App");
}

TEST_F(IniFixture, EveryWriterKeepsTheFileUtf16) {
    EXPECT_TRUE(ini.WriteString(L"name", L"中文值"));
    EXPECT_TRUE(ini.WriteInt(L"i", -7));
    // Stored as signed text, -2147483648. GetInt later returns the same 32 bits.
    EXPECT_TRUE(ini.WriteUInt(L"u", 0x80000000u));
    EXPECT_TRUE(ini.WriteByte(L"b", 255));
    EXPECT_TRUE(ini.WriteBool(L"t", true));
    EXPECT_TRUE(ini.WriteInt64(L"big", -1));
    // Floating-point values are written with six decimals, so 1.5 becomes 1.500000.
    EXPECT_TRUE(ini.WriteFloat(L"f", 1.5f));
    EXPECT_TRUE(ini.WriteDouble(L"d", 2.25));
    EXPECT_TRUE(ini.WriteList(L"l", {L"a", L"b"}));
    ini.SetSection(L"Other");
    EXPECT_TRUE(ini.WriteString(std::wstring(L"k").c_str(), std::wstring(L"v")));

    std::wstring text = ReadUtf16(file);
    for (const wchar_t* line : {L"[App]", L"name=中文值", L"i=-7", L"u=-2147483648", L"b=255", L"t=1",
                                L"big=-1", L"f=1.500000", L"d=2.250000", L"l=a,b", L"[Other]", L"k=v"})
        EXPECT_NE(text.find(line), std::wstring::npos) << line;

    ini.SetSection(L"app");  // section names compare without regard to case
    EXPECT_EQ(ini.GetString(L"name", L"x"), L"中文值");
    EXPECT_EQ(ini.GetInt(L"u", 0), static_cast<int32_t>(0x80000000u));
    EXPECT_EQ(ini.GetInt64(L"big", 0), -1);
    EXPECT_FLOAT_EQ(ini.GetFloat(L"f", 0), 1.5f);
    EXPECT_DOUBLE_EQ(ini.GetDouble(L"d", 0), 2.25);
    EXPECT_TRUE(ini.GetBool(L"t", false));
}

// A value with a line break would end its line and add keys and sections of
// its own. Refused, nothing written.
TEST_F(IniFixture, LineBreaksAreRefusedAndNothingIsWritten) {
    ASSERT_TRUE(ini.WriteString(L"tvmid", L"old"));
    const std::string before = ReadBytes(file);
    EXPECT_FALSE(ini.WriteString(L"tvmid", L"x\n[Evil]\nkey=1"));
    EXPECT_FALSE(ini.WriteString(L"tvmid", L"x\r\nuserid=1"));
    // A lone CR is refused too, even at the very end of the value.
    EXPECT_FALSE(ini.WriteString(L"tvmid", L"x\r"));
    // Key names are checked like values.
    EXPECT_FALSE(ini.WriteString(L"key\n[Evil]", L"v"));
    EXPECT_EQ(ReadBytes(file), before);
    CFileIni evil;
    evil.SetFile(file.wstring());
    evil.SetSection(L"Evil");
    EXPECT_EQ(evil.GetString(L"key", L"<none>"), L"<none>");
    EXPECT_EQ(ini.GetString(L"tvmid", L""), L"old");
    // Deleting a key (no value) still works.
    EXPECT_TRUE(ini.WriteString(L"tvmid", nullptr));
    EXPECT_EQ(ini.GetString(L"tvmid", L"<none>"), L"<none>");
}

TEST_F(IniFixture, TypedReadersConvertLikeTheRuntime) {
    ini.WriteString(L"mixed", L"12abc");
    ini.WriteString(L"letters", L"abc");
    ini.WriteString(L"two", L"2");
    ini.WriteString(L"minus", L"-1");
    ini.WriteString(L"zero", L"0");
    ini.WriteString(L"empty", L"");
    // Leading digits count, so 12abc gives 12. Text without digits gives 0 and not the default,
    // which is used only for a missing or empty value.
    EXPECT_EQ(ini.GetInt(L"mixed", 5), 12);
    EXPECT_EQ(ini.GetInt(L"letters", 5), 0);
    EXPECT_EQ(ini.GetInt(L"missing", 5), 5);
    EXPECT_EQ(ini.GetInt(L"empty", 5), 5);
    EXPECT_TRUE(ini.GetBool(L"two", false));
    // A value is true only when it is above zero, so -1 reads as false although it is not zero.
    EXPECT_FALSE(ini.GetBool(L"minus", true));
    EXPECT_FALSE(ini.GetBool(L"zero", true));
    EXPECT_TRUE(ini.GetBool(L"empty", true));
    EXPECT_EQ(ini.GetProfileInt(L"missing", 9), 9u);
    EXPECT_EQ(ini.GetString(L"missing", L"001"), L"001");
}

TEST_F(IniFixture, LongValuesAreReadWhole) {
    // Long enough to show that the reader does not cut a value at a small fixed buffer.
    std::wstring big(3000, L'x');
    ASSERT_TRUE(ini.WriteString(L"big", big));
    EXPECT_EQ(ini.GetString(L"big", L""), big);
}

TEST_F(IniFixture, ListsSplitAndTrim) {
    ini.WriteString(L"l", L"a, b,,c,");
    // Five items: the blank before b is trimmed, while the empty items between two commas and
    // after the last one are kept.
    std::vector<std::wstring> expected{L"a", L"b", L"", L"c", L""};
    EXPECT_EQ(ini.GetList(L"l", L","), expected);
    EXPECT_TRUE(ini.GetList(L"missing", L",").empty());
    EXPECT_TRUE(ini.WriteList(L"e", {}));
    // An empty list still writes its key, so the empty value is returned and not the default.
    EXPECT_EQ(ini.GetString(L"e", L"d"), L"");
    ini.WriteList(L"semi", {L"x", L"y"}, L";");
    EXPECT_EQ(ini.GetString(L"semi", L""), L"x;y");
}

TEST(FileIniText, TrimRemovesOneKindAfterTheOther) {
    // Blanks are trimmed before tabs. Here the tabs hide the blanks during the first pass, so the
    // inner blanks remain.
    EXPECT_EQ(CFileIni::Trim(L"\t x \t"), L" x ");
    EXPECT_EQ(CFileIni::Trim(L""), L"");
    EXPECT_EQ(CFileIni::Trim(L"  a b \r\n"), L"a b \r");  // the CR was not at the end when CRs were trimmed
    EXPECT_EQ(CFileIni::TrimBlanks(L" \t x \n"), L" x ");
    // Text without the separator comes back as a single item.
    EXPECT_EQ(CFileIni::Split(L"abc", L","), std::vector<std::wstring>{L"abc"});
}

TEST(FileIni, ExistingAnsiFileIsLeftAsItIs) {
    testsupport::TempDir dir(L"ini");
    auto file = dir / L"ansi.ini";
    { std::ofstream(file, std::ios::binary) << "[App]\r\nsid=002\r\n"; }
    CFileIni ini;
    ini.SetFile(file.wstring());
    ini.SetSection(L"App");
    EXPECT_EQ(ini.GetString(L"sid", L"001"), L"002");
    // No byte-order mark was put in front of the existing text.
    EXPECT_EQ(ReadBytes(file).substr(0, 5), "[App]");
}

TEST(FileIni, WritesIntoAMissingFolderFail) {
    testsupport::TempDir dir(L"ini");
    CFileIni ini;
    ini.SetFile((dir / L"no\\such\\config.ini").wstring());
    ini.SetSection(L"App");
    EXPECT_FALSE(ini.WriteInt(L"k", 1));
    // Reading from a file that could not be created falls back to the default.
    EXPECT_EQ(ini.GetInt(L"k", 4), 4);
}

}  // namespace
