/*
 * Checks the registry helpers against the real registry of the current user. The parsing tests
 * work on path texts alone, while the KeyFixture tests write through one helper and read back
 * through another, or compare with direct Win32 calls. KeyFixture gives each test a key of its
 * own, and the tests stay below it. Wrong types and missing values are expected to give fixed
 * return values, and a key that cannot be opened is expected to throw.
 */
#include <gtest/gtest.h>

#include "Share/RegKeyHelper.h"
#include "tests/support/TestSupport.h"

namespace {

// The Win32 calls take sub, which is relative to HKEY_CURRENT_USER, and the helpers take full,
// which names its root. Because full is built from sub, sub has to stay declared first.
struct KeyFixture : ::testing::Test {
    std::wstring sub = L"Software\\VelmoraTest\\" + testsupport::UniqueName(L"keyhelper");
    std::wstring full = L"HKEY_CURRENT_USER\\" + sub;
    void SetUp() override { ASSERT_TRUE(RegistryCreateKey(full)); }
    // Runs even when SetUp failed; the results are ignored, so a key that was never made does no
    // harm.
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, sub.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, sub.c_str());
    }
};

TEST(RegistryPathParse, RootsAndPaths) {
    // The root name is matched by case, so the lower-case spelling gives a null root. Text before
    // a root is dropped, as with "Computer\", and of the two roots in the fifth row the right-hand
    // one counts, leaving only "B" as the path.
    struct Case {
        const wchar_t* text;
        HKEY root;
        const wchar_t* path;
    } cases[] = {
        {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, L""},
        {L"hkey_local_machine", nullptr, L""},
        {L"", nullptr, L""},
        {L"Computer\\HKEY_CURRENT_USER\\Software\\X", HKEY_CURRENT_USER, L"Software\\X"},
        {L"HKEY_LOCAL_MACHINE\\A\\HKEY_CLASSES_ROOT\\B", HKEY_CLASSES_ROOT, L"B"},
        {L"HKEY_USERS\\S-1-5-18", HKEY_USERS, L"S-1-5-18"},
    };
    for (const auto& c : cases) {
        RegistryPath p = ParseRegistryPath(c.text);
        EXPECT_EQ(p.root, c.root) << c.text;
        EXPECT_EQ(p.path, c.path) << c.text;
    }
    EXPECT_EQ(RegistryRootName(HKEY_CURRENT_CONFIG), L"HKEY_CURRENT_CONFIG");
    EXPECT_EQ(RegistryRootName(reinterpret_cast<HKEY>(0x1234)), L"");
    // A bare root is where the two parsers differ: ParseRegistryPath accepts it with an empty
    // path, the writer's parser gives a null root.
    EXPECT_EQ(ParseRegistryPathForWriter(L"HKEY_LOCAL_MACHINE").root, nullptr);
}

// With a SID, HKEY_CURRENT_USER becomes HKEY_USERS with the SID in front of the path, and classes
// go below its Software\Classes. Machine paths keep their root, and so does a user path when the
// SID is empty.
TEST(RegistryPathParse, UserRedirection) {
    auto a = MapUserRoot(HKEY_CURRENT_USER, L"Software\\X", L"S-1-5-21-1");
    EXPECT_EQ(a.first, HKEY_USERS);
    EXPECT_EQ(a.second, L"S-1-5-21-1\\Software\\X");
    auto b = MapUserRoot(HKEY_CLASSES_ROOT, L".txt", L"S-1-5-21-1");
    EXPECT_EQ(b.second, L"S-1-5-21-1\\Software\\Classes\\.txt");
    auto c = MapUserRoot(HKEY_LOCAL_MACHINE, L"X", L"S-1-5-21-1");
    EXPECT_EQ(c.first, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(MapUserRoot(HKEY_CURRENT_USER, L"X", L"").first, HKEY_CURRENT_USER);
}

TEST_F(KeyFixture, WriteReadAndEnumerate) {
    {
        RegKeyHelper key(full, KEY_WRITE);
        EXPECT_TRUE(key.SetValue(L"dw", 7, REG_DWORD));
        EXPECT_TRUE(key.SetValue(L"qw", 1, REG_QWORD));
        // A number is accepted as REG_DWORD or REG_QWORD here but refused as REG_BINARY, and the
        // refused call must store nothing, which the reads of "bin" below confirm.
        EXPECT_FALSE(key.SetValue(L"bin", 1, REG_BINARY));
        EXPECT_TRUE(key.SetString(L"sz", L"hello", REG_SZ));
        EXPECT_TRUE(key.SetString(L"exp", L"%SystemRoot%", REG_EXPAND_SZ));
        EXPECT_FALSE(key.SetString(L"bad", L"x", REG_DWORD));
        const BYTE raw[2] = {1, 2};
        ASSERT_EQ(::RegSetValueExW(key.GetHandle(), L"raw", 0, REG_BINARY, raw, 2), ERROR_SUCCESS);
    }
    RegKeyHelper key(full);
    EXPECT_EQ(key.GetValue(L"dw").GetDword(), 7u);
    EXPECT_EQ(key.GetValue(L"qw").GetQword(), 1u);
    // A value of the wrong type does not throw: GetDword answers 0xFFFFFFFF and GetString an empty
    // text. A stored DWORD of 0xFFFFFFFF therefore looks the same to the caller unless GetType is
    // asked too.
    EXPECT_EQ(key.GetValue(L"sz").GetDword(), 0xFFFFFFFFu);
    EXPECT_EQ(key.GetValue(L"dw").GetString(), L"");
    EXPECT_EQ(key.GetValue(L"sz").GetString(), L"hello");
    wchar_t windir[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"SystemRoot", windir, MAX_PATH);
    EXPECT_EQ(key.GetValue(L"exp").GetString(), windir);
    EXPECT_EQ(key.GetValue(L"bin").GetType(), static_cast<DWORD>(REG_NONE));
    EXPECT_FALSE(key.GetValue(L"bin").ValueExists());
    EXPECT_EQ(key.GetValue(L"raw").GetType(), static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(key.GetValue(L"raw").ValueExists());

    auto values = key.EnumValues();
    EXPECT_EQ(values[L"dw"], L"7");
    EXPECT_EQ(values[L"qw"], L"1");
    EXPECT_EQ(values[L"raw"], L"");
    EXPECT_EQ(values[L"sz"], L"hello");
    // Five are left: dw, qw, sz, exp and raw. The refused bin and bad must not appear.
    EXPECT_EQ(key.EnumValueNames().size(), 5u);
    EXPECT_EQ(key.GetKeyName(), sub.substr(sub.rfind(L'\\') + 1));
    EXPECT_EQ(key.GetFullPath(), full);
}

TEST_F(KeyFixture, OpeningAMissingKeyThrowsItsCode) {
    try {
        RegKeyHelper key(full + L"\\absent");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // 2 is ERROR_FILE_NOT_FOUND; opening does not create the key.
        EXPECT_STREQ(e.what(), "failed to open key! error_code: 2");
    }
    EXPECT_THROW(RegKeyHelper(L"NOROOT\\x"), std::runtime_error);
}

TEST_F(KeyFixture, DeleteTreeAndValues) {
    ASSERT_TRUE(RegistryCreateKey(full + L"\\a\\b\\c"));
    ASSERT_TRUE(RegistryCreateKey(full + L"\\a\\d"));
    {
        RegKeyHelper key(full);
        RegKeyHelper child(key, L"a");
        // Only direct children are listed, so c, which lies below b, is absent.
        EXPECT_EQ(child.EnumSubKeys(), (std::set<std::wstring>{L"b", L"d"}));
        EXPECT_TRUE(RegistrySubKeyExists(ParseRegistryPath(full), L"a"));
    }
    EXPECT_TRUE(RegistryDeleteTree(full + L"\\a"));
    EXPECT_FALSE(RegistryKeyExists(full + L"\\a"));
    EXPECT_TRUE(RegistryKeyExists(full));
    // Deleting is not idempotent: the second call reports false because the key is gone. A bare
    // root is refused too, since otherwise the call would aim at the user's whole hive.
    EXPECT_FALSE(RegistryDeleteTree(full + L"\\a"));
    EXPECT_FALSE(RegistryDeleteTree(L"HKEY_CURRENT_USER"));

    {
        RegKeyHelper key(full, KEY_WRITE);
        key.SetValue(L"v", 1, REG_DWORD);
    }
    EXPECT_TRUE(RegistryDeleteValue(full, L"v"));
    EXPECT_FALSE(RegistryDeleteValue(full, L"v"));
}

// The free writer functions take root and path apart, while RegKeyWriter takes the full text. The
// value is read back through RegKeyHelper, so both classes must resolve the text to the same key.
TEST_F(KeyFixture, WriterWritesWithItsOwnParser) {
    RegKeyWriter writer(full);
    EXPECT_TRUE(writer.SetValue(L"n", 5, REG_DWORD));
    EXPECT_EQ(writer.GetFullPath(), full);
    EXPECT_THROW(RegKeyWriter(full + L"\\absent"), std::runtime_error);
    EXPECT_TRUE(RegistryWriterCreateKey(HKEY_CURRENT_USER, sub + L"\\w\\x"));
    EXPECT_TRUE(RegistryWriterKeyExists(HKEY_CURRENT_USER, sub + L"\\w\\x"));
    EXPECT_TRUE(RegistryWriterDeleteTree(HKEY_CURRENT_USER, sub + L"\\w"));
    EXPECT_FALSE(RegistryWriterKeyExists(HKEY_CURRENT_USER, sub + L"\\w\\x"));
    EXPECT_EQ(RegKeyHelper(full).GetValue(L"n").GetDword(), 5u);
}

}  // namespace
