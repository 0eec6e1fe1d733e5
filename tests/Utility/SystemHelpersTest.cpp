/*
 * Checks the system helpers in two ways. Pure decisions, such as the architecture kind, the
 * version revision and the exit flags, are fed chosen values, with a recorder in place of the exit
 * call so that the accepted modes do not end the session. The rest works on the real machine:
 * startup entries under a unique name that are deleted again, folders and a shortcut in a
 * temporary directory, and queries about drives, privileges and modules.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <shlobj.h>

#include "Utility/SystemHelpers.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The kinds are the helper's own numbers, not the Windows constants: AMD64 is 9 there and 1 here.
// The last check needs an x64 machine.
TEST(SystemHelpers, ArchitectureKinds) {
    EXPECT_EQ(Utility::ArchKindOf(PROCESSOR_ARCHITECTURE_INTEL), 0);
    EXPECT_EQ(Utility::ArchKindOf(PROCESSOR_ARCHITECTURE_AMD64), 1);
    EXPECT_EQ(Utility::ArchKindOf(12), 3);
    EXPECT_EQ(Utility::ArchKindOf(PROCESSOR_ARCHITECTURE_IA64), 4);
    EXPECT_EQ(Utility::GetNativeArchKind(), 1);
}

TEST(SystemHelpers, Kernel32VersionTakesTheUpdateRevision) {
    // With the flag set, 3803 replaces the file's 1 on 10.0. A file revision of 5000 is kept as
    // the larger one, and on 6.3 the file's own 1 stays.
    Utility::FileVersion win10{10, 0, 19041, 1};
    EXPECT_EQ(Utility::ApplyUpdateRevision(win10, true, 3803).revision, 3803u);
    EXPECT_EQ(Utility::ApplyUpdateRevision(win10, false, 3803).revision, 1u);
    Utility::FileVersion high{10, 0, 19041, 5000};
    EXPECT_EQ(Utility::ApplyUpdateRevision(high, true, 3803).revision, 5000u);
    Utility::FileVersion win81{6, 3, 9600, 1};
    EXPECT_EQ(Utility::ApplyUpdateRevision(win81, true, 3803).revision, 1u);
    Utility::FileVersion k = Utility::GetKernel32Version();
    EXPECT_GT(k.major, 0u);
    Utility::FileVersion again = Utility::GetKernel32Version();
    EXPECT_EQ(again.revision, k.revision);
    EXPECT_EQ(Utility::QueryFileVersion(L"no_such_module_xyz.dll").major, 0u);
}

TEST(SystemHelpers, ExitSystemOnlyForKnownModes) {
    int calls = 0;
    UINT seen = 0;
    auto fake = [&](UINT flags, DWORD) {
        ++calls;
        seen = flags;
        return TRUE;
    };
    EXPECT_FALSE(Utility::ExitSystem(3, true, fake));
    EXPECT_FALSE(Utility::ExitSystem(-1, true, fake));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(Utility::ExitSystem(3, false));  // the real one, harmless mode
    // EWX_LOGOFF is 0, so the first row expects EWX_FORCE alone. Without force the helper still
    // adds EWX_FORCEIFHUNG.
    struct Case {
        int mode;
        bool force;
        UINT flags;
    } cases[] = {{0, true, EWX_LOGOFF | EWX_FORCE},
                 {1, false, EWX_SHUTDOWN | EWX_FORCEIFHUNG},
                 {2, true, EWX_REBOOT | EWX_FORCE}};
    for (const auto& c : cases) {
        EXPECT_TRUE(Utility::ExitSystem(c.mode, c.force, fake));
        EXPECT_EQ(seen, c.flags) << c.mode;
    }
}

TEST(SystemHelpers, RunEntries) {
    std::wstring name = testsupport::UniqueName(L"VelmoraRun");
    EXPECT_FALSE(Utility::SetRunAtStartup(true, L"", L"x"));
    ASSERT_TRUE(Utility::SetRunAtStartup(true, name, L"C:\\app.exe /tray"));
    EXPECT_TRUE(Utility::IsRunAtStartup(name));
    // Longer than 1024 bytes: not readable into the fixed buffer.
    std::wstring longName = name + L"_long";
    Utility::SetRunAtStartup(true, longName, std::wstring(600, L'x'));
    EXPECT_FALSE(Utility::IsRunAtStartup(longName));
    EXPECT_TRUE(Utility::SetRunAtStartup(false, name, L""));
    // This delete succeeds only if the long entry was written, so the failed read above came from
    // its length (600 characters are 1200 bytes), not from a missing entry.
    EXPECT_TRUE(Utility::SetRunAtStartup(false, longName, L""));
    EXPECT_FALSE(Utility::IsRunAtStartup(name));
    // The delete's own result: nothing left to delete is a failure.
    EXPECT_FALSE(Utility::SetRunAtStartup(false, name, L""));
}

TEST(SystemHelpers, FoldersAndLinks) {
    testsupport::TempDir dir(L"syshelp");
    fs::path deep = dir / L"a\\b\\c";
    EXPECT_TRUE(Utility::CreateDirectoryTree(deep.wstring()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(Utility::RemoveFileSpec(L"C:\\x\\y.txt"), L"C:\\x");
    EXPECT_EQ(Utility::RemoveFileSpec(L"C:\\"), L"C:\\");

    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    fs::path link = dir / L"new folder\\tool.lnk";
    // "new folder" does not exist yet, so the helper has to make it. The link's own folder becomes
    // the working directory, not C:\windows, where the target lies.
    ASSERT_TRUE(Utility::CreateShortcutEx(link.wstring(), L"C:\\windows\\notepad.exe", L"/a", L"desc",
                                          L"C:\\windows\\notepad.exe", 0));
    ASSERT_TRUE(fs::exists(link));
    IShellLinkW* sl = nullptr;
    ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                             reinterpret_cast<void**>(&sl))));
    IPersistFile* pf = nullptr;
    sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf));
    ASSERT_TRUE(SUCCEEDED(pf->Load(link.c_str(), STGM_READ)));
    wchar_t buf[MAX_PATH] = {};
    sl->GetWorkingDirectory(buf, MAX_PATH);
    EXPECT_EQ(fs::path(buf), dir / L"new folder");
    sl->GetArguments(buf, MAX_PATH);
    EXPECT_STREQ(buf, L"/a");
    pf->Release();
    sl->Release();
    ::CoUninitialize();
}

TEST(SystemHelpers, MachineAnswers) {
    wchar_t drives[512];
    EXPECT_EQ(Utility::GetLogicalDriveStringsAsUser(512, drives), 0u);
    EXPECT_NE(std::wstring(drives).find(L":\\"), std::wstring::npos);
    EXPECT_TRUE(Utility::EnablePrivilege(SE_SHUTDOWN_NAME));
    EXPECT_FALSE(Utility::EnablePrivilege(L"SeNoSuchPrivilege"));
    Utility::IsWindows10OrLaterByRegistry();  // answers without failing either way
    // Usable implies that the DLL is there; a machine without it passes as long as it is not
    // reported usable.
    EXPECT_FALSE(Utility::IsD3DCompilerUsable() && !Utility::HasD3DCompilerDll());
}

}  // namespace
