/*
 * Exercises the product's registry entries, its shortcuts, the ids kept in config.ini and the
 * check for a ready desktop, on the real registry, shared folders and windows of the machine. The
 * fixtures put state aside before a test and bring it back afterwards: one points the product key
 * path at a key of its own, the other empties a fixed key of the user. ConfigWith makes the ini
 * files that the id functions read or change. The registration tests write below
 * HKEY_LOCAL_MACHINE and to the common desktop and programs folders, so they need the rights for
 * that, and they delete their entries as their last step.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <shlobj.h>
#include <shobjidl.h>

#include "BLL/BLLWin.h"
#include "BLL/CBLLRegedit.h"
#include "BllTestUtil.h"
#include "Share/CFileIni.h"
#include "Share/RegKeyHelper.h"
#include "Utility/Folders.h"

namespace {

// The flag lives under a key of this test run's own.
class EnhancedPeFlag : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CBLLRegedit::ProductKeyPath();
        // ProductKeyPath returns a reference to a shared path, so this assignment redirects the
        // later CBLLRegedit calls of the test as well.
        CBLLRegedit::ProductKeyPath() =
            L"HKEY_LOCAL_MACHINE\\SOFTWARE\\" + testsupport::UniqueName(L"VelmoraBll");
    }
    void TearDown() override {
        // Must come before the path is put back: the other way round it would delete the product's
        // real key.
        RegistryDeleteTree(CBLLRegedit::ProductKeyPath());
        CBLLRegedit::ProductKeyPath() = saved_;
    }
    std::wstring saved_;
};

// HasEnablePePlus only looks, while IsEnablePePlus creates the key as a side effect. The checks
// for a missing key therefore have to come first. The value itself is not created, so
// HasEnablePePlus is still false at the end.
TEST_F(EnhancedPeFlag, MissingKeyAndValueCountAsSet) {
    EXPECT_FALSE(CBLLRegedit::HasEnablePePlus());
    EXPECT_FALSE(RegistryKeyExists(CBLLRegedit::ProductKeyPath()));  // the test creates nothing
    EXPECT_TRUE(CBLLRegedit::IsEnablePePlus());
    EXPECT_TRUE(RegistryKeyExists(CBLLRegedit::ProductKeyPath()));  // IsEnablePePlus creates the key
    EXPECT_FALSE(CBLLRegedit::HasEnablePePlus());
}

// Only a stored number 0 switches the flag off. The text "0" reads as -1 and counts as on, and so
// does the number 2.
TEST_F(EnhancedPeFlag, ValuesTable) {
    // Creates the key first, so that the helper on the next line has one to open.
    CBLLRegedit::EnsureProductKey();
    RegKeyHelper key(CBLLRegedit::ProductKeyPath(), KEY_WRITE);
    key.SetString(L"EnablePePlus", L"0", REG_SZ);  // text: the DWORD read fails, -1
    EXPECT_TRUE(CBLLRegedit::HasEnablePePlus());
    EXPECT_TRUE(CBLLRegedit::IsEnablePePlus());
    key.SetValue(L"EnablePePlus", 2, REG_DWORD);
    EXPECT_TRUE(CBLLRegedit::IsEnablePePlus());
    CBLLRegedit::SetEnablePePlus(false);
    EXPECT_FALSE(CBLLRegedit::IsEnablePePlus());
    // The type matters: were the setter to store text, the read would give -1 and a flag switched
    // off would count as on.
    EXPECT_EQ(key.GetValue(L"EnablePePlus").GetType(), static_cast<DWORD>(REG_DWORD));
    CBLLRegedit::SetEnablePePlus(true);
    EXPECT_EQ(key.GetValue(L"EnablePePlus").GetDword(), 1u);
}

// Turns a text such as "tvmid=old;userid=u1" into two keys of the [App] section. An empty text
// writes nothing and only names the path. Calls with the same folder share one config.ini.
std::filesystem::path ConfigWith(const testsupport::TempDir& dir, const std::wstring& text) {
    const auto path = dir / L"config.ini";
    if (!text.empty()) {
        CFileIni ini;
        ini.SetFile(path.wstring());
        ini.SetSection(L"App");
        for (const auto& pair : CFileIni::Split(text, L";")) {
            // The first equals sign splits the pair, so a value may hold more of them. Each pair
            // needs one: without it eq + 1 wraps to 0 and the whole pair becomes its own value.
            const size_t eq = pair.find(L'=');
            ini.WriteString(pair.substr(0, eq).c_str(), pair.substr(eq + 1));
        }
    }
    return path;
}

TEST(ProductIdentity, ChannelIdTable) {
    testsupport::TempDir dir(L"ch");
    // A missing file and a file without sid give the same fallback id; userid plays no part. With
    // sid=123 the id ends in 123 instead of 001.
    EXPECT_EQ(BLLWin::GetChannelIdFrom((dir / L"missing.ini").wstring()), L"661350001");
    EXPECT_EQ(BLLWin::GetChannelIdFrom(ConfigWith(dir, L"userid=7").wstring()), L"661350001");
    EXPECT_EQ(BLLWin::GetChannelIdFrom(ConfigWith(dir, L"sid=123").wstring()), L"661350123");
}

// HKCU "Software\TvMid" is a fixed key: kept and restored around the test.
class MachineId : public ::testing::Test {
protected:
    void SetUp() override {
        HKEY key = nullptr;
        // Remembers whether the key existed at all, so that TearDown does not create one on a
        // machine that had none.
        had_ = ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\TvMid", 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (had_) {
            // An empty name stands for the key's default value, which is where the machine id is
            // kept.
            saved_ = RegValueHelper(key, L"").GetString();
            ::RegCloseKey(key);
        }
        // Each test starts without the key and creates it when it needs it.
        RegistryDeleteTree(L"HKEY_CURRENT_USER\\Software\\TvMid");
    }
    void TearDown() override {
        // Clears what the test wrote before the saved value goes back, so nothing of the test is
        // left beside it.
        RegistryDeleteTree(L"HKEY_CURRENT_USER\\Software\\TvMid");
        if (had_) {
            RegistryCreateKey(L"HKEY_CURRENT_USER\\Software\\TvMid");
            RegKeyWriter key(L"HKEY_CURRENT_USER\\Software\\TvMid");
            key.SetString(L"", saved_, REG_SZ);
        }
    }
    static std::wstring Ini(const std::filesystem::path& path, const wchar_t* key) {
        CFileIni ini;
        ini.SetFile(path.wstring());
        ini.SetSection(L"App");
        return ini.GetString(key, L"<none>");
    }
    bool had_ = false;
    std::wstring saved_;
    testsupport::TempDir dir_{L"mid"};
};

TEST_F(MachineId, SyncModes) {
    const auto config = ConfigWith(dir_, L"tvmid=old;userid=u1");
    // Modes outside 1 and 2 are refused, and so is a missing config file; neither changes the
    // existing file.
    for (int mode : {0, 3})
        EXPECT_FALSE(BLLWin::SyncMachineIdToConfig(config.wstring(), mode));
    EXPECT_FALSE(BLLWin::SyncMachineIdToConfig((dir_ / L"none.ini").wstring(), 1));
    EXPECT_EQ(Ini(config, L"tvmid"), L"old");
    // No key: true, file unchanged.
    EXPECT_TRUE(BLLWin::SyncMachineIdToConfig(config.wstring(), 1));
    EXPECT_EQ(Ini(config, L"tvmid"), L"old");

    ASSERT_TRUE(RegistryCreateKey(L"HKEY_CURRENT_USER\\Software\\TvMid"));
    // The writer needs an existing key, hence the create step before it.
    RegKeyWriter key(L"HKEY_CURRENT_USER\\Software\\TvMid");
    key.SetString(L"", L"MID-42", REG_SZ);
    EXPECT_TRUE(BLLWin::SyncMachineIdToConfig(config.wstring(), 1));
    EXPECT_EQ(Ini(config, L"tvmid"), L"MID-42");
    EXPECT_EQ(Ini(config, L"userid"), L"u1");

    // Mode 2 empties both ids in the file. The registry still holds MID-42 here, so the empty
    // tvmid shows that it is not copied in this mode.
    EXPECT_TRUE(BLLWin::SyncMachineIdToConfig(config.wstring(), 2));
    EXPECT_EQ(Ini(config, L"tvmid"), L"");
    EXPECT_EQ(Ini(config, L"userid"), L"");
}

// The machine id key is the user's: a value with a line break or a NUL would
// add lines, keys and sections of its own to config.ini and the new system's
// copy. Such a value is refused and the file stays as it was, byte for byte.
TEST_F(MachineId, AValueWithALineBreakOrANulWritesNothing) {
    // The explicit NUL at the end of each row is the stored terminator, which a literal converted
    // to a string would lose. The last row has a NUL inside and so needs its length of 10 given,
    // or the string would end after MID.
    struct Row {
        const char* name;
        std::wstring data;  // as stored, terminator included
    } rows[] = {
        {"line feed and a section", std::wstring(L"MID\n[Evil]\nkey=1") + L'\0'},
        {"carriage return and line feed", std::wstring(L"MID\r\nuserid=someone") + L'\0'},
        {"carriage return alone", std::wstring(L"MID\rx") + L'\0'},
        {"NUL inside", std::wstring(L"MID\0[Evil]", 10) + L'\0'},
    };
    for (const Row& row : rows) {
        // Written anew for each row, so every one is compared with a file that holds the old id.
        const auto config = ConfigWith(dir_, L"tvmid=old;userid=u1");
        std::ifstream before(config, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
        before.close();
        // Drops the value of the row before, so that no row can pass on leftover data.
        RegistryDeleteTree(L"HKEY_CURRENT_USER\\Software\\TvMid");
        HKEY key = nullptr;
        // The plain registry calls are used because the exact byte count has to be chosen here,
        // including a NUL in the middle.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TvMid", 0, nullptr, 0, KEY_WRITE, nullptr,
                                    &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and covers the terminator: MID, a carriage return and x make 5
        // characters, with the NUL 6, so 12 bytes.
        ASSERT_EQ(::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(row.data.data()),
                                   static_cast<DWORD>(row.data.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);

        // A refused value is not reported as a failure: the result is true, as it is when the key
        // is missing.
        EXPECT_TRUE(BLLWin::SyncMachineIdToConfig(config.wstring(), 1)) << row.name;
        std::ifstream after(config, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
        // Compares the whole file, since an added line or section would not show when only tvmid
        // is read.
        EXPECT_EQ(now, bytes) << row.name;
        EXPECT_EQ(Ini(config, L"tvmid"), L"old") << row.name;
    }
    // Terminators at the end are no part of the value.
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\TvMid", 0, KEY_WRITE, &key), ERROR_SUCCESS);
    // Five characters and two NULs. Both stand at the end, so they are cut off and MID-9 is
    // accepted, unlike a NUL with text after it.
    const std::wstring padded(L"MID-9\0\0", 7);
    ::RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(padded.data()),
                     static_cast<DWORD>(padded.size() * sizeof(wchar_t)));
    ::RegCloseKey(key);
    const auto config = ConfigWith(dir_, L"tvmid=old");
    EXPECT_TRUE(BLLWin::SyncMachineIdToConfig(config.wstring(), 1));
    EXPECT_EQ(Ini(config, L"tvmid"), L"MID-9");
}

TEST_F(MachineId, SaveToRegistry) {
    // An empty id must not create the key, not even with an empty value.
    BLLWin::SaveMachineIdToRegistry(ConfigWith(dir_, L"tvmid=;sid=1").wstring());
    EXPECT_FALSE(RegistryKeyExists(L"HKEY_CURRENT_USER\\Software\\TvMid"));
    BLLWin::SaveMachineIdToRegistry(ConfigWith(dir_, L"tvmid=MID-7").wstring());
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\TvMid", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // Without a data buffer the call gives only the type and the size in bytes.
    ASSERT_EQ(::RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 6u * sizeof(wchar_t));  // "MID-7" and its terminator
    ::RegCloseKey(key);
}

// The value's type and its exact data, terminator included for REG_SZ.
void ExpectSz(HKEY key, const wchar_t* name, const std::wstring& text) {
    // A null name means the key's default value. A failed ASSERT leaves only this helper; the
    // calling test goes on with its next check.
    DWORD type = 0, size = 0;
    ASSERT_EQ(::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size), ERROR_SUCCESS)
        << (name ? name : L"");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Has to hold before the read below, whose buffer is sized for the expected text. For "2" that
    // is (1 + 1) * 2 = 4 bytes.
    ASSERT_EQ(size, (text.size() + 1) * sizeof(wchar_t)) << (name ? name : L"(default)");
    // Filled with question marks, so that a read that stored nothing cannot pass for the expected
    // text.
    std::wstring data(text.size() + 1, L'?');
    ::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
    EXPECT_EQ(data, text + L'\0');
}

TEST(ProductRegistration, WritesTheUninstallAndApplicationEntries) {
    BLLWin::AddProductToRegistry();
    // The folder of the running test program, without a trailing backslash; the expected paths add
    // their own.
    const std::wstring folder = Utility::GetModuleDir();
    HKEY key = nullptr;
    // Asks for the 64-bit view, so a 32-bit build of the test looks at the same key as a 64-bit
    // one.
    ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                              L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QMVelmoraReNew", 0,
                              KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    ExpectSz(key, L"DisplayName", L"Velmora一键重装");
    ExpectSz(key, L"InstallLocation", folder + L"\\");
    ExpectSz(key, L"Path", folder);
    ExpectSz(key, L"UninstallString", folder + L"\\removara.exe");
    ExpectSz(key, L"DisplayIcon", folder + L"\\QMVelmoraReNew.exe");
    ExpectSz(key, L"DisplayVersion", L"3.5.0.0");
    ExpectSz(key, L"Publisher", L"Tessivo信息科技有限公司");
    ExpectSz(key, L"Ver", L"2");
    RegValueHelper values(key, L"NoModify");
    EXPECT_EQ(values.GetDword(), 1u);
    const DWORD size = RegValueHelper(key, L"EstimatedSize").GetDword();
    EXPECT_GT(size, 100u);  // at least this test program
    // This is -1 as a DWORD. It would pass the lower bound above, so it is ruled out separately.
    EXPECT_NE(size, 0xFFFFFFFFu);
    ::RegCloseKey(key);

    ASSERT_EQ(::RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Applications\\QMVelmoraReNew.App", 0,
                              KEY_READ | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    ExpectSz(key, nullptr, L"Velmora一键重装");
    ExpectSz(key, L"FriendlyAppName", L"Velmora一键重装");
    ExpectSz(key, L"DefaultIcon", folder + L"\\QMVelmoraReNew.exe");
    ::RegCloseKey(key);
    RegistryDeleteTree(
        L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QMVelmoraReNew");
    RegistryDeleteTree(L"HKEY_CLASSES_ROOT\\Applications\\QMVelmoraReNew.App");
}

// Reads the path stored in a shortcut through the shell's COM object. Any failed step leaves the
// result empty, which then differs from the expected path. The link must be loaded through
// IPersistFile before its path can be asked for, and both interfaces are released before COM is
// closed.
std::wstring LinkTarget(const std::wstring& link) {
    std::wstring target;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* shellLink = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&shellLink)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            if (SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
                wchar_t path[MAX_PATH] = {};
                // Gives the path as the link holds it, without expanding variables. The link is
                // not resolved first, so no search for a moved or missing target takes place.
                if (SUCCEEDED(shellLink->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
                    target = path;
            }
            file->Release();
        }
        shellLink->Release();
    }
    ::CoUninitialize();
    return target;
}

TEST(ProductRegistration, ShortcutsResolveToTheProgramAndTheUninstaller) {
    BLLWin::AddShortcuts();
    // parent_path goes up a level only because the folder has no trailing backslash; with one it
    // would merely drop that.
    const std::filesystem::path folder(Utility::GetModuleDir());
    // The folder comes back with a trailing backslash, so file names are appended directly.
    const std::wstring desktop = Utility::GetFolderPathCsidl(CSIDL_COMMON_DESKTOPDIRECTORY);
    const std::wstring menu =
        Utility::GetFolderPathCsidl(CSIDL_COMMON_PROGRAMS) + L"Tessivo信息科技有限公司\\Velmora一键重装\\";
    const std::wstring program = folder.wstring() + L"\\QMVelmoraReNew.exe";
    // The lengths of -1 mark NUL-terminated strings, and TRUE ignores case, which file paths on
    // Windows may differ in.
    EXPECT_TRUE(::CompareStringOrdinal(LinkTarget(desktop + L"Velmora一键重装.lnk").c_str(), -1,
                                       program.c_str(), -1, TRUE) == CSTR_EQUAL);
    EXPECT_TRUE(::CompareStringOrdinal(LinkTarget(menu + L"Velmora一键重装.lnk").c_str(), -1, program.c_str(),
                                       -1, TRUE) == CSTR_EQUAL);
    // The uninstaller is looked for one level above the program folder.
    const std::wstring uninstaller = (folder.parent_path() / L"removara.exe").wstring();
    EXPECT_TRUE(::CompareStringOrdinal(LinkTarget(menu + L"卸载 Velmora一键重装.lnk").c_str(), -1,
                                       uninstaller.c_str(), -1, TRUE) == CSTR_EQUAL)
        << LinkTarget(menu + L"卸载 Velmora一键重装.lnk");
    ::DeleteFileW((desktop + L"Velmora一键重装.lnk").c_str());
    std::error_code ec;
    std::filesystem::remove_all(
        Utility::GetFolderPathCsidl(CSIDL_COMMON_PROGRAMS) + L"Tessivo信息科技有限公司", ec);
}

TEST(ProductRegistration, DesktopReadyFindsTheShellView) {
    // Registers the shell's two class names for this process, so windows that look like the
    // desktop's can be built without a running shell.
    WNDCLASSW wc{};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"WorkerW";
    ::RegisterClassW(&wc);
    wc.lpszClassName = L"SHELLDLL_DefView";
    ::RegisterClassW(&wc);
    // A top-level window with no owner; the one made next is its child and will hold the view.
    HWND worker = ::CreateWindowW(L"WorkerW", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    HWND mid =
        ::CreateWindowW(L"WorkerW", L"", WS_CHILD, 0, 0, 10, 10, worker, nullptr, wc.hInstance, nullptr);
    // A null parent would make the view's creation fail and the check below meaningless.
    ASSERT_TRUE(worker && mid);
    // A real desktop may already be present on the machine, so the starting result is noted and
    // not assumed to be false.
    const bool before = BLLWin::IsDesktopReady();
    // A view two levels down counts.
    HWND view = ::CreateWindowW(L"SHELLDLL_DefView", L"", WS_CHILD, 0, 0, 10, 10, mid, nullptr, wc.hInstance,
                                nullptr);
    EXPECT_TRUE(BLLWin::IsDesktopReady());
    ::DestroyWindow(view);
    // With the view gone the answer must be what it was at the start; the WorkerW windows still
    // exist, so they alone do not count as a desktop.
    EXPECT_EQ(BLLWin::IsDesktopReady(), before);
    ::DestroyWindow(worker);
}

}  // namespace
