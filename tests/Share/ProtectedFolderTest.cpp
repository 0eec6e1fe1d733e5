// Protected folders and their held files: a folder made or found sound is
// held, another's is set aside, a link in its place set aside too; a
// renewed folder starts empty; a held file can be neither written nor
// renamed nor deleted by anyone, and its copy is kept only when the bytes
// copied check out; what the door makes is owned by Administrators; a
// removal never goes through a link; a folder set aside stays visible and
// loses the secrets it holds. (That a held folder cannot be renamed only
// Windows shows: Wine keeps no sharing of folders.)
#include <gtest/gtest.h>

#include "Share/WinApi.h"
// after the Windows headers
#include <aclapi.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Share/MD5.h"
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
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Md5Hex(const std::string& bytes) {
    unsigned char digest[16] = {};
    MD5Buffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), digest);
    char hex[33] = {};
    MD5DigestToHex(digest, hex, sizeof hex, 0);
    return hex;
}

// What stands beside the folder after it was set aside.
std::vector<fs::path> SetAside(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder.parent_path()))
        if (entry.path().filename().wstring().rfind(folder.filename().wstring() + L".set-aside-", 0) == 0)
            out.push_back(entry.path());
    return out;
}

class ProtectedFolderTest : public ::testing::Test {
protected:
    testsupport::ScopedTestTrust trust;
    testsupport::TempDir dir{L"protected"};
};

TEST_F(ProtectedFolderTest, AMissingFolderIsMadeWithItsParentsAndKeptWithWhatItHolds) {
    const fs::path folder = dir / L"a" / L"b";
    EXPECT_FALSE(protected_folder::Open(folder.wstring(), FolderUse::kExisting)) << "nothing there yet";
    ASSERT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kPrepare));
    // The folder this process made is used again even where the trust rule
    // would refuse it (Wine gives a folder's last change as its creation
    // time, so this holds here only until something is written inside).
    trust.trust.planted.push_back(folder.wstring());
    EXPECT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kPrepare));
    EXPECT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kExisting));
    trust.trust.Clear();
    // A sound folder is kept with what it holds.
    Write(folder / L"kept.txt", "kept");
    EXPECT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kPrepare));
    EXPECT_EQ(Read(folder / L"kept.txt"), "kept");
    EXPECT_TRUE(SetAside(folder).empty());
}

// A user who, the moment the door has made the first missing parent, moves it
// away and puts a link to another folder in its place. The parent is held
// without delete sharing, so the move fails; were it moved all the same, what
// follows is still made inside it, never through the link.
class ParentSwapper : public protected_folder::ISecurityWatch {
public:
    explicit ParentSwapper(fs::path elsewhere) : elsewhere_(std::move(elsewhere)) {
        protected_folder::SetSecurityWatch(this);
    }
    ~ParentSwapper() override { protected_folder::SetSecurityWatch(nullptr); }
    void Secured(const std::wstring&, PSECURITY_DESCRIPTOR) override {}
    void ParentMade(const std::wstring& path) override {
        made.push_back(path);
        if (made.size() > 1)
            return;
        moved = ::MoveFileExW(path.c_str(), (path + L".moved").c_str(), 0) != FALSE;
        moveError = moved ? 0 : ::GetLastError();
        if (moved)
            link = std::make_unique<testsupport::HostLink>(elsewhere_.wstring(), path);
    }

    std::vector<std::wstring> made;
    bool moved = false;
    DWORD moveError = 0;
    std::unique_ptr<testsupport::HostLink> link;

private:
    fs::path elsewhere_;
};

TEST_F(ProtectedFolderTest, MissingParentsAreMadeInsideTheOnesAboveNeverThroughTheirPath) {
    testsupport::TempDir elsewhere{L"swapped"};
    const fs::path folder = dir / L"a" / L"b" / L"c";
    {
        ParentSwapper swapper(elsewhere.path());
        const bool held = static_cast<bool>(protected_folder::Open(folder.wstring(), FolderUse::kPrepare));
        ASSERT_EQ(swapper.made.size(), 2u);
        EXPECT_EQ(fs::path(swapper.made[0]), dir / L"a");
        if (swapper.moved) {
            ASSERT_TRUE(swapper.link && swapper.link->Made());
            // The rest was made inside the parent that was made, wherever it
            // went, and is refused: it is not at the path asked for.
            EXPECT_TRUE(fs::is_directory(dir / L"a.moved" / L"b" / L"c"));
            EXPECT_FALSE(held);
        } else {
            // Held while the next one is made: it cannot be moved meanwhile.
            EXPECT_EQ(swapper.moveError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            EXPECT_TRUE(held);
            EXPECT_TRUE(fs::is_directory(folder));
        }
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing made where the link leads";
    }
    // A trailing separator and a parent given with forward slashes change nothing.
    const fs::path other = dir / L"x" / L"y";
    EXPECT_EQ(protected_folder::CreateProtectedFolder((dir / L"x").wstring() + L"/y\\"), 0u);
    EXPECT_TRUE(fs::is_directory(other));
    EXPECT_EQ(protected_folder::CreateProtectedFolder(other.wstring()),
              static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(ProtectedFolderTest, AnotherOwnersFolderIsRefusedOrSetAsideAndMadeAnew) {
    const fs::path folder = dir / L"work";
    fs::create_directories(folder);
    Write(folder / L"planted.exe", "MZ planted");
    trust.trust.PlantFile(folder.wstring());

    EXPECT_FALSE(protected_folder::Open(folder.wstring(), FolderUse::kExisting)) << "refused, left as it is";
    EXPECT_TRUE(fs::exists(folder / L"planted.exe"));

    const protected_folder::HeldFolder held = protected_folder::Open(folder.wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(held);
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing of the other's is used";
    const std::vector<fs::path> aside = SetAside(folder);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(Read(aside[0] / L"planted.exe"), "MZ planted") << "set aside, not deleted";
}

TEST_F(ProtectedFolderTest, AFileInPlaceOfTheFolderIsSetAside) {
    const fs::path folder = dir / L"driver";
    Write(folder, "a file");
    ASSERT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kPrepare));
    EXPECT_TRUE(fs::is_directory(folder));
    ASSERT_EQ(SetAside(folder).size(), 1u);
    EXPECT_EQ(Read(SetAside(folder)[0]), "a file");
}

// What a link the tests plant leads to: a folder of somebody else's with
// files of its own. (Wine shows only a link to a folder as a reparse point.)
struct LinkTargets {
    testsupport::TempDir elsewhere{L"linked"};
    fs::path folder = elsewhere / L"theirs";
    LinkTargets() {
        fs::create_directories(folder / L"pe");
        Write(folder / L"keep.txt", "keep");
        Write(folder / L"pe" / L"boot.wim", "their image");
    }
    // Whatever became of the link, what it led to is where it was, with all
    // it held, and nothing was made or moved beside it.
    void ExpectUntouched() const {
        EXPECT_EQ(Read(folder / L"keep.txt"), "keep");
        EXPECT_EQ(Read(folder / L"pe" / L"boot.wim"), "their image");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
    }
};

// Removes the links the door set aside (the host's own call: the system
// may not remove a link as itself).
void RemoveLinks(const std::vector<fs::path>& links) {
    for (const fs::path& link : links)
        if (testsupport::IsReparsePoint(link.wstring()))
            testsupport::RunHostTool(L"rm", testsupport::HostName(link.wstring()));
}

// A link in place of the folder is never followed: a folder that is there
// is refused it; one to be made sets the link aside as the link it is (one
// link must not turn the folder off for good) and is made anew. That takes
// a system that opens a link as itself (Windows); where it opens the target
// (Wine), every rename, by handle or by name, moves what the link leads to,
// so the link is refused and left. A folder reached through a link further
// up is refused either way, and what a link leads to is never moved,
// emptied or written.
TEST_F(ProtectedFolderTest, ALinkInPlaceOfTheFolderIsNeverFollowedAndSetAsideToMakeIt) {
    const LinkTargets targets;
    // The system's own way, then the host's rename of the link itself.
    for (const bool hostMover : {false, true})
        for (const FolderUse use : {FolderUse::kExisting, FolderUse::kPrepare, FolderUse::kRenew}) {
            SCOPED_TRACE(static_cast<int>(use) + (hostMover ? 10 : 0));
            const fs::path folder = dir / L"work";
            std::vector<fs::path> aside;
            {
                std::optional<testsupport::ScopedHostLinkMover> mover;
                if (hostMover)
                    mover.emplace();
                testsupport::HostLink link(targets.folder.wstring(), folder.wstring());
                ASSERT_TRUE(link.Made());
                const bool linkItself = hostMover || testsupport::OpensAsItself(folder.wstring());
                EXPECT_FALSE(protected_folder::Open((folder / L"pe").wstring(), use));
                const protected_folder::HeldFolder held = protected_folder::Open(folder.wstring(), use);
                aside = SetAside(folder);
                if (use == FolderUse::kExisting || !linkItself) {
                    EXPECT_FALSE(held);
                    EXPECT_TRUE(testsupport::IsReparsePoint(folder.wstring())) << "left as it is";
                    EXPECT_TRUE(aside.empty());
                } else {
                    ASSERT_TRUE(held);
                    EXPECT_FALSE(testsupport::IsReparsePoint(folder.wstring()));
                    EXPECT_TRUE(fs::is_empty(folder));
                    ASSERT_EQ(aside.size(), 1u);
                    EXPECT_TRUE(testsupport::IsReparsePoint(aside[0].wstring())) << "the link itself, moved";
                    EXPECT_TRUE(protected_folder::IsSetAsideName(aside[0].filename().wstring()))
                        << "the cache cleaning finds it";
                }
            }
            RemoveLinks(aside);
            ::RemoveDirectoryW(folder.c_str());
            targets.ExpectUntouched();
        }
}

// Setting aside whatever stands at a path: a link goes as the link, where
// the system opens it as itself, and is left otherwise; never what it leads
// to.
TEST_F(ProtectedFolderTest, ALinkSetAsideByItsPathNeverMovesWhatItLeadsTo) {
    const LinkTargets targets;
    const fs::path path = dir / L"$$QMVelmoraReNewPE$$";
    std::vector<fs::path> aside;
    {
        testsupport::HostLink link(targets.folder.wstring(), path.wstring());
        ASSERT_TRUE(link.Made());
        const bool linkItself = testsupport::OpensAsItself(path.wstring());
        EXPECT_EQ(protected_folder::SetAsidePath(path.wstring()), linkItself);
        aside = SetAside(path);
        EXPECT_EQ(testsupport::IsReparsePoint(path.wstring()), !linkItself);
        ASSERT_EQ(aside.size(), linkItself ? 1u : 0u);
        for (const fs::path& entry : aside)
            EXPECT_TRUE(testsupport::IsReparsePoint(entry.wstring())) << "the link itself";
    }
    RemoveLinks(aside);
    targets.ExpectUntouched();
}

// A folder below a link (the product folder a user turned into a link
// before the program was installed) is refused before anything is made: no
// part of it appears where the link leads, whether parts are missing or not.
TEST_F(ProtectedFolderTest, NothingIsMadeBelowALinkOnTheWay) {
    constexpr DWORD kLinkOnTheWay = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
    const LinkTargets targets;
    const fs::path link = dir / L"QMVelmoraReNew";
    {
        testsupport::HostLink made(targets.folder.wstring(), link.wstring());
        ASSERT_TRUE(made.Made());
        for (const fs::path& below :
             {link / L"temp", link / L"runstate" / L"x", link / L"pe" / L"new", link / L"pe"}) {
            SCOPED_TRACE(below.string());
            for (const FolderUse use : {FolderUse::kPrepare, FolderUse::kRenew})
                EXPECT_FALSE(protected_folder::Open(below.wstring(), use));
            EXPECT_FALSE(protected_folder::ProtectInPlace(below.wstring()));
            EXPECT_EQ(protected_folder::CreateProtectedFolder(below.wstring()), kLinkOnTheWay);
        }
        EXPECT_TRUE(testsupport::IsReparsePoint(link.wstring())) << "left as it is";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "nothing set aside beside it";
    }
    targets.ExpectUntouched();
}

TEST_F(ProtectedFolderTest, ARenewedFolderStartsEmpty) {
    const fs::path folder = dir / L"wifi_backup";
    ASSERT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kPrepare));
    Write(folder / L"old.xml", "<old/>");
    ASSERT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kRenew,
                                       protected_folder::Readers::kAdministratorsOnly));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ProtectedFolderTest, AHeldFileCanBeNeitherWrittenNorRenamedNorDeleted) {
    const protected_folder::HeldFolder held =
        protected_folder::Open((dir / L"f").wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(held);
    Write(held.PathOf(L"pe.wim"), "image");
    const handles::UniqueHandle file = protected_folder::OpenFile(held, L"pe.wim");
    ASSERT_TRUE(file);
    HANDLE writer = ::CreateFileW(held.PathOf(L"pe.wim").c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
    EXPECT_FALSE(::MoveFileW(held.PathOf(L"pe.wim").c_str(), held.PathOf(L"other.wim").c_str()));
    EXPECT_FALSE(::DeleteFileW(held.PathOf(L"pe.wim").c_str()));
    EXPECT_EQ(Read(held.PathOf(L"pe.wim")), "image");
    // A file another may change is not held.
    trust.trust.PlantFile(held.PathOf(L"pe.wim"));
    EXPECT_FALSE(protected_folder::OpenFile(held, L"pe.wim"));
}

TEST_F(ProtectedFolderTest, ACopyIsKeptOnlyWhenTheBytesCopiedCheckOut) {
    const std::string bytes(3 * 1048576 + 17, 'w');
    const std::string md5 = Md5Hex(bytes);
    std::string upper = md5;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct Case {
        const char* what;
        protected_folder::Expected expected;
        bool cancel;
        CheckResult result;
    } cases[] = {
        {"size and digest", {bytes.size(), md5}, false, CheckResult::kMatches},
        {"digest in upper case", {bytes.size(), upper}, false, CheckResult::kMatches},
        {"any length", {0, md5}, false, CheckResult::kMatches},
        // No digest, or one that is none, matches no file.
        {"no digest expected", {bytes.size(), ""}, false, CheckResult::kDiffers},
        {"nothing expected", {}, false, CheckResult::kDiffers},
        {"a digest cut short", {bytes.size(), md5.substr(1)}, false, CheckResult::kDiffers},
        {"a digest with a non-hexadecimal digit",
         {bytes.size(), md5.substr(0, 31) + "x"},
         false,
         CheckResult::kDiffers},
        {"another digest", {bytes.size(), Md5Hex(bytes + "x")}, false, CheckResult::kDiffers},
        {"shorter than expected", {bytes.size() + 1, md5}, false, CheckResult::kDiffers},
        {"longer than expected", {bytes.size() - 1, md5}, false, CheckResult::kDiffers},
        {"cancelled", {bytes.size(), md5}, true, CheckResult::kCancelled},
    };
    const protected_folder::HeldFolder from =
        protected_folder::Open((dir / L"w").wstring(), FolderUse::kPrepare);
    const protected_folder::HeldFolder to =
        protected_folder::Open((dir / L"p").wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(from && to);
    Write(from.PathOf(L"pe.wim"), bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const handles::UniqueHandle source = protected_folder::OpenFile(from, L"pe.wim");
        ASSERT_TRUE(source);
        EXPECT_EQ(protected_folder::CheckHeldFile(source.get(), c.expected, [&] { return c.cancel; }),
                  c.result);
        EXPECT_EQ(
            protected_folder::CopyHeldFile(source.get(), to, L"pe.wim", c.expected, [&] { return c.cancel; }),
            c.result);
        if (c.result == CheckResult::kMatches)
            EXPECT_EQ(Read(to.PathOf(L"pe.wim")), bytes);
        else
            EXPECT_FALSE(fs::exists(to.PathOf(L"pe.wim"))) << "nothing kept";
        fs::remove(to.PathOf(L"pe.wim"));
    }
    // What stands at the name is never replaced.
    Write(to.PathOf(L"pe.wim"), "there before");
    const handles::UniqueHandle source = protected_folder::OpenFile(from, L"pe.wim");
    EXPECT_EQ(protected_folder::CopyHeldFile(source.get(), to, L"pe.wim", {bytes.size(), md5}),
              CheckResult::kFailed);
    EXPECT_EQ(Read(to.PathOf(L"pe.wim")), "there before");
}

// A long copy tells how far it is after every chunk, up to the whole; with
// any length expected the whole is the source's.
TEST_F(ProtectedFolderTest, ACopyTellsItsProgressChunkByChunk) {
    const std::string bytes(2 * 1048576 + 5, 'q');
    const protected_folder::HeldFolder from =
        protected_folder::Open((dir / L"w").wstring(), FolderUse::kPrepare);
    const protected_folder::HeldFolder to =
        protected_folder::Open((dir / L"p").wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(from && to);
    Write(from.PathOf(L"image.esd"), bytes);
    for (const uint64_t expectedSize : {static_cast<uint64_t>(bytes.size()), uint64_t{0}}) {
        SCOPED_TRACE(expectedSize);
        const handles::UniqueHandle source = protected_folder::OpenFile(from, L"image.esd");
        ASSERT_TRUE(source);
        std::vector<std::pair<uint64_t, uint64_t>> told;
        EXPECT_EQ(protected_folder::CopyHeldFile(
                      source.get(), to, L"image.esd", {expectedSize, Md5Hex(bytes)}, {},
                      [&](uint64_t copied, uint64_t total) { told.emplace_back(copied, total); }),
                  CheckResult::kMatches);
        const std::vector<std::pair<uint64_t, uint64_t>> want = {
            {1048576, bytes.size()}, {2 * 1048576, bytes.size()}, {bytes.size(), bytes.size()}};
        EXPECT_EQ(told, want);
        fs::remove(to.PathOf(L"image.esd"));
    }
}

bool OwnedByAdministrators(PSECURITY_DESCRIPTOR sd) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    return sd && ::GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner &&
           ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

TEST(ProtectedFolderOwner, EveryDescriptorTheDoorBuildsIsOwnedByAdministrators) {
    for (const auto readers :
         {protected_folder::Readers::kUsers, protected_folder::Readers::kAdministratorsOnly})
        EXPECT_TRUE(OwnedByAdministrators(protected_folder::BuildFolderDescriptor(readers).get()));
    const protected_folder::LocalDescriptor file = protected_folder::BuildFileDescriptor();
    EXPECT_TRUE(OwnedByAdministrators(file.get()));
    // A file's list is the one its folder passes on.
    BOOL present = TRUE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(file.get(), &present, &dacl, &defaulted));
    EXPECT_FALSE(present);
}

TEST(ProtectedFolderOwner, TheSignedInAccountIsNoTrustedOwner) {
    // Wine gives every file to the account that runs the test, as some PCs
    // give what an elevated program makes: that owner never passes.
    testsupport::TempDir dir{L"owner"};
    Write(dir / L"mine.bin", "x");
    const handles::UniqueHandle file(::CreateFileW((dir / L"mine.bin").c_str(), READ_CONTROL, FILE_SHARE_READ,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &sd),
              static_cast<DWORD>(ERROR_SUCCESS));
    const bool administrators = ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    ::LocalFree(sd);
    ASSERT_FALSE(administrators) << "set-up: the file belongs to the account that made it";
    EXPECT_FALSE(protected_folder::IsOwnedByAdministratorsOrSystem(file.get()));
}

TEST_F(ProtectedFolderTest, AFileWrittenIntoAHeldFolderIsClaimedButNoLinkOrOtherFolderIs) {
    testsupport::TempDir elsewhere{L"claimed"};
    Write(elsewhere / L"target.bin", "outside");
    const protected_folder::HeldFolder held =
        protected_folder::Open((dir / L"w").wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(held);
    Write(held.PathOf(L"pe.wim"), "image");
    EXPECT_TRUE(protected_folder::ClaimFile(held, L"pe.wim"));
    EXPECT_TRUE(protected_folder::OpenFile(held, L"pe.wim"));
    // Not a link, nor a file reached through one, nor anything of a folder
    // that is not sound.
    testsupport::HostLink link(elsewhere.path().wstring(), held.PathOf(L"link.bin"));
    ASSERT_TRUE(link.Made());
    EXPECT_FALSE(protected_folder::ClaimFile(held, L"link.bin"));
    EXPECT_FALSE(protected_folder::ClaimFile(held, L"missing.bin"));
    trust.trust.PlantFile(held.Path());
    EXPECT_FALSE(protected_folder::ClaimFile(held, L"pe.wim"));
}

// A cache-like tree: files (one read-only), a sub-folder, and links inside
// to a folder outside that must keep what it holds.
struct LinkedTree {
    testsupport::TempDir outside{L"outside"};
    fs::path root;
    uint64_t bytes = 0;
    std::vector<std::unique_ptr<testsupport::HostLink>> links;

    explicit LinkedTree(const fs::path& at, bool withLinks = true) : root(at) {
        Write(outside / L"keep.bin", "not ours");
        fs::create_directories(root / L"sub" / L"deeper");
        const struct {
            const wchar_t* name;
            size_t size;
        } files[] = {{L"a.bin", 1000}, {L"sub\\b.bin", 300}, {L"sub\\deeper\\c.bin", 24}};
        for (const auto& file : files) {
            Write(root / file.name, std::string(file.size, 'x'));
            bytes += file.size;
        }
        ::SetFileAttributesW((root / L"a.bin").c_str(), FILE_ATTRIBUTE_READONLY);
        if (!withLinks)
            return;
        links.push_back(
            std::make_unique<testsupport::HostLink>(outside.path().wstring(), (root / L"linked").wstring()));
        links.push_back(std::make_unique<testsupport::HostLink>(
            outside.path().wstring(), (root / L"sub" / L"deeper" / L"j").wstring()));
    }
    bool Made() const {
        return std::all_of(links.begin(), links.end(), [](const auto& l) { return l->Made(); });
    }
    bool OutsideKept() const { return Read(outside / L"keep.bin") == "not ours"; }
};

// True when nothing but links (and the folders on the way to them) is left
// under the folder. Windows removes a link as a link; Wine cannot remove a
// link to a folder at all, and shows it only in its folder's list.
bool OnlyLinksLeft(const fs::path& folder) {
    WIN32_FIND_DATAW found{};
    const handles::UniqueFindHandle find(::FindFirstFileW((folder / L"*").c_str(), &found));
    if (!find)
        return true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L".." || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !OnlyLinksLeft(folder / name))
            return false;
    } while (::FindNextFileW(find.get(), &found));
    return true;
}

TEST(ProtectedFolderRemoval, ATreeGoesWithItsLinksAsLinksAndWhatTheyLeadToStays) {
    testsupport::TempDir dir{L"remove"};
    {
        LinkedTree tree(dir / L"cache");
        ASSERT_TRUE(tree.Made());
        const protected_folder::Removed removed = protected_folder::RemoveTree(tree.root.wstring());
        EXPECT_EQ(removed.bytes, tree.bytes) << "the plain files, links not counted";
        EXPECT_TRUE(OnlyLinksLeft(tree.root));
        EXPECT_TRUE(tree.OutsideKept());
    }
    // Without links (the host removed them) it goes whole.
    const protected_folder::Removed rest = protected_folder::RemoveTree((dir / L"cache").wstring());
    EXPECT_TRUE(rest.complete);
    EXPECT_FALSE(fs::exists(dir / L"cache"));
    LinkedTree plain(dir / L"plain", false);
    const protected_folder::Removed removed = protected_folder::RemoveTree(plain.root.wstring());
    EXPECT_TRUE(removed.complete);
    EXPECT_EQ(removed.bytes, plain.bytes);
    EXPECT_FALSE(fs::exists(plain.root));
    // Nothing there: nothing to do.
    const protected_folder::Removed none = protected_folder::RemoveTree(plain.root.wstring());
    EXPECT_TRUE(none.complete);
    EXPECT_EQ(none.bytes, 0u);
}

TEST(ProtectedFolderRemoval, ALinkAtTheNameOrOnTheWayIsLeftAsItIs) {
    testsupport::TempDir dir{L"remove"};
    testsupport::TempDir outside{L"outside"};
    Write(outside / L"keep.bin", "not ours");
    fs::create_directories(outside / L"sub");
    Write(outside / L"sub" / L"keep.bin", "not ours either");
    testsupport::HostLink link(outside.path().wstring(), (dir / L"Drivers").wstring());
    ASSERT_TRUE(link.Made());
    for (const fs::path& path : {dir / L"Drivers", dir / L"Drivers" / L"sub"}) {
        SCOPED_TRACE(path.string());
        const protected_folder::Removed removed = protected_folder::RemoveTree(path.wstring());
        EXPECT_FALSE(removed.complete);
        EXPECT_EQ(removed.bytes, 0u);
    }
    EXPECT_TRUE(testsupport::IsReparsePoint((dir / L"Drivers").wstring()));
    EXPECT_EQ(Read(outside / L"keep.bin"), "not ours");
    EXPECT_EQ(Read(outside / L"sub" / L"keep.bin"), "not ours either");
}

TEST_F(ProtectedFolderTest, ARenewedFolderIsEmptiedThroughItsHandleWithoutFollowingLinks) {
    const fs::path folder = dir / L"main";
    ASSERT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kPrepare));
    {
        const LinkedTree plain(folder, false);
        ASSERT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kRenew));
        EXPECT_TRUE(fs::is_empty(folder));
    }
    const protected_folder::HeldFolder held = protected_folder::Open(folder.wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(held);
    LinkedTree tree(folder);
    ASSERT_TRUE(tree.Made());
    const protected_folder::Removed removed = protected_folder::EmptyHeldFolder(held);
    EXPECT_EQ(removed.bytes, tree.bytes);
    EXPECT_TRUE(OnlyLinksLeft(folder));
    EXPECT_TRUE(tree.OutsideKept());
    EXPECT_TRUE(protected_folder::IsSound(held)) << "it stays, held";
}

TEST_F(ProtectedFolderTest, AFolderSetAsideStaysVisibleAndLosesTheSecretsItHolds) {
    protected_folder::TreatAsSecret(L"wifi_backup");
    const struct Case {
        const char* what;
        const wchar_t* folder;   // what is set aside
        const wchar_t* secrets;  // where the keys lie inside it
        protected_folder::Readers readers;
    } cases[] = {
        {"an older work folder", L"$$QMVelmoraReNew$$", L"wifi_backup", protected_folder::Readers::kUsers},
        {"deeper inside", L"$$QMVelmoraReNew$$", L"old\\wifi_backup", protected_folder::Readers::kUsers},
        {"the Wi-Fi folder itself", L"wifi_backup", L"", protected_folder::Readers::kAdministratorsOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir at{L"aside"};
        const fs::path folder = at / c.folder;
        const fs::path secrets = folder / c.secrets;
        fs::create_directories(secrets);
        Write(secrets / L"home.xml", "<keyMaterial>clear</keyMaterial>");
        Write(folder / L"image.esd", "kept");
        ::SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
        trust.trust.PlantFile(folder.wstring());
        ASSERT_TRUE(protected_folder::Open(folder.wstring(), FolderUse::kRenew, c.readers));
        const std::vector<fs::path> aside = SetAside(folder);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_FALSE(::GetFileAttributesW(aside[0].c_str()) & FILE_ATTRIBUTE_HIDDEN) << "left visible";
        const fs::path moved = aside[0] / c.secrets;
        EXPECT_TRUE(fs::is_directory(moved));
        EXPECT_FALSE(fs::exists(moved / L"home.xml")) << "the keys are gone";
        if (*c.secrets) {
            EXPECT_EQ(Read(aside[0] / L"image.esd"), "kept") << "the rest stays set aside";
        }
        trust.trust.Clear();
    }
}

// A claimed file gets owner Administrators and the access list of its
// readers, not inherited: its earlier owner (the signed-in account on some
// PCs) could otherwise have let anybody change it.
TEST_F(ProtectedFolderTest, AClaimGivesTheOwnerAndTheAccessListOfItsReaders) {
    const protected_folder::HeldFolder held =
        protected_folder::Open((dir / L"w").wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(held);
    const struct {
        const char* what;
        const wchar_t* name;
        bool withReaders;
        protected_folder::Readers readers;
        bool usersIn;
    } cases[] = {
        {"users read (the default)", L"tool.exe", false, protected_folder::Readers::kUsers, true},
        {"users read", L"setup.exe", true, protected_folder::Readers::kUsers, true},
        {"administrators only", L"pe.wim", true, protected_folder::Readers::kAdministratorsOnly, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::SecurityLog log;
        Write(held.PathOf(c.name), "written by a tool");
        ASSERT_TRUE(c.withReaders ? protected_folder::ClaimFile(held, c.name, c.readers)
                                  : protected_folder::ClaimFile(held, c.name));
        const std::optional<testsupport::FolderAccess> given = log.Of(held.PathOf(c.name));
        ASSERT_TRUE(given);
        EXPECT_TRUE(given->ownerAdministrators);
        EXPECT_TRUE(given->notInherited);
        EXPECT_TRUE(given->onlyAdministratorsChange);
        EXPECT_EQ(given->usersIn, c.usersIn);
        EXPECT_EQ(Read(held.PathOf(c.name)), "written by a tool");
    }
}

// Folders below a held one, each part opened inside the one above: what is
// missing is made owned by Administrators with the readers' list; what is
// there (a mounted image's own folder, whoever owns it) is used as it
// stands, neither set aside nor given another security; a link or a file
// on the way stops it, nothing made beyond it.
TEST_F(ProtectedFolderTest, FoldersBelowAHeldOneAreMadeOwnedOrTakenAsTheyStandAndNoLinkIsFollowed) {
    testsupport::TempDir outside{L"below-outside"};
    const protected_folder::HeldFolder root =
        protected_folder::Open((dir / L"m").wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(root);
    fs::create_directories(dir / L"m" / L"Windows" / L"System32");
    Write(dir / L"m" / L"Windows" / L"System32" / L"pecmd.ini", "image's");
    trust.trust.PlantFile((dir / L"m" / L"Windows").wstring());
    trust.trust.PlantFile((dir / L"m" / L"Windows" / L"System32").wstring());
    testsupport::SecurityLog log;

    const protected_folder::HeldFolder made = protected_folder::OpenBelow(
        root, L"Program Files\\QMPE", protected_folder::Readers::kAdministratorsOnly);
    ASSERT_TRUE(made);
    EXPECT_EQ(made.Path(), (dir / L"m" / L"Program Files" / L"QMPE").wstring());
    for (const fs::path& folder : {dir / L"m" / L"Program Files", dir / L"m" / L"Program Files" / L"QMPE"}) {
        const auto access = log.CreatedWith(folder.wstring());
        ASSERT_TRUE(access) << folder.string();
        EXPECT_TRUE(access->ownerAdministrators) << folder.string();
        EXPECT_TRUE(access->onlyAdministratorsChange) << folder.string();
        EXPECT_FALSE(access->usersIn) << folder.string();
    }

    const protected_folder::HeldFolder image = protected_folder::OpenBelow(
        root, L"Windows\\System32", protected_folder::Readers::kAdministratorsOnly);
    ASSERT_TRUE(image) << "the image's own folders are used as they stand";
    EXPECT_FALSE(log.CreatedWith(image.Path()));
    EXPECT_FALSE(log.Of(image.Path()));
    EXPECT_TRUE(SetAside(dir / L"m" / L"Windows").empty());
    EXPECT_EQ(Read(dir / L"m" / L"Windows" / L"System32" / L"pecmd.ini"), "image's");
    // Sound to the door as a folder of this run: files are made in it.
    EXPECT_TRUE(protected_folder::CreateOwnedFile(image, L"identifier", GENERIC_WRITE));
    trust.trust.Clear();

    testsupport::HostLink link(outside.path().wstring(), (dir / L"m" / L"linked").wstring());
    ASSERT_TRUE(link.Made());
    Write(dir / L"m" / L"file", "x");
    for (const wchar_t* refused :
         {L"linked\\inside", L"linked", L"file\\inside", L"..\\escaped", L"a\\\\b", L""})
        EXPECT_FALSE(
            protected_folder::OpenBelow(root, refused, protected_folder::Readers::kAdministratorsOnly))
            << fs::path(refused).string();
    EXPECT_TRUE(fs::is_empty(outside.path())) << "nothing made through the link";
    EXPECT_FALSE(fs::exists(dir / L"escaped"));

    trust.trust.PlantFile(root.Path());
    EXPECT_FALSE(protected_folder::OpenBelow(root, L"Program Files\\QMPE",
                                             protected_folder::Readers::kAdministratorsOnly))
        << "a folder below one that is not sound";
}

// What a tool extracted into a held folder is claimed at every depth, each
// entry opened inside its folder: a link in it is neither followed nor
// claimed, and the claim says so.
TEST_F(ProtectedFolderTest, AClaimedTreeIsAdministratorsOwnAtEveryDepthAndNoLinkIsFollowed) {
    testsupport::TempDir outside{L"tree-outside"};
    Write(outside / L"theirs.txt", "outside");
    const protected_folder::HeldFolder held =
        protected_folder::Open((dir / L"o").wstring(), FolderUse::kPrepare);
    ASSERT_TRUE(held);
    const fs::path o = dir / L"o";
    fs::create_directories(o / L"pe" / L"deep");
    fs::create_directories(o / L"boot");
    Write(o / L"readme.txt", "r");
    Write(o / L"pe" / L"winpe.wim", "w");
    Write(o / L"pe" / L"deep" / L"a.bin", "a");
    testsupport::SecurityLog log;
    EXPECT_TRUE(protected_folder::ClaimTree(held, protected_folder::Readers::kAdministratorsOnly));
    const fs::path objects[] = {o / L"readme.txt",
                                o / L"pe",
                                o / L"pe" / L"winpe.wim",
                                o / L"pe" / L"deep",
                                o / L"pe" / L"deep" / L"a.bin",
                                o / L"boot"};
    for (const fs::path& object : objects) {
        const auto access = log.Of(object.wstring());
        ASSERT_TRUE(access) << object.string();
        EXPECT_TRUE(access->ownerAdministrators) << object.string();
        EXPECT_TRUE(access->notInherited) << object.string();
        EXPECT_TRUE(access->onlyAdministratorsChange) << object.string();
        EXPECT_FALSE(access->usersIn) << object.string();
    }

    testsupport::HostLink link(outside.path().wstring(), (o / L"pe" / L"linked").wstring());
    ASSERT_TRUE(link.Made());
    testsupport::SecurityLog second;
    EXPECT_FALSE(protected_folder::ClaimTree(held, protected_folder::Readers::kAdministratorsOnly));
    EXPECT_FALSE(second.Of((o / L"pe" / L"linked").wstring()));
    EXPECT_FALSE(second.Of((o / L"pe" / L"linked" / L"theirs.txt").wstring()));
    EXPECT_TRUE(second.Of((o / L"pe" / L"deep" / L"a.bin").wstring())) << "the rest is still claimed";
    EXPECT_EQ(Read(outside / L"theirs.txt"), "outside");
}

}  // namespace
