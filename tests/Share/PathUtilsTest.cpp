/*
 * Checks the path helpers, from plain text edits of separators and prefixes to functions that ask
 * Windows for folders. Splitting also looks at the disk: an existing folder is treated as a folder
 * even without a trailing separator, which is why several tests create real ones in a TempDir
 * first. The folder getters end their result in a backslash, so a name can be appended directly,
 * and PathAppendName answers with forward slashes. Some helpers change their argument in place,
 * others return a new string.
 */
#include "Share/PathUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"

namespace {

struct InPlaceCase {
    std::wstring input;
    std::wstring expected;
};

TEST(PathSeparators, NormalizeDirPathEndsInOneBackslash) {
    // An empty path stays empty instead of turning into a lone backslash, which would mean the
    // root. C: gains its backslash, which changes it from the current folder of that drive to the
    // drive's root.
    const InPlaceCase cases[] = {
        {L"C:/a/b", L"C:\\a\\b\\"}, {L"C:\\a\\", L"C:\\a\\"}, {L"", L""},
        {L"C:/a/", L"C:\\a\\"},     {L"C:", L"C:\\"},
    };
    for (const auto& c : cases) {
        std::wstring path = c.input;
        NormalizeDirPath(path);
        EXPECT_EQ(path, c.expected) << c.input;
    }
}

TEST(PathSeparators, JoinPathAddsOneBackslash) {
    const struct {
        std::wstring folder, name, expected;
    } cases[] = {
        {L"C:\\a", L"b.txt", L"C:\\a\\b.txt"},
        {L"C:\\a\\", L"b.txt", L"C:\\a\\b.txt"},
        {L"C:/a/", L"b.txt", L"C:/a/b.txt"},
        {L"", L"b.txt", L"\\b.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name), c.expected) << c.folder;
}

TEST(PathSeparators, ForwardSlashesKeepTheUncPrefix) {
    // The two leading backslashes that mark a network path stay; only the separators after them
    // are turned.
    EXPECT_EQ(ToForwardSlashes(L"\\\\server\\share\\x"), L"\\\\server/share/x");
    EXPECT_EQ(ToForwardSlashes(L"C:\\a\\b"), L"C:/a/b");
    std::wstring back = L"C:/a/b";
    ToBackslashes(back);
    EXPECT_EQ(back, L"C:\\a\\b");
}

TEST(PathSeparators, RemoveTrailingSeparatorTakesOneCharacter) {
    // Ends in two backslashes, of which one call removes one. The function returns the result and
    // also changes its argument, as the following line checks.
    std::wstring path = L"C:\\a\\\\";
    EXPECT_EQ(RemoveTrailingSeparator(path), L"C:\\a\\");
    EXPECT_EQ(path, L"C:\\a\\");
    std::wstring slash = L"a/";
    RemoveTrailingSeparator(slash);
    EXPECT_EQ(slash, L"a");
    std::wstring empty;
    // Empty input has no last character to look at and must come back empty.
    EXPECT_EQ(RemoveTrailingSeparator(empty), L"");
}

TEST(PathSeparators, PathKeysIgnoreCaseAndSeparators) {
    const std::wstring a = L"C:\\Dir\\Sub\\";
    const std::wstring b = L"c:/dir/sub";
    // The key is lower case, uses backslashes and has no trailing separator, so two spellings of
    // one path compare equal. It is meant for comparing, not for display.
    EXPECT_EQ(NormalizePathKey(a), L"c:\\dir\\sub");
    EXPECT_EQ(NormalizePathKey(a), NormalizePathKey(b));
    std::wstring inPlace = L"D:/Foo/";
    // A non-const string is rewritten in place, while the const ones above stay as they are. Pass
    // a const string where the original spelling is still needed.
    NormalizePathKey(inPlace);
    EXPECT_EQ(inPlace, L"d:\\foo");
}

struct SplitResult {
    std::wstring drive, dir, name, ext, last, driveDir;
};

bool Split(const std::wstring& path, SplitResult& r) {
    // The fields are declared in the order of SplitPath's outputs, so the call reads straight
    // across.
    return SplitPath(path, r.drive, r.dir, r.name, r.ext, r.last, r.driveDir);
}

TEST(SplitPathTest, SplitsADrivePathIntoItsSixParts) {
    SplitResult r;
    ASSERT_TRUE(Split(L"C:\\Windows\\System32\\notepad.exe", r));
    // The drive part keeps its backslash and dir starts without one, so that drive followed by dir
    // gives driveDir.
    EXPECT_EQ(r.drive, L"C:\\");
    EXPECT_EQ(r.dir, L"Windows\\System32\\");
    EXPECT_EQ(r.name, L"notepad");
    EXPECT_EQ(r.ext, L".exe");
    EXPECT_EQ(r.last, L"System32");
    EXPECT_EQ(r.driveDir, L"C:\\Windows\\System32\\");

    ASSERT_TRUE(Split(L"C:/Windows/System32/notepad.exe", r));
    EXPECT_EQ(r.driveDir, L"C:\\Windows\\System32\\");
}

TEST(SplitPathTest, RootAndExistingFolder) {
    // Every field starts as x, so the empty results below prove that SplitPath clears parts that
    // do not apply.
    SplitResult r{L"x", L"x", L"x", L"x", L"x", L"x"};
    ASSERT_TRUE(Split(L"C:\\", r));
    EXPECT_EQ(r.drive, L"C:\\");
    EXPECT_EQ(r.dir, L"");
    EXPECT_EQ(r.name, L"");
    EXPECT_EQ(r.ext, L"");
    EXPECT_EQ(r.last, L"");
    EXPECT_EQ(r.driveDir, L"C:\\");

    testsupport::TempDir tmp(L"split");
    // The dot would pass for an extension if only the text were read. Because the folder exists,
    // its full name lands in last, and name and ext stay empty; it must therefore be created
    // before the split.
    const std::filesystem::path folder = tmp / L"目录.d";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Split(folder.wstring(), r));
    EXPECT_EQ(r.name, L"");
    EXPECT_EQ(r.ext, L"");
    EXPECT_EQ(r.last, L"目录.d");
}

TEST(SplitPathTest, RelativeNameSplitsUnderTheCurrentFolder) {
    std::wstring current;
    ASSERT_TRUE(GetCurrentDir(current));
    SplitResult r;
    ASSERT_TRUE(Split(L"some_file.txt", r));
    // A relative name is first placed under the current folder, so the parts describe an absolute
    // path although the file itself need not exist.
    EXPECT_EQ(r.driveDir, current);
    EXPECT_EQ(r.name, L"some_file");
    EXPECT_EQ(r.ext, L".txt");
}

TEST(SplitPathTest, OverlongFileNameFails) {
    SplitResult r;
    // 255 characters is the longest name accepted; one more makes the split answer false.
    EXPECT_FALSE(Split(L"C:\\" + std::wstring(256, L'n'), r));
    EXPECT_TRUE(Split(L"C:\\" + std::wstring(255, L'n'), r));
    EXPECT_EQ(r.name.size(), 255u);
}

TEST(PathParts, ParentDirectory) {
    EXPECT_EQ(GetParentDirectory(L"C:\\a\\b.txt"), L"C:\\a\\");
    EXPECT_EQ(GetParentDirectory(L"C:/a/b.txt"), L"C:\\a\\");
    // A root is its own parent, so a loop that climbs folders has to stop when the path no longer
    // changes. A bare C: also comes back as it is, without a backslash added.
    EXPECT_EQ(GetParentDirectory(L"C:\\"), L"C:\\");
    EXPECT_EQ(GetParentDirectory(L"C:"), L"C:");

    testsupport::TempDir tmp(L"parent");
    const std::wstring folder = (tmp / L"a").wstring();
    std::filesystem::create_directories(folder);
    EXPECT_EQ(GetParentDirectory(folder), folder);  // an existing folder stays as it is
}

TEST(PathParts, FileNameAndExtension) {
    // Only the last dot separates the extension, so removing it from file.tar.gz leaves file.tar.
    EXPECT_EQ(GetFileNameFromPath(L"C:\\dir\\file.tar.gz", false), L"file.tar.gz");
    EXPECT_EQ(GetFileNameFromPath(L"C:\\dir\\file.tar.gz", true), L"file.tar");
    EXPECT_EQ(GetFileNameFromPath(L"C:/dir/名字.txt", true), L"名字");

    EXPECT_EQ(GetExtension(L"C:\\a\\b.txt"), L".txt");
    // The dot belongs to the folder a.b, not to the file c, so there is no extension.
    EXPECT_EQ(GetExtension(L"C:\\a.b\\c"), L"");
    EXPECT_EQ(GetExtension(L""), L"");
    testsupport::TempDir tmp(L"ext");
    const std::wstring folder = (tmp / L"pkg.d").wstring();
    std::filesystem::create_directories(folder);
    EXPECT_EQ(GetExtension(folder), L"");

    EXPECT_EQ(ReplaceExtension(L"C:\\dir\\file.txt", L".bak"), L"C:\\dir\\file.bak");
    // The name is too long to split, and the failure shows only as an empty result; check for that
    // before using it as a path.
    EXPECT_EQ(ReplaceExtension(L"C:\\" + std::wstring(256, L'n'), L".bak"), L"");
}

TEST(PathParts, PathAppendNameModes) {
    struct Case {
        int mode;
        std::wstring expected;
    };
    // Mode 0 puts the text before the name, mode 1 between the name and its extension, and mode 2
    // in both places.
    const Case cases[] = {
        {0, L"C:/dir/_bakfile.txt"}, {1, L"C:/dir/file_bak.txt"}, {2, L"C:/dir/_bakfile_bak.txt"}};
    for (const auto& c : cases) {
        std::wstring out = L"stale";
        EXPECT_TRUE(PathAppendName(L"C:\\dir\\file.txt", L"_bak", c.mode, out));
        EXPECT_EQ(out, c.expected) << c.mode;
    }
    std::wstring out;
    // Both trailing backslashes are ignored, so the text is added to the name of the last folder,
    // sub, and not to an empty file name.
    EXPECT_TRUE(PathAppendName(L"C:\\dir\\sub\\\\", L"_x", 1, out));
    EXPECT_EQ(out, L"C:/dir/sub_x");

    EXPECT_TRUE(PathAppendName(L"D:/目录/文件.tar.gz", L"_备份", 1, out));
    EXPECT_EQ(out, L"D:/目录/文件.tar_备份.gz");

    // On an unknown mode out receives an error message instead of a path, so it must not be used
    // as one when the result is false.
    EXPECT_FALSE(PathAppendName(L"C:\\dir\\file.txt", L"_bak", 3, out));
    EXPECT_EQ(out, L"PathAppendName->未知路径操作类型:3");
}

TEST(PathParts, PathAppendNameMakesRelativePathsAbsolute) {
    std::wstring current;
    ASSERT_TRUE(GetCurrentDir(current));
    std::wstring out;
    ASSERT_TRUE(PathAppendName(L"file.txt", L"new_", 0, out));
    EXPECT_EQ(out, ToForwardSlashes(current) + L"new_file.txt");
}

TEST(LongPathPrefix, AddAndStrip) {
    EXPECT_EQ(AddLongPathPrefix(L"C:\\a"), L"\\\\?\\C:\\a");
    // Adding the prefix a second time changes nothing, so a caller need not know whether the path
    // already has it.
    EXPECT_EQ(AddLongPathPrefix(L"\\\\?\\C:\\a"), L"\\\\?\\C:\\a");
    EXPECT_EQ(StripLongPathPrefix(L"\\\\?\\C:\\a"), L"C:\\a");
    // Three characters are only the start of the four-character prefix, so the text is returned
    // whole.
    EXPECT_EQ(StripLongPathPrefix(L"\\\\?"), L"\\\\?");
    EXPECT_EQ(StripLongPathPrefix(L"C:\\a"), L"C:\\a");
}

TEST(FullPaths, FullPathOfNullAndRelative) {
    std::wstring out = L"untouched";
    // A null path answers false and leaves the output as it was.
    EXPECT_FALSE(GetFullPath(nullptr, out));
    EXPECT_EQ(out, L"untouched");

    std::wstring current;
    ASSERT_TRUE(GetCurrentDir(current));
    ASSERT_TRUE(GetFullPathBackslashed(L"x/y.txt", out));
    EXPECT_EQ(out, current + L"x\\y.txt");

    ASSERT_TRUE(GetFullPath((L"C:\\" + std::wstring(300, L'z')).c_str(), out));
    // The call succeeds and the output is empty for this path of 303 characters, so callers must
    // look at the text as well as at the result.
    EXPECT_EQ(out, L"");
}

TEST(SpecialFolders, ProgramFoldersAgree) {
    wchar_t module[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring exe;
    ASSERT_TRUE(GetExePath(exe));
    EXPECT_EQ(exe, module);
    EXPECT_EQ(GetModuleFilePath(), exe);
    EXPECT_EQ(GetModuleFilePath(), exe);

    std::wstring appDir;
    ASSERT_TRUE(GetAppDirectory(appDir));
    // Windows reports the folder without a final backslash, and the helper adds it. Both forms,
    // the output argument and the returned string, must agree.
    EXPECT_EQ(appDir, testsupport::ExeDir().wstring() + L"\\");
    EXPECT_EQ(GetAppDirectory(), appDir);
}

TEST(SpecialFolders, SystemCurrentTempAndLocalAppData) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    std::wstring dir;
    ASSERT_TRUE(GetSystemDir(dir));
    EXPECT_EQ(dir, std::wstring(system) + L"\\");
    // Windows tools and libraries by their full path in either system folder.
    EXPECT_EQ(SystemFilePath(L"dism.exe"), std::wstring(system) + L"\\dism.exe");
    wchar_t wow64[MAX_PATH] = {};
    // This call returns 0 where there is no such folder, as on 32-bit Windows, so the test needs a
    // 64-bit system.
    ASSERT_NE(::GetSystemWow64DirectoryW(wow64, MAX_PATH), 0u);
    EXPECT_EQ(SystemFilePath(L"dism.exe", SystemFolder::kWow64), std::wstring(wow64) + L"\\dism.exe");
    // If both folders were the same, the check above could not tell whether kWow64 had been
    // respected.
    EXPECT_NE(std::wstring(wow64), std::wstring(system));

    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_TRUE(GetCurrentDir(dir));
    EXPECT_EQ(dir, std::wstring(current) + L"\\");

    const std::wstring temp = GetTempDir();
    // Fatal, because back() on an empty string is undefined.
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), L'\\');
    // The temp folder may be configured in its short form, such as LONGNA~1. The absence of a
    // tilde shows that the helper returns the long name.
    EXPECT_EQ(temp.find(L'~'), std::wstring::npos);
    EXPECT_TRUE(std::filesystem::is_directory(temp));

    const std::wstring local = GetLocalAppDataDir();
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local.back(), L'\\');
    EXPECT_TRUE(std::filesystem::is_directory(local));
}

}  // namespace
