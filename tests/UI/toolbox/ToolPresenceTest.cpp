// The presence test over the three Uninstall roots with keys made here: which
// "DisplayIcon" values are accepted, in which order the roots are searched,
// and the portable tool's local file with the toolbox folder's trust rule.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "Share/CodePage.h"
#include "Share/RegKeyHelper.h"
#include "Share/WinApi.h"
#include <aclapi.h>
#include "UI/toolbox/ToolFiles.h"
#include "tests/UI/toolbox/ToolboxTestEnv.h"

namespace {

// Checks how toolbox_files decides that a tool is present and that its file may be trusted. For
// installers, the tests write DisplayIcon values under Uninstall keys and read them back through
// GetInstalledPath and IsInstalled; for portable tools, they go from the local path to the file
// itself. The last tests look beneath that decision, at a file's owner and at access lists built
// entry by entry. The registry tests write to the real roots, including HKEY_LOCAL_MACHINE, so
// they need administrator rights and must remove what they made.
constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One Uninstall sub-key written in the given root and registry view.
struct ScopedUninstallKey {
    HKEY root;
    // KEY_WOW64_64KEY or KEY_WOW64_32KEY. Creating and deleting must use the same one, or the
    // destructor could look in the other view and leave the key behind.
    REGSAM view;
    std::wstring path;
    // kUninstall ends in a backslash, so the name can follow directly. The size given for the
    // value is in bytes and includes the terminating null: 10 characters make 22 bytes.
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
    // Acceptance depends on the file as well as on the text, so these are real files; GONE.EXE is
    // left out on purpose.
    void SetUp() override {
        Touch(dir_ / L"lower.exe");
        Touch(dir_ / L"UPPER.EXE");
        Touch(dir_ / L"icon.ico");
    }
    std::wstring P(const wchar_t* name) const { return (dir_ / name).wstring(); }
    // Gives a name meant to be new, so no real program's entry is touched. A test that needs the
    // name twice keeps it in a variable.
    std::wstring Name() const { return testsupport::UniqueName(L"VelmoraPresence"); }
    testsupport::TempDir dir_{L"presence"};
};

TEST_F(ToolPresence, DisplayIconAcceptedOnlyForAnExistingExe) {
    // The value must be the bare path of an existing file with the exe extension in either case.
    // An icon index or surrounding quotes are not stripped but make the value unacceptable.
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
        // A refused value gives an empty path, not the raw text, and IsInstalled has to agree with
        // it.
        EXPECT_EQ(c.accepted ? c.icon : L"", toolbox_files::GetInstalledPath(tool));
        EXPECT_EQ(c.accepted, toolbox_files::IsInstalled(tool));
    }
}

TEST_F(ToolPresence, RootsSearchedInOrderAndThe32BitViewIsFound) {
    const std::wstring name = Name();
    const ToolInfo tool = Installer(name);
    // Checked before any key exists, so the later hits can come only from the keys made below.
    EXPECT_EQ(L"", toolbox_files::GetInstalledPath(tool));
    {
        ScopedUninstallKey wow(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, name, P(L"UPPER.EXE"));
        EXPECT_EQ(P(L"UPPER.EXE"), toolbox_files::GetInstalledPath(tool));
        // Both keys exist now, and the user's entry has to win over the one in the 32-bit machine
        // view.
        ScopedUninstallKey user(HKEY_CURRENT_USER, KEY_WOW64_64KEY, name, P(L"lower.exe"));
        EXPECT_EQ(P(L"lower.exe"), toolbox_files::GetInstalledPath(tool));
        // An unaccepted value in the first root moves on to the next.
        ScopedUninstallKey machine(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, name, P(L"icon.ico"));
        EXPECT_EQ(P(L"lower.exe"), toolbox_files::GetInstalledPath(tool));
    }
    // The keys of the block are gone by now, so the answer can come only from the 64-bit machine
    // view.
    ScopedUninstallKey machine(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, name, P(L"UPPER.EXE"));
    EXPECT_EQ(P(L"UPPER.EXE"), toolbox_files::GetInstalledPath(tool));
}

TEST_F(ToolPresence, EmptyConfigReadsTheRootItself) {
    HKEY key = nullptr;
    // This key is shared with real programs: the call opens it if it is there, and afterwards only
    // the value is deleted, never the key.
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
    // The path of a portable tool is known before the file exists, so a path that is not empty
    // does not mean installed; IsInstalled also needs the file and its trust.
    EXPECT_EQ(local, toolbox_files::GetInstalledPath(tool));
    EXPECT_FALSE(toolbox_files::IsInstalled(tool));
    // The folder has to be there before the file is written, since an ofstream creates no folders.
    ASSERT_TRUE(toolbox_files::OpenToolFolder(toolbox_files::FolderUse::kPrepare));
    Touch(local);
    EXPECT_TRUE(toolbox_files::IsInstalled(tool));
    // The file is still there; only the trust answer for its path changes, and that alone makes
    // the tool count as not installed.
    env.trust.planted.push_back(local);
    EXPECT_FALSE(toolbox_files::IsInstalled(tool));
    std::filesystem::remove(local);
}

// The owner SID of a file equals this process's user.
bool OwnedByTokenUser(const std::wstring& path) {
    // Points into the descriptor returned in sd, so sd may be freed only after the SIDs are
    // compared.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE buffer[256] = {};
    DWORD size = 0;
    // The order matters: the buffer holds a user SID only once GetTokenInformation has succeeded.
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
    handles::UniqueHandle file(
        ::CreateFileW(mine.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    // Windows may give files made by an elevated process to the Administrators group; such a file
    // would rightly pass the owner check and prove nothing here.
    if (!OwnedByTokenUser(mine))
        GTEST_SKIP() << "files of this process are not owned by its user";
    EXPECT_FALSE(toolbox_files::IsOwnedByAdministratorsOrSystem(file.get()));
    EXPECT_FALSE(toolbox_files::IsTrusted(file.get(), mine));
}

// One access-list entry built byte by byte: header, mask, for the object
// kinds their flags and the GUIDs they name, then the SID.
std::vector<BYTE> Entry(BYTE type, BYTE flags, ACCESS_MASK mask, WELL_KNOWN_SID_TYPE who,
                        DWORD objectFlags = 0) {
    BYTE sid[SECURITY_MAX_SID_SIZE] = {};
    DWORD sidSize = sizeof sid;
    EXPECT_TRUE(::CreateWellKnownSid(who, nullptr, sid, &sidSize));
    // Room for the header, which is filled in last because it holds the entry's total size.
    std::vector<BYTE> entry(4);
    // Appends the lowest byte first, as Windows lays out a DWORD: 0x1200a9 becomes a9 00 12 00.
    auto put32 = [&entry](DWORD v) {
        for (int i = 0; i < 4; ++i)
            entry.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    put32(mask);
    // Only the object kinds have a flags field and optional GUIDs between mask and SID. The SID
    // thus starts at byte 8 in a plain entry, at 28 with one GUID and at 44 with both.
    const bool object = type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
                        type == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
    if (object) {
        put32(objectFlags);
        if (objectFlags & ACE_OBJECT_TYPE_PRESENT)
            entry.insert(entry.end(), 16, 0x11);
        if (objectFlags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
            entry.insert(entry.end(), 16, 0x22);
    }
    entry.insert(entry.end(), sid, sid + sidSize);
    entry[0] = type;
    entry[1] = flags;
    // The size is a 16-bit value, low byte first. A plain entry for Administrators takes 8 + 16 =
    // 24 bytes.
    entry[2] = static_cast<BYTE>(entry.size());
    entry[3] = static_cast<BYTE>(entry.size() >> 8);
    return entry;
}

// An access list holding the entries in order.
std::vector<BYTE> AccessList(const std::vector<std::vector<BYTE>>& entries) {
    size_t size = sizeof(ACL);
    for (const auto& e : entries)
        size += e.size();
    // The 8 spare bytes stay unused behind the last entry, so a reader has to go by the entry
    // count and not by the list's size.
    std::vector<BYTE> buffer(size + 8);
    auto* acl = reinterpret_cast<ACL*>(buffer.data());
    // Object entries need the DS revision; the older one does not allow them.
    EXPECT_TRUE(::InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION_DS));
    // Each entry is copied because AddAce takes a pointer to non-const data. MAXDWORD appends,
    // which keeps the given order.
    for (auto e : entries)
        EXPECT_TRUE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, e.data(), static_cast<DWORD>(e.size())));
    return buffer;
}

TEST(ToolFileAccess, EveryKindOfAllowEntryCounts) {
    // Contains neither FILE_WRITE_DATA (0x2) nor DELETE (0x10000), so granting it to everybody
    // still leaves the answer true.
    constexpr ACCESS_MASK kReadRun = 0x1200a9;
    const std::vector<BYTE> admins =
        Entry(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, WinBuiltinAdministratorsSid);
    const std::vector<BYTE> system = Entry(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, WinLocalSystemSid);
    const DWORD bothGuids = ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT;
    struct Case {
        const char* what;
        std::vector<std::vector<BYTE>> entries;
        // Denials never count against a list, while an inherit-only grant to everybody does,
        // though it does not apply to the object itself. An entry of a kind that is not expected
        // makes the answer false. An empty list grants nothing and gives true, unlike the null
        // list below.
        bool onlyAdministrators;
    } cases[] = {
        {"the toolbox folder's own list",
         {system, admins, Entry(ACCESS_ALLOWED_ACE_TYPE, 0, kReadRun, WinBuiltinUsersSid)},
         true},
        {"users may write",
         {admins, Entry(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_WRITE_DATA, WinBuiltinUsersSid)},
         false},
        {"a denial takes away",
         {Entry(ACCESS_DENIED_ACE_TYPE, 0, FILE_ALL_ACCESS, WinWorldSid), admins},
         true},
        {"a callback entry lets everybody write",
         {admins, Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, FILE_WRITE_DATA, WinWorldSid)},
         false},
        {"an object entry lets everybody write",
         {admins,
          Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, GENERIC_WRITE, WinWorldSid, ACE_OBJECT_TYPE_PRESENT)},
         false},
        {"a callback object entry lets users delete",
         {admins,
          Entry(ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE, 0, DELETE, WinAuthenticatedUserSid, bothGuids)},
         false},
        {"an object entry of administrators, past its GUIDs",
         {Entry(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, FILE_ALL_ACCESS, WinBuiltinAdministratorsSid, bothGuids)},
         true},
        {"a callback entry that only reads",
         {admins, Entry(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, kReadRun, WinWorldSid)},
         true},
        {"an entry for what is made inside",
         {admins, Entry(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE, FILE_ALL_ACCESS,
                        WinWorldSid)},
         false},
        {"an audit entry has no place here",
         {admins, Entry(SYSTEM_AUDIT_ACE_TYPE, SUCCESSFUL_ACCESS_ACE_FLAG, FILE_ALL_ACCESS, WinWorldSid)},
         false},
        {"nobody at all", {}, true},
    };
    for (const Case& c : cases) {
        const std::vector<BYTE> acl = AccessList(c.entries);
        EXPECT_EQ(toolbox_files::AclLetsOnlyAdministratorsChange(reinterpret_cast<const ACL*>(acl.data())),
                  c.onlyAdministrators)
            << c.what;
    }
    // A missing list lets everybody do everything.
    EXPECT_FALSE(toolbox_files::AclLetsOnlyAdministratorsChange(nullptr));
    // An entry too short for the SID it claims to hold.
    std::vector<BYTE> cut = Entry(ACCESS_ALLOWED_ACE_TYPE, 0, FILE_WRITE_DATA, WinBuiltinAdministratorsSid);
    // The SID starts at byte 8, so a size of 12 leaves 4 of its 16 bytes. Administrators are named
    // so that only the cut, not the account, can make the answer false.
    cut[2] = 12;
    cut.resize(12);
    EXPECT_FALSE(toolbox_files::AclLetsOnlyAdministratorsChange(
        reinterpret_cast<const ACL*>(AccessList({cut}).data())));
}

}  // namespace
