// The pieces of the USB downloads and the WinPE customisation that stand on
// their own: resource names and folders, the cache drive order, the image
// addresses and the boot script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Share/Handles.h"
#include "UI/udisk/UDiskWinPeCustomisation.h"
#include "UI/udisk/UDiskDownloadTask.h"
#include "UI/common/FlowDownload.h"
#include "tests/support/TestSupport.h"

namespace {

// Only family and architecture vary between the cases; the checksum and suffix are fixed filler.
SelectedSystemImageInfo Image(const char* family, const char* arch) {
    SelectedSystemImageInfo image;
    image.system_val = family;
    image.mirror.arch = arch;
    image.mirror.mirror_md5 = "0123456789ABCDEF0123456789ABCDEF";
    image.mirror.mirror_suffix = "esd";
    return image;
}

// The family is matched without regard to case, and win11 shares the Win10 driver names. An
// architecture with no known names, such as arm64 or an empty one, leaves just the entries common
// to every image.
TEST(UDiskResourceNames, DependOnFamilyAndArchitecture) {
    const struct {
        const char* family;
        const char* arch;
        std::vector<std::string> middle;
    } cases[] = {
        {"win7",
         "amdx64",
         {"win7-fix-KB4490628-x64", "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB3087873-v2-x64",
          "win7-fix-KB4474419-v3-x64", "Devices_Win7x64_db", "Devices_Win7x64_7z"}},
        {"WIN7",
         "x86",
         {"win7-fix-KB4490628-x86", "Windows6.1-KB2990941-v3-x86", "Windows6.1-KB3087873-v2-x86",
          "win7-fix-KB4474419-v3-x86", "Devices_Win7x86_db", "Devices_Win7x86_7z"}},
        {"win7", "arm64", {}},
        {"win10", "amdx64", {"Devices_Win10x64_db", "Devices_Win10x64_7z"}},
        {"win11", "x86", {"Devices_Win10x86_db", "Devices_Win10x86_7z"}},
        {"win11", "", {}},
    };
    // The vectors are compared whole, so the order counts too: boot and the package first, the
    // family's names next, the two daemons last. For win10 on amdx64 that makes 2 + 2 + 2 = 6
    // names, for win7 on amdx64 2 + 6 + 2 = 10.
    for (const auto& c : cases) {
        std::vector<std::string> expected{"boot", "PKG"};
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.insert(expected.end(), {"DaemonX64_v1.1", "DaemonX86_v1.1"});
        EXPECT_EQ(udisk_download::ResourceNames(Image(c.family, c.arch), "PKG"), expected)
            << c.family << " " << c.arch;
    }
}

// Names map to one of three cache folders or to a program folder by architecture. The WinPE
// package is recognised by comparing it with the name passed as last argument, and an unknown name
// gives an empty folder.
TEST(UDiskResourceFolder, ByName) {
    const std::wstring cache = L"D:\\$$QMVelmoraReNew$$";
    const std::wstring program = L"C:\\prog";
    const struct {
        const char* name;
        std::wstring folder;
    } cases[] = {
        {"boot", cache + L"\\pe"},
        {"QMWinPE_Plus_udisk", cache + L"\\pe"},
        {"QMWinPE_v2.3_udisk", L""},  // not the package the flag names now
        {"Windows6.1-KB3087873-v2-x86", cache + L"\\upgrades"},
        {"win7-fix-KB4474419-v3-x64", cache + L"\\upgrades"},
        {"Devices_Win10x64_7z", cache + L"\\driver"},
        {"DaemonX64_v1.1", program + L"\\x64"},
        {"DaemonX86_v1.1", program + L"\\x86"},
        {"somethingelse", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(udisk_download::ResourceFolder(c.name, cache, program, "QMWinPE_Plus_udisk"), c.folder)
            << c.name;
}

// With D as the Windows drive, the input E, C, F, D becomes C, E, F by letter, and D moves behind
// them although its letter sorts before E.
TEST(UDiskCacheDrives, WindowsDriveLastOthersByLetter) {
    std::vector<disk::CFixedDriveInfo> drives(4);
    const char letters[] = {'E', 'C', 'F', 'D'};
    for (size_t i = 0; i < drives.size(); ++i)
        drives[i].letter = letters[i];
    udisk_download::SortFixedDrives(drives, 'D');
    std::string order;
    for (const auto& d : drives)
        order += d.letter;
    EXPECT_EQ(order, "CEFD");
}

TEST(UDiskImageAddresses, RoutePathOnlyForTheSdk) {
    EXPECT_EQ(udisk_download::SdkImageUrl("http://h/{sp}/a.esd", "r1"), "http://h/r1/a.esd");
    EXPECT_EQ(udisk_download::HttpImageUrl("http://h/{sp}/a.esd"), "http://h//a.esd");
    EXPECT_EQ(udisk_download::SdkImageUrl("http://h/a.esd", "r1"), "http://h/a.esd");
    EXPECT_EQ(udisk_download::HttpImageUrl("http://h/a.esd"), "http://h/a.esd");
    // Only the first mark is replaced.
    EXPECT_EQ(udisk_download::SdkImageUrl("{sp}{sp}", "x"), "x{sp}");
}

// The pair holds the number of steps and the current step, counted from 1. At 99 percent of step 1
// of 4 the exact value is 24.75, and the fraction is cut to 24; step 2 at 0 percent starts at 25.
// Zero steps must give 0 instead of a division by zero.
TEST(UDiskProgress, EachOfFourStepsCoversAQuarter) {
    EXPECT_EQ(ComputeOverallProgress({4, 1}, 99), 24u);
    EXPECT_EQ(ComputeOverallProgress({4, 2}, 0), 25u);
    EXPECT_EQ(ComputeOverallProgress({4, 3}, 100), 75u);
    EXPECT_EQ(ComputeOverallProgress({4, 4}, 100), 100u);
    EXPECT_EQ(ComputeOverallProgress({0, 0}, 50), 0u);
}

// Binary mode keeps CR LF pairs and zero bytes as they are on disk, which the byte comparisons
// below depend on. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes expected at the front of a rewritten script: the UTF-16 little-endian byte order mark
// FF FE, then the line's wide characters as they lie in memory, without a terminating zero.
std::string ProductLineBytes() {
    const std::wstring line = udisk_pe::ProductLine();
    return std::string("\xFF\xFE") +
           std::string(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(wchar_t));
}

// Others may only read the file while the handle is open. The caller has to check the result,
// since opening can fail.
handles::UniqueHandle OpenScript(const std::filesystem::path& file, DWORD access, DWORD disposition) {
    return handles::UniqueHandle(::CreateFileW(file.wstring().c_str(), access, FILE_SHARE_READ, nullptr,
                                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(UDiskBootScript, ProductLineGoesBeforeTheOldBytes) {
    EXPECT_EQ(udisk_pe::ProductLine(), L"SET QmProductName=Velmora一键重装\r\n");
    testsupport::TempDir dir(L"pecmd");
    // The old content is kept byte for byte, with no conversion, so a byte order mark of its own
    // ends up in the middle of the file. That case passes explicit lengths because its text
    // contains zero bytes, at which a plain literal would end.
    const struct {
        const char* label;
        bool exists;
        std::string old;
    } cases[] = {
        {"new and empty", false, ""},
        {"ansi", true, "TEXT old line\r\nEXEC x.exe\r\n"},
        {"own bom", true, std::string("\xFF\xFE", 2) + std::string("A\0B\0", 4)},
        {"longer than one read", true, std::string(20000, 'x') + "end"},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = dir.path() / (std::string(c.label) + ".ini");
        // The temporary stream closes at the end of the statement, so the content is on disk
        // before the script is opened.
        if (c.exists)
            std::ofstream(file, std::ios::binary) << c.old;
        {
            // CREATE_NEW fails if the file already exists, so the first case really starts from a
            // new file. The handle closes at the end of this block, before the result is read
            // back.
            const handles::UniqueHandle script =
                OpenScript(file, GENERIC_READ | GENERIC_WRITE, c.exists ? OPEN_EXISTING : CREATE_NEW);
            ASSERT_TRUE(script) << c.label;
            // Read from its start, wherever the handle stood.
            DWORD got = 0;
            // Reading up to four bytes moves the file pointer; in the ansi case it then stands
            // behind TEXT, which would be missing from the result if the rewrite read on from
            // there.
            char first[4];
            ::ReadFile(script.get(), first, sizeof first, &got, nullptr);
            ASSERT_TRUE(udisk_pe::RewriteBootScript(script.get())) << c.label;
        }
        EXPECT_EQ(ReadBytes(file), ProductLineBytes() + c.old) << c.label;
    }
}

TEST(UDiskBootScript, AHandleThatCannotWriteFailsAndChangesNothing) {
    testsupport::TempDir dir(L"pecmd");
    const std::filesystem::path file = dir.path() / L"pecmd.ini";
    std::ofstream(file, std::ios::binary) << "EXEC x.exe\r\n";
    {
        // Opened without GENERIC_WRITE, so Windows refuses a write through this handle and the
        // rewrite has to report that as false.
        const handles::UniqueHandle script = OpenScript(file, GENERIC_READ, OPEN_EXISTING);
        ASSERT_TRUE(script);
        EXPECT_FALSE(udisk_pe::RewriteBootScript(script.get()));
    }
    EXPECT_EQ(ReadBytes(file), "EXEC x.exe\r\n");
}

}  // namespace
