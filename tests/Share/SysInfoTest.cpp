/*
 * Checks how Windows versions are named, first from made-up version facts, then on the running
 * machine, and checks the paths of the shell's special folders. The table tests call static
 * functions that take their facts as arguments, so their results do not depend on the machine. The
 * machine tests can only compare answers with each other: the name from GetOSName must agree with
 * the IsWin functions and be a key of the short name map.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Share/CSysInfo.h"

namespace {

TEST(SysInfo, NamesFollowVersionAndBuild) {
    using F = CSysInfo::VersionFacts;
    const BYTE ws = VER_NT_WORKSTATION, srv = VER_NT_SERVER;
    const WORD amd64 = PROCESSOR_ARCHITECTURE_AMD64, x86 = PROCESSOR_ARCHITECTURE_INTEL;
    // The facts go by position: major, minor, platform id (2 for the NT line, 1 for Windows 95),
    // product type, architecture, build and the R2 flag. For version 10.0 the build outranks the
    // product type: a server with build 26100 is named like a workstation with 22000, while a
    // server with 20348 gets a server name. For 5.2 and 6.1 the product type decides.
    struct Case {
        F facts;
        const wchar_t* name;
    } cases[] = {
        {{10, 0, 2, ws, amd64, 22000, false}, L"Microsoft Windows 11"},
        {{10, 0, 2, srv, amd64, 26100, false}, L"Microsoft Windows 11"},
        {{10, 0, 2, srv, amd64, 20348, false}, L"Microsoft Windows Server 2016 Technical Preview"},
        {{10, 0, 2, ws, amd64, 19045, false}, L"Microsoft Windows 10"},
        {{6, 1, 2, ws, amd64, 7601, false}, L"Microsoft Windows 7"},
        {{6, 1, 2, srv, amd64, 7601, false}, L"Microsoft Windows Server 2008 R2"},
        {{6, 3, 2, ws, amd64, 9600, false}, L"Microsoft Windows 8.1"},
        {{5, 2, 2, ws, amd64, 3790, false}, L"Microsoft Windows XP Professional x64 Edition"},
        {{5, 2, 2, srv, x86, 3790, false}, L"Microsoft Windows Server 2003"},
        {{5, 2, 2, srv, x86, 3790, true}, L"Microsoft Windows Server 2003 R2"},
        {{4, 0, 1, ws, x86, 950, false}, L"Microsoft Windows 95"},
        {{4, 0, 2, ws, x86, 1381, false}, L"Microsoft Windows NT 4.0"},
        {{7, 0, 2, ws, amd64, 100, false}, L"unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CSysInfo::OSNameFor(c.facts), c.name) << c.facts.build;
}

TEST(SysInfo, ProductNameAndBits) {
    EXPECT_EQ(CSysInfo::ProductNameFor(19045, L"Windows 10 Pro", L"Professional"), L"Windows 10 Pro");
    // From a Windows 11 build on, the given product name is not used: the result is Windows 11
    // followed by the third argument, hence Professional and not Pro.
    EXPECT_EQ(CSysInfo::ProductNameFor(22631, L"Windows 10 Pro", L"Professional"),
              L"Windows 11 Professional");
    EXPECT_EQ(CSysInfo::BitsOf(PROCESSOR_ARCHITECTURE_AMD64), 64);
    EXPECT_EQ(CSysInfo::BitsOf(PROCESSOR_ARCHITECTURE_IA64), 64);
    EXPECT_EQ(CSysInfo::BitsOf(12), 32);  // ARM64 counts as 32 here
    // The size is pinned, so a name added to the map needs this number raised too.
    EXPECT_EQ(OSShortNameMap().size(), 21u);
    EXPECT_EQ(OSShortNameMap().at(L"Microsoft Windows 7"), L"Win 7");
}

TEST(SysInfo, AnswersOnThisMachine) {
    RTL_OSVERSIONINFOEXW info;
    // The structure starts uninitialised, so the test must stop here if the call does not fill it.
    ASSERT_TRUE(CSysInfo::GetVersionInfo(info));
    EXPECT_GT(info.dwMajorVersion, 0u);
    EXPECT_GT(CSysInfo::GetCurrentBuild(), 0);
    // Whatever version the prefix reports, the name follows the rules and one test matches it.
    std::wstring name = CSysInfo::GetOSName();
    EXPECT_NE(name, L"unknown");
    EXPECT_TRUE(OSShortNameMap().count(name)) << name;
    EXPECT_EQ(CSysInfo::IsWin10(), name == L"Microsoft Windows 10");
    EXPECT_EQ(CSysInfo::IsWin7(), name == L"Microsoft Windows 7");
    // This list limits the systems the test passes on; a machine with another version fails here
    // even if its name is known.
    EXPECT_TRUE(CSysInfo::IsWin7() || CSysInfo::IsWin8() || CSysInfo::IsWin81() || CSysInfo::IsWin10() ||
                CSysInfo::IsWin11() || CSysInfo::IsWin2008R2())
        << name;
    EXPECT_FALSE(CSysInfo::GetProductName().empty());
    // Holds only when the test program itself is built as a 64-bit program.
    EXPECT_EQ(CSysInfo::GetProcessBits(), 64);
    EXPECT_TRUE(CSysInfo::Is64BitOS());
}

TEST(SpecialFolder, PathsEndWithBackslashAndExist) {
    for (const std::wstring& p : {CSysSpecialFolder::GetWindowsDir(), CSysSpecialFolder::GetCommonAppData(),
                                  CSysSpecialFolder::GetAppData(), CSysSpecialFolder::GetProgramFiles(),
                                  CSysSpecialFolder::GetFonts()}) {
        // Must stop the test on an empty path, because back() on an empty string is undefined.
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.back(), L'\\') << p;
        EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
    }
    EXPECT_EQ(CSysSpecialFolder::GetPublicDesktop(), CSysSpecialFolder::GetCommonDesktop());
    // Downloads may be empty, and unlike the folders above it carries no trailing backslash, so a
    // caller has to add one before a file name.
    std::wstring downloads = CSysSpecialFolder::GetDownloads();
    if (!downloads.empty()) {
        EXPECT_NE(downloads.back(), L'\\');
    }
    EXPECT_FALSE(CSysSpecialFolder::GetMyDocuments().empty());
    // A CSIDL the shell does not know answers empty, not a lone backslash.
    EXPECT_EQ(CSysSpecialFolder::GetFolderPath(0x7F), L"");
}

}  // namespace
