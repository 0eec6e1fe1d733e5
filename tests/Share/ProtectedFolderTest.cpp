// Protected folders and their held files: a folder made or found sound is
// held, another's is set aside, a link in its place refused and left; a
// renewed folder starts empty; a held file can be neither written nor
// renamed nor deleted by anyone, and its copy is kept only when the bytes
// copied check out. (That a held folder cannot be renamed only Windows
// shows: Wine keeps no sharing of folders.)
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Share/MD5.h"
#include "Share/ProtectedFolder.h"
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

TEST_F(ProtectedFolderTest, ALinkInPlaceOfTheFolderIsRefusedNotFollowedAndLeft) {
    testsupport::TempDir elsewhere{L"linked"};
    const fs::path folder = dir / L"work";
    testsupport::HostLink link(elsewhere.path().wstring(), folder.wstring());
    ASSERT_TRUE(link.Made());
    for (const FolderUse use : {FolderUse::kExisting, FolderUse::kPrepare, FolderUse::kRenew})
        EXPECT_FALSE(protected_folder::Open(folder.wstring(), use));
    EXPECT_TRUE(testsupport::IsReparsePoint(folder.wstring())) << "left as it is";
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "nothing made where it leads";
    // Nor is a folder reached through it.
    fs::create_directories(elsewhere / L"pe");
    EXPECT_FALSE(protected_folder::Open((folder / L"pe").wstring(), FolderUse::kExisting));
    EXPECT_FALSE(protected_folder::Open((folder / L"pe").wstring(), FolderUse::kPrepare));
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

}  // namespace
