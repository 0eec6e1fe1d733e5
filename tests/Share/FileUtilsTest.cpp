/*
 * Checks the file, folder and disk helpers against real files in temporary folders and against the
 * machine's own drives. Most tests build a small tree, call a helper and then inspect the disk
 * with the standard library, so a helper's result is not judged by its return value alone. Failure
 * paths matter as much as success: output texts must be cleared, existing files left untouched and
 * two unreadable files never reported as equal. Test files are written as raw bytes, so encodings
 * and line ends are exactly those given.
 */
#include "Share/FileUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "tests/support/TestSupport.h"
#include <winioctl.h>

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so tests can name nested paths directly.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A share mode of 0 makes other attempts to open the file fail for as long as the handle lives.
handles::UniqueHandle Open(const fs::path& file, DWORD access, DWORD share) {
    return handles::UniqueHandle(
        ::CreateFileW(file.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A file that opens but cannot be read: the memory file of the Wine process
// itself on the host side (reading its unmapped first page fails). Empty when
// the host offers none.
std::wstring UnreadableFile() {
    const std::wstring path = L"Z:\\proc\\self\\mem";
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? std::wstring() : path;
}

TEST(FileTests, AttributeTests) {
    testsupport::TempDir tmp(L"attr");
    const fs::path plain = tmp / L"普通.txt";
    const fs::path system = tmp / L"system.sys";
    const fs::path readOnly = tmp / L"ro.txt";
    WriteBytes(plain, "p");
    WriteBytes(system, "s");
    WriteBytes(readOnly, "r");
    ASSERT_TRUE(::SetFileAttributesW(system.c_str(), FILE_ATTRIBUTE_SYSTEM));
    // Windows refuses to delete read-only files, so the attribute is removed again at the end to
    // let the temporary folder be cleaned up.
    ASSERT_TRUE(::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));

    struct Case {
        fs::path path;
        bool exists, dir, plainFile, readOnlyFile;
    };
    // A system file exists but does not count as plain, while a read-only file does. For a missing
    // path every test answers false.
    const Case cases[] = {
        {plain, true, false, true, false},
        {system, true, false, false, false},
        {readOnly, true, false, true, true},
        {tmp.path(), true, true, false, false},
        {tmp / L"missing", false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileExists(c.path.wstring()), c.exists) << c.path;
        EXPECT_EQ(IsDirectory(c.path.wstring()), c.dir) << c.path;
        EXPECT_EQ(IsPlainFile(c.path.wstring()), c.plainFile) << c.path;
        EXPECT_EQ(IsReadOnlyFile(c.path.wstring()), c.readOnlyFile) << c.path;
    }
    ::SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileTests, ExclusiveOpen) {
    testsupport::TempDir tmp(L"excl");
    const fs::path file = tmp / L"f.bin";
    WriteBytes(file, "x");
    EXPECT_TRUE(CanOpenExclusive(file.wstring()));
    EXPECT_TRUE(CanOpenExclusiveReadWrite(file.wstring()));
    {
        // This handle shares reading and writing, yet an exclusive open still fails, because it
        // would have to deny the read access already granted here.
        handles::UniqueHandle held = Open(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_TRUE(held);
        EXPECT_FALSE(CanOpenExclusive(file.wstring()));
        EXPECT_FALSE(CanOpenExclusiveReadWrite(file.wstring()));
    }
    EXPECT_FALSE(CanOpenExclusive((tmp / L"missing").wstring()));
}

TEST(FileTests, SameFileContentNeverMatchesTwoFailures) {
    testsupport::TempDir tmp(L"same");
    const fs::path a = tmp / L"a.bin", b = tmp / L"b.bin", c = tmp / L"c.bin", d = tmp / L"d.bin";
    WriteBytes(a, "same content");
    WriteBytes(b, "same content");
    WriteBytes(c, "other content");
    WriteBytes(d, "same content");
    EXPECT_TRUE(SameFileContent(a.wstring(), b.wstring()));
    EXPECT_FALSE(SameFileContent(a.wstring(), c.wstring()));
    EXPECT_FALSE(SameFileContent(a.wstring(), (tmp / L"missing").wstring()));

    {  // Neither file can be opened.
        // With both files held, each open inside the comparison fails. The contents are the same,
        // so a true result could only come from treating two failures as a match.
        handles::UniqueHandle holdA = Open(a, GENERIC_READ, 0);
        handles::UniqueHandle holdB = Open(b, GENERIC_READ, 0);
        ASSERT_TRUE(holdA && holdB);
        EXPECT_FALSE(SameFileContent(a.wstring(), b.wstring()));
    }
    const std::wstring unreadable = UnreadableFile();
    if (!unreadable.empty()) {  // opens, then every read fails
        // The same path on both sides fails in the same way twice, which must still not count as
        // equal content.
        EXPECT_FALSE(SameFileContent(unreadable, unreadable));
        EXPECT_FALSE(SameFileContent(a.wstring(), unreadable));
    }
    // Compares b again after its handle was closed, with a third file of the same content.
    EXPECT_TRUE(SameFileContent(b.wstring(), d.wstring()));
}

TEST(FileSizes, QueryFileSize) {
    testsupport::TempDir tmp(L"qsize");
    const fs::path small = tmp / L"小.bin";
    WriteBytes(small, std::string(1234, 'a'));
    EXPECT_EQ(QueryFileSize(small.c_str()), 1234);
    EXPECT_EQ(QueryFileSize(nullptr), -1);
    EXPECT_EQ(QueryFileSize((tmp / L"missing").c_str()), -1);
    // A folder has no file size and gives -1, like a missing file.
    EXPECT_EQ(QueryFileSize(tmp.path().c_str()), -1);

    const fs::path big = tmp / L"big.img";
    {
        handles::UniqueHandle h(::CreateFileW(big.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(h);
        // Marked sparse so that the large file need not take up real disk space. The result is
        // ignored because the reported size is the same either way.
        DWORD ignored = 0;
        ::DeviceIoControl(h.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
        LARGE_INTEGER end;
        // 5 GiB is 5368709120 bytes, which does not fit in 32 bits. Keeping only the low half
        // would give 1073741824.
        end.QuadPart = 5ll << 30;
        ASSERT_TRUE(::SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h.get()));
    }
    EXPECT_EQ(QueryFileSize(big.c_str()), 5ll << 30);
}

TEST(FileReading, Utf16Files) {
    testsupport::TempDir tmp(L"utf16");
    std::wstring text;
    WriteBytes(tmp / L"empty.txt", "");
    // The old text shows that reading an empty file succeeds and still clears the output.
    text = L"stale";
    EXPECT_TRUE(ReadFileUtf16((tmp / L"empty.txt").wstring(), text));
    EXPECT_EQ(text, L"");

    // Longer than one 518-byte piece, with a byte-order mark.
    std::wstring content = L"\xFEFF";
    // One mark and 600 further units make 1202 bytes: two full pieces of 518 and a rest of 166.
    for (int i = 0; i < 300; ++i)
        content += L"中a";
    WriteBytes(tmp / L"bom.txt",
               std::string(reinterpret_cast<const char*>(content.data()), content.size() * 2));
    ASSERT_TRUE(ReadFileUtf16((tmp / L"bom.txt").wstring(), text));
    EXPECT_EQ(text, content);
    // The mark is not stripped, so callers find it as the first character.
    EXPECT_EQ(text[0], L'\xFEFF');

    text = L"stale";
    EXPECT_FALSE(ReadFileUtf16((tmp / L"missing.txt").wstring(), text));
    EXPECT_EQ(text, L"");
}

TEST(FileReading, ChineseTextKeepsTheLocale) {
    testsupport::TempDir tmp(L"gbk");
    // 中文 in code page 936, lines ended by CR LF (kept as they are).
    const std::string gbk = "\xD6\xD0\xCE\xC4\r\nabc";
    WriteBytes(tmp / L"gbk.txt", gbk);
    // Copied into a string, because a later setlocale call may overwrite the text it points to.
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);

    std::wstring text;
    ASSERT_TRUE(ReadTextFile((tmp / L"gbk.txt").wstring(), text));
    EXPECT_EQ(text, L"中文\r\nabc");
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), localeBefore);

    EXPECT_FALSE(ReadTextFile(L"", text));
    EXPECT_FALSE(ReadTextFile((tmp / L"missing.txt").wstring(), text));
    WriteBytes(tmp / L"empty.txt", "");
    EXPECT_TRUE(ReadTextFile((tmp / L"empty.txt").wstring(), text));
    EXPECT_EQ(text, L"");

    wchar_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The size is given in bytes, here 32. The file has 9 bytes and its 7 wide characters take 14,
    // so both fit.
    ASSERT_TRUE(ReadTextFileToBuffer((tmp / L"gbk.txt").wstring(), buffer, sizeof(buffer)));
    EXPECT_EQ(std::wstring(buffer, 7), L"中文\r\nabc");
    EXPECT_EQ(buffer[7], L'#');  // no terminator is written
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), localeBefore);

    // The file must be smaller than the buffer, and so must its wide text.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    // The file is exactly 9 bytes long, and a buffer of equal size is already too small.
    EXPECT_FALSE(ReadTextFileToBuffer((tmp / L"gbk.txt").wstring(), buffer, 9));
    WriteBytes(tmp / L"ascii.txt", "0123456789");
    // The 10 bytes of the file are below 12, but as wide text they need 20, so the second
    // condition refuses them.
    EXPECT_FALSE(ReadTextFileToBuffer((tmp / L"ascii.txt").wstring(), buffer, 12));
    // The mark from the fill is still there, so neither refused call wrote to the buffer.
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_FALSE(ReadTextFileToBuffer(L"", buffer, sizeof(buffer)));
}

TEST(FileWriting, WriteFileData) {
    testsupport::TempDir tmp(L"write");
    const fs::path file = tmp / L"写.bin";
    const std::string data(100000, 'q');
    ASSERT_TRUE(WriteFileData(file.wstring(), data.data(), data.size()));
    EXPECT_EQ(ReadBytes(file), data);
    ASSERT_TRUE(WriteFileData(file.wstring(), "ab", 2));
    EXPECT_EQ(ReadBytes(file), "ab");  // truncated first

    // A zero size must be refused before the file is opened for writing, since opening truncates
    // it and would lose the old content.
    EXPECT_FALSE(WriteFileData(file.wstring(), "xyz", 0));
    EXPECT_EQ(ReadBytes(file), "ab");  // left untouched
    EXPECT_FALSE(WriteFileData(file.wstring(), nullptr, 3));
    EXPECT_FALSE(WriteFileData(L"", "ab", 2));
    // The missing parent folder is not created on the way.
    EXPECT_FALSE(WriteFileData((tmp / L"no" / L"dir.bin").wstring(), "ab", 2));
}

TEST(ShellOperations, CopyMoveDeleteWithEitherSeparator) {
    testsupport::TempDir tmp(L"shellops");
    const std::wstring root = tmp.path().generic_wstring();  // forward slashes
    WriteBytes(tmp / L"src.txt", "s");
    fs::create_directories(tmp / L"dst");
    // The target is an existing folder, so the copy lands inside it under its own name.
    EXPECT_TRUE(ShellCopy(root + L"/src.txt", root + L"/dst", 0));
    EXPECT_EQ(ReadBytes(tmp / L"dst" / L"src.txt"), "s");
    // Here the target does not exist yet, so the move also renames the file.
    EXPECT_TRUE(ShellMove(root + L"/src.txt", root + L"/moved.txt", 0));
    EXPECT_FALSE(fs::exists(tmp / L"src.txt"));
    EXPECT_TRUE(fs::exists(tmp / L"moved.txt"));

    WriteBytes(tmp / L"dst" / L"deep" / L"x.bin", "x");
    EXPECT_TRUE(DeletePathShell(root + L"/dst"));
    EXPECT_FALSE(fs::exists(tmp / L"dst"));
    EXPECT_FALSE(DeletePathShell(root + L"/missing"));
}

TEST(FolderOperations, DeleteContentsByPatternAndByFolder) {
    testsupport::TempDir tmp(L"delc");
    const fs::path logs = tmp / L"logs";
    WriteBytes(logs / L"a.log", "a");
    WriteBytes(logs / L"b.txt", "b");
    WriteBytes(logs / L"old.log" / L"inner.txt", "i");
    // The pattern matches a.log and the folder old.log. Inside a matching folder everything goes,
    // so inner.txt is deleted although it does not fit the pattern. With false the folder itself
    // stays.
    EXPECT_TRUE(DeleteDirectoryContents((logs / L"*.log").wstring(), false));
    EXPECT_FALSE(fs::exists(logs / L"a.log"));
    EXPECT_TRUE(fs::exists(logs / L"b.txt"));
    EXPECT_TRUE(fs::is_directory(logs / L"old.log"));
    EXPECT_TRUE(fs::is_empty(logs / L"old.log"));

    const fs::path tree = tmp / L"tree";
    WriteBytes(tree / L"f.txt", "f");
    WriteBytes(tree / L"one" / L"two" / L"g.txt", "g");
    EXPECT_TRUE(DeleteDirectoryContents(tree.wstring(), false));
    EXPECT_FALSE(fs::exists(tree / L"f.txt"));
    EXPECT_TRUE(fs::is_directory(tree / L"one" / L"two"));  // folders stay, emptied
    EXPECT_TRUE(fs::is_empty(tree / L"one" / L"two"));

    // With true the subfolders go as well, but the named folder remains. A trailing backslash
    // makes no difference.
    EXPECT_TRUE(DeleteDirectoryContents(tree.wstring() + L"\\", true));
    EXPECT_TRUE(fs::is_empty(tree));
    // A folder that does not exist counts as already emptied.
    EXPECT_TRUE(DeleteDirectoryContents((tmp / L"missing").wstring(), true));

    WriteBytes(tree / L"x" / L"y.txt", "y");
    EXPECT_FALSE(DeleteDirectory(tree.wstring(), false));  // the empty subfolder stays, so does the folder
    // The previous call has already deleted y.txt, and only the empty folder x kept tree from
    // being removed. With true both go.
    EXPECT_TRUE(DeleteDirectory(tree.wstring(), true));
    EXPECT_FALSE(fs::exists(tree));
}

TEST(FolderOperations, CreateFolders) {
    testsupport::TempDir tmp(L"mk");
    const std::wstring root = tmp.path().wstring();
    WriteBytes(tmp / L"file", "f");

    EXPECT_EQ(CreateDirectories((root + L"\\a\\b\\c\\").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(tmp / L"a" / L"b" / L"c"));
    // An existing folder counts as success, so repeated calls do no harm.
    EXPECT_EQ(CreateDirectories((root + L"\\a\\b").c_str()), 0);
    EXPECT_EQ(CreateDirectories((root + L"/d/目录").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(tmp / L"d" / L"目录"));
    EXPECT_EQ(CreateDirectories(nullptr), 22);
    EXPECT_EQ(CreateDirectories(L"\\\\server\\share\\x"), -1);
    // The name file belongs to a regular file, so no folder can be made below it.
    EXPECT_EQ(CreateDirectories((root + L"\\file\\sub").c_str()), -1);
    EXPECT_EQ(CreateDirectoriesA(nullptr), 22);
    const std::string gbkRoot = WideByte2Acsi(root);
    // The two bytes are 中 in code page 936, so the narrow version must convert its path from that
    // code page.
    EXPECT_EQ(CreateDirectoriesA((gbkRoot + "\\\xD6\xD0").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(tmp / L"中"));

    EXPECT_EQ(CreateDirectoryShell(root + L"\\s1\\s2"), 0);
    EXPECT_TRUE(fs::is_directory(tmp / L"s1" / L"s2"));
    EXPECT_EQ(CreateDirectoryShell(root + L"\\s1\\s2"), 0);
    EXPECT_EQ(CreateDirectoryShell(root + L"\\file\\sub"), -1);

    // The last part is taken as a file name. Only the folders before it are created.
    EXPECT_EQ(CreateParentDirectory(root + L"\\p1\\p2\\file.txt"), 0);
    EXPECT_TRUE(fs::is_directory(tmp / L"p1" / L"p2"));
    EXPECT_FALSE(fs::exists(tmp / L"p1" / L"p2" / L"file.txt"));
    // The parent here is the temporary folder itself, which already exists.
    EXPECT_EQ(CreateParentDirectory(root + L"\\file"), 0);
    EXPECT_EQ(CreateParentDirectory(root + L"\\file\\x\\y.txt"), -1);
}

TEST(DiskSpace, PathsThatNameTheSameVolume) {
    uint64_t freeA = 0, totalA = 0, freeB = 0, totalB = 0;
    std::wstring error = L"stale";
    ASSERT_TRUE(GetDiskSpace(L"C:\\", freeA, totalA, error));
    EXPECT_EQ(error, L"");
    EXPECT_GT(totalA, 0u);
    EXPECT_LE(freeA, totalA);
    // A long-path prefix, a bare drive and forward slashes must all lead to the same volume root.
    // The rest of the path need not exist.
    for (const std::wstring& path :
         {std::wstring(L"\\\\?\\C:\\x"), std::wstring(L"C:"), std::wstring(L"C:/windows")}) {
        ASSERT_TRUE(GetDiskSpace(path, freeB, totalB, error)) << path;
        // Only the totals are compared, because free space can change between two calls.
        EXPECT_EQ(totalB, totalA) << path;
    }

    EXPECT_FALSE(GetDiskSpace(L"C", freeB, totalB, error));
    EXPECT_EQ(error, L"Err:GetDiskSpace,路径非法,C");
    // The loop above left a real total in totalB, so the zeros show that a failure resets the
    // outputs.
    EXPECT_EQ(freeB, 0u);
    EXPECT_EQ(totalB, 0u);

    const DWORD drives = ::GetLogicalDrives();
    // Looks for an unused letter from Y down to D. Bit 0 of the mask is A, so D is bit 3. Only the
    // first free letter is tested, and if none is free this check is skipped.
    for (wchar_t letter = L'Y'; letter > L'C'; --letter) {
        if (drives & (1u << (letter - L'A')))
            continue;
        const std::wstring root = std::wstring(1, letter) + L":\\";
        EXPECT_FALSE(GetDiskSpace(root + L"dir", freeB, totalB, error));
        // Searching from position 0 matches only at the start. The text after the last comma is
        // left open, and the message names the root without dir.
        EXPECT_EQ(error.rfind(L"Err:GetDiskSpace,无法获取磁盘容量," + root + L",", 0), 0u) << error;
        break;
    }
}

TEST(DiskSpace, FreeSpaceChecksAndRatio) {
    uint64_t freeBytes = 0, totalBytes = 0;
    std::wstring error;
    ASSERT_TRUE(GetDiskSpace(L"C:\\", freeBytes, totalBytes, error));
    EXPECT_TRUE(CheckDiskFreeSpace(L"C:\\", 0, 0));
    // Even added together the two amounts are half of the free space, which leaves room for other
    // programs writing meanwhile.
    EXPECT_TRUE(CheckDiskFreeSpace(L"C:\\", freeBytes / 4, freeBytes / 4));
    // One byte more than the whole volume can never be free.
    EXPECT_FALSE(CheckDiskFreeSpace(L"C:\\", totalBytes, 1));
    EXPECT_FALSE(CheckDiskFreeSpace(L"C", 0, 0));

    // Starts outside the valid range, so the bounds below also prove that a ratio was stored.
    float ratio = -1;
    ASSERT_TRUE(GetDiskFreeRatio(L"C:\\", ratio, error));
    EXPECT_GE(ratio, 0.0f);
    EXPECT_LE(ratio, 1.0f);
    EXPECT_FALSE(GetDiskFreeRatio(L"", ratio, error));
    // The message carries the name GetDiskSpace because the ratio passes on that function's error.
    // The path after the comma is empty.
    EXPECT_EQ(error, L"Err:GetDiskSpace,路径非法,");
}

TEST(DiskSpace, DriveWithMostFreeSpace) {
    // The second argument is a drive type to leave out. Excluding the type for drives without a
    // root rules out no usable drive.
    const std::wstring best = FindDriveWithMostFreeSpace(false, DRIVE_NO_ROOT_DIR);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best.substr(1), L":\\");
    ULARGE_INTEGER bestFree;
    ASSERT_TRUE(::GetDiskFreeSpaceExW(best.c_str(), &bestFree, nullptr, nullptr));

    // Skipping the winner's drive type leaves another drive or none.
    const std::wstring other = FindDriveWithMostFreeSpace(false, ::GetDriveTypeW(best.c_str()));
    // This also holds when no other drive is found and the result is empty.
    EXPECT_NE(other, best);

    const std::wstring writable = FindDriveWithMostFreeSpace(true, DRIVE_NO_ROOT_DIR);
    ASSERT_FALSE(writable.empty());
    wchar_t probe[MAX_PATH];
    // With 0 as the number, GetTempFileNameW really creates the file, which proves that the drive
    // is writable. The probe therefore has to be deleted afterwards.
    ASSERT_NE(::GetTempFileNameW(writable.c_str(), L"vel", 0, probe), 0u);
    ::DeleteFileW(probe);
}

}  // namespace
