#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Share/WinApi.h"
#include <shlobj.h>

#include "Utility/ShortcutsAndNetwork.h"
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
    for (const wchar_t* name : {L"a.xml", L"b.xml"})
        std::ofstream(folder / name) << "<WLANProfile/>";
    { std::ofstream(folder / L"note.txt") << "x"; }
    ::SetEnvironmentVariableW(L"VELMORA_EXIT_CODES", L"0,5");
    ASSERT_TRUE(Utility::ImportWifiProfiles(folder.wstring()));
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
    EXPECT_TRUE(Utility::ImportWifiProfiles(folder.wstring()));
    EXPECT_TRUE(Lines().empty());
    EXPECT_FALSE(Utility::ImportWifiProfiles((dir / L"absent").wstring()));
    EXPECT_FALSE(Utility::ImportWifiProfiles(L""));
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
