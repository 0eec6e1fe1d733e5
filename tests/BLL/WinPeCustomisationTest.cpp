// What both flows put into the WinPE image: the folders inside it, the
// identifier record of each flow, the product's sell id, the WinPE program
// of the image's architecture, the wallpapers and the 7-Zip lines.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "BLL/BLLUtil.h"
#include "BLL/WinPeCustomisation.h"
#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/HostLink.h"
#include "tests/support/TestFileTrust.h"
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
    const protected_folder::HeldFolder held =
        protected_folder::Open((dir / L"w").wstring(), protected_folder::FolderUse::kPrepare);
    ASSERT_TRUE(held);
    wc::WriteWallpapers(held, ::GetModuleHandleW(L"kernel32.dll"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / L"w"));
}

constexpr wchar_t kGuid[] = L"{01234567-89AB-CDEF-0123-456789ABCDEF}";

// The one sequence of both flows, on a staging folder: a program folder
// with the WinPE programs, the flow's texts and its way out (a throw).
struct Ended {
    std::wstring text;
};

class WinPeFill : public ::testing::Test {
protected:
    WinPeFill() {
        for (const wchar_t* arch : {L"x64", L"x86"}) {
            std::filesystem::create_directories(program_ / arch);
            std::ofstream(program_ / arch / wc::kPeProgramName)
                << "program of " << (arch[1] == L'6' ? 64 : 32);
        }
        std::ofstream(program_ / L"config.ini") << "[App]\r\nsid=042\r\n";
    }
    wc::FillFlow Flow(int32_t runType, bool system32) {
        wc::FillFlow flow;
        flow.runType = runType;
        flow.settingsFile = (program_ / L"config.ini").wstring();
        flow.programDir = program_.wstring();
        flow.system32Folder = system32;
        flow.texts = {L"Q", L"wallpaper folder", L"S", L"identifier", L"program"};
        flow.checkpoint = [this] {
            ++checkpoints_;
            if (checkpoints_ == cancelAt_)
                throw Ended{};
        };
        flow.fail = [](const std::wstring& text) { throw Ended{text}; };
        return flow;
    }
    // The text the run ended with; "" for a cancel, "done" when it ran
    // through. The mount folder M of the folders, made through the door
    // when missing, is held for the fill.
    std::wstring Fill(const wc::ImageFolders& folders, const wc::FillFlow& flow) {
        const std::wstring mount = folders.programFiles.substr(0, folders.programFiles.rfind(L'\\'));
        const protected_folder::HeldFolder held = protected_folder::Open(
            mount, protected_folder::FolderUse::kPrepare, protected_folder::Readers::kAdministratorsOnly);
        EXPECT_TRUE(held);
        try {
            EXPECT_TRUE(wc::FillImage(held, Image("win10", "amdx64", "esd"), kGuid, flow, heldProgram_));
            return L"done";
        } catch (const Ended& ended) {
            return ended.text;
        }
    }
    handles::UniqueHandle heldProgram_;
    testsupport::TempDir dir_{L"fill"};
    std::filesystem::path program_ = dir_ / L"program";
    std::filesystem::path mount_ = dir_ / L"mount";
    int checkpoints_ = 0;
    int cancelAt_ = 0;
};

TEST_F(WinPeFill, EachFlowGetsTheFoldersTheRecordAndTheProgramOfTheImage) {
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB disk" : "online");
        const std::filesystem::path mount = mount_ / (usb ? L"usb" : L"online");
        const wc::ImageFolders folders = wc::FoldersIn(mount.wstring());
        bool before = false;
        wc::FillFlow flow = Flow(usb ? wc::kRunUsbDisk : wc::kRunOnline, usb);
        flow.beforeIdentifier = [&] {
            before = true;
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folders.qmpe) / L"identifier"));
        };
        checkpoints_ = 0;
        EXPECT_EQ(Fill(folders, flow), L"done");
        EXPECT_TRUE(before);
        EXPECT_EQ(checkpoints_, 3);
        EXPECT_TRUE(std::filesystem::is_directory(folders.wallpapers));
        EXPECT_EQ(std::filesystem::is_directory(folders.system32), usb);
        SystemImageRecord record;
        ASSERT_TRUE(BLLUtil::ReadIdentifierFileAt(folders.qmpe + L"\\identifier", record));
        EXPECT_EQ(record.Guid, kGuid);
        EXPECT_EQ(record.WinPERunType, usb ? wc::kRunUsbDisk : wc::kRunOnline);
        EXPECT_EQ(record.ProductSellID, L"042");
        EXPECT_EQ(record.ImagePath, L"0123456789abcdef0123456789abcdef.esd");
        std::ifstream copied(std::filesystem::path(folders.qmpe) / wc::kPeProgramName);
        std::string text;
        std::getline(copied, text);
        EXPECT_EQ(text, "program of 64");
    }
}

TEST_F(WinPeFill, AnOlderProgramInTheImageIsReplaced) {
    const wc::ImageFolders folders = wc::FoldersIn(mount_.wstring());
    std::filesystem::create_directories(folders.qmpe);
    std::ofstream(std::filesystem::path(folders.qmpe) / wc::kPeProgramName) << "an older program, longer";
    EXPECT_EQ(Fill(folders, Flow(wc::kRunOnline, false)), L"done");
    std::ifstream copied(std::filesystem::path(folders.qmpe) / wc::kPeProgramName);
    std::string text;
    std::getline(copied, text);
    EXPECT_EQ(text, "program of 64");
}

TEST_F(WinPeFill, AFailedStepEndsWithTheFlowsTextAndNoProgramIsCopied) {
    // A mount whose Q still fits a folder's path (245 characters) while the
    // program's path in it does not fit the shell copy's 259.
    const std::wstring longMount = (mount_ / std::wstring(226 - mount_.wstring().size() - 1, L'm')).wstring();
    struct Case {
        const char* name;
        std::function<wc::ImageFolders()> arrange;
        std::wstring text;
    } cases[] = {
        {"Q is a file",
         [&] {
             const wc::ImageFolders f = wc::FoldersIn((mount_ / L"a").wstring());
             std::filesystem::create_directories(f.programFiles);
             std::ofstream(std::filesystem::path(f.qmpe)) << "x";
             return f;
         },
         L"Q"},
        {"S is a file",
         [&] {
             const wc::ImageFolders f = wc::FoldersIn((mount_ / L"b").wstring());
             std::filesystem::create_directories(f.windows);
             std::ofstream(std::filesystem::path(f.system32)) << "x";
             return f;
         },
         L"S"},
        {"the program's target over 259 characters", [&] { return wc::FoldersIn(longMount); }, L"program"},
        {"no program of the architecture",
         [&] {
             std::filesystem::remove(program_ / L"x64" / wc::kPeProgramName);
             return wc::FoldersIn((mount_ / L"c").wstring());
         },
         L"program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const wc::ImageFolders folders = c.arrange();
        EXPECT_EQ(Fill(folders, Flow(wc::kRunUsbDisk, true)), c.text);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folders.qmpe) / wc::kPeProgramName));
    }
    // The long one made its folders and the identifier, and refused the copy.
    EXPECT_EQ(wc::FoldersIn(longMount).qmpe.size(), 245u);
    EXPECT_TRUE(
        std::filesystem::exists(std::filesystem::path(wc::FoldersIn(longMount).qmpe) / L"identifier"));
}

// The WinPE program boots with full rights on the PC: one that somebody
// other than administrators could have changed, or one reached through a
// link in place of its folder, is not copied.
TEST_F(WinPeFill, AProgramOthersCouldChangeOrReachedThroughALinkIsNotCopied) {
    const std::filesystem::path x64 = program_ / L"x64";
    testsupport::ProgramTrust().PlantFile((x64 / wc::kPeProgramName).wstring());
    const wc::ImageFolders planted = wc::FoldersIn((mount_ / L"planted").wstring());
    EXPECT_EQ(Fill(planted, Flow(wc::kRunOnline, false)), L"program");
    testsupport::ProgramTrust().Clear();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(planted.qmpe) / wc::kPeProgramName));

    std::filesystem::rename(x64, program_ / L"elsewhere");
    testsupport::HostLink link((program_ / L"elsewhere").wstring(), x64.wstring());
    ASSERT_TRUE(link.Made());
    const wc::ImageFolders linked = wc::FoldersIn((mount_ / L"linked").wstring());
    EXPECT_EQ(Fill(linked, Flow(wc::kRunOnline, false)), L"program");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(linked.qmpe) / wc::kPeProgramName));
}

TEST_F(WinPeFill, ACancelBetweenTheStepsEndsTheRunThere) {
    cancelAt_ = 2;  // after the identifier
    const wc::ImageFolders folders = wc::FoldersIn(mount_.wstring());
    EXPECT_EQ(Fill(folders, Flow(wc::kRunOnline, false)), L"");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folders.qmpe) / L"identifier"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folders.qmpe) / wc::kPeProgramName));
}

// Everything the fill writes below the mount folder is administrators' own
// from its creation (Wine keeps no owners: the door's watch shows what each
// object was given), and the WinPE program's copy stays held, nobody writing
// or deleting it, until the flow lets it go.
TEST_F(WinPeFill, EveryObjectBelowTheMountIsAdministratorsOwnAndTheProgramStaysHeld) {
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB disk" : "online");
        const std::filesystem::path mount = mount_ / (usb ? L"usb" : L"online");
        testsupport::SecurityLog log;
        ASSERT_EQ(Fill(wc::FoldersIn(mount.wstring()), Flow(usb ? wc::kRunUsbDisk : wc::kRunOnline, usb)),
                  L"done");
        int objects = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mount)) {
            ++objects;
            const std::wstring path = entry.path().wstring();
            const auto created = log.CreatedWith(path);
            const auto secured = log.Of(path);
            EXPECT_TRUE((created && created->ownerAdministrators) ||
                        (secured && secured->ownerAdministrators))
                << entry.path().string();
            if (entry.is_directory()) {
                EXPECT_TRUE(created && created->onlyAdministratorsChange && !created->usersIn)
                    << entry.path().string();
            }
        }
        // Program Files, QMPE, identifier, the program, Windows, Web,
        // Wallpaper, Windows (and System32); this test program has no
        // wallpaper resources.
        EXPECT_EQ(objects, usb ? 9 : 8);
        const std::wstring program = (mount / L"Program Files" / L"QMPE" / wc::kPeProgramName).wstring();
        const auto claimed = log.Of(program);
        ASSERT_TRUE(claimed);
        EXPECT_TRUE(claimed->onlyAdministratorsChange && !claimed->usersIn);
        ASSERT_TRUE(heldProgram_);
        for (const DWORD access : {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(DELETE)}) {
            const handles::UniqueHandle other(
                ::CreateFileW(program.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
            EXPECT_FALSE(other) << "access " << access;
        }
        heldProgram_.reset();
        EXPECT_TRUE(handles::UniqueHandle(::CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                        nullptr, OPEN_EXISTING, 0, nullptr)))
            << "let go with the hold";
    }
}

// A mounted image brings its own folders, owned as the image says (on
// Windows by TrustedInstaller, which the door's rule does not trust): they
// are used as they stand, never set aside, and an older program in the
// image's QMPE gives way to the copy.
TEST_F(WinPeFill, TheImagesOwnFoldersAreUsedAsTheyStand) {
    const wc::ImageFolders folders = wc::FoldersIn(mount_.wstring());
    std::filesystem::create_directories(folders.system32);
    std::filesystem::create_directories(folders.qmpe);
    std::ofstream(std::filesystem::path(folders.system32) / L"pecmd.ini") << "EXEC X";
    std::ofstream(std::filesystem::path(folders.qmpe) / wc::kPeProgramName) << "an older program";
    // (Wine gives a folder's last change as its creation time: a planted
    // folder that is written into reads as another folder, so the ones
    // planted here are those the fill only passes through.)
    for (const std::wstring& folder : {folders.windows, folders.system32, folders.programFiles})
        testsupport::ProgramTrust().PlantFile(folder);
    const std::wstring ended = Fill(folders, Flow(wc::kRunUsbDisk, true));
    testsupport::ProgramTrust().Clear();
    EXPECT_EQ(ended, L"done");
    std::ifstream copied(std::filesystem::path(folders.qmpe) / wc::kPeProgramName);
    std::string text;
    std::getline(copied, text);
    EXPECT_EQ(text, "program of 64");
    int aside = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(mount_))
        aside += protected_folder::IsSetAsideName(entry.path().filename().wstring()) ? 1 : 0;
    EXPECT_EQ(aside, 0);
}

TEST(WinPeFillWithoutWayOut, AFlowWhoseFailReturnsGetsFalse) {
    testsupport::TempDir dir(L"fill");
    wc::FillFlow flow;
    flow.programDir = (dir / L"none").wstring();
    std::wstring shown;
    flow.fail = [&](const std::wstring& text) { shown = text; };
    flow.texts.program = L"program";
    const protected_folder::HeldFolder mount =
        protected_folder::Open((dir / L"m").wstring(), protected_folder::FolderUse::kPrepare);
    handles::UniqueHandle held;
    EXPECT_FALSE(wc::FillImage(mount, Image("win10", "amdx64", "esd"), L"", flow, held));
    EXPECT_EQ(shown, L"program");
    EXPECT_FALSE(held);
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
