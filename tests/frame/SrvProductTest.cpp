/*
 * Checks where the product keeps its data below the common application data folder and which files
 * must exist for the self-check to pass. Paths are built from a base folder, and the functions
 * ending in In take that base as an argument, so most cases run in temporary folders. The
 * parameterless ones use the machine's real folder, where the test has to leave existing files
 * alone. The image settings are written and read back through one ini file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Share/CSysInfo.h"
#include "frame/CSrvProduct.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

TEST(SrvProduct, ConfigPathIsUnderCommonAppData) {
    std::wstring expected = CSysSpecialFolder::GetCommonAppData() + L"QMVelmoraReNew\\config.ini";
    EXPECT_EQ(CSrvProduct::GetConfigPath(), expected);
    // A base without a trailing separator gets one, and forward slashes are turned into
    // backslashes.
    EXPECT_EQ(CSrvProduct::ProductFolderIn(L"C:/data"), L"C:\\data\\QMVelmoraReNew\\");
    EXPECT_NE(g_srvProduct(), nullptr);
}

TEST(SelfCheck, NeedsTheFolderItsConfigAndTheServiceSettings) {
    testsupport::TempDir base(L"selfcheck");
    testsupport::TempDir program(L"selfprog");
    const std::wstring b = base.path().wstring(), p = program.path().wstring();
    { std::ofstream(program / L"service.ini") << "[service]\r\n"; }
    EXPECT_FALSE(CBLLAppSelfCheck::CheckIn(b, p));  // nothing there
    { std::ofstream(base / L"QMVelmoraReNew") << "a file, not a folder"; }
    // The name exists now but as a plain file, so testing for mere existence wouldn't do.
    EXPECT_FALSE(CBLLAppSelfCheck::CheckIn(b, p));
    fs::remove(base / L"QMVelmoraReNew");
    fs::create_directory(base / L"QMVelmoraReNew");
    EXPECT_FALSE(CBLLAppSelfCheck::CheckIn(b, p));  // folder without config.ini
    { std::ofstream(base.path() / L"QMVelmoraReNew" / L"config.ini") << "[App]\r\n"; }
    EXPECT_TRUE(CBLLAppSelfCheck::CheckIn(b, p));
    // No service.ini beside the program: the installation is not complete.
    fs::remove(program / L"service.ini");
    EXPECT_FALSE(CBLLAppSelfCheck::CheckIn(b, p));
}

// The real product folder of the test prefix, made and removed by the test.
TEST(SelfCheck, AnswersFromTheRealProductFolder) {
    fs::path folder = CSysSpecialFolder::GetCommonAppData() + L"QMVelmoraReNew";
    fs::path config = CSrvProduct::GetConfigPath();
    const fs::path service = testsupport::ExeDir() / L"service.ini";
    // What was there beforehand is remembered, so that the test removes only files it has made
    // itself.
    const bool hadService = fs::exists(service);
    if (!hadService)
        std::ofstream(service) << "[service]\r\n";
    const bool hadConfig = fs::exists(config);
    fs::create_directories(folder);
    // The negative case needs config.ini to be absent, so it runs only where none existed. An
    // existing one is left untouched and just the positive answer is checked.
    if (!hadConfig) {
        fs::remove(config);
        CBLLAppSelfCheck check;
        EXPECT_FALSE(check.Check());
        { std::ofstream(config) << "[App]\r\nsid=001\r\n"; }
        EXPECT_TRUE(check.Check());
        fs::remove(config);
    } else {
        EXPECT_TRUE(CBLLAppSelfCheck().Check());
    }
    if (!hadService)
        fs::remove(service);
}

TEST(AppSetIni, SectionsHoldTheirOwnImagesInUtf16) {
    testsupport::TempDir dir(L"appset");
    std::wstring file = (dir / L"appset.ini").wstring();
    ASSERT_TRUE(AppSetIni::SetLastImageIn(file, L"OnlineRenew", "win10_x64_中文"));
    // The second write goes to another section of the same file and must leave the first section's
    // value as it was.
    ASSERT_TRUE(AppSetIni::SetLastImageIn(file, L"UDiskRenew", "win11_pe"));
    EXPECT_EQ(AppSetIni::GetLastImageIn(file, L"OnlineRenew"), "win10_x64_中文");
    EXPECT_EQ(AppSetIni::GetLastImageIn(file, L"UDiskRenew"), "win11_pe");
    // Read as raw bytes, because FF FE at the start marks UTF-16 little-endian, which can hold the
    // Chinese image name under any system code page.
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    char bom[2] = {};
    in.read(bom, 2);
    // Without the cast a signed char would turn 0xFF into -1 and the comparison would fail.
    EXPECT_EQ(static_cast<unsigned char>(bom[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bom[1]), 0xFE);
}

TEST(AppSetIni, PathIsInProgramData) {
    std::wstring path = AppSetIni::Path();
    EXPECT_EQ(path, CSysSpecialFolder::GetCommonAppData() + L"QMVelmoraReNew\\appset.ini");
    // An unreadable known folder gives no path, not a relative one.
    EXPECT_EQ(AppSetIni::PathIn(L""), L"");
    EXPECT_EQ(AppSetIni::PathIn(L"D:\\Data"), L"D:\\Data\\QMVelmoraReNew\\appset.ini");
}

}  // namespace
