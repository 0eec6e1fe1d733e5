// Copies through the door: a folder copied from is held and reached by its
// own name; a tree is copied entry by entry, each source entry opened inside
// its open folder, a link at any depth neither followed nor copied; what is
// made is owned by Administrators from its creation; a file below a held
// folder is reached only through real folders.
#include <gtest/gtest.h>

#include "Share/WinApi.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Share/ProtectedFolder.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/HostLink.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using protected_folder::CheckResult;
using protected_folder::FolderUse;

void Write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file and folder below `root`, relative, sorted.
std::vector<std::wstring> TreeOf(const fs::path& root) {
    std::vector<std::wstring> names;
    for (const auto& e : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(e.path(), root).wstring());
    std::sort(names.begin(), names.end());
    return names;
}

class DoorCopyTest : public ::testing::Test {
protected:
    testsupport::ScopedTestTrust trust;
    testsupport::TempDir dir{L"doorcopy"};
    testsupport::TempDir outside{L"outside"};
    fs::path source = dir / L"source";
    fs::path target = dir / L"target";
    const std::string big = std::string(2 * 1024 * 1024 + 4321, 'b');

    void SetUp() override {
        Write(source / L"top.exe", "program");
        Write(source / L"x64" / L"inner.dll", "inner");
        Write(source / L"x64" / L"deeper" / L"big.bin", big);
        fs::create_directories(source / L"empty");
        Write(source / L"readonly.ini", "[a]\r\n");
        fs::permissions(source / L"readonly.ini", fs::perms::owner_write, fs::perm_options::remove);
        Write(outside / L"secret.txt", "outside");
    }
    protected_folder::HeldFolder Target() {
        return protected_folder::Open(target.wstring(), FolderUse::kRenew);
    }
};

TEST_F(DoorCopyTest, ATreeIsCopiedWholeEachPieceOwnedByAdministratorsFromItsCreation) {
    testsupport::SecurityLog log;
    const protected_folder::HeldFolder from = protected_folder::OpenToRead(source.wstring() + L"\\");
    ASSERT_TRUE(from) << "a trailing separator names the same folder";
    const protected_folder::HeldFolder to = Target();
    ASSERT_TRUE(to);
    EXPECT_EQ(protected_folder::CopyFolderInto(from, to), CheckResult::kMatches);
    EXPECT_EQ(TreeOf(target), TreeOf(source));
    EXPECT_EQ(Read(target / L"top.exe"), "program");
    EXPECT_EQ(Read(target / L"x64" / L"inner.dll"), "inner");
    EXPECT_EQ(Read(target / L"x64" / L"deeper" / L"big.bin"), big);
    EXPECT_EQ(Read(target / L"readonly.ini"), "[a]\r\n");
    for (const std::wstring& name : TreeOf(source)) {
        const auto made = log.CreatedWith((target / name).wstring());
        ASSERT_TRUE(made) << fs::path(name).string();
        EXPECT_TRUE(made->ownerAdministrators) << fs::path(name).string();
    }
}

// Links planted in the tree copied from (at the top, and deeper at a name
// a file would have) are neither followed nor copied; the rest is; the copy
// says it is not whole.
TEST_F(DoorCopyTest, ALinkInTheSourceIsNeitherFollowedNorCopied) {
    testsupport::HostLink folderLink(outside.path().wstring(), (source / L"linked").wstring());
    testsupport::HostLink fileLink(outside.path().wstring(), (source / L"x64" / L"secret.txt").wstring());
    ASSERT_TRUE(folderLink.Made() && fileLink.Made());
    const protected_folder::HeldFolder from = protected_folder::OpenToRead(source.wstring());
    const protected_folder::HeldFolder to = Target();
    ASSERT_TRUE(from && to);
    EXPECT_EQ(protected_folder::CopyFolderInto(from, to), CheckResult::kFailed);
    EXPECT_FALSE(fs::exists(target / L"linked"));
    EXPECT_FALSE(fs::exists(target / L"x64" / L"secret.txt"));
    EXPECT_EQ(Read(target / L"x64" / L"deeper" / L"big.bin"), big) << "the rest is copied";
    EXPECT_EQ(Read(target / L"top.exe"), "program");
    EXPECT_EQ(Read(outside / L"secret.txt"), "outside");
}

// A folder copied from is taken where it really is (a program started
// through a junction or a substituted drive still copies itself), and what
// lies below is checked against that place.
TEST_F(DoorCopyTest, AFolderToCopyFromIsTakenWhereItReallyIs) {
    testsupport::HostLink atName(source.wstring(), (dir / L"alias").wstring());
    ASSERT_TRUE(atName.Made());
    const protected_folder::HeldFolder alias = protected_folder::OpenToRead((dir / L"alias").wstring());
    ASSERT_TRUE(alias);
    EXPECT_EQ(fs::path(alias.Path()), source);
    const protected_folder::HeldFolder to = Target();
    ASSERT_TRUE(to);
    EXPECT_EQ(protected_folder::CopyFolderInto(alias, to), CheckResult::kMatches);
    EXPECT_EQ(Read(target / L"x64" / L"inner.dll"), "inner");
    EXPECT_FALSE(protected_folder::OpenToRead((dir / L"missing").wstring()));
    EXPECT_FALSE(protected_folder::OpenToRead((source / L"top.exe").wstring())) << "a file";
}

// What stands at a name in the target: a plain file gives way to the copy;
// a link there is never written through.
TEST_F(DoorCopyTest, AFileAtTheNameGivesWayAndALinkIsNeverWrittenThrough) {
    const protected_folder::HeldFolder to = Target();
    ASSERT_TRUE(to);
    Write(target / L"top.exe", "an earlier run's copy");
    testsupport::HostLink link(outside.path().wstring(), (target / L"readonly.ini").wstring());
    ASSERT_TRUE(link.Made());
    const protected_folder::HeldFolder from = protected_folder::OpenToRead(source.wstring());
    ASSERT_TRUE(from);
    protected_folder::CopyFolderInto(from, to);
    EXPECT_EQ(Read(target / L"top.exe"), "program");
    EXPECT_EQ(Read(outside / L"secret.txt"), "outside");
    EXPECT_FALSE(fs::exists(outside / L"readonly.ini")) << "nothing written through the link";
}

// A cancel ends the copy at once and leaves no part-written file.
TEST_F(DoorCopyTest, ACancelLeavesNoPartOfTheFileBeingCopied) {
    const protected_folder::HeldFolder from =
        protected_folder::OpenToRead((source / L"x64" / L"deeper").wstring());
    const protected_folder::HeldFolder to = Target();
    ASSERT_TRUE(from && to);
    // Asked before the folder's one entry, then before each chunk of it: the
    // third ask, after the first chunk, cancels.
    int asked = 0;
    EXPECT_EQ(protected_folder::CopyFolderInto(from, to, [&] { return ++asked > 2; }),
              CheckResult::kCancelled);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(fs::exists(target / L"big.bin"));
}

// A file below a held folder: reached only through real folders, by a path
// that stays below it; held while open (nobody else writes it).
TEST_F(DoorCopyTest, AFileBelowAHeldFolderIsReachedOnlyThroughRealFolders) {
    Write(source / L"Windows" / L"System32" / L"pecmd.ini", "EXEC A\r\n");
    Write(outside / L"System32" / L"pecmd.ini", "outside");
    testsupport::HostLink folderLink(outside.path().wstring(), (source / L"Linked").wstring());
    testsupport::HostLink fileLink(outside.path().wstring(), (source / L"secret.txt").wstring());
    ASSERT_TRUE(folderLink.Made() && fileLink.Made());
    const protected_folder::HeldFolder held = protected_folder::Open(source.wstring(), FolderUse::kExisting);
    ASSERT_TRUE(held);

    struct Case {
        const wchar_t* relative;
        bool opens;
    };
    const Case cases[] = {
        {L"Windows\\System32\\pecmd.ini", true},
        {L"Windows/System32/pecmd.ini", true},
        {L"top.exe", true},
        {L"Linked\\System32\\pecmd.ini", false},  // a link on the way
        {L"secret.txt", false},                   // a link at the name
        {L"Windows\\..\\top.exe", false},
        {L"..\\outside\\secret.txt", false},
        {L"Windows\\\\System32\\pecmd.ini", false},
        {L"", false},
        {L"C:\\top.exe", false},
        {L"Windows\\System32", false},  // a folder
        {L"Windows\\System32\\missing.ini", false},
    };
    for (const Case& c : cases) {
        const handles::UniqueHandle file =
            protected_folder::OpenFileBelow(held, c.relative, GENERIC_READ | GENERIC_WRITE);
        EXPECT_EQ(static_cast<bool>(file), c.opens) << fs::path(c.relative).string();
    }

    const handles::UniqueHandle file =
        protected_folder::OpenFileBelow(held, L"Windows\\System32\\pecmd.ini", GENERIC_READ | GENERIC_WRITE);
    ASSERT_TRUE(file);
    const HANDLE other = ::CreateFileW((source / L"Windows" / L"System32" / L"pecmd.ini").c_str(),
                                       GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE) << "nobody else writes it while it is held";
    if (other != INVALID_HANDLE_VALUE)
        ::CloseHandle(other);
    DWORD written = 0;
    EXPECT_TRUE(::WriteFile(file.get(), "EXEC B", 6, &written, nullptr));
    EXPECT_EQ(Read(outside / L"System32" / L"pecmd.ini"), "outside");
    EXPECT_EQ(Read(outside / L"secret.txt"), "outside");
}

// One file copied through the door: a copy of the open file, owned by
// Administrators, replacing a plain file at the name.
TEST_F(DoorCopyTest, OneFileIsCopiedOwnedByAdministrators) {
    testsupport::SecurityLog log;
    const protected_folder::HeldFolder from = protected_folder::OpenToRead(source.wstring());
    const protected_folder::HeldFolder to = Target();
    ASSERT_TRUE(from && to);
    Write(target / L"config.ini", "old and longer than the new one");
    const handles::UniqueHandle file = protected_folder::OpenFileBelow(from, L"top.exe", GENERIC_READ);
    ASSERT_TRUE(file);
    EXPECT_EQ(protected_folder::CopyOpenFileInto(file.get(), to, L"config.ini"), CheckResult::kMatches);
    EXPECT_EQ(Read(target / L"config.ini"), "program");
    const auto made = log.CreatedWith((target / L"config.ini").wstring());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->ownerAdministrators);
    EXPECT_EQ(protected_folder::CopyOpenFileInto(file.get(), to, L"..\\escaped.ini"), CheckResult::kFailed);
    EXPECT_FALSE(fs::exists(dir / L"escaped.ini"));
}

}  // namespace
