/*
 * Checks the folder lookups, the path text helpers, the trimming and the ANSI conversions. Where
 * the right answer depends on the machine, the test asks Windows itself and compares; the text
 * helpers are held to fixed strings. EnvironmentOverride changes TMP and TEMP for one test and
 * restores them when the scope ends, so the other tests see the real temporary folder.
 */
#include "Utility/Folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestSupport.h"
#include <knownfolders.h>
#include <shlobj.h>

namespace fs = std::filesystem;

namespace {

TEST(UtilityFolders, ModuleDirWithAndWithoutSlash) {
    const std::wstring exeDir = testsupport::ExeDir().wstring();
    EXPECT_EQ(Utility::GetModuleDir(), exeDir);
    EXPECT_EQ(Utility::GetModuleDirWithSlash(), exeDir + L"\\");
    EXPECT_EQ(Utility::GetModuleDir(), exeDir);  // served from the cache
}

TEST(UtilityFolders, WindowsAndSystemDrive) {
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    // The letter comes from the running system, so the test also holds where Windows is not on C:.
    EXPECT_EQ(Utility::GetWindowsDriveLetterW(), windows[0]);
    EXPECT_EQ(Utility::GetWindowsDriveLetter(), static_cast<char>(windows[0]));
    EXPECT_EQ(Utility::GetWindowsDriveLetterA(), static_cast<char>(windows[0]));
    EXPECT_EQ(Utility::GetWindowsDriveRoot(), std::wstring(1, windows[0]) + L":\\");

    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(Utility::GetSystemDriveRoot(), std::wstring(system).substr(0, 3));
}

TEST(UtilityFolders, KnownAndCsidlFolders) {
    const std::wstring programData = Utility::GetKnownFolderPath(FOLDERID_ProgramData);
    ASSERT_FALSE(programData.empty());
    // Both ids name the same folder, but the CSIDL variant ends its path with a backslash and the
    // known-folder variant does not.
    EXPECT_EQ(Utility::GetFolderPathCsidl(CSIDL_COMMON_APPDATA), programData + L"\\");
    const std::wstring desktop = Utility::GetFolderPathCsidl(CSIDL_COMMON_DESKTOPDIRECTORY);
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(desktop.back(), L'\\');

    const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    // An unknown id gives an empty text, and the CSIDL variant adds no backslash to it.
    EXPECT_EQ(Utility::GetKnownFolderPath(unknown), L"");
    EXPECT_EQ(Utility::GetFolderPathCsidl(0x7F), L"");
}

// Sets an environment variable for the lifetime of the object and then puts the old state back,
// also when a failed ASSERT leaves the test early. Only the name pointer is kept, so the name must
// outlive the object, as a literal does.
class EnvironmentOverride {
public:
    EnvironmentOverride(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t buf[32767];
        // The count leaves out the closing zero, so it is the length of the old value; for a
        // variable that does not exist it is 0.
        const DWORD n = ::GetEnvironmentVariableW(name, buf, 32767);
        had_ = n > 0;
        old_.assign(buf, n);
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    // A null value removes the variable, so one that did not exist before is gone again and not
    // left empty.
    ~EnvironmentOverride() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

TEST(UtilityFolders, ProductTempDirUnderTheTemporaryFolder) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = Utility::GetProductTempDir();
    // GetTempPathW ends its answer with a backslash, so the name is appended directly.
    EXPECT_EQ(dir, std::wstring(temp) + L"QMVelmoraReNew");
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST(UtilityFolders, ProductTempDirFallsBackWhenTheTemporaryFolderIsTooLong) {
    // 3 + 150 + 1 + 150 gives 304 characters, more than MAX_PATH (260).
    const std::wstring longTemp = L"C:\\" + std::wstring(150, L'a') + L"\\" + std::wstring(150, L'b');
    // GetTempPathW looks at TMP before TEMP, so both have to be replaced for the long path to be
    // certain to take effect.
    EnvironmentOverride tmp(L"TMP", longTemp);
    EnvironmentOverride temp(L"TEMP", longTemp);
    const std::wstring dir = Utility::GetProductTempDir();
    EXPECT_EQ(dir, Utility::GetKnownFolderPath(FOLDERID_ProgramData) + L"\\QMVelmoraReNew");
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST(UtilityFolders, DiskFreeBytesOfAVolume) {
    ULARGE_INTEGER available, total, totalFree;
    ASSERT_TRUE(::GetDiskFreeSpaceExW(L"C:\\", &available, &total, &totalFree));
    // The file need not exist; the path only selects the volume.
    const auto free = Utility::GetDiskFreeBytes(L"C:\\windows\\no_such_file");
    ASSERT_TRUE(free.has_value());
    // Other programs write meanwhile: the figure only has to be of the same volume.
    EXPECT_LE(*free, total.QuadPart);
    // The values are unsigned, so the smaller is taken from the larger to keep the difference from
    // wrapping. Up to 1 GiB of drift is accepted.
    EXPECT_LT(*free > totalFree.QuadPart ? *free - totalFree.QuadPart : totalFree.QuadPart - *free,
              1ull << 30);

    // A drive without its backslash is refused, like an empty text.
    EXPECT_FALSE(Utility::GetDiskFreeBytes(L"C:").has_value());
    EXPECT_FALSE(Utility::GetDiskFreeBytes(L"").has_value());
    const DWORD drives = ::GetLogicalDrives();
    // Looks from Z down to D for a letter with no drive, where bit 0 of the mask stands for A and
    // bit 25 for Z. The first free one is tested; if none is free, nothing is checked here.
    for (wchar_t letter = L'Z'; letter > L'C'; --letter) {
        if (drives & (1u << (letter - L'A')))
            continue;
        EXPECT_FALSE(Utility::GetDiskFreeBytes(std::wstring(1, letter) + L":\\x").has_value())
            << static_cast<char>(letter);
        break;
    }
}

TEST(UtilityPathTexts, SeparatorsAndParts) {
    EXPECT_EQ(Utility::TrimTrailingSlash(L"C:\\dir\\"), L"C:\\dir");
    // One separator at most is removed, of either kind, so a doubled one leaves its first half.
    EXPECT_EQ(Utility::TrimTrailingSlash(L"C:\\dir//"), L"C:\\dir/");
    EXPECT_EQ(Utility::TrimTrailingSlash(L""), L"");

    // A forward slash already counts as a separator, so no backslash follows it. An empty text
    // stays empty, as a lone backslash would mean the root.
    EXPECT_EQ(Utility::AddTrailingSeparator(L"C:\\dir/", L'\\'), L"C:\\dir/");
    EXPECT_EQ(Utility::AddTrailingSeparator(L"", L'\\'), L"");
    EXPECT_EQ(Utility::AddTrailingSeparator(L"C:\\dir", L'\\'), L"C:\\dir\\");

    EXPECT_EQ(Utility::AppendPathPart(L"C:\\dir", L"sub"), L"C:\\dir\\sub");
    // The join gets exactly one separator, and the trailing one of the added part is dropped.
    EXPECT_EQ(Utility::AppendPathPart(L"C:\\dir\\", L"sub\\"), L"C:\\dir\\sub");
    EXPECT_EQ(Utility::AppendPathPart(L"C:\\", L"文件.txt"), L"C:\\文件.txt");
}

TEST(UtilityTexts, TrimsAndCase) {
    EXPECT_EQ(Utility::TrimChars(L"xxabcxyx", L"xy"), L"abc");
    EXPECT_EQ(Utility::TrimChars(L"xxx", L"x"), L"");
    EXPECT_EQ(Utility::TrimChars(L"abc", L""), L"abc");
    EXPECT_EQ(Utility::TrimW(L"  a b\t\n"), L"a b\t");  // the line-feed pass comes last
    // The line ends go, but the spaces they covered stay, because the space pass is over by then.
    EXPECT_EQ(Utility::TrimW(L"\r\n a b\t \r"), L" a b\t ");
    EXPECT_EQ(Utility::TrimW(L"\t x"), L" x");  // the space pass runs first and meets the tab

    // Narrow texts are in the ANSI code page (936 here): 中文 is D6 D0 CE C4.
    const std::string chinese = "\xD6\xD0\xCE\xC4";
    EXPECT_EQ(Utility::TrimA("  " + chinese + "\t"), chinese);
    EXPECT_EQ(Utility::TrimChars("--" + chinese + "-", std::string("-")), chinese);

    EXPECT_EQ(Utility::ToLowerW(L"ABC 中"), L"abc 中");
    EXPECT_EQ(Utility::ToLowerA("ABC-def"), "abc-def");
}

TEST(UtilityTexts, AnsiConversions) {
    const std::string chinese = "\xD6\xD0\xCE\xC4";
    // The old contents show that the result is replaced and not appended to; an empty input
    // further down succeeds and clears it.
    std::wstring wide = L"old";
    std::wstring error;
    ASSERT_TRUE(Utility::Acsi2WideByte(chinese, wide, &error));
    EXPECT_EQ(wide, L"中文");
    EXPECT_EQ(error, L"");
    EXPECT_EQ(Utility::Acsi2WideByte(chinese), L"中文");
    ASSERT_TRUE(Utility::Acsi2WideByte("", wide));
    EXPECT_EQ(wide, L"");

    std::string narrow = "old";
    ASSERT_TRUE(Utility::WideByte2Acsi(L"中文", narrow, &error));
    EXPECT_EQ(narrow, chinese);
    EXPECT_EQ(Utility::WideByte2Acsi(L"a\0b"), "a");  // up to the first zero character
}

}  // namespace
