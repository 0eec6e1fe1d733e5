#include <gtest/gtest.h>

#include "BLL/BLLUtil.h"
#include "BllTestUtil.h"
#include "Share/CJsonNode.h"
#include "Share/CommandInteractor.h"

namespace {

using blltest::ReadBytes;
using blltest::WriteBytes;

// These values must stay in step with kFixedJson and kFixedIdentifier; a change here needs both
// constants redone. The version name has Chinese characters and quotation marks, so that raw UTF-8
// and JSON escaping are tested together.
SystemImageRecord FixedRecord() {
    SystemImageRecord r;
    r.Guid = L"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    r.ArchType = 2;
    r.ImageIndex = 6;
    r.SystemVersion = 19045;
    r.SystemFileType = 1;
    r.InstallSystemType = 2;
    r.WinPERunType = 1;
    r.SystemDisplayName = L"win10";
    r.VersionDisplayName = L"Windows 10 专业版 \"22H2\"";
    r.ImagePath = L"0123456789abcdef0123456789abcdef.iso";
    r.ProductSellID = L"001";
    return r;
}

// Written by hand: keys in byte order, no blanks, Chinese as raw UTF-8.
const char kFixedJson[] =
    "{\"ArchType\":2,\"Guid\":\"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\",\"ImageIndex\":6,"
    "\"ImagePath\":\"0123456789abcdef0123456789abcdef.iso\",\"InstallSystemType\":2,\"ProductSellID\":"
    "\"001\","
    "\"SystemDisplayName\":\"win10\",\"SystemFileType\":1,\"SystemVersion\":19045,"
    "\"VersionDisplayName\":\"Windows 10 \xE4\xB8\x93\xE4\xB8\x9A\xE7\x89\x88 "
    "\\\"22H2\\\"\",\"WinPERunType\":1}";
// The Base64 of those bytes.
const char kFixedIdentifier[] =
    "eyJBcmNoVHlwZSI6MiwiR3VpZCI6InswQTFCMkMzRC00RTVGLTYwNzEtODI5My1BNEI1QzZEN0U4Rjl9IiwiSW1hZ2VJbmRleCI6Niwi"
    "SW1hZ2"
    "VQYXRoIjoiMDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWYuaXNvIiwiSW5zdGFsbFN5c3RlbVR5cGUiOjIsIlByb2R1Y3RTZW"
    "xsSUQi"
    "OiIwMDEiLCJTeXN0ZW1EaXNwbGF5TmFtZSI6IndpbjEwIiwiU3lzdGVtRmlsZVR5cGUiOjEsIlN5c3RlbVZlcnNpb24iOjE5MDQ1LCJW"
    "ZXJzaW"
    "9uRGlzcGxheU5hbWUiOiJXaW5kb3dzIDEwIOS4k+S4mueJiCBcIjIySDJcIiIsIldpblBFUnVuVHlwZSI6MX0=";

// Compares field by field. A field added to the record has to be added here too, or its loss on
// the way through the file would go unnoticed.
bool SameRecord(const SystemImageRecord& a, const SystemImageRecord& b) {
    return a.Guid == b.Guid && a.ArchType == b.ArchType && a.ImageIndex == b.ImageIndex &&
           a.SystemVersion == b.SystemVersion && a.SystemFileType == b.SystemFileType &&
           a.InstallSystemType == b.InstallSystemType && a.WinPERunType == b.WinPERunType &&
           a.SystemDisplayName == b.SystemDisplayName && a.VersionDisplayName == b.VersionDisplayName &&
           a.ImagePath == b.ImagePath && a.ProductSellID == b.ProductSellID;
}

TEST(SystemImageRecord, JsonIsCompactSortedAndRawUtf8) {
    EXPECT_EQ(FixedRecord().ToJson(), kFixedJson);
}

TEST(SystemImageRecord, IdentifierFileIsTheExactBase64Line) {
    testsupport::TempDir dir(L"id");
    // One trailing separator of the path is dropped.
    ASSERT_TRUE(BLLUtil::WriteIdentifierFile((dir / L"identifier").wstring() + L"\\", FixedRecord()));
    EXPECT_EQ(ReadBytes(dir / L"identifier"), kFixedIdentifier);

    // An existing, longer file is truncated.
    WriteBytes(dir / L"identifier", std::string(2000, 'A'));
    ASSERT_TRUE(BLLUtil::WriteIdentifierFile((dir / L"identifier").wstring(), FixedRecord()));
    EXPECT_EQ(ReadBytes(dir / L"identifier"), kFixedIdentifier);

    SystemImageRecord back;
    ASSERT_TRUE(BLLUtil::ReadIdentifierFileAt((dir / L"identifier").wstring(), back));
    EXPECT_TRUE(SameRecord(back, FixedRecord()));
}

TEST(SystemImageRecord, WriterFailsWithoutLeavingAFile) {
    testsupport::TempDir dir(L"id");
    // A folder cannot be opened as the file.
    std::filesystem::create_directories(dir / L"identifier");
    EXPECT_FALSE(BLLUtil::WriteIdentifierFile((dir / L"identifier").wstring(), FixedRecord()));
    // Here the parent folder is missing, and the writer must fail without creating it.
    EXPECT_FALSE(BLLUtil::WriteIdentifierFile((dir / L"missing" / L"identifier").wstring(), FixedRecord()));
    EXPECT_FALSE(std::filesystem::exists(dir / L"missing"));
}

// One JSON text per row: a key to drop or a value to put in place of the
// fixed record's, and what FromJson must answer with the field it leaves.
struct BadInput {
    const char* name;
    const char* key;
    const char* value;  // raw JSON; nullptr drops the key
    bool valid;
};

// The value is parsed as JSON, so a text needs quotation marks of its own. Integers and fractions
// keep their kind on the way through: 2e0 is parsed as a floating-point number and written as 2.0,
// so that row does not turn into a plain 2.
std::string JsonWith(const char* key, const char* value) {
    nlohmann::json j = nlohmann::json::parse(kFixedJson);
    if (value)
        j[key] = nlohmann::json::parse(value);
    else
        j.erase(key);
    return j.dump();
}

// Makes a separate test of each row. Despite the name of the row type, some rows hold values that
// must be accepted.
class FromJsonTable : public ::testing::TestWithParam<BadInput> {};

TEST_P(FromJsonTable, AnswersAsTheRulesSay) {
    const BadInput& row = GetParam();
    SystemImageRecord r;
    // Each row starts from a new record and a text that differs from the valid one in a single
    // key, so a refusal can only come from that key.
    EXPECT_EQ(r.FromJson(JsonWith(row.key, row.value)), row.valid) << row.name;
}

// The rows lie on the edges of the accepted values: ArchType takes 1 and 2 but not 0 or 3,
// SystemVersion starts at 7601, and ImageIndex refuses 0 yet takes -1. The Guid without braces has
// a 0 in place of each brace and so keeps the full 38 characters; its length cannot be what gets
// it refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, FromJsonTable,
    ::testing::Values(
        BadInput{"no Guid", "Guid", nullptr, false},
        BadInput{"no ProductSellID", "ProductSellID", nullptr, false},
        BadInput{"empty Guid", "Guid", "\"\"", false},
        BadInput{"short Guid", "Guid", "\"{0A1B2C3D}\"", false},
        BadInput{"Guid without braces", "Guid", "\"00A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F90\"", false},
        BadInput{"ArchType 1", "ArchType", "1", true}, BadInput{"ArchType 3", "ArchType", "3", false},
        BadInput{"ArchType 0", "ArchType", "0", false}, BadInput{"ImageIndex 0", "ImageIndex", "0", false},
        BadInput{"SystemVersion 7600", "SystemVersion", "7600", false},
        BadInput{"SystemVersion 7601", "SystemVersion", "7601", true},
        BadInput{"SystemFileType 0", "SystemFileType", "0", false},
        BadInput{"SystemFileType 3", "SystemFileType", "3", true},
        BadInput{"SystemFileType 4", "SystemFileType", "4", false},
        BadInput{"InstallSystemType 4", "InstallSystemType", "4", false},
        BadInput{"WinPERunType 2", "WinPERunType", "2", true},
        BadInput{"WinPERunType 3", "WinPERunType", "3", false},
        BadInput{"empty display names", "VersionDisplayName", "\"\"", true},
        BadInput{"extra key", "Extra", "1", true},
        // Integer fields take JSON integers of 32 bits only.
        BadInput{"ArchType true", "ArchType", "true", false},
        BadInput{"WinPERunType false", "WinPERunType", "false", false},
        BadInput{"ImageIndex 6.5", "ImageIndex", "6.5", false},
        BadInput{"ArchType 2.0", "ArchType", "2.0", false},
        BadInput{"InstallSystemType 2e0", "InstallSystemType", "2e0", false},
        BadInput{"SystemVersion 2^32 + 19045", "SystemVersion", "4294986341", false},
        BadInput{"ImageIndex 2^31", "ImageIndex", "2147483648", false},
        BadInput{"ImageIndex -2^31 - 1", "ImageIndex", "-2147483649", false},
        BadInput{"ImageIndex 2^31 - 1", "ImageIndex", "2147483647", true},
        BadInput{"ImageIndex -1", "ImageIndex", "-1", true}));

TEST(SystemImageRecord, FromJsonFillsDefaultsAndClearsRejectedFields) {
    SystemImageRecord r;
    // An empty ProductSellID is replaced by the default, whereas a missing key is refused, as the
    // table above shows.
    ASSERT_TRUE(r.FromJson(JsonWith("ProductSellID", "\"\"")));
    EXPECT_EQ(r.ProductSellID, L"001");
    EXPECT_EQ(r.VersionDisplayName, L"Windows 10 专业版 \"22H2\"");

    SystemImageRecord v;
    EXPECT_FALSE(v.FromJson(JsonWith("SystemVersion", "7600")));
    EXPECT_EQ(v.SystemVersion, 0);
    EXPECT_EQ(v.ImageIndex, 6);  // fields before the failing one keep their values
    // The text does hold an image path, yet the record's stays empty once SystemVersion has
    // failed.
    EXPECT_TRUE(v.ImagePath.empty());

    // A number wider than 32 bits is refused, not cut to its low bits.
    SystemImageRecord w;
    // The number is 2^32 + 19045. Cut to 32 bits it would become the valid build 19045 and pass
    // unnoticed.
    EXPECT_FALSE(w.FromJson(JsonWith("SystemVersion", "4294986341")));
    EXPECT_EQ(w.SystemVersion, 0);

    SystemImageRecord g;
    EXPECT_FALSE(g.FromJson(JsonWith("Guid", "\"\"")));
    EXPECT_TRUE(g.Guid.empty());

    // A missing key fails before any field is touched.
    SystemImageRecord m;
    // The text says ArchType 2, so a 7 found afterwards shows that nothing was written.
    m.ArchType = 7;
    EXPECT_FALSE(m.FromJson(JsonWith("WinPERunType", nullptr)));
    EXPECT_EQ(m.ArchType, 7);

    // A byte-order mark at the start of a text value is skipped; comments are tolerated.
    SystemImageRecord b;
    std::string withBom = JsonWith("SystemDisplayName", "\"\xEF\xBB\xBFwin11\"");
    // The comment stands in front of the object, where strict JSON allows none.
    ASSERT_TRUE(b.FromJson("/* note */" + withBom));
    EXPECT_EQ(b.SystemDisplayName, L"win11");
}

// There are two ways to fail, and a caller has to be ready for both. Text that does not parse
// returns false. Text that parses but has the wrong shape throws: CJsonNodeError for an array in
// place of the object, type_error for a text in an integer field. A boolean or a fraction in such
// a field returns false, as the table shows.
TEST(SystemImageRecord, FromJsonRefusesNonObjectsAndWrongTypes) {
    SystemImageRecord r;
    EXPECT_FALSE(r.FromJson("not json"));
    EXPECT_FALSE(r.FromJson(""));
    EXPECT_THROW(r.FromJson("[1,2]"), CJsonNodeError);
    EXPECT_THROW(r.FromJson(JsonWith("ArchType", "\"2\"")), nlohmann::json::type_error);
}

TEST(SystemImageRecord, ReaderRefusesUndecodableAndEmptyFiles) {
    testsupport::TempDir dir(L"id");
    SystemImageRecord r;
    EXPECT_FALSE(BLLUtil::ReadIdentifierFileAt((dir / L"none").wstring(), r));
    WriteBytes(dir / L"empty", "");
    EXPECT_FALSE(BLLUtil::ReadIdentifierFileAt((dir / L"empty").wstring(), r));
    // Four characters are a valid Base64 length, so it is the characters themselves that are
    // refused.
    WriteBytes(dir / L"bad", "!!!!");
    EXPECT_FALSE(BLLUtil::ReadIdentifierFileAt((dir / L"bad").wstring(), r));
}

// The WinPE side: the identifier on X:\Windows\System32, and the WinPE program
// stand-in decoding the file beside it.
TEST(SystemImageRecord, WinPeSideReadsTheWrittenRecord) {
    ASSERT_TRUE(BLLUtil::IsWindowsVolume(L"X:\\")) << "X: is laid out by the bll_install_tools fixture";
    // ReadIdentifierFile takes no path, so the record must lie exactly where it looks.
    const std::wstring onX = L"X:\\Windows\\System32\\identifier";
    ASSERT_TRUE(BLLUtil::WriteIdentifierFile(onX, FixedRecord()));
    SystemImageRecord back;
    EXPECT_TRUE(BLLUtil::ReadIdentifierFile(back));
    EXPECT_TRUE(SameRecord(back, FixedRecord()));
    ::DeleteFileW(onX.c_str());

    ASSERT_TRUE(BLLUtil::WriteIdentifierFile(L"X:\\winpe\\identifier", FixedRecord()));
    command_interaction::CommandInteractor runner;
    auto* channel = runner.Execute(std::wstring_view(L"X:\\winpe\\QMDuvEzoduPE.exe"));
    ASSERT_NE(channel, nullptr);
    // A program that hangs fails the test after a minute instead of blocking the whole run.
    ASSERT_TRUE(channel->Wait(60000));
    const std::string out = channel->ReadOutput();
    EXPECT_EQ(channel->GetExitCode(), 0) << out;
    // The line end is part of the expected text, so a value followed by stray characters does not
    // match.
    EXPECT_NE(out.find("Guid={0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("VersionDisplayName=Windows 10 \xE4\xB8\x93\xE4\xB8\x9A\xE7\x89\x88 \"22H2\"\r\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("SystemVersion=19045\r\n"), std::string::npos) << out;

    // The writer does not check ranges: it stores build 7600 without complaint, and the reading
    // program refuses it with exit code 1.
    SystemImageRecord bad = FixedRecord();
    bad.SystemVersion = 7600;
    ASSERT_TRUE(BLLUtil::WriteIdentifierFile(L"X:\\winpe\\identifier", bad));
    auto* second = runner.Execute(std::wstring_view(L"X:\\winpe\\QMDuvEzoduPE.exe"));
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->Wait(60000));
    EXPECT_EQ(second->GetExitCode(), 1);
    ::DeleteFileW(L"X:\\winpe\\identifier");
}

TEST(BLLUtil, FindWorkFolderByGuidTakesTheFirstDriveWithTheMarker) {
    testsupport::TempDir dir(L"wf");
    // Dropping the first three characters, such as C:\, leaves the path below the root. The search
    // puts the letter of each drive in front of it again.
    const std::wstring folder = dir.path().wstring().substr(3) + L"\\$$QMVelmoraReNew$$";
    const wchar_t letter = dir.path().wstring()[0];
    const std::wstring marker = L"{11111111-2222-3333-4444-555555555555}";
    // The folder for the markers exists from the start, so the first search fails for want of the
    // marker file and nothing else.
    std::filesystem::create_directories(dir / L"$$QMVelmoraReNew$$" / L"guid");

    disk::CFixedDriveInfo x, c;
    x.letter = 'X';
    c.letter = static_cast<char>(letter);
    // X: comes first and has no marker, so the search has to go on to the second drive.
    const std::vector<disk::CFixedDriveInfo> drives{x, c};
    // No marker yet: nothing.
    EXPECT_EQ(BLLUtil::FindWorkFolderByGuid(drives, folder, marker), L"");
    WriteBytes(dir / L"$$QMVelmoraReNew$$" / L"guid" / marker, "");
    // Only the name of the marker counts, as the file is empty. The answer is the work folder, not
    // the marker, and ends with a backslash.
    EXPECT_EQ(BLLUtil::FindWorkFolderByGuid(drives, folder, marker),
              std::wstring(1, letter) + L":\\" + folder + L"\\");

    // A "guid" that is a file does not count.
    std::filesystem::remove_all(dir / L"$$QMVelmoraReNew$$" / L"guid");
    WriteBytes(dir / L"$$QMVelmoraReNew$$" / L"guid", "");
    EXPECT_EQ(BLLUtil::FindWorkFolderByGuid(drives, folder, marker), L"");
}

TEST(BLLUtil, IsWindowsVolumeNeedsWindowsAndSystem32) {
    testsupport::TempDir dir(L"wv");
    // A drive letter without those folders (Q: is not mapped in the test prefix).
    EXPECT_FALSE(BLLUtil::IsWindowsVolume(L"Q:\\"));
    EXPECT_FALSE(BLLUtil::IsWindowsVolume(L""));
    // The system drive of a Windows installation or a Wine prefix has both folders.
    EXPECT_TRUE(BLLUtil::IsWindowsVolume(L"C:\\"));
}

}  // namespace
