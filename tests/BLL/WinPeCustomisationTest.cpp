// What both flows put into the WinPE image: the folders inside it, the
// identifier record of each flow, the product's sell id, the WinPE program
// of the image's architecture, the wallpapers and the 7-Zip lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "BLL/WinPeCustomisation.h"
#include "tests/support/TestSupport.h"

namespace {

namespace wc = winpe_customisation;

SelectedSystemImageInfo Image(const char* family, const char* arch, const char* suffix) {
    SelectedSystemImageInfo image;
    image.system_val = family;
    image.mirror.arch = arch;
    image.mirror.mirror_suffix = suffix;
    image.mirror.mirror_md5 = "0123456789abcdef0123456789abcdef";
    image.mirror.mirror_name = "Windows 10 专业版";
    image.mirror.mirror_index = 4;
    image.mirror.mirror_version = 19045;
    return image;
}

TEST(WinPeRecord, EachFlowFillsTheSameFieldsWithItsRunType) {
    const struct {
        const char* family;
        const char* arch;
        const char* suffix;
        int32_t runType;
        int32_t archType, fileType, osType;
    } cases[] = {{"win10", "amdx64", "esd", wc::kRunOnline, 2, 2, 2},
                 {"win7", "x86", "iso", wc::kRunUsbDisk, 1, 1, 1},
                 {"WIN11", "AMDX64", "ESD", wc::kRunUsbDisk, 2, 2, 3},
                 {"winxp", "arm", "wim", wc::kRunOnline, 0, 0, 0}};
    for (const auto& c : cases) {
        const SystemImageRecord r =
            wc::MakeIdentifierRecord(Image(c.family, c.arch, c.suffix), L"{G}", c.runType, L"007");
        const std::string label = std::string(c.family) + " " + c.arch;
        EXPECT_EQ(r.Guid, L"{G}") << label;
        EXPECT_EQ(r.WinPERunType, c.runType) << label;
        EXPECT_EQ(r.ArchType, c.archType) << label;
        EXPECT_EQ(r.SystemFileType, c.fileType) << label;
        EXPECT_EQ(r.InstallSystemType, c.osType) << label;
        EXPECT_EQ(r.ImageIndex, 4) << label;
        EXPECT_EQ(r.SystemVersion, 19045) << label;
        EXPECT_EQ(r.SystemDisplayName, std::wstring(c.family, c.family + std::strlen(c.family))) << label;
        EXPECT_EQ(r.VersionDisplayName, L"Windows 10 专业版") << label;
        EXPECT_EQ(r.ImagePath, L"0123456789abcdef0123456789abcdef." +
                                   std::wstring(c.suffix, c.suffix + std::strlen(c.suffix)))
            << label;
        EXPECT_EQ(r.ProductSellID, L"007") << label;
    }
}

TEST(WinPeRecord, TheBuildNumberKeepsItsLow32Bits) {
    SelectedSystemImageInfo image = Image("win10", "amdx64", "esd");
    image.mirror.mirror_version = (int64_t{1} << 32) + 19045;
    EXPECT_EQ(wc::MakeIdentifierRecord(image, L"", wc::kRunOnline, L"").SystemVersion, 19045);
}

TEST(WinPeRecord, SellIdFromTheSettingsFileWhichReadingNeverCreates) {
    testsupport::TempDir dir(L"sid");
    const std::filesystem::path missing = dir / L"none.ini";
    EXPECT_EQ(wc::ReadProductSellId(missing.wstring()), L"001");
    EXPECT_FALSE(std::filesystem::exists(missing));
    const std::filesystem::path with = dir / L"config.ini";
    std::ofstream(with) << "[App]\r\nsid=042\r\n";
    EXPECT_EQ(wc::ReadProductSellId(with.wstring()), L"042");
    const std::filesystem::path without = dir / L"other.ini";
    std::ofstream(without) << "[App]\r\nuserid=1\r\n";
    EXPECT_EQ(wc::ReadProductSellId(without.wstring()), L"001");
}

TEST(WinPeImage, FoldersAndTheProgramOfTheArchitecture) {
    const wc::ImageFolders f = wc::FoldersIn(L"D:\\w\\pe\\{G}");
    EXPECT_EQ(f.programFiles, L"D:\\w\\pe\\{G}\\Program Files");
    EXPECT_EQ(f.windows, L"D:\\w\\pe\\{G}\\Windows");
    EXPECT_EQ(f.qmpe, L"D:\\w\\pe\\{G}\\Program Files\\QMPE");
    EXPECT_EQ(f.wallpapers, L"D:\\w\\pe\\{G}\\Windows\\Web\\Wallpaper\\Windows");
    EXPECT_EQ(f.system32, L"D:\\w\\pe\\{G}\\Windows\\System32");
    EXPECT_EQ(wc::PeProgramSource(L"C:\\prog", 2), L"C:\\prog\\x64\\QMDuvEzoduPE.exe");
    EXPECT_EQ(wc::PeProgramSource(L"C:\\prog\\", 1), L"C:\\prog\\x86\\QMDuvEzoduPE.exe");
    EXPECT_EQ(wc::PeProgramSource(L"C:\\prog", 0), L"C:\\prog\\x86\\QMDuvEzoduPE.exe");
}

TEST(WinPeImage, AModuleWithoutTheWallpapersWritesNothing) {
    testsupport::TempDir dir(L"wall");
    wc::WriteWallpapers(dir.path().wstring(), ::GetModuleHandleW(L"kernel32.dll"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(WinPeSevenZipLines, FormedAndRefusedPastTheLimitOrWithAQuote) {
    EXPECT_EQ(wc::SevenZipAddCommand(L"C:\\$$QMVelmoraReNewPE$$\\pe.wim", L"D:\\w\\Program Files"),
              "7z.exe a \"C:\\$$QMVelmoraReNewPE$$\\pe.wim\" -o\\ \"D:\\w\\Program Files\"");
    EXPECT_EQ(wc::SevenZipAddCommand(L"C:\\w.wim", L"C:\\t\\*"), "7z.exe a \"C:\\w.wim\" -o\\ \"C:\\t\\*\"");
    EXPECT_EQ(wc::SevenZipExtractCommand(L"C:\\c\\pe\\winpe\\pe\\winpe.wim", L"C:\\c\\pe\\{G}",
                                         L"Windows\\System32\\pecmd.ini"),
              "7z.exe x \"C:\\c\\pe\\winpe\\pe\\winpe.wim\" -o\"C:\\c\\pe\\{G}\" "
              "\"Windows\\System32\\pecmd.ini\" -aoa");
    // 18 characters of template around the two paths: 647 fit, 648 do not;
    // a line is refused, never cut.
    const std::wstring image(300, L'i');
    EXPECT_EQ(wc::SevenZipAddCommand(image, std::wstring(329, L'f')).size(), wc::kMaxCommandChars);
    EXPECT_EQ(wc::SevenZipAddCommand(image, std::wstring(330, L'f')), "");
    EXPECT_EQ(wc::SevenZipExtractCommand(std::wstring(700, L'a'), L"t", L"p"), "");
    // 7-Zip cannot be given a path with a quote: it would end the path there.
    EXPECT_EQ(wc::SevenZipAddCommand(L"C:\\pe.wim", L"D:\\w\" -x!*"), "");
    EXPECT_EQ(wc::SevenZipAddCommand(L"C:\\w\" -x!*.wim", L"C:\\t"), "");
    EXPECT_EQ(wc::SevenZipExtractCommand(L"C:\\w.wim", L"C:\\t\" -y", L"p"), "");
}

}  // namespace
