// Folders protected where they stand: what they hold is kept, their owner
// becomes Administrators and their access list the protected one; a link,
// a path through one or a file in their place is refused and left as it is,
// never set aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "Share/ProtectedFolder.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/HostLink.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using protected_folder::Readers;

// Parent folders are not made here: the stream fails silently when the folder is missing, so a
// test makes it first. An existing file is emptied before the bytes go in, and binary mode keeps
// "\r\n" as the two bytes given.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing or unreadable file gives an empty string, so comparing with non-empty text also shows
// that the file is still there.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Looks in the parent for a name that begins with the folder's own name and a dot: for "x64", an
// entry "x64.set-aside-1" counts, while "x64" itself does not. The parent must exist, as the
// directory iterator throws otherwise.
bool AnyBeside(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder.parent_path()))
        if (entry.path().filename().wstring().rfind(folder.filename().wstring() + L".", 0) == 0)
            return true;
    return false;
}

using testsupport::FolderAccess;

// Members are destroyed in reverse order, so the temporary folder goes while the log and the test
// trust still stand.
class ProtectInPlaceTest : public ::testing::Test {
protected:
    testsupport::ScopedTestTrust trust;
    testsupport::SecurityLog given;
    testsupport::TempDir dir{L"inplace"};
};

// Needs no folder on disk, hence no fixture: the descriptor is built and read back for both kinds
// of reader.
TEST(InPlaceDescriptor, OwnerIsAdministratorsAndOnlyTheyChangeWhatUsersMayRead) {
    for (const Readers readers : {Readers::kUsers, Readers::kAdministratorsOnly}) {
        PSECURITY_DESCRIPTOR sd = protected_folder::BuildInPlaceDescriptor(readers);
        ASSERT_NE(sd, nullptr);
        // The access is read out before the descriptor is freed; the checks below use only this
        // result.
        const FolderAccess access = testsupport::AccessIn(sd);
        ::LocalFree(sd);
        EXPECT_TRUE(access.ownerAdministrators);
        EXPECT_TRUE(access.notInherited);
        EXPECT_TRUE(access.onlyAdministratorsChange);
        EXPECT_EQ(access.usersIn, readers == Readers::kUsers);
    }
}

// The folder is made with plain filesystem calls, so its rights are not the protected ones when
// ProtectInPlace meets it. No readers are named in that call, and the check on usersIn pins the
// default as one that lets users read.
TEST_F(ProtectInPlaceTest, AFolderSomebodyElseMadeIsProtectedWhereItStandsWithWhatItHolds) {
    const fs::path folder = dir / L"QMVelmoraReNew";
    fs::create_directories(folder / L"xldl_conf");
    Write(folder / L"config.ini", "[App]\r\nsid=001\r\n");

    const protected_folder::HeldFolder held = protected_folder::ProtectInPlace(folder.wstring());
    ASSERT_TRUE(held);
    EXPECT_EQ(held.Path(), folder.wstring());
    EXPECT_EQ(Read(folder / L"config.ini"), "[App]\r\nsid=001\r\n");
    EXPECT_TRUE(fs::is_directory(folder / L"xldl_conf"));
    EXPECT_FALSE(AnyBeside(folder)) << "nothing set aside";
    // Of answers for security set on something that already stood; CreatedWith, used for the
    // cookie file below, answers for security given at creation.
    const std::optional<FolderAccess> access = given.Of(folder.wstring());
    ASSERT_TRUE(access) << "secured in place";
    EXPECT_TRUE(access->ownerAdministrators);
    EXPECT_TRUE(access->notInherited);
    EXPECT_TRUE(access->onlyAdministratorsChange);
    EXPECT_TRUE(access->usersIn);
    EXPECT_FALSE(given.Of((folder / L"xldl_conf").wstring())) << "what it holds keeps its own";
}

TEST_F(ProtectInPlaceTest, AMissingFolderIsMadeAndHeld) {
    const fs::path folder = dir / L"x64";
    // The held folder is a temporary released at the end of this statement, so the next line shows
    // that the folder outlives its handle.
    ASSERT_TRUE(protected_folder::ProtectInPlace(folder.wstring(), Readers::kAdministratorsOnly));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(ProtectInPlaceTest, ALinkAPathThroughOneOrAFileIsRefusedAndLeftAsItIs) {
    testsupport::TempDir elsewhere{L"linked"};
    // The folder really exists behind the link, so the refusal of link\tasks comes from the link
    // on the way and not from a missing folder.
    fs::create_directories(elsewhere / L"tasks");
    Write(elsewhere / L"keep.txt", "keep");
    const fs::path link = dir / L"QMVelmoraReNew";
    testsupport::HostLink made(elsewhere.path().wstring(), link.wstring());
    ASSERT_TRUE(made.Made());
    const fs::path file = dir / L"xldl_conf";
    Write(file, "a file");

    for (const fs::path& path : {link, link / L"tasks", file}) {
        EXPECT_FALSE(protected_folder::ProtectInPlace(path.wstring())) << path.string();
        // For link\tasks the parent is the link, so this lists the folder it leads to and shows
        // that nothing was set aside there either.
        EXPECT_FALSE(AnyBeside(path)) << "not set aside: " << path.string();
    }
    EXPECT_TRUE(testsupport::IsReparsePoint(link.wstring()));
    EXPECT_EQ(Read(file), "a file");
    EXPECT_EQ(Read(elsewhere / L"keep.txt"), "keep");
    EXPECT_TRUE(given.Empty()) << "no rights changed, here or where the link leads";
}

// Tightens readers on a folder already held: opened for users, then narrowed through the same
// HeldFolder, which must still be sound afterwards.
TEST_F(ProtectInPlaceTest, AHeldFolderThatLetsUsersReadIsClosedToThem) {
    const fs::path folder = dir / L"guid";
    const protected_folder::HeldFolder held =
        protected_folder::Open(folder.wstring(), protected_folder::FolderUse::kPrepare, Readers::kUsers);
    ASSERT_TRUE(held);
    ASSERT_TRUE(protected_folder::SetReaders(held, Readers::kAdministratorsOnly));
    // The next test expects an empty log after the same kind of Open, so an entry found here comes
    // from SetReaders.
    const std::optional<FolderAccess> access = given.Of(folder.wstring());
    ASSERT_TRUE(access);
    EXPECT_TRUE(access->ownerAdministrators);
    EXPECT_TRUE(access->onlyAdministratorsChange);
    EXPECT_FALSE(access->usersIn);
    EXPECT_TRUE(protected_folder::IsSound(held));
}

TEST_F(ProtectInPlaceTest, AFolderNoLongerTheHeldOneKeepsItsRights) {
    const fs::path folder = dir / L"pe";
    protected_folder::HeldFolder held =
        protected_folder::Open(folder.wstring(), protected_folder::FolderUse::kPrepare, Readers::kUsers);
    ASSERT_TRUE(held);
    // Pairs a handle to the parent folder with the path of "pe", so handle and path name different
    // folders. SetReaders must notice this and change neither. CreateFileW opens a directory only
    // with FILE_FLAG_BACKUP_SEMANTICS.
    const protected_folder::HeldFolder other = protected_folder::HeldFolder(
        handles::UniqueHandle(::CreateFileW(dir.path().c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr)),
        folder.wstring());
    EXPECT_FALSE(protected_folder::SetReaders(other, Readers::kAdministratorsOnly));
    EXPECT_TRUE(given.Empty());
}

// The session cookies of the web engine: made, or kept, readable by
// administrators only; a link at the name is neither followed nor secured.
TEST_F(ProtectInPlaceTest, ACookieFileIsKeptForAdministratorsOnly) {
    const fs::path folder = dir / L"QMVelmoraReNew";
    const protected_folder::HeldFolder held = protected_folder::ProtectInPlace(folder.wstring());
    ASSERT_TRUE(held);
    // Missing: made so, empty.
    ASSERT_TRUE(protected_folder::KeepFileFor(held, L"cookie.dat", Readers::kAdministratorsOnly));
    EXPECT_TRUE(fs::is_regular_file(folder / L"cookie.dat"));
    // Asking CreatedWith shows that the file had its closed list from the moment it was made, with
    // no interval in which users could open it.
    std::optional<FolderAccess> made = given.CreatedWith((folder / L"cookie.dat").wstring());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->ownerAdministrators);
    EXPECT_TRUE(made->notInherited);
    EXPECT_TRUE(made->onlyAdministratorsChange);
    EXPECT_FALSE(made->usersIn);
    // There already (with cookies an earlier run kept): secured, kept.
    Write(folder / L"old.dat", "# Netscape HTTP Cookie File\n");
    ASSERT_TRUE(protected_folder::KeepFileFor(held, L"old.dat", Readers::kAdministratorsOnly));
    // This file stood before the call, so its new rights are looked up with Of, and the text is
    // compared afterwards to show that securing it did not rewrite it.
    const std::optional<FolderAccess> kept = given.Of((folder / L"old.dat").wstring());
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->ownerAdministrators);
    EXPECT_FALSE(kept->usersIn);
    EXPECT_EQ(Read(folder / L"old.dat"), "# Netscape HTTP Cookie File\n");
    // A link at the name.
    testsupport::TempDir elsewhere{L"cookies"};
    Write(elsewhere / L"theirs.dat", "theirs");
    // The link leads to a folder although its name looks like a file's. Both the link's path and
    // its target are then looked up in the log, since securing through the link could be recorded
    // under either.
    testsupport::HostLink link(elsewhere.path().wstring(), (folder / L"linked.dat").wstring());
    ASSERT_TRUE(link.Made());
    EXPECT_FALSE(protected_folder::KeepFileFor(held, L"linked.dat", Readers::kAdministratorsOnly));
    EXPECT_FALSE(given.Of((folder / L"linked.dat").wstring()));
    EXPECT_FALSE(given.Of(elsewhere.path().wstring()));
    EXPECT_EQ(Read(elsewhere / L"theirs.dat"), "theirs");
}

}  // namespace
