// The work area on image-world drives: the disk world reports the drives
// (letter, file system, free space), while D: and E: are host folders of the
// prefix where the folders are really made. The first qualifying NTFS drive
// after the system one wins, whatever the free space of later ones; what an
// earlier run downloaded there lowers the need; the folders stay.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "BLL/CBLLRegedit.h"
#include "UI/online/OnlineRenewEnvTestHandler.h"
#include "UI/online/OnlineRenewSelectWorkHandler.h"
#include "frame/RunOnUiThread.h"
#include "tests/UI/online/EnvTestSupport.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/HostLink.h"
#include "tests/support/TestFileTrust.h"

namespace {

namespace fs = std::filesystem;
using envtest::kGiB;

const fs::path kWorkD = L"D:\\$$QMVelmoraReNew$$";
const fs::path kWorkE = L"E:\\$$QMVelmoraReNew$$";
const fs::path kPe = L"C:\\$$QMVelmoraReNewPE$$";

bool Hidden(const fs::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// A file of that size (sparse on the host).
void SizedFile(const fs::path& path, uint64_t size) {
    fs::create_directories(path.parent_path());
    HANDLE h = ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ::SetEndOfFile(h);
    ::CloseHandle(h);
}

class WorkAreaTest : public envtest::EnvPageTest {
protected:
    void SetUp() override {
        envtest::EnvPageTest::SetUp();
        ASSERT_EQ(::GetDriveTypeW(L"D:\\"), static_cast<UINT>(DRIVE_FIXED))
            << "D: is mapped for the run by tests/support/with_drives.sh";
        ASSERT_EQ(::GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_FIXED))
            << "E: is mapped for the run by tests/support/with_drives.sh";
    }
    std::string ImageName() const { return image.mirror.mirror_md5 + "." + image.mirror.mirror_suffix; }
    std::wstring PePackage() const {
        return CBLLRegedit::IsEnablePePlus() ? L"QMWinPE_Plus_online" : L"QMWinPE_v2.3_online";
    }
};

TEST_F(WorkAreaTest, TheFirstNtfsDriveAfterTheSystemOneWinsOverALargerOne) {
    AddDrive('D', 20 * kGiB);
    AddDrive('E', 200 * kGiB);
    Open();
    ASSERT_TRUE(Env().TestWorkSpaceAvailable());
    EXPECT_EQ(Env().GetWorkDir(), kWorkD.wstring());
    EXPECT_EQ(Env().GetPeDir(), kPe.wstring());
    EXPECT_TRUE(Hidden(kWorkD));
    for (const wchar_t* sub :
         {L"pe", L"image", L"main", L"config", L"driver", L"guid", L"upgrades", L"wifi_backup"})
        EXPECT_TRUE(fs::is_directory(kWorkD / sub)) << fs::path(sub).string();
    EXPECT_FALSE(fs::exists(kWorkE)) << "the walk stops at the first work drive";
    EXPECT_TRUE(Hidden(kPe));
    EXPECT_TRUE(fs::is_directory(kPe / L"guid"));
    EXPECT_FALSE(fs::exists(L"C:\\$$QMVelmoraReNew$$")) << "never the system drive";
}

// The GUID marker is what the WinPE side finds its work folder by, and the
// WinPE package carries it: nobody but administrators may list or read the
// work folder, its "guid" and "pe", the WinPE folder or its "guid". They are
// given that rule also when an earlier run left them letting users read.
TEST_F(WorkAreaTest, WorkFoldersAndTheirGuidAndPeAreForAdministratorsOnly) {
    testsupport::SecurityLog given;
    ASSERT_TRUE(protected_folder::Open(kWorkD.wstring(), protected_folder::FolderUse::kPrepare));
    AddDrive('D', 20 * kGiB);
    Open();
    ASSERT_TRUE(Env().TestWorkSpaceAvailable());
    for (const fs::path& folder : {kWorkD, kWorkD / L"guid", kWorkD / L"pe", kPe, kPe / L"guid"}) {
        const std::optional<testsupport::FolderAccess> access = given.Of(folder.wstring());
        ASSERT_TRUE(access) << folder.string();
        EXPECT_FALSE(access->usersIn) << folder.string();
        EXPECT_TRUE(access->onlyAdministratorsChange) << folder.string();
        EXPECT_TRUE(access->ownerAdministrators) << folder.string();
    }
    EXPECT_FALSE(given.Of((kWorkD / L"image").wstring())) << "the other folders keep their rule";
}

TEST_F(WorkAreaTest, OnlyTheSystemDriveFailsButPreparesTheWinPeFolder) {
    Open();  // C: alone, with 40 GiB free
    EXPECT_FALSE(Env().TestWorkSpaceAvailable());
    EXPECT_EQ(Env().GetWorkDir(), L"");
    EXPECT_FALSE(fs::exists(L"C:\\$$QMVelmoraReNew$$"));
    EXPECT_TRUE(fs::is_directory(kPe / L"guid"));
}

TEST_F(WorkAreaTest, FatEncryptedAndTooSmallDrivesAreSkipped) {
    AddDrive('D', 30 * kGiB, "FAT32");
    AddDrive('E', 30 * kGiB, "BitLocker");
    Open();
    EXPECT_FALSE(Env().TestWorkSpaceAvailable());
    EXPECT_FALSE(fs::exists(kWorkD));
    EXPECT_FALSE(fs::exists(kWorkE));
}

TEST_F(WorkAreaTest, ExactlyTheNeedIsNotEnough) {
    AddDrive('D', 8 * kGiB);
    AddDrive('E', 8 * kGiB + 512);
    Open();
    ASSERT_TRUE(Env().TestWorkSpaceAvailable());
    EXPECT_EQ(Env().GetWorkDir(), kWorkE.wstring());
}

TEST_F(WorkAreaTest, EarlierDownloadsCountOnTheirOwnDriveOnly) {
    // 5 GiB of image and half a GiB of WinPE left on D: bring its need to 2.5 GiB.
    SizedFile(kWorkD / L"image" / ImageName(), 5 * kGiB);
    SizedFile(kWorkD / L"pe" / PePackage(), kGiB / 2);
    AddDrive('D', 2 * kGiB + kGiB / 2);
    AddDrive('E', 4 * kGiB);
    Open();
    // D: has exactly its need; what lies on D: does not lower E:'s 8 GiB.
    EXPECT_FALSE(Env().TestWorkSpaceAvailable());
    Close();

    // One sector more on D: and it qualifies; its earlier files stay.
    world.PullDisk(0);
    AddDrive('D', 2 * kGiB + kGiB / 2 + 512);
    Open();
    ASSERT_TRUE(Env().TestWorkSpaceAvailable());
    EXPECT_EQ(Env().GetWorkDir(), kWorkD.wstring());
    EXPECT_EQ(fs::file_size(kWorkD / L"image" / ImageName()), 5 * kGiB);
}

TEST_F(WorkAreaTest, APartialImageCountsOnlyWithoutTheCompleteOne) {
    SizedFile(kWorkD / L"image" / (ImageName() + ".xltd"), 6 * kGiB);
    AddDrive('D', 2 * kGiB + 512);
    Open();
    ASSERT_TRUE(Env().TestWorkSpaceAvailable()) << "8 GiB less the 6 GiB partial download";
    Close();
    SizedFile(kWorkD / L"image" / ImageName(), 1 * kGiB);
    Open();
    EXPECT_FALSE(Env().TestWorkSpaceAvailable()) << "the complete image counts, not the partial one";
}

TEST_F(WorkAreaTest, TheFoldersKeepTheirContentButWifiBackupStartsEmpty) {
    SizedFile(kWorkD / L"driver" / L"net.inf", 10);
    SizedFile(kWorkD / L"image" / L"keep.bin", 10);
    SizedFile(kWorkD / L"wifi_backup" / L"old.xml", 10);
    AddDrive('D', 20 * kGiB);
    Open();
    ASSERT_TRUE(Env().TestWorkSpaceAvailable());
    EXPECT_TRUE(fs::exists(kWorkD / L"driver" / L"net.inf"));
    EXPECT_TRUE(fs::exists(kWorkD / L"image" / L"keep.bin"));
    EXPECT_TRUE(fs::is_directory(kWorkD / L"wifi_backup"));
    EXPECT_TRUE(fs::is_empty(kWorkD / L"wifi_backup"));
}

TEST_F(WorkAreaTest, AFileNamedDriverGivesWayToTheFolder) {
    SizedFile(kWorkD / L"driver", 10);
    AddDrive('D', 20 * kGiB);
    Open();
    ASSERT_TRUE(Env().TestWorkSpaceAvailable());
    EXPECT_TRUE(fs::is_directory(kWorkD / L"driver"));
}

// The folders set aside beside the folder, each removed when the object goes.
struct SetAsideFolders {
    fs::path folder;
    std::vector<fs::path> Now() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder.parent_path(), ec))
            if (entry.path().filename().wstring().rfind(folder.filename().wstring() + L".set-aside-", 0) == 0)
                out.push_back(entry.path());
        return out;
    }
    ~SetAsideFolders() {
        std::error_code ec;
        for (const fs::path& path : Now())
            fs::remove_all(path, ec);
    }
};

// The planted marks go with the test.
struct PlantedScope {
    ~PlantedScope() { testsupport::ProgramTrust().Clear(); }
};

// Folders another process made before the program (with access for
// everybody, so with what it wanted inside): set aside, made anew, and
// nothing of theirs stays in the work area, at the top or further down.
TEST_F(WorkAreaTest, FoldersAnotherMadeBeforehandAreSetAsideAndNothingOfTheirsIsUsed) {
    const struct {
        const char* what;
        fs::path planted;  // the folder of another
        fs::path file;     // what it holds
    } cases[] = {
        {"work folder", kWorkD, kWorkD / L"pe" / L"QMWinPE.wim"},
        {"WinPE folder", kPe, kPe / L"QMWinPE.wim"},
        {"a work sub-folder", kWorkD / L"pe", kWorkD / L"pe" / L"QMWinPE.wim"},
        {"the WinPE markers", kPe / L"guid", kPe / L"guid" / L"{marker}"},
    };
    AddDrive('D', 20 * kGiB);
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlantedScope planted;
        SetAsideFolders aside{c.planted};
        // Made anew by the other, whatever this process made there before.
        std::error_code ec;
        fs::remove_all(c.planted, ec);
        SizedFile(c.file, 10);
        testsupport::ProgramTrust().PlantFile(c.planted.wstring());
        ASSERT_TRUE(Env().TestWorkSpaceAvailable());
        EXPECT_EQ(Env().GetWorkDir(), kWorkD.wstring());
        EXPECT_TRUE(fs::is_directory(c.planted));
        EXPECT_FALSE(fs::exists(c.file)) << "nothing of the other's in the work area";
        ASSERT_EQ(aside.Now().size(), 1u);
        EXPECT_TRUE(fs::exists(aside.Now()[0] / fs::relative(c.file, c.planted))) << "set aside, not deleted";
    }
}

// A junction (here a Linux symbolic link) in place of the work folder: the
// drive is left to the next one, and nothing is made where it leads.
TEST_F(WorkAreaTest, ALinkInPlaceOfTheWorkFolderLeavesTheDriveAndIsNotFollowed) {
    testsupport::TempDir elsewhere{L"linked"};
    AddDrive('D', 20 * kGiB);
    AddDrive('E', 20 * kGiB);
    testsupport::HostLink link(elsewhere.path().wstring(), kWorkD.wstring());
    ASSERT_TRUE(link.Made());
    Open();
    ASSERT_TRUE(Env().TestWorkSpaceAvailable());
    EXPECT_EQ(Env().GetWorkDir(), kWorkE.wstring());
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "something went where the link points";
    EXPECT_TRUE(testsupport::IsReparsePoint(kWorkD.wstring())) << "left as it is";
}

// A link in place of a folder below: the work area is not ready, and
// nothing is made where the link leads.
TEST_F(WorkAreaTest, ALinkInPlaceOfAFolderBelowFailsTheWorkArea) {
    for (const fs::path& place : {kWorkD / L"pe", kWorkD / L"wifi_backup", kPe}) {
        SCOPED_TRACE(place.string());
        testsupport::TempDir elsewhere{L"linked"};
        std::error_code ec;
        fs::remove_all(kWorkD, ec);
        fs::remove_all(kPe, ec);
        fs::create_directories(place.parent_path());
        testsupport::HostLink link(elsewhere.path().wstring(), place.wstring());
        ASSERT_TRUE(link.Made());
        AddDrive('D', 20 * kGiB);
        Open();
        EXPECT_FALSE(Env().TestWorkSpaceAvailable());
        EXPECT_EQ(Env().GetWorkDir(), L"");
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "something went where the link points";
        EXPECT_TRUE(testsupport::IsReparsePoint(place.wstring())) << "left as it is";
        Close();
        world.PullDisk(0);
    }
}

// Where a link can be moved as itself (Windows; here the host's rename of
// the link), one link in place of the work folder or P's folder does not
// turn the reinstall off: it is set aside as the link it is, the folder made
// anew, and the work area is ready; nothing is made where it leads.
TEST_F(WorkAreaTest, ALinkInPlaceOfTheWorkOrWinPeFolderIsSetAsideAndTheWorkAreaIsReady) {
    for (const fs::path& place : {kWorkD, kPe}) {
        SCOPED_TRACE(place.string());
        testsupport::TempDir elsewhere{L"linked"};
        std::error_code ec;
        fs::remove_all(kWorkD, ec);
        fs::remove_all(kPe, ec);
        testsupport::ScopedHostLinkMover mover;
        std::vector<fs::path> aside;
        {
            testsupport::HostLink link(elsewhere.path().wstring(), place.wstring());
            ASSERT_TRUE(link.Made());
            AddDrive('D', 20 * kGiB);
            Open();
            EXPECT_TRUE(Env().TestWorkSpaceAvailable());
            EXPECT_EQ(Env().GetWorkDir(), kWorkD.wstring());
            EXPECT_EQ(mover.moves, 1);
            EXPECT_FALSE(testsupport::IsReparsePoint(place.wstring())) << "made anew";
            EXPECT_TRUE(fs::is_empty(elsewhere.path())) << "something went where the link points";
            for (const auto& e : fs::directory_iterator(place.parent_path()))
                if (e.path().filename().wstring().rfind(place.filename().wstring() + L".set-aside-", 0) ==
                        0 &&
                    protected_folder::IsSetAsideName(e.path().filename().wstring()))
                    aside.push_back(e.path());
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_TRUE(testsupport::IsReparsePoint(aside[0].wstring())) << "the link itself, moved";
            Close();
            world.PullDisk(0);
        }
        for (const fs::path& entry : aside)
            testsupport::RunHostTool(L"rm", testsupport::HostName(entry.wstring()));
    }
}

// Machine facts that run a hook when the check task asks for administrator
// rights, the check just before the work area's.
struct FactsWithHook : bltest::FakeMachineFacts {
    std::function<void()> onAdminAsked;
    bool IsAdministrator() override {
        if (onAdminAsked)
            onAdminAsked();
        return admin;
    }
};

// The choose page may replace its image while a run is under way (its
// proposal task, a chooser): the run's work area is chosen for the image it
// started with.
TEST_F(WorkAreaTest, ARunChoosesTheWorkAreaForTheImageItStartedWith) {
    // 5 GiB of the run's image on D: lower its need to 3 GiB: a 4 GiB D:
    // qualifies for it, not for an image that has nothing there.
    SizedFile(kWorkD / L"image" / ImageName(), 5 * kGiB);
    AddDrive('D', 4 * kGiB);
    Open();
    SelectedSystemImageInfo other = image;
    other.mirror.mirror_md5 = "fedcba9876543210fedcba9876543210";
    const DWORD ui = ::GetCurrentThreadId();
    FactsWithHook hooked;
    hooked.onAdminAsked = [&] {
        if (::GetCurrentThreadId() == ui)
            return;
        hooked.onAdminAsked = nullptr;
        RunOnUiThread(host->m_hWnd, [&] { container_->GetSelectWorkHandler()->GetSelectedImage() = other; });
    };
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Error().GetErrorKind(), 0);
    EXPECT_TRUE(Env().IsChecksPassed());
    EXPECT_EQ(Env().GetWorkDir(), kWorkD.wstring());
    EXPECT_EQ(container_->GetSelectWorkHandler()->GetSelectedImage().mirror.mirror_md5,
              other.mirror.mirror_md5);
}

}  // namespace
