/*
 * Runs the small Win32 wrappers against the real system and compares their results with worked
 * values or with files made for the test. Tests that write files build their own TempDir, so they
 * do not depend on each other's files. Where an answer depends on the machine, such as the clock,
 * the monitors or the free disk space, only a bound or the agreement of two calls is checked.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <iterator>

#include "Share/Win32Helpers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using namespace win32_helpers;

namespace {

TEST(Win32Helpers, WriteResourceToFile) {
    testsupport::TempDir dir(L"res");
    fs::path out = dir / L"out.bin";
    ASSERT_TRUE(WriteResourceToFile(321, L"VELSYSDATA", out.wstring()));
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The literal is 14 characters plus an explicit zero, and the length 15 keeps that zero in the
    // string. A writer that treated the resource as text would come out one byte short.
    EXPECT_EQ(bytes, std::string("resource bytes\0", 15));
    // A missing resource is a failure and leaves no file.
    fs::path none = dir / L"none.bin";
    EXPECT_FALSE(WriteResourceToFile(999, L"VELSYSDATA", none.wstring()));
    EXPECT_FALSE(fs::exists(none));
    EXPECT_FALSE(WriteResourceToFile(321, L"VELSYSDATA", (dir / L"no\\dir\\x.bin").wstring()));
}

// Sizes are changed in place, and the cases imply a box of 395 x 295. One factor serves both
// sides: 800 x 600 is limited by its height, so the width becomes 800 * 295 / 600 = 393.333; 1000
// x 200 is limited by its width, so the height becomes 200 * 395 / 1000 = 79. A size that already
// fits, like 300 x 200, is not enlarged.
TEST(Win32Helpers, FitSizeToBox) {
    struct Case {
        double w, h, ew, eh;
    } cases[] = {
        {800, 600, 393.333, 295}, {1000, 200, 395, 79}, {300, 200, 300, 200}, {200, 600, 98.333, 295}};
    for (const auto& c : cases) {
        double w = c.w, h = c.h;
        FitSizeToBox(w, h);
        EXPECT_NEAR(w, c.ew, 0.001) << c.w << "x" << c.h;
        EXPECT_NEAR(h, c.eh, 0.001) << c.w << "x" << c.h;
    }
}

TEST(Win32Helpers, TimeTexts) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 7;
    t.wMinute = 8;
    t.wSecond = 9;
    // Two digits each for year, month, day, hour, minute and second: 24 03 05 07 08 09. Such a
    // number does not fit in 32 bits.
    EXPECT_EQ(TimeNumberOf(t), 240305070809LL);
    EXPECT_EQ(GetDateText().size(), 14u);
    EXPECT_EQ(GetTimestampText().size(), 19u);
    EXPECT_GT(GetTimeNumber(), 240000000000LL);
}

TEST(Win32Helpers, PathTexts) {
    EXPECT_EQ(GetFileExtension(L"C:\\a\\b.tar.gz"), L"gz");
    // Without a dot the whole input comes back, so an empty result is no test for "no extension".
    EXPECT_EQ(GetFileExtension(L"C:\\a\\b"), L"C:\\a\\b");
    EXPECT_EQ(GetFileTitle(L"C:\\a\\b.tar.gz"), L"b.tar");
    EXPECT_EQ(GetFileTitle(L"C:\\a\\b"), L"b");
    EXPECT_EQ(GetFileDirectory(L"C:\\a\\b.txt"), L"C:\\a\\");
    // Only the part between the quotes is kept; the argument after the closing quote goes too.
    std::wstring s = L"\"C:\\x y\\a.exe\" /q";
    EXPECT_TRUE(StripQuotes(s));
    EXPECT_EQ(s, L"C:\\x y\\a.exe");
    std::wstring plain = L"abc";
    EXPECT_FALSE(StripQuotes(plain));
    EXPECT_EQ(plain, L"abc");
    std::wstring mixed = L"AbC中Z";
    AsciiLower(mixed);
    EXPECT_EQ(mixed, L"abc中z");
    // Kept in its own statement so that the two calls have a fixed order; only the step of one
    // matters, not the starting number.
    std::wstring first = NextSequenceText();
    EXPECT_EQ(NextSequenceText(), std::to_wstring(std::stoi(first) + 1));
}

// Each call builds on the files left by those before it, so the order matters. With true the
// returned name is also created: a.mp4 is taken by the first call, a_convert.mp4 by the second,
// and the third has to fall back to a_convert(0).mp4. With false the suffix word is left out and
// only the number is added.
TEST(Win32Helpers, UniqueOutputPaths) {
    testsupport::TempDir dir(L"uniq");
    std::wstring path = (dir / L"a.mp4").wstring();
    EXPECT_EQ(MakeUniqueConvertPath(path, true), path);  // free: unchanged, now taken
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(MakeUniqueConvertPath(path, true), (dir / L"a_convert.mp4").wstring());
    EXPECT_EQ(MakeUniqueConvertPath(path, true), (dir / L"a_convert(0).mp4").wstring());
    EXPECT_EQ(MakeUniqueTinrevoPath(path, true), (dir / L"a_Tinrevo.mp4").wstring());
    EXPECT_EQ(MakeUniqueTinrevoPath(path, false), (dir / L"a(0).mp4").wstring());
}

TEST(Win32Helpers, FilesAndFolders) {
    testsupport::TempDir dir(L"w32");
    { std::ofstream(dir / L"a.txt") << "12345"; }
    fs::create_directory(dir / L"sub");
    { std::ofstream(dir / L"sub" / L"b.txt") << "x"; }
    EXPECT_EQ(GetFileSizeLow((dir / L"a.txt").wstring()), 5u);
    // A missing file reads as 0, the same as an empty one.
    EXPECT_EQ(GetFileSizeLow((dir / L"none").wstring()), 0u);
    // The folder is passed with its trailing backslash. Only files directly inside it go; the
    // subfolder and its content stay.
    EXPECT_TRUE(DeleteFilesInFolder(dir.path().wstring() + L"\\"));
    EXPECT_FALSE(fs::exists(dir / L"a.txt"));
    EXPECT_TRUE(fs::exists(dir / L"sub" / L"b.txt"));
    EXPECT_GT(GetVolumeFreeBytes(dir.path().wstring()), 0u);
    EXPECT_FALSE(GetLocalAppDataPath().empty());
    EXPECT_EQ(GetProductLocalAppDataDir(), GetLocalAppDataPath() + L"\\QMVelmoraReNew\\");
    wchar_t desk[MAX_PATH];
    GetDesktopDir(desk);
    EXPECT_NE(desk[0], L'\0');
}

TEST(Win32Helpers, FormatMessageUtf8) {
    char buf[256] = {};
    DWORD bytes = FormatMessageUtf8(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                    ERROR_FILE_NOT_FOUND, 0, buf, sizeof buf, nullptr);
    EXPECT_GT(bytes, 1u);
    // The returned count includes the terminating zero, so it is one more than strlen.
    EXPECT_EQ(bytes, std::strlen(buf) + 1);
    ::SetLastError(0);
    EXPECT_EQ(FormatMessageUtf8(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                ERROR_FILE_NOT_FOUND, 0, buf, 0, nullptr),
              0u);
    EXPECT_NE(::GetLastError(), 0u);  // FormatMessageW's own error is kept
}

TEST(Win32Helpers, MachineAnswers) {
    EXPECT_GE(GetMonitorCount(), 0);
    EXPECT_EQ(static_cast<int>(EnumMonitorInfos().size()), GetMonitorCount());
    EXPECT_GT(GetDpiScaleX(), 0.0);
    EXPECT_GT(GetDpiScaleY(), 0.0);
    EXPECT_FALSE(ForceWindowToFront(nullptr));
    IsMemberOfAdministrators();  // answers either way under Wine
}

}  // namespace
