// The WinPE preparation on a real WIM: in 7z mode (7z.exe in the program
// folder) and in dism mode (the dism stand-in mounts and commits), what lands
// in the work folder, on the system partition and inside the image; network
// drivers from the API stand-in; each failure with its message; a cancel
// shows nothing.
#include <gtest/gtest.h>

#include <functional>

#include "Share/WinApi.h"

#include <cfgmgr32.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "BLL/BLLUtil.h"
#include "BLL/SystemImageRecord.h"
#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/ScopeGuard.h"
#include "Share/StringUtil.h"
#include "Share/ToolRecord.h"
#include "Share/ToolWait.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/WinPePreparation.h"
#include "hwinfo/DeviceSource.h"
#include "tests/BLL/BllTestUtil.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/HostLink.h"
#include "tests/support/StartProcess.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/ToolRuns.h"

namespace {

namespace fs = std::filesystem;
using onlinetest::ReadFile;
using onlinetest::WriteFile;

// Serves the given network adapters for the scope.
class Adapters : public IHwDeviceSource {
public:
    Adapters() { previous_ = SetHwDeviceSource(this); }
    ~Adapters() override { SetHwDeviceSource(previous_); }
    DWORD ListDevices(const GUID*, DWORD, std::vector<HwDeviceRecord>& devices) override {
        devices = list;
        return 0;
    }
    void Add(const std::wstring& instanceId, std::vector<std::wstring> ids) {
        HwDeviceRecord d;
        d.classGuid = kNetClassGuid;
        d.instanceIdRead = true;
        d.instanceId = instanceId;
        d.statusRead = true;
        d.status = DN_STARTED;
        d.className = L"Net";
        d.description = L"Network " + instanceId;
        d.hardwareIdState = HwDeviceRecord::MultiSz::Read;
        d.hardwareIds = std::move(ids);
        list.push_back(d);
    }
    std::vector<HwDeviceRecord> list;

private:
    IHwDeviceSource* previous_ = nullptr;
};

// Sets PATH for the tools this process starts, for the scope.
class ScopedPathFirst {
public:
    explicit ScopedPathFirst(const fs::path& folder) {
        wchar_t old[32768] = {};
        ::GetEnvironmentVariableW(L"PATH", old, 32768);
        old_ = old;
        ::SetEnvironmentVariableW(L"PATH", (folder.wstring() + L";" + old_).c_str());
    }
    ~ScopedPathFirst() { ::SetEnvironmentVariableW(L"PATH", old_.c_str()); }

private:
    std::wstring old_;
};

class WinPePreparationTest : public ::testing::Test {
public:
    onlinetest::ScopedSettings settings;
    nettest::ScopedIdentity identity;
    Adapters adapters;
    onlinetest::ScopedServiceIni service{onlinetest::ProbeUrl(true)};
    testsupport::TempDir work{L"w"};
    testsupport::TempDir pe{L"p"};
    testsupport::TempDir program{L"prog"};
    testsupport::TempDir product{L"prod"};
    testsupport::TempDir scratch{L"s"};
    onlinetest::RecordingSite site;
    WinPePreparationInputs in;
    std::atomic<bool> done{false};

    void SetUp() override {
        for (const wchar_t* sub : {L"pe", L"image", L"main", L"config", L"driver", L"upgrades"})
            fs::create_directories(work / sub);
        in.mainDir = (work / L"main").wstring();
        in.configDir = (work / L"config").wstring();
        in.driverDir = (work / L"driver").wstring();
        in.guidDir = (work / L"guid").wstring();
        in.peWorkDir = (work / L"pe").wstring();
        in.peDir = pe.path().wstring();
        in.peGuidDir = (pe / L"guid").wstring();
        in.programDir = program.path().wstring();
        in.productDir = product.path().wstring();
        in.image.system_val = "win10";
        in.image.system_name = "Windows 10";
        in.image.mirror.mirror_name = "Windows 10 专业版";
        in.image.mirror.arch = "amdx64";
        in.image.mirror.mirror_index = 4;
        in.image.mirror.mirror_version = 19045;
        in.image.mirror.mirror_suffix = "esd";
        in.image.mirror.mirror_md5 = "0123456789abcdef0123456789abcdef";
        in.resources["boot"].file_name = "boot.sdi";
        in.resources[online_boot_entry::PePackageName()].file_name = "QMWinPE.wim";
        in.resources["Devices_Win10x64_db"].file_name = "d.db";

        WriteFile(program / L"QMVelmoraReNew.exe", "program");
        fs::create_directories(program / L"x64");
        fs::create_directories(program / L"x86");
        fs::copy_file(onlinetest::WinPeProgram(), program / L"x64" / L"QMDuvEzoduPE.exe");
        WriteFile(program / L"x86" / L"QMDuvEzoduPE.exe", "x86 program");
        WriteFile(product / L"config.ini", "[App]\r\nsid=777\r\n");
        WriteFile(product / L"appset.ini", "[OnlineRenew]\r\nlast_selected_image=win10_pro\r\n");
        WriteFile(work / L"pe" / L"boot.sdi", "ramdisk");
        MakeWim(work / L"pe" / L"QMWinPE.wim");
        RecordAsIs("boot");
        RecordAsIs(online_boot_entry::PePackageName());
    }
    // The resource's record takes the size and MD5 of its file in W\pe.
    void RecordAsIs(const std::string& name) {
        const std::string bytes = ReadFile(work / L"pe" / Utf8ToWide(in.resources[name].file_name));
        in.resources[name].file_size = bytes.size();
        in.resources[name].file_md5 = onlinetest::Md5Of(bytes);
    }

    // A one-image WIM with Windows\System32\pecmd.ini, made by 7-Zip.
    void MakeWim(const fs::path& wim) {
        const fs::path tree = scratch / L"tree";
        WriteFile(tree / L"Windows" / L"System32" / L"pecmd.ini", "EXEC QMPE.exe\r\n");
        const std::wstring line = L"\"" + onlinetest::SevenZipExe().wstring() + L"\" a -twim \"" +
                                  wim.wstring() + L"\" \"" + (tree / L"Windows").wstring() + L"\"";
        ASSERT_EQ(onlinetest::RunProgram(line), 0);
    }
    void SevenZipMode() { fs::copy_file(onlinetest::SevenZipExe(), program / L"7z.exe"); }
    void Run(const std::shared_ptr<task_scheduler::Context>& context = onlinetest::NewContext()) {
        winpe_preparation::Run(done, in, context, site);
    }
    // The image's files, extracted by 7-Zip.
    fs::path Extract() {
        const fs::path out = scratch / L"out";
        const std::wstring line = L"\"" + onlinetest::SevenZipExe().wstring() + L"\" x -y -o\"" +
                                  out.wstring() + L"\" \"" + (pe / L"QMWinPE.wim").wstring() + L"\"";
        EXPECT_EQ(onlinetest::RunProgram(line), 0);
        return out;
    }
    std::wstring MarkerName() {
        std::vector<std::wstring> names;
        for (const auto& e : fs::directory_iterator(work / L"guid"))
            names.push_back(e.path().filename().wstring());
        return names.size() == 1 ? names[0] : L"";
    }
    void ExpectCustomised() {
        EXPECT_TRUE(done);
        EXPECT_TRUE(site.Events().empty());
        const std::wstring guid = MarkerName();
        ASSERT_EQ(guid.size(), 38u);
        EXPECT_TRUE(fs::exists(pe / L"guid" / guid));
        EXPECT_EQ(ReadFile(pe / L"boot.sdi"), "ramdisk");
        EXPECT_EQ(ReadFile(work / L"main" / L"QMVelmoraReNew.exe"), "program");
        EXPECT_EQ(ReadFile(work / L"config" / L"appset.ini"), ReadFile(product / L"appset.ini"));
        EXPECT_TRUE(fs::exists(work / L"config" / L"config.ini"));
        EXPECT_EQ(site.figures.resourcesPercent, 100);
        EXPECT_EQ(site.figures.resourcesCount, 3);

        const fs::path image = Extract();
        EXPECT_EQ(ReadFile(image / L"Windows" / L"System32" / L"pecmd.ini"), "EXEC QMPE.exe\r\n");
        EXPECT_EQ(ReadFile(image / L"Program Files" / L"QMPE" / L"QMDuvEzoduPE.exe"),
                  ReadFile(onlinetest::WinPeProgram()));
        for (const wchar_t* wallpaper : {L"img0.jpg", L"img1.jpg"}) {
            const std::string bytes =
                ReadFile(image / L"Windows" / L"Web" / L"Wallpaper" / L"Windows" / wallpaper);
            EXPECT_EQ(bytes.substr(0, 4), "\x89PNG") << wallpaper;
        }
        SystemImageRecord record;
        ASSERT_TRUE(BLLUtil::ReadIdentifierFileAt(
            (image / L"Program Files" / L"QMPE" / L"identifier").wstring(), record));
        EXPECT_EQ(record.Guid, guid);
        EXPECT_EQ(record.ArchType, 2);
        EXPECT_EQ(record.ImageIndex, 4);
        EXPECT_EQ(record.SystemVersion, 19045);
        EXPECT_EQ(record.SystemFileType, 2);
        EXPECT_EQ(record.InstallSystemType, 2);
        EXPECT_EQ(record.WinPERunType, 1);
        EXPECT_EQ(record.SystemDisplayName, L"win10");
        EXPECT_EQ(record.VersionDisplayName, L"Windows 10 专业版");
        EXPECT_EQ(record.ImagePath, L"0123456789abcdef0123456789abcdef.esd");
        EXPECT_EQ(record.ProductSellID, L"777");
        KeepForHostCheck(guid);
    }
    // The GUID-named folders in W\pe (mount or staging folders).
    std::vector<std::wstring> MountFolders() {
        std::vector<std::wstring> names;
        for (const auto& e : fs::directory_iterator(work / L"pe"))
            if (e.is_directory() && e.path().filename().wstring().front() == L'{')
                names.push_back(e.path().filename().wstring());
        return names;
    }
    // The mount paths dism lists under this test's work folder.
    std::vector<std::wstring> MountRecords() {
        return testsupport::DismMountPaths(work.path().filename().wstring());
    }
    // For the host-side check (wim_check.sh): the image and its marker name.
    void KeepForHostCheck(const std::wstring& guid) {
        wchar_t dir[MAX_PATH] = {};
        if (!::GetEnvironmentVariableW(L"VELMORA_ONLINE_WIM_DIR", dir, MAX_PATH))
            return;
        const fs::path keep = testsupport::FromHostPath(WideToUtf8(dir));
        const std::wstring name = Utf8ToWide(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::copy_file(pe / L"QMWinPE.wim", keep / (name + L".wim"), fs::copy_options::overwrite_existing);
        WriteFile(keep / (name + L".guid"), WideToUtf8(guid));
    }
    // Waits for the first recorded run of the tool that names `argument`,
    // looks, then lets every run go.
    void LookWhileHeld(const wchar_t* argument, const std::function<void()>& look) {
        const fs::path record = scratch / L"tools.txt";
        const fs::path release = scratch / L"release";
        blltest::ScopedEnv runs(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
        blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
        bool seen = false;
        std::thread looker([&] {
            for (int i = 0; i < 6000 && !seen; ++i) {
                for (const testsupport::ToolRun& run : testsupport::ReadToolRuns(record))
                    seen = seen || std::find(run.begin(), run.end(), argument) != run.end();
                if (!seen)
                    ::Sleep(20);
            }
            if (seen)
                look();
            WriteFile(release, "");
        });
        Run();
        looker.join();
        EXPECT_TRUE(seen) << "no held run";
    }
    // Every object below the one staging or mount folder that is not the
    // image's own: each must have been created or claimed owned by
    // Administrators. Their count.
    int ExpectAdministratorsOwn(const testsupport::SecurityLog& log, const std::vector<std::wstring>& image) {
        const std::vector<std::wstring> folders = MountFolders();
        EXPECT_EQ(folders.size(), 1u);
        if (folders.size() != 1)
            return 0;
        const fs::path mount = work / L"pe" / folders[0];
        int objects = 0;
        for (const auto& entry : fs::recursive_directory_iterator(mount)) {
            const std::wstring inner = entry.path().wstring().substr(mount.wstring().size() + 1);
            if (std::find(image.begin(), image.end(), inner) != image.end())
                continue;
            ++objects;
            const auto created = log.CreatedWith(entry.path().wstring());
            const auto secured = log.Of(entry.path().wstring());
            EXPECT_TRUE((created && created->ownerAdministrators) ||
                        (secured && secured->ownerAdministrators))
                << entry.path().string();
        }
        return objects;
    }
    fs::path StagedProgram() {
        const std::vector<std::wstring> folders = MountFolders();
        return folders.empty() ? fs::path()
                               : work / L"pe" / folders[0] / L"Program Files" / L"QMPE" / L"QMDuvEzoduPE.exe";
    }
};

TEST_F(WinPePreparationTest, SevenZipModeAddsTheFilesToTheImage) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    WriteFile(work / L"main" / L"stale.txt", "earlier run");
    WriteFile(work / L"guid" / L"{OLD}", "");
    Run();
    ExpectCustomised();
    EXPECT_FALSE(fs::exists(work / L"main" / L"stale.txt"));
    // 7z mode mounts nothing and removes its staging folder.
    EXPECT_FALSE(fs::exists(work / L"driver" / L"Network"));
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{}) << "the staging folder stays";
}

// What the preparation makes in W and P is administrators' own from its
// creation: the marker folders are made anew through the door (another's
// folder, or a file, at their place set aside), and the image 7-Zip
// rewrote is claimed before the boot entry holds it. Wine keeps no owners:
// the door's watch shows what each object was given.
TEST_F(WinPePreparationTest, MarkersAreOwnedFromCreationAndTheRewrittenImageIsClaimed) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    testsupport::SecurityLog log;
    // Another user's marker folder in W, a file in place of P's.
    fs::create_directories(work / L"guid");
    WriteFile(work / L"guid" / L"{THEIRS}", "");
    testsupport::ProgramTrust().PlantFile((work / L"guid").wstring());
    WriteFile(pe / L"guid", "a file");
    Run();
    testsupport::ProgramTrust().Clear();
    ExpectCustomised();
    const std::wstring guid = MarkerName();
    for (const fs::path& folder : {work / L"guid", pe / L"guid"}) {
        const auto made = log.CreatedWith(folder.wstring());
        ASSERT_TRUE(made) << folder.string();
        EXPECT_TRUE(made->ownerAdministrators) << folder.string();
        EXPECT_TRUE(made->onlyAdministratorsChange) << folder.string();
        EXPECT_FALSE(made->usersIn) << folder.string();
        const auto marker = log.CreatedWith((folder / guid).wstring());
        ASSERT_TRUE(marker) << folder.string();
        EXPECT_TRUE(marker->ownerAdministrators) << folder.string();
    }
    const auto image = log.Of((pe / L"QMWinPE.wim").wstring());
    ASSERT_TRUE(image) << "the rewritten image is claimed";
    EXPECT_TRUE(image->ownerAdministrators);
    EXPECT_TRUE(image->onlyAdministratorsChange) << "its list is set too, not left as its owner made it";
    EXPECT_FALSE(image->usersIn);
    // The set-aside entries stay beside the new folders for the cache cleaning.
    int aside = 0;
    for (const fs::path& parent : {work.path(), pe.path()})
        for (const auto& e : fs::directory_iterator(parent))
            aside += protected_folder::IsSetAsideName(e.path().filename().wstring()) ? 1 : 0;
    EXPECT_EQ(aside, 2);
}

// W\main and W\config are made anew through the door and filled file by
// file: every file and folder owned by administrators from its creation, a
// link planted in the program folder neither followed nor copied, and
// what an earlier run left in W\config gone.
TEST_F(WinPePreparationTest, TheProgramCopyAndTheSettingsAreOwnedFromCreationAndFollowNoLink) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    testsupport::TempDir outside{L"outside"};
    WriteFile(outside / L"secret.txt", "outside");
    testsupport::HostLink planted(outside.path().wstring(), (program / L"linked").wstring());
    ASSERT_TRUE(planted.Made());
    WriteFile(work / L"config" / L"stale.ini", "an earlier run's");
    testsupport::SecurityLog log;
    Run();
    ExpectCustomised();
    EXPECT_FALSE(fs::exists(work / L"main" / L"linked"));
    EXPECT_EQ(ReadFile(outside / L"secret.txt"), "outside");
    EXPECT_FALSE(fs::exists(work / L"config" / L"stale.ini"));
    EXPECT_EQ(ReadFile(work / L"main" / L"x86" / L"QMDuvEzoduPE.exe"), "x86 program");
    // (W\main and W\config themselves were there, sound, and are emptied.)
    for (const fs::path& made : {work / L"main" / L"QMVelmoraReNew.exe", work / L"main" / L"x64",
                                 work / L"main" / L"x64" / L"QMDuvEzoduPE.exe",
                                 work / L"config" / L"config.ini", work / L"config" / L"appset.ini"}) {
        const auto access = log.CreatedWith(made.wstring());
        ASSERT_TRUE(access) << made.string();
        EXPECT_TRUE(access->ownerAdministrators) << made.string();
    }
}

TEST_F(WinPePreparationTest, AnotherUsersProgramCopyIsSetAsideAndMadeAnew) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    WriteFile(work / L"main" / L"QMVelmoraReNew.exe", "theirs");
    testsupport::ProgramTrust().PlantFile((work / L"main").wstring());
    Run();
    testsupport::ProgramTrust().Clear();
    ExpectCustomised();
    int aside = 0;
    for (const auto& e : fs::directory_iterator(work.path()))
        if (protected_folder::IsSetAsideName(e.path().filename().wstring())) {
            ++aside;
            EXPECT_EQ(ReadFile(e.path() / L"QMVelmoraReNew.exe"), "theirs");
        }
    EXPECT_EQ(aside, 1);
}

// The 7z.exe that runs is the one in the program folder, by its full path:
// here a recording tool, while a real 7-Zip stands first on the path and in
// the current folder. Each of the two adds names the image and a staged folder.
TEST_F(WinPePreparationTest, SevenZipModeRunsThe7zOfTheProgramFolderOnly) {
    blltest::ToolRecord record;
    ASSERT_TRUE(::CopyFileW(SystemFilePath(L"shutdown.exe").c_str(), (program / L"7z.exe").c_str(), FALSE));
    testsupport::TempDir other(L"other7z");
    fs::copy_file(onlinetest::SevenZipExe(), other / L"7z.exe");
    ScopedPathFirst path(other.path());
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    ::SetCurrentDirectoryW(other.path().c_str());
    Run();
    ::SetCurrentDirectoryW(current);
    const std::vector<testsupport::ToolRun> runs = record.Runs();
    ASSERT_EQ(runs.size(), 2u) << ::testing::PrintToString(runs);
    for (const testsupport::ToolRun& run : runs) {
        ASSERT_EQ(run.size(), 5u);
        EXPECT_EQ(run[0], L"7z");
        EXPECT_EQ(run[1], L"a");
        EXPECT_EQ(run[2], (pe / L"QMWinPE.wim").wstring());
        EXPECT_EQ(run[3], L"-o\\");
    }
}

TEST_F(WinPePreparationTest, DismModeWritesIntoTheMountedImageAndCommits) {
    Run();
    ExpectCustomised();
}

// What the preparation writes below its staging or mount folder is
// administrators' own from its creation, and the WinPE program's copy is
// held (nobody writes or deletes it) while 7-Zip adds it to the image. The
// tool run is held (the recording stand-in as 7-Zip, dism's stand-in at its
// commit) while the test looks; in dism mode only what the image did not
// hold is the program's.

TEST_F(WinPePreparationTest, SevenZipModeStagesAdministratorsOwnFilesAndHoldsTheProgramWhileItIsAdded) {
    fs::copy_file(SystemFilePath(L"shutdown.exe"), program / L"7z.exe");
    ScopedPathFirst path(program.path());
    testsupport::SecurityLog log;
    int objects = 0;
    std::vector<DWORD> refused;
    LookWhileHeld(L"a", [&] {
        objects = ExpectAdministratorsOwn(log, {});
        const fs::path staged = StagedProgram();
        for (const DWORD access : {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(DELETE)}) {
            const handles::UniqueHandle other(
                ::CreateFileW(staged.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
            if (!other && ::GetLastError() == ERROR_SHARING_VIOLATION)
                refused.push_back(access);
        }
    });
    EXPECT_TRUE(done);
    // Program Files, QMPE, identifier, the program, Windows, Web, Wallpaper,
    // Windows, the two pictures.
    EXPECT_EQ(objects, 10);
    EXPECT_EQ(refused, (std::vector<DWORD>{GENERIC_WRITE, DELETE})) << "the program's copy was not held";
}

TEST_F(WinPePreparationTest, DismModeWritesAdministratorsOwnFilesIntoTheMountedImage) {
    blltest::ScopedEnv holdOn(L"VELMORA_DISM_HOLD_ON", L"/unmount-image");
    testsupport::SecurityLog log;
    int objects = 0;
    LookWhileHeld(L"/unmount-image", [&] {
        objects =
            ExpectAdministratorsOwn(log, {L"Windows", L"Windows\\System32", L"Windows\\System32\\pecmd.ini"});
    });
    EXPECT_EQ(objects, 9);
    ExpectCustomised();
}

// The record's sell id reads the product settings as the USB flow does: a
// missing file gives "001" and is not made by the reading.
TEST_F(WinPePreparationTest, NoProductSettingsGiveTheDefaultSellIdAndStayMissing) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    fs::remove(product / L"config.ini");
    Run();
    EXPECT_TRUE(done);
    SystemImageRecord record;
    ASSERT_TRUE(BLLUtil::ReadIdentifierFileAt(
        (Extract() / L"Program Files" / L"QMPE" / L"identifier").wstring(), record));
    EXPECT_EQ(record.ProductSellID, L"001");
    EXPECT_FALSE(fs::exists(product / L"config.ini"));
}

TEST_F(WinPePreparationTest, NetworkDriversComeFromTheDriverList) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    adapters.Add(L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15\\4&1", {L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15"});
    adapters.Add(L"ROOT\\NET\\0000", {L"ROOT\\NET"});
    testsupport::SecurityLog log;
    Run();
    EXPECT_TRUE(done);
    std::vector<std::string> zips;
    for (const auto& e : fs::directory_iterator(work / L"driver" / L"Network")) {
        const auto made = log.CreatedWith(e.path().wstring());
        ASSERT_TRUE(made) << e.path().string();
        EXPECT_TRUE(made->ownerAdministrators) << e.path().string();
        const std::string bytes = ReadFile(e.path());
        // Each package is named by its digest.
        EXPECT_EQ(onlinetest::Md5Of(bytes) + ".zip", e.path().filename().string());
        zips.push_back(e.path().filename().string());
    }
    // The first package with a matching digest ends the adapter.
    EXPECT_EQ(zips.size(), 1u);
}

// WinPE installs the packages with full rights: one over plain HTTP whose
// record names no digest is not even asked for, and nothing of it lands.
TEST_F(WinPePreparationTest, ADriverPackageOverPlainHttpWithoutDigestIsRefused) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    adapters.Add(L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15\\4&1", {L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15"});
    const std::string package = "/files/drivers/realtek-8168.zip";
    const size_t asked = nettest::AllRequests(package).size();
    nettest::Control("/_variant?route=driverList&name=plainhttp");
    Run();
    nettest::Control("/_variant?route=driverList&name=");
    EXPECT_TRUE(done);
    EXPECT_EQ(nettest::AllRequests(package).size(), asked);
    const fs::path network = work / L"driver" / L"Network";
    EXPECT_TRUE(!fs::exists(network) || fs::is_empty(network));
}

// The driver package of the test adapter's first record answers its
// headers and then nothing (the connection held open) for the scope.
class StalledDriver {
public:
    static constexpr const char* kPath = "/files/drivers/realtek-8168.zip";
    StalledDriver() { nettest::Control(std::string("/_fault?path=") + kPath + "&stall=0"); }
    ~StalledDriver() { nettest::Control(std::string("/_fault?path=") + kPath + "&clear=1"); }
    static size_t Requests() { return nettest::AllRequests(kPath).size(); }
};

// The network drivers together have a time limit: a package that does not
// come is ended there, and the preparation goes on without the drivers.
TEST_F(WinPePreparationTest, DriverDownloadsEndAtTheirLimit) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    adapters.Add(L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15\\4&1", {L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15"});
    StalledDriver stalled;
    in.driverDownloadLimitMs = 2000;
    const auto start = std::chrono::steady_clock::now();
    Run();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25))
        << "the stalled package was waited for until the transfer's own stall limit";
    EXPECT_TRUE(done);
    EXPECT_TRUE(site.Events().empty());
    EXPECT_GT(StalledDriver::Requests(), 0u);
    EXPECT_TRUE(fs::is_empty(work / L"driver" / L"Network")) << "a package after the limit, or a partial one";
}

// A cancel ends a driver package's transfer at once.
TEST_F(WinPePreparationTest, ACancelEndsADriverDownload) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    adapters.Add(L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15\\4&1", {L"PCI\\VEN_10EC&DEV_8168&SUBSYS_1&REV_15"});
    StalledDriver stalled;
    const size_t before = StalledDriver::Requests();
    auto context = onlinetest::NewContext();
    std::chrono::steady_clock::time_point cancelled{};
    std::thread canceller([&] {
        for (int i = 0; i < 3000 && StalledDriver::Requests() == before; ++i)
            ::Sleep(20);
        cancelled = std::chrono::steady_clock::now();
        context->command = task_scheduler::kCommandCancel;
    });
    Run(context);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_LT(ended - cancelled, std::chrono::seconds(15))
        << "the stalled package was waited for after the cancel";
    EXPECT_FALSE(done);
    EXPECT_TRUE(site.Events().empty());
    EXPECT_FALSE(fs::exists(pe / L"QMWinPE.wim"));
}

// One way the preparation stops, and its message.
struct StopCase {
    const char* title;
    bool sevenZip;
    std::function<void(WinPePreparationTest&)> arrange;
    std::wstring shown;
};

class PreparationStopTest : public WinPePreparationTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(PreparationStopTest, StopsWithItsMessage) {
    const StopCase& c = GetParam();
    if (c.sevenZip)
        SevenZipMode();
    ScopedPathFirst path(program.path());
    c.arrange(*this);
    Run();
    EXPECT_FALSE(done) << c.title;
    EXPECT_EQ(site.Events(), (std::vector<std::wstring>{c.shown})) << c.title;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PreparationStopTest,
    ::testing::Values(
        StopCase{"no WinPE package entry", true,
                 [](WinPePreparationTest& t) { t.in.resources.erase(online_boot_entry::PePackageName()); },
                 L"text:资源下载失败，请重试！"},
        StopCase{"no boot entry", false, [](WinPePreparationTest& t) { t.in.resources.erase("boot"); },
                 L"text:资源下载失败，请重试！"},
        StopCase{"work guid folder", true,
                 [](WinPePreparationTest& t) { t.in.guidDir = (t.scratch / L"missing" / L"guid").wstring(); },
                 L"text:创建工作目录GUID文件失败！"},
        StopCase{
            "system guid folder", true,
            [](WinPePreparationTest& t) { t.in.peGuidDir = (t.scratch / L"missing" / L"guid").wstring(); },
            L"text:创建系统分区GUID文件失败！"},
        StopCase{"no WinPE package", true,
                 [](WinPePreparationTest& t) { fs::remove(t.work / L"pe" / L"QMWinPE.wim"); },
                 L"text:复制PE镜像到系统分区失败！"},
        StopCase{"no boot file", true,
                 [](WinPePreparationTest& t) { fs::remove(t.work / L"pe" / L"boot.sdi"); },
                 L"text:复制Boot.sdi到系统分区失败！"},
        StopCase{"no x86 WinPE program", false,
                 [](WinPePreparationTest& t) {
                     t.in.image.mirror.arch = "x86";
                     fs::remove_all(t.program / L"x86");
                 },
                 L"text:复制PE程序失败！"},
        StopCase{"7z fails on a broken image", true,
                 [](WinPePreparationTest& t) {
                     WriteFile(t.work / L"pe" / L"QMWinPE.wim", "not a wim");
                     t.RecordAsIs(online_boot_entry::PePackageName());
                 },
                 L"text:修改PE内部数据失败！"},
        StopCase{"mount fails on a broken image", false,
                 [](WinPePreparationTest& t) {
                     WriteFile(t.work / L"pe" / L"QMWinPE.wim", "not a wim");
                     t.RecordAsIs(online_boot_entry::PePackageName());
                 },
                 L"text:修改PE内部数据失败！"}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(WinPePreparationTest, AStopAfterTheMountDiscardsAndLeavesNoMount) {
    in.image.mirror.arch = "x86";
    fs::remove_all(program / L"x86");
    Run();
    EXPECT_EQ(site.Events(), (std::vector<std::wstring>{L"text:复制PE程序失败！"}));
    // Nothing of the stopped stage went into the image, and no mount stays.
    const fs::path image = Extract();
    EXPECT_FALSE(fs::exists(image / L"Program Files" / L"QMPE" / L"identifier"));
    EXPECT_TRUE(fs::exists(image / L"Windows" / L"System32" / L"pecmd.ini"));
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{});
    EXPECT_EQ(MountRecords(), std::vector<std::wstring>{});
}

TEST_F(WinPePreparationTest, AFailedMountLeavesNoMountAndARetryStartsClean) {
    {
        blltest::ScopedEnv fault(L"VELMORA_DISM_MOUNT_FAULT", L"5");
        Run();
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(site.Events(), (std::vector<std::wstring>{L"text:修改PE内部数据失败！"}));
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{}) << "the failed mount's folder stays";
    EXPECT_EQ(MountRecords(), std::vector<std::wstring>{}) << "dism still lists the failed mount";

    site.Clear();
    Run();
    ExpectCustomised();
    EXPECT_EQ(MountRecords(), std::vector<std::wstring>{});
    // Only the retry's own mount folder is there, emptied by its commit.
    const std::vector<std::wstring> folders = MountFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(fs::is_empty(work / L"pe" / folders[0]));
}

// A discard that fails (a file in the mount still held open, a broken
// mount) is followed by dism's clean-up of broken mounts and a second
// discard; nothing is deleted inside the folder while it may still be
// mounted, and neither the mount nor its folder stays.
TEST_F(WinPePreparationTest, AFailedDiscardIsCleanedUpAndLeavesNoMount) {
    const fs::path record = scratch / L"tools.txt";
    {
        blltest::ScopedEnv runs(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
        blltest::ScopedEnv mountFault(L"VELMORA_DISM_MOUNT_FAULT", L"5");
        blltest::ScopedEnv discardFault(L"VELMORA_DISM_DISCARD_FAULT", L"6");
        Run();
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(site.Events(), (std::vector<std::wstring>{L"text:修改PE内部数据失败！"}));
    std::vector<std::wstring> steps;
    for (const testsupport::ToolRun& run : testsupport::ReadToolRuns(record))
        if (run.size() > 1 && run[0] == L"dism")
            steps.push_back(run[1] + (run.size() > 3 ? L" " + run[3] : L""));
    const std::vector<std::wstring> expected = {L"/mount-image /index:1", L"/unmount-image /discard",
                                                L"/cleanup-mountpoints", L"/unmount-image /discard"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(MountRecords(), std::vector<std::wstring>{}) << "dism still lists the mount";
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{}) << "the mount folder stays";
}

// A discard that fails even after dism's clean-up (a file in the mount held
// open on a real PC) leaves the mount: a retry does not go on to fail on it
// the same way, it asks for a restart and mounts nothing; once the mount can
// go, the next run discards it first and prepares as usual.
TEST_F(WinPePreparationTest, AMountThatCannotBeDiscardedAsksForARestartUntilItGoes) {
    const fs::path record = scratch / L"tools.txt";
    {
        blltest::ScopedEnv mountFault(L"VELMORA_DISM_MOUNT_FAULT", L"5");
        blltest::ScopedEnv discardFault(L"VELMORA_DISM_DISCARD_FAULT", L"6");
        blltest::ScopedEnv cleanupFault(L"VELMORA_DISM_CLEANUP_FAULT", L"7");
        Run();
        EXPECT_EQ(site.Events(), (std::vector<std::wstring>{L"text:修改PE内部数据失败！"}));
        ASSERT_EQ(MountRecords().size(), 1u) << "the held mount went";
        site.Clear();
        blltest::ScopedEnv runs(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
        Run();
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(site.Events(), (std::vector<std::wstring>{L"text:PE镜像仍被占用，请重启电脑后重试"}));
    for (const testsupport::ToolRun& run : testsupport::ReadToolRuns(record))
        EXPECT_FALSE(run.size() > 1 && run[0] == L"dism" && run[1] == L"/mount-image")
            << "the retry mounted the image again";
    EXPECT_EQ(MountRecords().size(), 1u);

    site.Clear();
    Run();
    ExpectCustomised();
    EXPECT_EQ(MountRecords(), std::vector<std::wstring>{});
}

TEST_F(WinPePreparationTest, ACancelShowsNothing) {
    auto context = onlinetest::NewContext();
    context->command = task_scheduler::kCommandCancel;
    Run(context);
    EXPECT_FALSE(done);
    EXPECT_TRUE(site.Events().empty());
    EXPECT_FALSE(fs::exists(pe / L"QMWinPE.wim"));
}

// A cancel that comes while a 7-Zip step runs starts no further step: the
// recording stand-in, as "7z.exe", holds its run until the test has
// cancelled.
TEST_F(WinPePreparationTest, ACancelDuringASevenZipStepStartsNoFurtherStep) {
    fs::copy_file(SystemFilePath(L"shutdown.exe"), program / L"7z.exe");
    ScopedPathFirst path(program.path());
    const fs::path record = scratch / L"tools.txt";
    const fs::path release = scratch / L"release";
    blltest::ScopedEnv runs(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
    blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
    auto context = onlinetest::NewContext();
    std::thread canceller([&] {
        for (int i = 0; i < 3000 && testsupport::ReadToolRuns(record).empty(); ++i)
            ::Sleep(20);
        context->command = task_scheduler::kCommandCancel;
        WriteFile(release, "");
    });
    Run(context);
    canceller.join();
    EXPECT_FALSE(done);
    EXPECT_TRUE(site.Events().empty());
    const std::vector<testsupport::ToolRun> recorded = testsupport::ReadToolRuns(record);
    ASSERT_EQ(recorded.size(), 1u) << "a 7-Zip step started after the cancel";
    EXPECT_EQ(recorded[0].at(0), L"7z");
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{}) << "the staging folder stays";
}

// A 7-Zip step still running at its limit is not ended: the step fails on
// the error page with its text and the preparation goes no further.
TEST_F(WinPePreparationTest, ASevenZipStepPastItsLimitEndsTheStep) {
    fs::copy_file(SystemFilePath(L"shutdown.exe"), program / L"7z.exe");
    ScopedPathFirst path(program.path());
    const fs::path record = scratch / L"tools.txt";
    blltest::ScopedEnv runs(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
    blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", (scratch / L"release").wstring().c_str());
    tool_record::SetFolder((scratch / L"runstate").wstring());
    ScopeGuard forget([] { tool_record::SetFolder(L""); });
    tool_wait::SetImageToolLimitMs(300);
    Run();
    tool_wait::SetImageToolLimitMs(tool_wait::kImageToolLimitMs);
    EXPECT_FALSE(done);
    EXPECT_EQ(site.Events(), std::vector<std::wstring>{L"text:修改PE内部数据失败！"});
    // The held tool writes its run's record once it runs (a busy machine
    // takes its time for that).
    for (int i = 0; i < 3000 && testsupport::ReadToolRuns(record).empty(); ++i)
        ::Sleep(20);
    EXPECT_EQ(testsupport::ReadToolRuns(record).size(), 1u) << "a 7-Zip step started after the limit";
    // The tool still reads its staging folder, which stays while it runs.
    EXPECT_EQ(MountFolders().size(), 1u) << "the staging folder went while its 7-Zip ran";
    EXPECT_EQ(tool_record::Running().size(), 1u);

    // Once it has ended, the next run removes it.
    WriteFile(scratch / L"release", "");
    for (int i = 0; i < 1500 && !tool_record::Running().empty(); ++i)
        ::Sleep(200);
    ASSERT_EQ(tool_record::Running().size(), 0u);
    fs::remove(program / L"7z.exe");
    SevenZipMode();
    done = false;
    site.Clear();
    Run();
    ExpectCustomised();
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{}) << "the earlier run's staging folder stays";
}

// The program killed while its 7-Zip holds (the tool outlives it, as a
// child does on Windows), then the next start and a whole new run: the start
// waits for the recorded 7-Zip to end before the run may begin, the run
// removes the killed run's staging folder, and the image on the system
// partition is the new run's, byte for byte, when the run has ended and
// after the killed run's 7-Zip is long gone. The killed program is this test
// program again (the case below), ended with TerminateProcess.
TEST_F(WinPePreparationTest, AKilledRunsSevenZipEndsBeforeTheNextRunAndLeavesItsImageAlone) {
    fs::copy_file(testsupport::ExeDir() / L"held_7z.exe", program / L"7z.exe");
    ScopedPathFirst path(program.path());
    const fs::path release = scratch / L"release";
    const fs::path held = scratch / L"release.held";
    const fs::path ended = scratch / L"release.done";
    const fs::path runstate = product / L"runstate";
    auto hold = std::make_unique<blltest::ScopedEnv>(L"VELMORA_TOOLS_HOLD", release.wstring());
    blltest::ScopedEnv real(L"VELMORA_HELD7Z_REAL", onlinetest::SevenZipExe().wstring());
    blltest::ScopedEnv dirs(L"VELMORA_KILLED_RUN", work.path().wstring() + L"|" + pe.path().wstring() + L"|" +
                                                       program.path().wstring() + L"|" +
                                                       product.path().wstring());
    tool_record::SetFolder(runstate.wstring());
    ScopeGuard forget([] { tool_record::SetFolder(L""); });

    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) +
                        L"\" --gtest_also_run_disabled_tests "
                        L"--gtest_filter=WinPePreparationTest.DISABLED_KilledRunChild";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(
        testsupport::StartProcess(self, line.data(), FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &child));
    ::CloseHandle(child.hThread);
    handles::UniqueHandle killed(child.hProcess);
    // Its preparation goes on until its first 7-Zip step holds.
    while (!fs::exists(held) && ::WaitForSingleObject(killed.get(), 200) == WAIT_TIMEOUT) {
    }
    ASSERT_TRUE(fs::exists(held)) << "the killed run ended before its 7-Zip step";
    ASSERT_TRUE(::TerminateProcess(killed.get(), 1));
    ASSERT_EQ(::WaitForSingleObject(killed.get(), 60000), WAIT_OBJECT_0);
    std::vector<std::wstring> records;
    for (const tool_record::Entry& entry : tool_record::Read())
        records.push_back(entry.tool);
    EXPECT_EQ(records, std::vector<std::wstring>{L"7z.exe"}) << "the held 7-Zip is not on record";
    const std::vector<std::wstring> killedStage = MountFolders();
    EXPECT_EQ(killedStage.size(), 1u);

    // The next start waits for it. It is let go a moment after the wait
    // began; were there no wait, once the new run has ended.
    std::atomic<bool> waited{false}, ran{false};
    std::thread releaser([&] {
        const ULONGLONG begun = ::GetTickCount64();
        while (!waited.load() && ::GetTickCount64() - begun < 1000)
            ::Sleep(20);
        for (int i = 0; i < 30000 && waited.load() && !ran.load(); ++i)
            ::Sleep(20);
        WriteFile(release, "");
    });
    ScopeGuard joined([&] {
        if (releaser.joinable())
            releaser.join();
    });
    tool_record::WaitForRecorded(tool_wait::ImageToolLimitMs(), 50);
    waited = true;
    EXPECT_TRUE(fs::exists(ended)) << "the start did not wait for the killed run's 7-Zip";

    // A whole new run (its own 7-Zip steps do not hold).
    hold.reset();
    Run();
    ExpectCustomised();
    const std::string atPage = ReadFile(pe / L"QMWinPE.wim");
    ran = true;
    releaser.join();
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{}) << "the killed run's staging folder stays";

    // And after: once the killed run's 7-Zip has surely ended.
    for (int i = 0; i < 1500 && !fs::exists(ended); ++i)
        ::Sleep(200);
    ASSERT_TRUE(fs::exists(ended));
    EXPECT_EQ(onlinetest::Md5Of(ReadFile(pe / L"QMWinPE.wim")), onlinetest::Md5Of(atPage))
        << "the image changed after the run";
    SystemImageRecord record;
    ASSERT_TRUE(BLLUtil::ReadIdentifierFileAt(
        (Extract() / L"Program Files" / L"QMPE" / L"identifier").wstring(), record));
    EXPECT_EQ(record.Guid, MarkerName());
    EXPECT_EQ(tool_record::Read().size(), 0u) << "a record stays of a tool that ended";
}

// The killed program of the case above: its preparation, in the folders the
// case names, with the tool record of its product folder. Run only by it.
TEST_F(WinPePreparationTest, DISABLED_KilledRunChild) {
    wchar_t text[4096] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"VELMORA_KILLED_RUN", text, 4096), 0u);
    std::vector<std::wstring> parts;
    SplitString(text, L"|", parts, true);
    ASSERT_EQ(parts.size(), 4u);
    const fs::path w = parts[0], p = parts[1];
    in.mainDir = (w / L"main").wstring();
    in.configDir = (w / L"config").wstring();
    in.driverDir = (w / L"driver").wstring();
    in.guidDir = (w / L"guid").wstring();
    in.peWorkDir = (w / L"pe").wstring();
    in.peDir = p.wstring();
    in.peGuidDir = (p / L"guid").wstring();
    in.programDir = parts[2];
    in.productDir = parts[3];
    for (const std::string& name : {std::string("boot"), online_boot_entry::PePackageName()}) {
        const std::string bytes = ReadFile(w / L"pe" / Utf8ToWide(in.resources[name].file_name));
        in.resources[name].file_size = bytes.size();
        in.resources[name].file_md5 = onlinetest::Md5Of(bytes);
    }
    ScopedPathFirst path(in.programDir);
    tool_record::SetFolder((fs::path(in.productDir) / L"runstate").wstring());
    Run();
}

// The WinPE image and Boot.sdi boot with full access to the PC's disks. Each
// goes to the system partition only as checked (the list's size and MD5),
// copied from the held file, the very bytes copied being the ones checked:
// a file changed after its download, or not the administrators' own, never
// reaches the system partition, and the preparation stops.
TEST_F(WinPePreparationTest, OnlyTheCheckedImageAndBootSdiReachTheSystemPartition) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    const std::string image = ReadFile(work / L"pe" / L"QMWinPE.wim");
    const std::string sdi = ReadFile(work / L"pe" / L"boot.sdi");
    ResourceFileInfo& pePackage = in.resources[online_boot_entry::PePackageName()];
    ResourceFileInfo& bootSdi = in.resources["boot"];
    EXPECT_EQ(pePackage.file_md5, onlinetest::Md5Of(image));
    EXPECT_EQ(bootSdi.file_md5, onlinetest::Md5Of(sdi));
    const ResourceFileInfo pePackageRecord = pePackage, bootSdiRecord = bootSdi;
    const fs::path imageFile = work / L"pe" / L"QMWinPE.wim";
    const fs::path sdiFile = work / L"pe" / L"boot.sdi";
    const struct {
        const char* what;
        std::function<void()> arrange;
        const wchar_t* shown;
        std::vector<std::wstring> absent;  // from P
    } cases[] = {
        {"the image changed",
         [&] { WriteFile(imageFile, image + "x"); },
         L"text:复制PE镜像到系统分区失败！",
         {L"QMWinPE.wim", L"boot.sdi"}},
        {"the image cut short",
         [&] { WriteFile(imageFile, image.substr(1)); },
         L"text:复制PE镜像到系统分区失败！",
         {L"QMWinPE.wim", L"boot.sdi"}},
        {"Boot.sdi changed",
         [&] { WriteFile(sdiFile, "RAMDISK"); },
         L"text:复制Boot.sdi到系统分区失败！",
         {L"boot.sdi"}},
        {"the image another's",
         [&] { testsupport::ProgramTrust().PlantFile(imageFile.wstring()); },
         L"text:复制PE镜像到系统分区失败！",
         {L"QMWinPE.wim", L"boot.sdi"}},
        {"the WinPE folder another's",
         [&] { testsupport::ProgramTrust().PlantFile(pe.path().wstring()); },
         L"text:复制PE镜像到系统分区失败！",
         {L"QMWinPE.wim", L"boot.sdi"}},
        // A record without a digest, or with one that is none, matches no file.
        {"the image's record without an MD5",
         [&] { pePackage.file_md5.clear(); },
         L"text:复制PE镜像到系统分区失败！",
         {L"QMWinPE.wim", L"boot.sdi"}},
        {"Boot.sdi's record with a malformed MD5",
         [&] { bootSdi.file_md5 = bootSdiRecord.file_md5.substr(1) + "g"; },
         L"text:复制Boot.sdi到系统分区失败！",
         {L"boot.sdi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pePackage = pePackageRecord;
        bootSdi = bootSdiRecord;
        WriteFile(imageFile, image);
        WriteFile(sdiFile, sdi);
        for (const wchar_t* name : {L"QMWinPE.wim", L"boot.sdi"})
            fs::remove(pe / name);
        done = false;
        site.Clear();
        c.arrange();
        Run();
        testsupport::ProgramTrust().Clear();
        EXPECT_FALSE(done);
        EXPECT_EQ(site.Events(), std::vector<std::wstring>{c.shown});
        for (const std::wstring& name : c.absent)
            EXPECT_FALSE(fs::exists(pe / name)) << WideToUtf8(name);
        EXPECT_TRUE(MountFolders().empty());
    }
    // As checked, they go on and the image is customised.
    pePackage = pePackageRecord;
    bootSdi = bootSdiRecord;
    WriteFile(imageFile, image);
    WriteFile(sdiFile, sdi);
    done = false;
    site.Clear();
    Run();
    ExpectCustomised();
}

TEST_F(WinPePreparationTest, AFinishedTaskGetsNoFlag) {
    SevenZipMode();
    ScopedPathFirst path(program.path());
    auto context = onlinetest::NewContext();
    context->state = task_scheduler::kStateFinished;
    Run(context);
    EXPECT_FALSE(done);
    EXPECT_TRUE(site.Events().empty());
    EXPECT_EQ(site.figures.resourcesPercent, 100);
}

}  // namespace
