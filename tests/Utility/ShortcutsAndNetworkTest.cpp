#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Share/WinApi.h"
#include <shlobj.h>

#include "Utility/ShortcutsAndNetwork.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/HostLink.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

std::wstring ResolveLink(const fs::path& link) {
    std::wstring target;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* sl = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                     reinterpret_cast<void**>(&sl)))) {
        IPersistFile* pf = nullptr;
        if (SUCCEEDED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
            if (SUCCEEDED(pf->Load(link.c_str(), STGM_READ))) {
                wchar_t buf[MAX_PATH] = {};
                if (SUCCEEDED(sl->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH)))
                    target = buf;
            }
            pf->Release();
        }
        sl->Release();
    }
    ::CoUninitialize();
    return target;
}

TEST(Shortcut, MakesLinksThatResolve) {
    testsupport::TempDir dir(L"lnk");
    fs::path target = dir / L"tool.exe";
    { std::ofstream(target) << "x"; }
    ASSERT_TRUE(Utility::CreateShortcut(target.wstring(), dir.path().wstring(), L"Tool", L"Tool"));
    ASSERT_TRUE(fs::exists(dir / L"Tool.lnk"));
    EXPECT_EQ(fs::path(ResolveLink(dir / L"Tool.lnk")), target);
    ASSERT_TRUE(Utility::CreateShortcut(target.wstring(), dir.path().wstring() + L"\\", L"Other.LNK", L"d"));
    bool lower = false;
    for (auto& e : fs::directory_iterator(dir.path()))
        lower |= e.path().filename() == L"other.lnk";
    EXPECT_TRUE(lower);
    EXPECT_FALSE(Utility::CreateShortcut(target.wstring(), (dir / L"missing").wstring(), L"T", L"d"));
    EXPECT_FALSE(fs::exists(dir / L"missing"));
    EXPECT_FALSE(Utility::CreateShortcut(L"", dir.path().wstring(), L"T", L"d"));
}

// The stand-in netsh.exe and ping.exe beside the test program record their command lines.
struct NetshFixture : ::testing::Test {
    testsupport::TempDir dir{L"wifi dir"};  // a blank in the path
    fs::path record = dir / L"record.txt";
    fs::path folder = dir / L"wifi backup";
    // Wine gives every file to the signed-in user: the tests' trust rule.
    testsupport::ScopedTestTrust trust;
    // The export's folder as the work area makes it: protected, held.
    protected_folder::HeldFolder held;
    void SetUp() override {
        held = protected_folder::Open(folder.wstring(), protected_folder::FolderUse::kPrepare,
                                      protected_folder::Readers::kAdministratorsOnly);
        ASSERT_TRUE(held);
        ::SetEnvironmentVariableW(L"VELMORA_RECORD_FILE", record.c_str());
        ::SetEnvironmentVariableW(L"VELMORA_EXIT_CODES", nullptr);
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"VELMORA_RECORD_FILE", nullptr);
        ::SetEnvironmentVariableW(L"VELMORA_EXIT_CODES", nullptr);
    }
    std::vector<std::string> Lines() {
        std::ifstream in(record);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    static std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
};

TEST_F(NetshFixture, ExportQuotesTheFolderAndRestrictsTheFiles) {
    ASSERT_TRUE(Utility::ExportWifiProfiles(held));
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("wlan export profile key=clear folder=\"" + Narrow(folder.wstring()) + "\""),
              std::string::npos)
        << lines[0];
    // The system's netsh by its full path, never the first netsh.exe the
    // program search finds (the one beside this program, say).
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(lines[0].rfind("\"" + Narrow(system) + "\\netsh.exe\" wlan export ", 0), 0u) << lines[0];
    fs::path xml = folder / L"Wi-Fi-Home.xml";
    ASSERT_TRUE(fs::exists(xml));
    // Wine keeps no file access lists on this file system, so the list itself is checked.
    EXPECT_TRUE(Utility::RestrictToAdminsAndSystem(xml.wstring()));
    EXPECT_FALSE(Utility::RestrictToAdminsAndSystem((dir / L"absent.xml").wstring()));
}

TEST(WifiAccess, OnlyAdministratorsAndSystem) {
    PACL acl = Utility::BuildAdminsAndSystemAcl();
    ASSERT_NE(acl, nullptr);
    EXPECT_EQ(acl->AceCount, 2);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr, system = nullptr;
    ::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                               &admins);
    ::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
    for (WORD i = 0; i < acl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_NE(ace->Header.AceFlags & OBJECT_INHERIT_ACE, 0);
        PSID sid = &ace->SidStart;
        EXPECT_TRUE(::EqualSid(sid, i == 0 ? admins : system));
    }
    ::FreeSid(admins);
    ::FreeSid(system);
    ::LocalFree(acl);
}

TEST_F(NetshFixture, ExportFailsOnNetshErrorAndMissingFolder) {
    ::SetEnvironmentVariableW(L"VELMORA_EXIT_CODES", L"1");
    EXPECT_FALSE(Utility::ExportWifiProfiles(held));
    EXPECT_EQ(::GetLastError(), 1u);
    // No held folder, no export: a missing folder is never held.
    EXPECT_FALSE(protected_folder::Open((dir / L"absent").wstring(), protected_folder::FolderUse::kExisting));
    EXPECT_FALSE(Utility::ExportWifiProfiles(protected_folder::HeldFolder{}));
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(NetshFixture, ImportRunsTheSystemNetshOncePerProfileAndDeletesEveryProfile) {
    for (const wchar_t* name : {L"b.xml", L"a.xml"})
        std::ofstream(folder / name) << "<WLANProfile/>";
    { std::ofstream(folder / L"note.txt") << "x"; }
    ::SetEnvironmentVariableW(L"VELMORA_EXIT_CODES", L"0,5");
    ASSERT_TRUE(Utility::ImportWifiProfiles(held));
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("wlan add profile filename=\"" + Narrow((folder / L"a.xml").wstring()) + "\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("filename=\"" + Narrow((folder / L"b.xml").wstring()) + "\""), std::string::npos);
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_EQ(lines[0].rfind("\"" + Narrow(system) + "\\netsh.exe\"", 0), 0u) << lines[0];
    EXPECT_FALSE(fs::exists(folder / L"a.xml"));  // imported: the clear-text key is gone
    EXPECT_FALSE(fs::exists(folder / L"b.xml"));  // failed: gone all the same
    EXPECT_TRUE(fs::exists(folder / L"note.txt"));
}

TEST_F(NetshFixture, ImportWithoutProfilesStartsNothing) {
    EXPECT_TRUE(Utility::ImportWifiProfiles(held));
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(Utility::ImportWifiProfiles(protected_folder::HeldFolder{}));
}

// The backup in the product folder on the first run after a reinstall. The
// WinPE program makes it with the rights ProgramData passes on (any user may
// add files to it); a user may also have made it first, or put a link there.
struct WifiBackupFixture : NetshFixture {
    fs::path product = dir / L"QMVelmoraReNew";
    fs::path backup = product / L"wifi_backup";
    testsupport::TempDir outside{L"wifi outside"};
    protected_folder::HeldFolder productHeld;
    testsupport::SecurityLog log;
    void SetUp() override {
        NetshFixture::SetUp();
        productHeld = protected_folder::Open(product.wstring(), protected_folder::FolderUse::kPrepare);
        ASSERT_TRUE(productHeld);
        log.onSecured = [this](const std::wstring& path) { trust.trust.Secured(path); };
        std::ofstream(outside / L"theirs.xml") << "<WLANProfile/>";
    }
    static void Profile(const fs::path& file) { std::ofstream(file) << "<WLANProfile/>"; }
    std::vector<fs::path> SetAside() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(product))
            if (protected_folder::IsSetAsideName(entry.path().filename().wstring()))
                found.push_back(entry.path());
        return found;
    }
};

TEST_F(WifiBackupFixture, ThePeersBackupIsProtectedAndOnlyItsOwnProfilesAreImported) {
    fs::create_directories(backup);
    trust.trust.PlantAdministratorsOwn(backup.wstring());
    Profile(backup / L"home.xml");
    Profile(backup / L"work.xml");
    // Another user added a profile: never imported, removed unread.
    Profile(backup / L"added.xml");
    trust.trust.PlantFile((backup / L"added.xml").wstring());
    // A link among the profiles leads out: neither imported nor followed.
    testsupport::HostLink link(outside.path().wstring(), (backup / L"link.xml").wstring());
    ASSERT_TRUE(link.Made());

    ASSERT_TRUE(Utility::ImportWifiBackup(productHeld));
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("filename=\"" + Narrow((backup / L"home.xml").wstring()) + "\""),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("filename=\"" + Narrow((backup / L"work.xml").wstring()) + "\""),
              std::string::npos)
        << lines[1];
    for (const wchar_t* name : {L"home.xml", L"work.xml", L"added.xml"})
        EXPECT_FALSE(fs::exists(backup / name)) << Narrow(name);
    EXPECT_TRUE(fs::exists(outside / L"theirs.xml")) << "nothing outside removed";
    // Protected in place, nobody but administrators reads the keys.
    const auto given = log.Of(backup.wstring());
    ASSERT_TRUE(given);
    EXPECT_TRUE(given->ownerAdministrators);
    EXPECT_TRUE(given->onlyAdministratorsChange);
    EXPECT_FALSE(given->usersIn);
    EXPECT_TRUE(SetAside().empty());
}

TEST_F(WifiBackupFixture, AnotherUsersBackupIsSetAsideAndNothingIsImported) {
    fs::create_directories(backup);
    Profile(backup / L"evil.xml");
    trust.trust.PlantFile(backup.wstring());

    EXPECT_FALSE(Utility::ImportWifiBackup(productHeld));
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(fs::exists(backup));
    const std::vector<fs::path> aside = SetAside();
    ASSERT_EQ(aside.size(), 1u);
    // What may hold keys in the clear is emptied, not kept.
    EXPECT_TRUE(fs::is_empty(aside[0]));
    EXPECT_FALSE(log.Of(backup.wstring()));
}

TEST_F(WifiBackupFixture, ALinkInPlaceOfTheBackupIsNeitherFollowedNorImported) {
    {
        testsupport::HostLink link(outside.path().wstring(), backup.wstring());
        ASSERT_TRUE(link.Made());
        EXPECT_FALSE(Utility::ImportWifiBackup(productHeld));
    }
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(fs::exists(outside / L"theirs.xml"));
    EXPECT_TRUE(log.Empty()) << "nothing secured through the link";
}

TEST_F(WifiBackupFixture, NoBackupMakesNothing) {
    EXPECT_FALSE(Utility::ImportWifiBackup(productHeld));
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(Lines().empty());
    // Without a held product folder nothing is looked at.
    fs::create_directories(backup);
    Profile(backup / L"home.xml");
    EXPECT_FALSE(Utility::ImportWifiBackup(protected_folder::HeldFolder{}));
    EXPECT_TRUE(fs::exists(backup / L"home.xml"));
}

// ping is the system folder's (the recording copy there, which this test
// has Wine take instead of its own), never one beside the program or in the
// current folder.
TEST_F(NetshFixture, PingQuotesTheHost) {
    HKEY overrides = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr, 0,
                                KEY_SET_VALUE, nullptr, &overrides, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(overrides, L"ping.exe", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"native"), 14);
    EXPECT_TRUE(Utility::PingHost(L"example.test"));
    ::SetEnvironmentVariableW(L"VELMORA_EXIT_CODES", L"0,1");
    EXPECT_FALSE(Utility::PingHost(L"down.test"));
    EXPECT_FALSE(Utility::PingHost(L""));
    EXPECT_FALSE(Utility::PingHost(L"x\" -t \"y"));
    ::RegDeleteValueW(overrides, L"ping.exe");
    ::RegCloseKey(overrides);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ping -n 1 \"example.test\""), std::string::npos) << lines[0];
}

TEST(Network, InternetQueryAnswersWithoutThrowing) {
    // Whatever Wine's network list manager says, both forms agree.
    EXPECT_EQ(Utility::IsConnectedToInternet(), Utility::QueryConnectedToInternet());
}

}  // namespace
