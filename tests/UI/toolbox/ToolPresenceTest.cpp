// The presence test over the three Uninstall roots with keys made here: which
// "DisplayIcon" values are accepted, in which order the roots are searched,
// and the portable tool's local file with the toolbox folder's trust rule.
#include <gtest/gtest.h>

#include <fstream>

#include "Share/CodePage.h"
#include "Share/RegKeyHelper.h"
#include "Share/WinApi.h"
#include <aclapi.h>
#include "UI/toolbox/ToolFiles.h"
#include "tests/UI/toolbox/ToolboxTestEnv.h"

namespace {

constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One Uninstall sub-key written in the given root and registry view.
struct ScopedUninstallKey {
    HKEY root;
    REGSAM view;
    std::wstring path;
    ScopedUninstallKey(HKEY r, REGSAM v, const std::wstring& name, const std::wstring& icon)
        : root(r), view(v), path(std::wstring(kUninstall) + name) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                                   nullptr, &key, nullptr));
        ::RegSetValueExW(key, L"DisplayIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>(icon.c_str()),
                         static_cast<DWORD>((icon.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    ~ScopedUninstallKey() { ::RegDeleteKeyExW(root, path.c_str(), view, 0); }
};

void Touch(const std::filesystem::path& p) {
    std::ofstream(p) << "x";
}

ToolInfo Installer(const std::wstring& config) {
    ToolInfo tool;
    tool.click_type = kToolClickInstaller;
    tool.config = WideToUtf8(config);
    return tool;
}

class ToolPresence : public ::testing::Test {
protected:
    void SetUp() override {
        Touch(dir_ / L"lower.exe");
        Touch(dir_ / L"UPPER.EXE");
        Touch(dir_ / L"icon.ico");
    }
    std::wstring P(const wchar_t* name) const { return (dir_ / name).wstring(); }
    std::wstring Name() const { return testsupport::UniqueName(L"VelmoraPresence"); }
    testsupport::TempDir dir_{L"presence"};
};

TEST_F(ToolPresence, DisplayIconAcceptedOnlyForAnExistingExe) {
    struct Case {
        std::wstring icon;
        bool accepted;
    } cases[] = {
        {P(L"lower.exe"), true},          {P(L"UPPER.EXE"), true}, {P(L"icon.ico"), false},
        {P(L"lower.exe") + L",0", false}, {P(L"GONE.EXE"), false}, {L"\"" + P(L"lower.exe") + L"\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        const std::wstring name = Name();
        ScopedUninstallKey key(HKEY_CURRENT_USER, KEY_WOW64_64KEY, name, c.icon);
        const ToolInfo tool = Installer(name);
        EXPECT_EQ(c.accepted ? c.icon : L"", toolbox_files::GetInstalledPath(tool));
        EXPECT_EQ(c.accepted, toolbox_files::IsInstalled(tool));
    }
}

TEST_F(ToolPresence, RootsSearchedInOrderAndThe32BitViewIsFound) {
    const std::wstring name = Name();
    const ToolInfo tool = Installer(name);
    EXPECT_EQ(L"", toolbox_files::GetInstalledPath(tool));
    {
        ScopedUninstallKey wow(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, name, P(L"UPPER.EXE"));
        EXPECT_EQ(P(L"UPPER.EXE"), toolbox_files::GetInstalledPath(tool));
        ScopedUninstallKey user(HKEY_CURRENT_USER, KEY_WOW64_64KEY, name, P(L"lower.exe"));
        EXPECT_EQ(P(L"lower.exe"), toolbox_files::GetInstalledPath(tool));
        // An unaccepted value in the first root moves on to the next.
        ScopedUninstallKey machine(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, name, P(L"icon.ico"));
        EXPECT_EQ(P(L"lower.exe"), toolbox_files::GetInstalledPath(tool));
    }
    ScopedUninstallKey machine(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, name, P(L"UPPER.EXE"));
    EXPECT_EQ(P(L"UPPER.EXE"), toolbox_files::GetInstalledPath(tool));
}

TEST_F(ToolPresence, EmptyConfigReadsTheRootItself) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                                0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr));
    const std::wstring icon = P(L"lower.exe");
    ::RegSetValueExW(key, L"DisplayIcon", 0, REG_SZ, reinterpret_cast<const BYTE*>(icon.c_str()),
                     static_cast<DWORD>((icon.size() + 1) * sizeof(wchar_t)));
    const std::wstring found = toolbox_files::GetInstalledPath(Installer(L""));
    ::RegDeleteValueW(key, L"DisplayIcon");
    ::RegCloseKey(key);
    EXPECT_EQ(icon, found);
}

TEST_F(ToolPresence, PortableToolIsItsTrustedLocalFile) {
    toolboxtest::Env env;
    ToolInfo tool;
    tool.click_type = kToolClickPortable;
    tool.click_url = "https://example.test/" + WideToUtf8(Name()) + ".exe";
    const std::wstring local = GetToolLocalPath(tool);
    EXPECT_EQ(local, toolbox_files::GetInstalledPath(tool));
    EXPECT_FALSE(toolbox_files::IsInstalled(tool));
    ASSERT_TRUE(toolbox_files::PrepareToolFolder());
    Touch(local);
    EXPECT_TRUE(toolbox_files::IsInstalled(tool));
    env.trust.planted.push_back(local);
    EXPECT_FALSE(toolbox_files::IsInstalled(tool));
    std::filesystem::remove(local);
}

// The owner SID of a file equals this process's user.
bool OwnedByTokenUser(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buffer[256] = {};
    DWORD size = 0;
    const bool same = token && ::GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size) &&
                      ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    if (token)
        ::CloseHandle(token);
    ::LocalFree(sd);
    return same;
}

TEST(ToolFileOwner, FileOwnedByAUserIsNotTrusted) {
    testsupport::TempDir dir(L"owner");
    const std::wstring mine = (dir / L"mine.exe").wstring();
    Touch(mine);
    if (OwnedByTokenUser(mine))
        EXPECT_FALSE(toolbox_files::IsOwnedByAdministratorsOrSystem(mine));
    else
        GTEST_SKIP() << "files of this process are not owned by its user";
    EXPECT_FALSE(toolbox_files::IsOwnedByAdministratorsOrSystem((dir / L"missing.exe").wstring()));
}

}  // namespace
