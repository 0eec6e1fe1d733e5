/*
 * Exercises CRegistryEx, an object that holds one open key and one current value name and applies
 * its getters and setters to that pair. The tests plant values with direct Win32 calls where they
 * need a given type or size, switch the name with SetValueName, and compare results or the exact
 * text of the exception. An absent value yields the caller's default, whereas a wrong type, a null
 * key handle or a refused write throws. The view tests at the end need no key of their own,
 * because they compute access flags or read a system value.
 */
#include <gtest/gtest.h>

#include <string>

#include "Share/CRegistryEx.h"
#include "Share/CSysInfo.h"
#include "Share/CodePage.h"
#include "tests/support/TestSupport.h"

namespace {

// A fresh key HKCU\Software\VelmoraTest\<unique>, deleted with everything below it afterwards.
struct RegFixture : ::testing::Test {
    std::wstring path = L"Software\\VelmoraTest\\" + testsupport::UniqueName(L"regex");
    void SetUp() override {
        // Only the key's existence matters here, so the handle is closed at once and each test
        // opens its own.
        HKEY k = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &k, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(k);
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    }
    // Writes past CRegistryEx, so that its getters can be tried on types and sizes chosen by the
    // test. The size is in bytes.
    void Put(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name, type, data, size), ERROR_SUCCESS);
    }
    void PutText(const wchar_t* name, DWORD type, const std::wstring& text) {
        // Two bytes for each UTF-16 unit plus two for the terminator: "123" takes 3 * 2 + 2 = 8
        // bytes, "5" takes 4 and an empty text 2. The GetDword test relies on these sizes.
        Put(name, type, text.c_str(), static_cast<DWORD>(text.size() * 2 + 2));
    }
};

// Returns the message, so that one comparison covers error code, value name and method. The marker
// text makes a missing exception fail the comparison; an exception not derived from std::exception
// passes through to the test framework.
template <class F>
std::string ThrownText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

TEST_F(RegFixture, ValuesRoundTripByType) {
    CRegistryEx reg(HKEY_CURRENT_USER, path, L"dw", true);
    EXPECT_EQ(reg.SetDword(0xDEADBEEF), 0);
    EXPECT_EQ(reg.GetDword(1), 0xDEADBEEFu);
    reg.SetValueName(L"sz");
    reg.SetSz(L"中文 text");
    EXPECT_EQ(reg.GetSz(L"d"), L"中文 text");
    reg.SetValueName(L"exp");
    reg.SetSz(L"%SystemRoot%\\x", REG_EXPAND_SZ);
    EXPECT_EQ(reg.GetSz(L""), L"%SystemRoot%\\x");  // unexpanded
    reg.SetValueName(L"bin");
    const BYTE bytes[5] = {1, 2, 3, 4, 5};
    reg.SetBinary(bytes, 5);
    DWORD size = 0;
    const BYTE* got = reg.GetBinary(&size);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 5), std::string("\1\2\3\4\5"));
    reg.SetValueName(L"empty");
    reg.SetSz(L"");
    // 99 is a start value that the call has to overwrite. The expected 0 means that an empty text
    // is stored without even its terminator.
    DWORD type = 0, bytesStored = 99;
    ASSERT_EQ(
        ::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), L"empty", RRF_RT_ANY, &type, nullptr, &bytesStored),
        ERROR_SUCCESS);
    EXPECT_EQ(bytesStored, 0u);
}

TEST_F(RegFixture, MissingValuesAnswerTheDefault) {
    CRegistryEx reg(HKEY_CURRENT_USER, path, L"nothing", true);
    EXPECT_EQ(reg.GetSz(L"def"), L"def");
    EXPECT_EQ(reg.GetDword(42), 42u);
    DWORD size = 77;
    EXPECT_EQ(reg.GetBinary(&size), nullptr);
    // For a missing value the size argument is left as it was, so callers must test the returned
    // pointer before using the size.
    EXPECT_EQ(size, 77u);
    // Deleting a value that does not exist counts as success, but an empty value name is refused.
    EXPECT_TRUE(reg.DeleteValue());
    reg.SetValueName(L"");
    EXPECT_FALSE(reg.DeleteValue());
}

TEST_F(RegFixture, GetSzChecksTheType) {
    DWORD seven = 7;
    Put(L"dw", REG_DWORD, &seven, 4);
    // 28 bytes are 14 UTF-16 units: first (5), a null, second (6), a null, and the null the
    // literal adds itself. GetSz accepts this type and stops at the first null.
    Put(L"multi", REG_MULTI_SZ, L"first\0second\0", 28);
    CRegistryEx reg(HKEY_CURRENT_USER, path, L"dw", true);
    EXPECT_EQ(ThrownText([&] { reg.GetSz(L""); }), "Err:type not match(4),dw,CRegistryEx::GetSz");
    reg.SetValueName(L"multi");
    EXPECT_EQ(reg.GetSz(L""), L"first");
    EXPECT_EQ(ThrownText([&] { reg.GetBinary(); }), "Err:type not match(7),multi,CRegistryEx::GetBinary");
}

TEST_F(RegFixture, GetDwordReadsNumbersAndDecimalTexts) {
    PutText(L"text123", REG_SZ, L"123");
    PutText(L"short", REG_SZ, L"5");  // 4 bytes with its terminator: still a decimal text
    PutText(L"exp", REG_EXPAND_SZ, L" -2x");
    PutText(L"empty", REG_SZ, L"");
    const BYTE four[4] = {1, 0, 0, 0};
    Put(L"bin4", REG_BINARY, four, 4);
    unsigned long long q = 5;
    Put(L"qword", REG_QWORD, &q, 8);
    CRegistryEx reg(HKEY_CURRENT_USER, path, L"", true);
    struct Case {
        const wchar_t* name;
        // For " -2x" the leading space is skipped and reading stops at the x; the -2 becomes
        // 4294967294 as a DWORD.
        DWORD expected;
    } cases[] = {{L"text123", 123}, {L"short", 5}, {L"exp", static_cast<DWORD>(-2)}};
    for (const auto& c : cases)
        EXPECT_EQ(reg.SetValueName(c.name).GetDword(9), c.expected) << c.name;
    reg.SetValueName(L"empty");
    // The empty text holds only its 2-byte terminator, hence "2 != 4". It throws instead of
    // answering the default 9, because the value does exist.
    EXPECT_EQ(ThrownText([&] { reg.GetDword(9); }), "Err:2 != 4,empty,CRegistryEx::GetDword");
    reg.SetValueName(L"bin4");
    // Four bytes are not enough by themselves: type 3, REG_BINARY, is refused.
    EXPECT_EQ(ThrownText([&] { reg.GetDword(9); }), "Err:type not match(3),bin4,CRegistryEx::GetDword");
    reg.SetValueName(L"qword");
    // The message names GetSz because the 8-byte value is passed on to be read as text, and GetSz
    // refuses type 11, REG_QWORD.
    EXPECT_EQ(ThrownText([&] { reg.GetDword(9); }), "Err:type not match(11),qword,CRegistryEx::GetSz");
}

TEST_F(RegFixture, MissingKeyThrowsAndLeavesNoKey) {
    CRegistryEx reg(HKEY_CURRENT_USER, L"", L"v", true);
    std::wstring sub = path + L"\\absent";
    EXPECT_EQ(ThrownText([&] { reg.Key(sub); }), "Err:2," + WideByte2Acsi(sub) + ",CRegistryEx::Key");
    // After the failed open the object holds a null key, so the getters below throw. They do not
    // answer their defaults, as they would for a missing value under an open key.
    EXPECT_EQ(reg.GetKey(), nullptr);
    EXPECT_EQ(ThrownText([&] { reg.GetSz(L""); }), "Err:hKey is null,v,CRegistryEx::GetSz");
    EXPECT_EQ(ThrownText([&] { reg.GetDword(0); }), "Err:hKey is null,v,CRegistryEx::GetDword");
    EXPECT_EQ(ThrownText([&] { reg.GetBinary(); }), "Err:hRegKey is null,v,CRegistryEx::GetBinary");
}

TEST_F(RegFixture, SubKeyDeletion) {
    HKEY k = nullptr;
    std::wstring deep = path + L"\\tree\\child\\leaf";
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, deep.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(k);
    CRegistryEx reg(HKEY_CURRENT_USER, path, L"", true);
    // DelSubHKey refuses a key that still has children. The error number is not pinned: only the
    // start of the message and its end are checked.
    std::string text = ThrownText([&] { reg.DelSubHKey(L"tree"); });
    EXPECT_EQ(text.rfind("Err:", 0), 0u) << text;
    EXPECT_NE(text.find(",tree,CRegistryEx::DelSubHKey"), std::string::npos) << text;
    // An absent subkey comes back as a return code, not as an exception.
    EXPECT_EQ(reg.DelSubHKey(L"absent"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.DelSubHKeyRecurse(L"tree"), ERROR_SUCCESS);
    EXPECT_NE(::RegOpenKeyExW(HKEY_CURRENT_USER, (path + L"\\tree").c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(ThrownText([&] { CRegistryEx::DelSubHKeyRecurse(nullptr, L"x"); }),
              "Err:hKey ==NULL,CRegistryEx::DelSubHKeyRecurse");
    EXPECT_EQ(ThrownText([&] { CRegistryEx::DelSubHKey(nullptr, L"x"); }),
              "Err:hKey ==NULL,CRegistryEx::DelSubHKey");
}

TEST_F(RegFixture, ReadOnlyKeyOpensButRefusesWrites) {
    // A read-only handle attached stands in for a key that grants only read access.
    HKEY ro = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &ro), ERROR_SUCCESS);
    CRegistryEx reg(HKEY_CURRENT_USER, L"", L"val", true);
    reg.Attach(ro);
    // 5 is ERROR_ACCESS_DENIED: the handle was opened with KEY_READ only, so the failure shows at
    // the write and not at Attach.
    EXPECT_EQ(ThrownText([&] { reg.SetDword(1); }), "Err:5,val,CRegistryEx::SetRegData");
    // Detach gives the handle back and leaves the object with null, so closing it is now the
    // test's task.
    HKEY detached = reg.Detach();
    EXPECT_EQ(detached, ro);
    EXPECT_EQ(reg.GetKey(), nullptr);
    ::RegCloseKey(detached);
}

// The WOW6432Node part is found in either case, and also at the very end of the path, and selects
// the 32-bit view. Other paths get the 64-bit view. With SetUse64View(false) no view flag is
// added, not even for a WOW6432Node path.
TEST(RegistryExView, PathChoosesTheView) {
    CRegistryEx reg(HKEY_CURRENT_USER, L"", L"", true);
    const bool is64 = CSysInfo::Is64BitOS();
    ASSERT_TRUE(is64);  // the test prefix is a 64-bit Wine
    EXPECT_EQ(reg.AddViewFlags(KEY_READ, L"SOFTWARE\\WOW6432Node\\X"),
              static_cast<REGSAM>(KEY_READ | KEY_WOW64_32KEY));
    EXPECT_EQ(reg.AddViewFlags(KEY_READ, L"software\\wow6432node"),
              static_cast<REGSAM>(KEY_READ | KEY_WOW64_32KEY));
    EXPECT_EQ(reg.AddViewFlags(KEY_READ, L"SOFTWARE\\X"), static_cast<REGSAM>(KEY_READ | KEY_WOW64_64KEY));
    reg.SetUse64View(false);
    EXPECT_EQ(reg.AddViewFlags(KEY_READ, L"SOFTWARE\\WOW6432Node"), static_cast<REGSAM>(KEY_READ));
}

TEST(RegistryExView, ReadsTheMachineVersionKey) {
    CRegistryEx reg(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuild",
                    true);
    // The default is empty, so a non-empty answer can only come from the registry.
    EXPECT_FALSE(reg.GetSz(L"").empty());
}

}  // namespace
