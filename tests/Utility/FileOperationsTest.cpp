/*
 * Runs the file helpers on real files, each test in a temporary folder of its own, and checks the
 * outcome through std::filesystem or against exact values. WriteBytes lays out small files
 * together with their parent folders, and MakeSparseFile provides one too large for a 32-bit size.
 * The steps of the shell test build on each other, since each one uses the file where the previous
 * step left it. Failing input such as missing paths, wrong kinds of path and overlong names is
 * checked beside the normal cases.
 */
#include "Utility/FileOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "Share/Handles.h"
#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"
#include <winioctl.h>

namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& file, size_t count, char fill = 'x') {
    // An output stream creates no folders, so the parents have to exist before the file is opened.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << std::string(count, fill);
}

// A sparse file of `size` bytes: nothing but its length is stored.
bool MakeSparseFile(const fs::path& file, uint64_t size) {
    // The handle object closes the file on each way out of the function, so the size helpers can
    // open it afterwards despite the share mode of 0.
    handles::UniqueHandle h(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h)
        return false;
    // DeviceIoControl needs a place for the byte count when no OVERLAPPED is passed. Its own
    // result is not checked, because the length set below does not depend on the sparse flag.
    DWORD ignored = 0;
    ::DeviceIoControl(h.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile puts the end at the current file pointer, so the pointer must move first; if
    // that fails, the second call is skipped.
    return ::SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h.get());
}

// 5368709120 bytes need more than 32 bits. A helper that dropped the high half would report
// 1073741824, so the loss would show.
constexpr uint64_t kFiveGiB = 5ull << 30;

TEST(UtilityExistence, FilesFoldersAndPrefixedPaths) {
    testsupport::TempDir tmp(L"exist");
    const std::wstring file = (tmp / L"文件.txt").wstring();
    const std::wstring folder = (tmp / L"目录").wstring();
    WriteBytes(file, 3);
    fs::create_directories(folder);
    const std::wstring missing = (tmp / L"missing").wstring();

    struct Case {
        std::wstring path;
        bool exists, isDir;
    };
    const Case cases[] = {{file, true, false},
                          {folder, true, true},
                          {folder + L"\\", true, true},
                          {L"\\\\?\\" + folder, true, true},
                          {missing, false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(Utility::FileExistsNoRedirect(c.path), c.exists) << c.path;
        EXPECT_EQ(Utility::DirectoryExistsNoRedirect(c.path), c.isDir) << c.path;
        EXPECT_EQ(Utility::IsDirectoryByAttributes(c.path), c.isDir) << c.path;
    }

    // A missing path and a folder are both refused; only a real file is deleted.
    EXPECT_FALSE(Utility::DeleteFileNoRedirect(missing));
    EXPECT_FALSE(Utility::DeleteFileNoRedirect(folder));
    EXPECT_TRUE(Utility::DeleteFileNoRedirect(file));
    EXPECT_FALSE(fs::exists(file));
}

TEST(UtilityEnumeration, PatternAppliesToTheFirstLevelOnly) {
    testsupport::TempDir tmp(L"enum");
    const std::wstring root = tmp.path().wstring();
    WriteBytes(tmp / L"a.xml", 1);
    WriteBytes(tmp / L"b.txt", 1);
    WriteBytes(tmp / L"sub.xml" / L"inner.txt", 1);

    // The entry put in beforehand shows that results are appended and the list is not cleared.
    // Sorting starts behind it, as the order of enumeration is not part of the contract.
    std::vector<std::wstring> found{L"kept"};
    // Depth 1 stays in the root itself. The folder sub.xml is listed because its name fits the
    // pattern, but it is not entered.
    Utility::EnumFilesRecursive(root, found, 1, L"*.xml");
    std::sort(found.begin() + 1, found.end());
    EXPECT_EQ(found, (std::vector<std::wstring>{L"kept", root + L"\\a.xml", root + L"\\sub.xml"}));

    found.clear();
    // At depth 2 inner.txt is found although it does not fit *.xml, while b.txt on the first level
    // is still filtered out.
    Utility::EnumFilesRecursive(root, found, 2, L"*.xml");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::wstring>{root + L"\\a.xml", root + L"\\sub.xml",
                                                root + L"\\sub.xml\\inner.txt"}));

    // The folder text is used exactly as passed.
    found.clear();
    Utility::EnumFilesRecursive(root + L"\\", found, 1, L"b.*");
    EXPECT_EQ(found, (std::vector<std::wstring>{root + L"\\\\b.txt"}));

    found.clear();
    Utility::EnumFilesRecursive(root + L"\\missing", found, 3, L"*");
    EXPECT_TRUE(found.empty());
}

TEST(UtilitySizes, FolderSizesCountEveryFileBelow) {
    testsupport::TempDir tmp(L"size");
    const fs::path tree = tmp / L"tree";
    // Each size fills its own decimal digit, so the sum shows which file was missed or counted
    // twice: without c.bin, for example, it would be 1110 instead of 11110.
    WriteBytes(tree / L"top.bin", 10);
    WriteBytes(tree / L"one" / L"a.bin", 100);
    WriteBytes(tree / L"two" / L"b.bin", 1000);
    WriteBytes(tree / L"three" / L"深" / L"c.bin", 10000);
    fs::create_directories(tmp / L"empty");
    const std::wstring t = tree.wstring();

    for (const std::wstring& path : {t, t + L"\\", L"\\\\?\\" + t}) {
        EXPECT_EQ(Utility::GetFolderSize(path), std::optional<uint64_t>(11110)) << path;
        EXPECT_EQ(Utility::GetDirectorySizeLongPath(path), 11110u) << path;
    }
    // GetFolderSize keeps an empty folder (0) apart from a path that is missing or is a file (no
    // value). GetDirectorySizeLongPath answers 0 for a missing folder, so its callers cannot tell
    // the two apart.
    EXPECT_EQ(Utility::GetFolderSize((tmp / L"empty").wstring()), std::optional<uint64_t>(0));
    EXPECT_EQ(Utility::GetFolderSize((tmp / L"missing").wstring()), std::nullopt);
    EXPECT_EQ(Utility::GetFolderSize((tree / L"top.bin").wstring()), std::nullopt);
    EXPECT_EQ(Utility::GetDirectorySizeLongPath((tmp / L"missing").wstring()), 0u);
}

TEST(UtilitySizes, FilesOverFourGiBKeepTheirFullSize) {
    testsupport::TempDir tmp(L"big");
    const fs::path big = tmp / L"folder" / L"system.wim";
    fs::create_directories(big.parent_path());
    ASSERT_TRUE(MakeSparseFile(big, kFiveGiB));

    EXPECT_EQ(Utility::GetFileSize64(big.wstring()), kFiveGiB);
    EXPECT_EQ(Utility::GetFileSizeByFind(big.wstring()), kFiveGiB);
    // The folder sum has to be 64 bits wide too, even with a single file in it.
    EXPECT_EQ(Utility::GetFolderSize(big.parent_path().wstring()), std::optional<uint64_t>(kFiveGiB));

    const fs::path small = tmp / L"small.bin";
    WriteBytes(small, 1234);
    EXPECT_EQ(Utility::GetFileSize64(small.wstring()), 1234u);
    EXPECT_EQ(Utility::GetFileSizeByFind(small.wstring()), 1234u);
    // Both file size helpers report a missing file as 0 and not as an error.
    EXPECT_EQ(Utility::GetFileSize64((tmp / L"none").wstring()), 0u);
    EXPECT_EQ(Utility::GetFileSizeByFind((tmp / L"none").wstring()), 0u);
}

TEST(UtilityShell, CopyMoveAndDelete) {
    testsupport::TempDir tmp(L"shell");
    const fs::path src = tmp / L"源.txt";
    WriteBytes(src, 5);
    const fs::path dest = tmp / L"dest";
    fs::create_directories(dest);

    // The target is an existing folder, so the file lands in it under its own name.
    EXPECT_TRUE(Utility::ShellCopyFiles(src.wstring(), dest.wstring()));
    EXPECT_TRUE(fs::exists(dest / L"源.txt"));
    EXPECT_TRUE(fs::exists(src));

    const fs::path moved = tmp / L"moved";
    fs::create_directories(moved);
    EXPECT_TRUE(Utility::ShellPath(src.wstring()).ShellMoveFiles(moved.wstring()));
    EXPECT_TRUE(fs::exists(moved / L"源.txt"));
    EXPECT_FALSE(fs::exists(src));
    // Here the target is a full file name and not a folder. The copy also puts src back, which the
    // rename below needs.
    EXPECT_TRUE(Utility::ShellPath((moved / L"源.txt").wstring()).ShellCopyFiles(src.wstring()));
    EXPECT_TRUE(fs::exists(src));

    // This helper returns 0 for success, the opposite sense of the bool helpers above.
    EXPECT_EQ(Utility::ShellMoveFilesEx(src.wstring(), (tmp / L"renamed.txt").wstring(), false), 0);
    EXPECT_TRUE(fs::exists(tmp / L"renamed.txt"));

    // Texts longer than the 258 characters the shell buffers hold are refused.
    const std::wstring longName = (tmp / std::wstring(250, L'l')).wstring();
    // The name alone has 250 characters and the folder in front of it takes the path over the
    // limit. One helper reports that as false, the other as a non-zero code.
    EXPECT_FALSE(Utility::ShellCopyFiles(longName, dest.wstring()));
    EXPECT_NE(Utility::ShellMoveFilesEx(longName, dest.wstring(), true), 0);

    // Deletion takes the folder with everything in it.
    WriteBytes(dest / L"deep" / L"x.bin", 1);
    EXPECT_EQ(Utility::DeletePathShell(dest.wstring()), 0);
    EXPECT_FALSE(fs::exists(dest));
    // Deleting something that does not exist counts as a failure, so a caller cannot treat a
    // non-zero code as "still there".
    EXPECT_NE(Utility::DeletePathShell((tmp / L"missing").wstring()), 0);
}

TEST(UtilityUniqueDirectory, NameIsUuidFollowedBySeconds) {
    testsupport::TempDir tmp(L"unique");
    // The seconds follow the last group of 12 hex digits with no separator between them, and the
    // hex letters are lower case.
    const std::wregex shape(L"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}[0-9]+");
    // With or without a trailing backslash on the base, the new folder must be a direct child of
    // it.
    for (const std::wstring& base : {tmp.path().wstring(), tmp.path().wstring() + L"\\"}) {
        const auto made = Utility::CreateUniqueDirectory(base);
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(made->rfind(L"\\\\?\\", 0), std::wstring::npos);
        EXPECT_TRUE(fs::is_directory(*made));
        const fs::path p(*made);
        EXPECT_EQ(p.parent_path(), tmp.path());
        EXPECT_TRUE(std::regex_match(p.filename().wstring(), shape)) << *made;
    }
    std::error_code error;
    // Missing parents are not created: the folder "no" does not exist, so the call fails and the
    // Windows code arrives in error.
    EXPECT_FALSE(Utility::CreateUniqueDirectory((tmp / L"no" / L"such").wstring(), error).has_value());
    EXPECT_EQ(error.value(), ERROR_PATH_NOT_FOUND);
}

TEST(UtilityResources, ExtractsTheProgramsOwnResource) {
    testsupport::TempDir tmp(L"res");
    const fs::path out = tmp / L"资源.bin";
    // Needs a resource of this type and number linked into the test program.
    ASSERT_TRUE(Utility::ExtractResourceToFile(L"VELTESTDATA", 101, out.wstring()));
    std::ifstream in(out, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "Velmora resource bytes\n");

    EXPECT_FALSE(Utility::ExtractResourceToFile(L"VELTESTDATA", 999, (tmp / L"none.bin").wstring()));
    // An unknown resource number must not leave an empty output file behind.
    EXPECT_FALSE(fs::exists(tmp / L"none.bin"));
    EXPECT_FALSE(Utility::ExtractResourceToFile(L"VELTESTDATA", 101, (tmp / L"no" / L"dir.bin").wstring()));
}

}  // namespace
