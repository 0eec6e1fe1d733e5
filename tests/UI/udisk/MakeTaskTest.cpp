// The making task on folders that stand for the USB disk's two partitions
// and the PC's download cache: a WinPE package made here with the real
// 7-Zip (a WIM with a boot script, and a few files), a recording site, and
// the checks of what lands where, what the WIM holds afterwards, and which
// panel each failure raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BLL/BLLUtil.h"
#include "Share/CommandInteractor.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/ProtectedFolder.h"
#include "Share/ToolRecord.h"
#include "UI/udisk/UDiskWinPeCustomisation.h"
#include "UI/udisk/UDiskDownloadTask.h"
#include "UI/udisk/UDiskMakeTask.h"
#include "Utility/DigestsAndEncodings.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/HostLink.h"
#include "tests/support/StartProcess.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolRuns.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a tool and answers its exit code (-1 when it cannot start).
int RunTool(const std::wstring& commandLine) {
    command_interaction::CommandInteractor runner;
    command_interaction::CommandChannel* channel = runner.Execute(std::wstring_view(commandLine));
    if (!channel)
        return -1;
    channel->Wait(INFINITE);
    channel->ReadOutput();
    return channel->GetExitCode();
}

std::wstring SevenZip() {
    return (testsupport::ExeDir() / L"7z.exe").wstring();
}

class RecordingSite : public IUDiskMakeSite {
public:
    std::atomic<int32_t> prepare{0};
    std::atomic<int32_t> copy{0};
    std::unique_ptr<task_scheduler::ThreadPool> pool = task_scheduler::ThreadPool::Create();
    // Answers of the disk checks.
    std::atomic<bool> present{true};
    std::atomic<bool> holdsLetters{true};
    // Runs on the task's worker at each step label.
    std::function<void(const std::wstring&)> onStatus;
    // Runs on the task's worker at each ending (missing, error, finish, USB error page).
    std::function<void(const std::wstring&)> onEnding;

    std::atomic<int32_t>& PreparePercent() override { return prepare; }
    std::atomic<int32_t>& CopyPercent() override { return copy; }
    task_scheduler::ThreadPool* Pool() override { return pool.get(); }
    void ShowStatus(const std::wstring& text) override {
        Add(L"status:" + text);
        if (onStatus)
            onStatus(text);
    }
    void ShowDiskMissing() override { Ending(L"missing"); }
    void ShowError(const std::wstring& text) override { Ending(L"error:" + text); }
    void ShowFinish() override { Ending(L"finish"); }
    void ShowUsbError(const std::wstring& text) override { Ending(L"usberror:" + text); }
    void KeepMountLeft(const std::wstring&) override { Add(L"mountleft"); }
    bool IsChosenDiskPresent() override { return present; }
    bool ChosenDiskHoldsLetters(wchar_t, wchar_t) override { return holdsLetters; }
    void Pause(int) override {}

    std::vector<std::wstring> Events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::wstring Last() {
        auto e = Events();
        return e.empty() ? L"" : e.back();
    }

private:
    void Ending(const std::wstring& e) {
        Add(e);
        if (onEnding)
            onEnding(e);
    }
    void Add(const std::wstring& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }
    std::mutex mutex_;
    std::vector<std::wstring> events_;
};

// A whole making fixture: USB main and WinPE partition folders, the cache
// with package, updates, drivers and image, the program folder and settings.
class MakeFixture : public ::testing::Test {
public:
    void SetUp() override {
        usb_ = dir_ / L"usb";
        pe_ = dir_ / L"pe";
        cache_ = dir_ / L"cache";
        for (const fs::path& p : {usb_, pe_, cache_ / L"pe", cache_ / L"image", cache_ / L"upgrades",
                                  cache_ / L"driver" / L"net"})
            fs::create_directories(p);
        WriteBytes(cache_ / L"driver" / L"net" / L"a.inf", "inf");
        const fs::path program = dir_ / L"program";
        WriteBytes(program / L"QMVelmoraReNew.exe", "MZ main");
        WriteBytes(program / L"x64" / L"QMDuvEzoduPE.exe", "MZ pe64");
        WriteBytes(program / L"x86" / L"QMDuvEzoduPE.exe", "MZ pe32");
        // 7-Zip beside the program: the WinPE image is customised with it.
        fs::copy_file(SevenZip(), program / L"7z.exe", fs::copy_options::overwrite_existing);
        WriteBytes(dir_ / L"settings" / L"config.ini", "[App]\r\nuserid=77\r\ntvmid=88\r\nsid=009\r\n");
        image_ = std::string(300000, 'i');
        std::string md5;
        Utility::MD5StringHex(image_, md5);

        in_.udiskWorkDir = (usb_ / L"$$QMVelmoraReNew$$").wstring();
        in_.peRootDir = pe_.wstring() + L"\\";
        in_.localCacheDir = cache_.wstring();
        in_.programDir = program.wstring();
        in_.settingsFile = (dir_ / L"settings" / L"config.ini").wstring();
        in_.image.system_val = "win10";
        in_.image.mirror.arch = "amdx64";
        in_.image.mirror.mirror_md5 = md5;
        in_.image.mirror.mirror_suffix = "esd";
        in_.image.mirror.mirror_size = image_.size();
        in_.image.mirror.mirror_index = 6;
        in_.image.mirror.mirror_version = 19045;
        WriteBytes(cache_ / L"image" / Utf8Name(md5 + ".esd"), image_);
        MakePackage(true);
    }

    // No 7z.exe in the program's folder: the image is customised through a
    // dism mount.
    void UseDismMethod() { fs::remove(fs::path(in_.programDir) / L"7z.exe"); }

    static std::wstring Utf8Name(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    // The package "pkg.7z": pe\winpe.wim (with or without the boot script) and
    // readme.txt; `adjust` may change both source folders before they are packed.
    void MakePackage(
        bool withBootScript, bool withWim = true,
        const std::function<void(const fs::path& src, const fs::path& wimsrc)>& adjust = nullptr) {
        const fs::path src = dir_ / L"pkgsrc";
        const fs::path wimsrc = dir_ / L"wimsrc";
        fs::remove_all(src);
        fs::remove_all(wimsrc);
        WriteBytes(wimsrc / L"Windows" / L"note.txt", "note");
        if (withBootScript)
            WriteBytes(wimsrc / L"Windows" / L"System32" / L"pecmd.ini", kOldScript);
        WriteBytes(src / L"readme.txt", "readme");
        if (adjust)
            adjust(src, wimsrc);
        if (withWim) {
            ASSERT_EQ(RunTool(L"\"" + SevenZip() + L"\" a -twim \"" + (src / L"pe" / L"winpe.wim").wstring() +
                              L"\" \"" + (wimsrc / L"*").wstring() + L"\""),
                      0);
        }
        fs::remove(cache_ / L"pe" / L"pkg.7z");
        ASSERT_EQ(RunTool(L"\"" + SevenZip() + L"\" a \"" + (cache_ / L"pe" / L"pkg.7z").wstring() +
                          L"\" \"" + (src / L"*").wstring() + L"\""),
                  0);
        ResourceFileInfo package;
        package.name = udisk_download::PePackageName();
        package.file_name = "pkg.7z";
        in_.resourceMap[package.name] = package;
        RecordPackage();
    }
    // A Windows 7 update in the cache as its download left it, with its
    // record (size and MD5) in the resource list.
    void AddUpdate(const std::string& name, const std::string& bytes) {
        ResourceFileInfo update;
        update.name = name;
        update.file_name = name + ".msu";
        update.file_size = bytes.size();
        Utility::MD5StringHex(bytes, update.file_md5);
        in_.resourceMap[name] = update;
        WriteBytes(cache_ / L"upgrades" / Utf8Name(update.file_name), bytes);
    }

    // The package's entry takes the size and MD5 of "pkg.7z" as it is now.
    void RecordPackage() {
        const std::string bytes = ReadBytes(cache_ / L"pe" / L"pkg.7z");
        ResourceFileInfo& entry = in_.resourceMap.at(udisk_download::PePackageName());
        entry.file_size = bytes.size();
        Utility::MD5StringHex(bytes, entry.file_md5);
    }

    std::wstring RunTask() {
        auto context = std::make_shared<task_scheduler::Context>(nullptr);
        udisk_make::RunTask(in_, context, site_);
        return site_.Last();
    }

    // A file of the WIM on the WinPE partition, taken out with 7-Zip.
    std::string FromWim(const std::wstring& inner) {
        const fs::path out = dir_ / L"wimout";
        fs::remove_all(out);
        RunTool(L"\"" + SevenZip() + L"\" x \"" + (pe_ / L"pe" / L"winpe.wim").wstring() + L"\" -o\"" +
                out.wstring() + L"\" \"" + inner + L"\" -y");
        return fs::exists(out / inner) ? ReadBytes(out / inner) : std::string("<missing>");
    }

    // The dism runs the stand-in recorded (VELMORA_TOOLS_RECORD set by the
    // test), one line each: the arguments joined by blanks.
    std::vector<std::wstring> DismRuns() const {
        std::vector<std::wstring> lines;
        for (const testsupport::ToolRun& run : testsupport::ReadToolRuns(dir_ / L"tools.txt")) {
            if (run.empty() || run[0] != L"dism")
                continue;
            std::wstring line;
            for (size_t i = 1; i < run.size(); ++i)
                line += (i > 1 ? L" " : L"") + run[i];
            lines.push_back(line);
        }
        return lines;
    }
    // The mounts dism lists under this test's folder.
    std::vector<std::wstring> MountRecords() const {
        return testsupport::DismMountPaths(dir_.path().filename().wstring());
    }
    // The mount folders left in the cache (named by a GUID).
    std::vector<std::wstring> MountFolders() const {
        std::vector<std::wstring> names;
        for (const auto& e : fs::directory_iterator(cache_ / L"pe"))
            if (e.is_directory() && e.path().filename().wstring().front() == L'{')
                names.push_back(e.path().filename().wstring());
        return names;
    }

    // The run's extraction folders left in the cache ("<GUID>-winpe").
    std::vector<std::wstring> ExtractionFolders() const {
        std::vector<std::wstring> names;
        if (fs::exists(cache_ / L"pe"))
            for (const auto& e : fs::directory_iterator(cache_ / L"pe"))
                if (e.is_directory() && e.path().filename().wstring().ends_with(L"-winpe"))
                    names.push_back(e.path().filename().wstring());
        return names;
    }

    static constexpr const char* kOldScript = "EXEC X:\\run.exe\r\n";
    testsupport::TempDir dir_{L"make"};
    fs::path usb_, pe_, cache_;
    std::string image_;
    UDiskMakeInputs in_;
    RecordingSite site_;
};

std::string ProductLineBytes() {
    const std::wstring line = udisk_pe::ProductLine();
    return std::string("\xFF\xFE") +
           std::string(reinterpret_cast<const char*>(line.data()), line.size() * sizeof(wchar_t));
}

TEST_F(MakeFixture, SevenZipMethodFillsBothPartitions) {
    EXPECT_EQ(RunTask(), L"finish");
    const fs::path u = in_.udiskWorkDir;
    EXPECT_EQ(ReadBytes(u / L"main" / L"QMVelmoraReNew.exe"), "MZ main");
    const std::string config = ReadBytes(u / L"config" / L"config.ini");
    EXPECT_EQ(config.find("77"), std::string::npos) << config;
    EXPECT_EQ(config.find("88"), std::string::npos) << config;
    EXPECT_EQ(ReadBytes(u / L"driver" / L"driver" / L"net" / L"a.inf"), "inf");
    EXPECT_TRUE(fs::is_empty(u / L"upgrades"));
    std::vector<fs::path> markers(fs::directory_iterator(u / L"guid"), {});
    ASSERT_EQ(markers.size(), 1u);
    const std::wstring guid = markers[0].filename().wstring();
    EXPECT_TRUE(Utility::IsGuidString(guid)) << guid;
    EXPECT_EQ(ReadBytes(u / L"image" / Utf8Name(in_.image.mirror.mirror_md5 + ".esd")), image_);
    EXPECT_EQ(ReadBytes(pe_ / L"readme.txt"), "readme");

    EXPECT_EQ(FromWim(L"Windows\\System32\\pecmd.ini"), ProductLineBytes() + kOldScript);
    EXPECT_EQ(FromWim(L"Windows\\note.txt"), "note");
    EXPECT_EQ(FromWim(L"Program Files\\QMPE\\QMDuvEzoduPE.exe"), "MZ pe64");
    for (const wchar_t* wallpaper : {L"img0.jpg", L"img1.jpg"})
        EXPECT_EQ(FromWim(std::wstring(L"Windows\\Web\\Wallpaper\\Windows\\") + wallpaper).substr(0, 4),
                  "\x89PNG")
            << wallpaper;
    WriteBytes(dir_ / L"id", FromWim(L"Program Files\\QMPE\\identifier"));
    SystemImageRecord record;
    ASSERT_TRUE(BLLUtil::ReadIdentifierFileAt((dir_ / L"id").wstring(), record));
    EXPECT_EQ(record.WinPERunType, 2);
    EXPECT_EQ(record.Guid, guid);
    EXPECT_EQ(record.ImagePath, Utf8Name(in_.image.mirror.mirror_md5 + ".esd"));
    EXPECT_EQ(record.ProductSellID, L"009");
    // The staging and extraction folders of the cache are gone.
    std::vector<fs::path> left(fs::directory_iterator(cache_ / L"pe"), {});
    EXPECT_EQ(left.size(), 1u);

    const std::vector<std::wstring> events = site_.Events();
    const std::vector<std::wstring> statuses = {
        L"status:拷贝主程序中", L"status:拷贝网卡驱动中", L"status:生成GUID中",  L"status:提取WinPE中",
        L"status:挂载WinPE中",  L"status:生成标识符中",   L"status:提取WinPE中", L"finish"};
    EXPECT_EQ(events, statuses);
    EXPECT_EQ(site_.prepare.load(), 100);
    EXPECT_EQ(site_.copy.load(), 100);
}

// Each making stages in folders of its own ("<GUID>" and "<GUID>-winpe" in
// the cache's pe folder) and removes those of ended runs once their tools
// have ended: a killed run's are gone; those of a recorded tool that still
// runs (a program that was killed while its 7-Zip worked) stay.
TEST_F(MakeFixture, AMakingRemovesEndedRunsStagingFoldersOnly) {
    const fs::path runstate = dir_ / L"runstate";
    tool_record::SetFolder(runstate.wstring());
    const std::wstring ended = L"{11111111-0000-1111-2222-333344445555}";
    const std::wstring busy = L"{22222222-0000-1111-2222-333344445555}";
    for (const std::wstring& name : {ended, ended + L"-winpe", busy, busy + L"-winpe"})
        WriteBytes(cache_ / L"pe" / name / L"Windows" / L"a.txt", "x");
    // A process that runs until the test ends it: held before its start.
    std::wstring line = L"cmd.exe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const std::wstring cmd = SystemFilePath(L"cmd.exe");
    ASSERT_TRUE(testsupport::StartProcess(cmd.c_str(), line.data(), FALSE,
                                          CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    const tool_record::Identity id = tool_record::IdentityOf(pi.hProcess);
    {
        // The record a killed program left of its 7-Zip.
        fs::create_directories(runstate);
        wchar_t hex[17] = {};
        swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(id.created));
        std::ofstream(runstate / (std::to_wstring(id.processId) + L"-" + hex + L".tool"), std::ios::binary)
            << "7z.exe\n"
            << WideToUtf8((cache_ / L"pe" / busy).wstring()) << "\n";
    }
    const std::wstring result = RunTask();
    // The run's own tools are struck; the killed program's stays.
    const std::vector<tool_record::Entry> records = tool_record::Read();
    ::TerminateProcess(pi.hProcess, 0);
    ::WaitForSingleObject(pi.hProcess, 30000);
    ::CloseHandle(pi.hProcess);
    tool_record::SetFolder(L"");
    EXPECT_EQ(result, L"finish");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, id);
    EXPECT_FALSE(fs::exists(cache_ / L"pe" / ended));
    EXPECT_FALSE(fs::exists(cache_ / L"pe" / (ended + L"-winpe")));
    EXPECT_TRUE(fs::exists(cache_ / L"pe" / busy / L"Windows" / L"a.txt"));
    EXPECT_TRUE(fs::exists(cache_ / L"pe" / (busy + L"-winpe") / L"Windows" / L"a.txt"));
    // The run's own went at its end.
    std::vector<std::wstring> left = MountFolders();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::wstring>{busy, busy + L"-winpe"}));
}

TEST_F(MakeFixture, DismMethodMountsCustomisesAndCommits) {
    // Without 7z.exe in the program's folder the image is changed through a
    // dism mount; the extraction still finds 7z.exe through the program search.
    UseDismMethod();
    EXPECT_EQ(RunTask(), L"finish");
    EXPECT_EQ(ReadBytes(pe_ / L"readme.txt"), "readme");
    EXPECT_EQ(FromWim(L"Windows\\System32\\pecmd.ini"), ProductLineBytes() + kOldScript);
    EXPECT_EQ(FromWim(L"Program Files\\QMPE\\QMDuvEzoduPE.exe"), "MZ pe64");
    EXPECT_NE(FromWim(L"Program Files\\QMPE\\identifier"), "<missing>");
    EXPECT_EQ(FromWim(L"Windows\\note.txt"), "note");
}

TEST_F(MakeFixture, ImageWithoutBootScriptGetsOnlyTheProductLine) {
    MakePackage(false);
    EXPECT_EQ(RunTask(), L"finish");
    EXPECT_EQ(FromWim(L"Windows\\System32\\pecmd.ini"), ProductLineBytes());
}

TEST_F(MakeFixture, SecondRunReplacesMarkerAndMain) {
    EXPECT_EQ(RunTask(), L"finish");
    WriteBytes(fs::path(in_.udiskWorkDir) / L"main" / L"stale.txt", "x");
    // The WinPE partition is formatted anew before every making run.
    fs::remove_all(pe_);
    fs::create_directories(pe_);
    EXPECT_EQ(RunTask(), L"finish");
    EXPECT_FALSE(fs::exists(fs::path(in_.udiskWorkDir) / L"main" / L"stale.txt"));
    std::vector<fs::path> markers(fs::directory_iterator(fs::path(in_.udiskWorkDir) / L"guid"), {});
    EXPECT_EQ(markers.size(), 1u);
}

TEST_F(MakeFixture, WindowsSevenUpdatesAreCopiedAndUnknownArchitectureGoesOn) {
    in_.image.system_val = "win7";
    const char* names[] = {"win7-fix-KB4490628-x64", "win7-fix-KB4474419-v3-x64",
                           "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB3087873-v2-x64"};
    for (const char* name : names)
        AddUpdate(name, name);
    EXPECT_EQ(RunTask(), L"finish");
    for (const char* name : names)
        EXPECT_EQ(ReadBytes(fs::path(in_.udiskWorkDir) / L"upgrades" / Utf8Name(std::string(name) + ".msu")),
                  name);

    // A new making run starts on a freshly formatted disk.
    in_.image.mirror.arch = "arm64";
    fs::remove_all(pe_);
    fs::create_directories(pe_);
    EXPECT_EQ(RunTask(), L"finish");
    EXPECT_EQ(FromWim(L"Program Files\\QMPE\\QMDuvEzoduPE.exe"), "MZ pe32");
}

// The updates go onto the disk from the held cache, each checked against its
// download record as it is read: one changed after its download, or a link in
// its place, is not copied, and an earlier run's copy that is a link is never
// written through. Nothing outside is read or written; the making goes on as
// it does after its other copy failures.
TEST_F(MakeFixture, UpdatesAreCopiedOnlyFromTheHeldCacheAndOnlyWhenTheyMatch) {
    in_.image.system_val = "win7";
    const fs::path upgrades = fs::path(in_.udiskWorkDir) / L"upgrades";
    testsupport::TempDir outside{L"outside"};
    WriteBytes(outside / L"read" / L"keep.bin", "not ours");
    WriteBytes(outside / L"written" / L"keep.bin", "not ours");
    const std::string sound = "update as downloaded";
    AddUpdate("win7-fix-KB4490628-x64", sound);
    // Same length, other bytes.
    AddUpdate("win7-fix-KB4474419-v3-x64", "update before");
    WriteBytes(cache_ / L"upgrades" / L"win7-fix-KB4474419-v3-x64.msu", "update after!");
    AddUpdate("Windows6.1-KB2990941-v3-x64", sound);
    fs::remove(cache_ / L"upgrades" / L"Windows6.1-KB2990941-v3-x64.msu");
    testsupport::HostLink cacheLink((outside / L"read").wstring(),
                                    (cache_ / L"upgrades" / L"Windows6.1-KB2990941-v3-x64.msu").wstring());
    ASSERT_TRUE(cacheLink.Made());
    AddUpdate("Windows6.1-KB3087873-v2-x64", sound);
    fs::create_directories(upgrades);
    const fs::path oldCopy = upgrades / L"Windows6.1-KB3087873-v2-x64.msu";
    testsupport::HostLink copyLink((outside / L"written").wstring(), oldCopy.wstring());
    ASSERT_TRUE(copyLink.Made());

    EXPECT_EQ(RunTask(), L"finish");
    EXPECT_EQ(ReadBytes(upgrades / L"win7-fix-KB4490628-x64.msu"), sound);
    EXPECT_FALSE(fs::exists(upgrades / L"win7-fix-KB4474419-v3-x64.msu")) << "a changed update was copied";
    EXPECT_FALSE(fs::exists(upgrades / L"Windows6.1-KB2990941-v3-x64.msu")) << "copied through a link";
    // The link goes as a link where the system can remove one (Wine cannot);
    // a copy made in its place is the sound one.
    if (!testsupport::IsReparsePoint(oldCopy.wstring())) {
        EXPECT_EQ(ReadBytes(oldCopy), sound);
    }
    for (const wchar_t* folder : {L"read", L"written"}) {
        std::vector<fs::path> there(fs::directory_iterator(outside / folder), {});
        EXPECT_EQ(there.size(), 1u) << "only what was there before";
        EXPECT_EQ(ReadBytes(outside / folder / L"keep.bin"), "not ours");
    }
}

// The program folder and the drivers of the cache are copied file by file,
// each entry opened inside its open folder: a link at any depth (swapped in
// after the download) is neither followed nor copied, what it leads to is
// neither read nor written, the rest is copied, and the making goes on as it
// does after its other copy failures.
TEST_F(MakeFixture, ALinkInTheProgramOrDriverFolderIsNotCopied) {
    const fs::path u = in_.udiskWorkDir;
    const struct {
        const char* what;
        fs::path link;      // the link, to a folder outside
        fs::path copied;    // a file beside it, copied as usual
        fs::path notThere;  // where what the link leads to would land
    } cases[] = {
        {"program folder", fs::path(in_.programDir) / L"linked", u / L"main" / L"QMVelmoraReNew.exe",
         u / L"main" / L"linked"},
        {"drivers", cache_ / L"driver" / L"net" / L"linked", u / L"driver" / L"driver" / L"net" / L"a.inf",
         u / L"driver" / L"driver" / L"net" / L"linked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(usb_);
        fs::remove_all(pe_);
        fs::create_directories(usb_);
        fs::create_directories(pe_);
        testsupport::TempDir outside{L"outside"};
        WriteBytes(outside / L"keep.bin", "not ours");
        testsupport::HostLink link(outside.path().wstring(), c.link.wstring());
        ASSERT_TRUE(link.Made());
        EXPECT_EQ(RunTask(), L"finish");
        EXPECT_TRUE(fs::exists(c.copied));
        EXPECT_FALSE(fs::exists(c.notThere)) << "copied through a link";
        std::vector<fs::path> there(fs::directory_iterator(outside.path()), {});
        EXPECT_EQ(there.size(), 1u) << "only what was there before";
        EXPECT_EQ(ReadBytes(outside / L"keep.bin"), "not ours");
    }
}

// What the making copies onto the disk is administrators' own from its
// creation: every file and folder in the program copy, the drivers and the
// updates, and the settings copy. Wine keeps no owners: the door's watch
// shows what each object was created with.
TEST_F(MakeFixture, TheCopiesAreOwnedByAdministratorsFromTheirCreation) {
    in_.image.system_val = "win7";
    for (const char* name : {"win7-fix-KB4490628-x64", "win7-fix-KB4474419-v3-x64",
                             "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB3087873-v2-x64"})
        AddUpdate(name, name);
    testsupport::SecurityLog log;
    EXPECT_EQ(RunTask(), L"finish");
    const fs::path u = in_.udiskWorkDir;
    std::vector<fs::path> made = {u / L"main", u / L"driver" / L"driver", u / L"config" / L"config.ini"};
    for (const wchar_t* folder : {L"main", L"driver", L"upgrades"})
        for (const auto& e : fs::recursive_directory_iterator(u / folder))
            made.push_back(e.path());
    // The three above, the program copy's six entries, the drivers' three and
    // the four updates.
    EXPECT_EQ(made.size(), 16u);
    // And the run's marker.
    size_t markers = 0;
    for (const auto& e : fs::directory_iterator(u / L"guid")) {
        made.push_back(e.path());
        ++markers;
    }
    EXPECT_EQ(markers, 1u);
    for (const fs::path& path : made) {
        const auto created = log.CreatedWith(path.wstring());
        ASSERT_TRUE(created) << path.string() << " was not made through the door";
        EXPECT_TRUE(created->ownerAdministrators) << path.string();
    }
}

// Whether the object at the path was created or claimed owned by
// Administrators, as the door told the watch.
bool AdministratorsOwn(const testsupport::SecurityLog& log, const fs::path& path) {
    const auto created = log.CreatedWith(path.wstring());
    const auto secured = log.Of(path.wstring());
    return (created && created->ownerAdministrators) || (secured && secured->ownerAdministrators);
}

// The 7-Zip method: everything below the staging folder and the extraction
// folder is administrators' own before 7-Zip packs it or the shell copies
// it: what the making writes from its creation, what 7-Zip wrote (the
// extracted package, the boot script, the repacked image) claimed with the
// administrators-only list before it is read. The WinPE program's copy is
// held, nobody writing or deleting it, while 7-Zip works on the image. The
// test looks when the door tells the watch of a claim: the boot script's
// (the program's copy then held) and the repacked image's (both folders
// still there).
TEST_F(MakeFixture, SevenZipMethodStagesAndExtractsOnlyAdministratorsOwnFiles) {
    testsupport::SecurityLog log;
    int looked = 0;
    int objects = 0;
    std::vector<std::string> unowned;
    std::vector<DWORD> refused;
    log.onSecured = [&](const std::wstring& path) {
        // The run's staging folder "<GUID>" and its extraction folder "<GUID>-winpe".
        std::vector<std::wstring> staging = MountFolders();
        std::erase_if(staging, [](const std::wstring& name) { return name.ends_with(L"-winpe"); });
        const std::vector<std::wstring> extractions = ExtractionFolders();
        if (staging.size() != 1 || extractions.size() != 1)
            return;
        const fs::path extraction = cache_ / L"pe" / extractions[0];
        const fs::path wim = extraction / L"pe" / L"winpe.wim";
        const fs::path stage = cache_ / L"pe" / staging[0];
        if (fs::path(path) == stage / udisk_pe::kBootScriptInImage) {
            const fs::path program = stage / L"Program Files" / L"QMPE" / L"QMDuvEzoduPE.exe";
            for (const DWORD access : {static_cast<DWORD>(GENERIC_WRITE), static_cast<DWORD>(DELETE)}) {
                const handles::UniqueHandle other(::CreateFileW(
                    program.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, 0, nullptr));
                if (!other && ::GetLastError() == ERROR_SHARING_VIOLATION)
                    refused.push_back(access);
            }
        }
        if (fs::path(path) != wim)
            return;
        ++looked;
        for (const fs::path& top : {stage, extraction})
            for (const auto& e : fs::recursive_directory_iterator(top)) {
                ++objects;
                if (!AdministratorsOwn(log, e.path()))
                    unowned.push_back(e.path().string());
            }
        for (const fs::path& output :
             {stage / udisk_pe::kBootScriptInImage, extraction / L"readme.txt", extraction / L"pe", wim}) {
            const auto claimed = log.Of(output.wstring());
            if (!claimed || !claimed->onlyAdministratorsChange || claimed->usersIn)
                unowned.push_back(output.string() + " (its list)");
        }
    };
    EXPECT_EQ(RunTask(), L"finish");
    EXPECT_EQ(looked, 1);
    EXPECT_EQ(unowned, std::vector<std::string>{});
    // The staged Program Files, QMPE, identifier, program, Windows, Web,
    // Wallpaper, Windows, two pictures, System32 and boot script; the
    // extracted readme.txt, pe and winpe.wim.
    EXPECT_EQ(objects, 15);
    EXPECT_EQ(refused, (std::vector<DWORD>{GENERIC_WRITE, DELETE})) << "the program's copy was not held";
}

// The dism method: what the making writes into the mounted image (all but
// the image's own entries) is administrators' own from its creation; the
// test looks while dism's stand-in holds its commit.
TEST_F(MakeFixture, DismMethodWritesOnlyAdministratorsOwnFilesIntoTheMountedImage) {
    UseDismMethod();
    const fs::path record = dir_ / L"tools.txt";
    const fs::path release = dir_ / L"release";
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
    ::SetEnvironmentVariableW(L"VELMORA_DISM_HOLD_ON", L"/unmount-image");
    testsupport::SecurityLog log;
    const std::vector<std::wstring> image = {L"Windows", L"Windows\\note.txt", L"Windows\\System32",
                                             L"Windows\\System32\\pecmd.ini"};
    int objects = 0;
    std::vector<std::string> unowned;
    std::thread looker([&] {
        auto committing = [&] {
            for (const std::wstring& run : DismRuns())
                if (run.find(L"/unmount-image") != std::wstring::npos)
                    return true;
            return false;
        };
        for (int i = 0; i < 6000 && !committing(); ++i)
            ::Sleep(20);
        const std::vector<std::wstring> mounts = MountFolders();
        if (mounts.size() == 1) {
            const fs::path mount = cache_ / L"pe" / mounts[0];
            for (const auto& e : fs::recursive_directory_iterator(mount)) {
                const std::wstring inner = e.path().wstring().substr(mount.wstring().size() + 1);
                if (std::find(image.begin(), image.end(), inner) != image.end())
                    continue;
                ++objects;
                if (!AdministratorsOwn(log, e.path()))
                    unowned.push_back(e.path().string());
            }
        }
        WriteBytes(release, "");
    });
    const std::wstring ended = RunTask();
    looker.join();
    for (const wchar_t* name : {L"VELMORA_TOOLS_RECORD", L"VELMORA_TOOLS_HOLD", L"VELMORA_DISM_HOLD_ON"})
        ::SetEnvironmentVariableW(name, nullptr);
    EXPECT_EQ(ended, L"finish");
    EXPECT_EQ(unowned, std::vector<std::string>{});
    // Program Files, QMPE, identifier, program, Web, Wallpaper, Windows and
    // the two pictures.
    EXPECT_EQ(objects, 9);
    EXPECT_EQ(FromWim(L"Program Files\\QMPE\\QMDuvEzoduPE.exe"), "MZ pe64");
}

// The boot script of the image is rewritten only through a handle that
// reaches it inside the staging folder: one reached through a link there (the
// image's "Windows" swapped for a link to a folder outside) is not rewritten,
// the file outside stays as it was, and the making stops.
TEST_F(MakeFixture, ABootScriptReachedThroughALinkIsNotRewritten) {
    UseDismMethod();
    testsupport::TempDir outside{L"outside"};
    const std::string theirs = "EXEC C:\\theirs.exe\r\n";
    const fs::path script = outside / L"System32" / L"pecmd.ini";
    WriteBytes(script, theirs);
    std::unique_ptr<testsupport::HostLink> link;
    site_.onStatus = [&](const std::wstring& text) {
        if (text != L"生成标识符中")
            return;
        const std::vector<std::wstring> staging = MountFolders();
        ASSERT_EQ(staging.size(), 1u);
        const fs::path windows = cache_ / L"pe" / staging[0] / L"Windows";
        // The folders the making made below it are held: the swap may be
        // refused (as on Windows), and then nothing changes hands.
        std::error_code refused;
        fs::remove_all(windows, refused);
        if (refused)
            return;
        link = std::make_unique<testsupport::HostLink>(outside.path().wstring(), windows.wstring());
        ASSERT_TRUE(link->Made());
    };
    const std::wstring ended = RunTask();
    site_.onStatus = nullptr;
    EXPECT_EQ(ReadBytes(script), theirs);
    if (link) {
        EXPECT_EQ(ended, L"error:写入产品名失败！");
        EXPECT_EQ(FromWim(L"Windows\\System32\\pecmd.ini"), kOldScript) << "the image on the disk changed";
    } else {
        EXPECT_EQ(ended, L"finish") << "the swap was refused";
        // (What the refused removal took before it stopped is the test's.)
        EXPECT_EQ(FromWim(L"Windows\\System32\\pecmd.ini").rfind(ProductLineBytes(), 0), 0u);
    }
}

TEST_F(MakeFixture, FailuresShowTheirPanel) {
    const struct {
        const char* label;
        void (*arrange)(MakeFixture&);
        std::wstring last;
    } cases[] = {
        {"no package", [](MakeFixture& f) { f.in_.resourceMap.begin()->second.file_name = "absent.7z"; },
         L"error:无法找到PE镜像文件"},
        {"no package, disk gone: no disk check",
         [](MakeFixture& f) {
             f.in_.resourceMap.begin()->second.file_name = "absent.7z";
             f.site_.present = false;
         },
         L"error:无法找到PE镜像文件"},
        {"package without the WIM", [](MakeFixture& f) { f.MakePackage(true, false); },
         L"error:无法找到PE镜像文件"},
        {"broken package",
         [](MakeFixture& f) {
             WriteBytes(f.cache_ / L"pe" / L"pkg.7z", "not an archive");
             f.RecordPackage();
         },
         L"error:解压PE镜像到U盘出错"},
        {"package name missing from the list", [](MakeFixture& f) { f.in_.resourceMap.clear(); },
         L"error:U盘启动盘制作失败！"},
        {"image copy too small", [](MakeFixture& f) { f.in_.image.mirror.mirror_size += 1; },
         L"error:拷贝镜像到U盘失败"},
        {"letters taken by another disk", [](MakeFixture& f) { f.site_.holdsLetters = false; }, L"missing"},
        {"server file name refused",
         [](MakeFixture& f) { f.in_.resourceMap.begin()->second.file_name = "..\\..\\pkg.7z"; },
         L"error:无法找到PE镜像文件"},
    };
    for (const auto& c : cases) {
        TearDown();
        fs::remove_all(usb_);
        fs::create_directories(usb_);
        site_.present = true;
        site_.holdsLetters = true;
        SetUp();
        c.arrange(*this);
        EXPECT_EQ(RunTask(), c.last) << c.label;
    }
}

// Failures of the WinPE customisation that must not end in a boot disk
// whose WinPE image lacks the changes.
TEST_F(MakeFixture, CustomisationFailuresStopTheMaking) {
    const struct {
        const char* label;
        bool dism;
        std::function<void(MakeFixture&)> arrange;
        std::wstring last;
    } cases[] = {
        {"7-Zip: the repack of a WIM that is no archive fails", false,
         [](MakeFixture& f) {
             f.MakePackage(true, false, [](const fs::path& src, const fs::path&) {
                 WriteBytes(src / L"pe" / L"winpe.wim", "not a wim");
             });
         },
         L"error:修改PE内部数据失败！"},
        {"dism: the mount of a WIM that is no archive fails", true,
         [](MakeFixture& f) {
             f.MakePackage(true, false, [](const fs::path& src, const fs::path&) {
                 WriteBytes(src / L"pe" / L"winpe.wim", "not a wim");
             });
         },
         L"error:修改PE内部数据失败！"},
        {"dism: a folder stands where the identifier goes", true,
         [](MakeFixture& f) {
             f.MakePackage(true, true, [](const fs::path&, const fs::path& wimsrc) {
                 WriteBytes(wimsrc / L"Program Files" / L"QMPE" / L"identifier" / L"x.txt", "x");
             });
         },
         L"error:创建唯一资源标识符失败！"},
        {"dism: the commit cannot write the WIM", true,
         [](MakeFixture& f) {
             const std::wstring wim = (f.pe_ / L"pe" / L"winpe.wim").wstring();
             f.site_.onStatus = [wim](const std::wstring& text) {
                 if (text == L"生成标识符中")
                     ::SetFileAttributesW(wim.c_str(), FILE_ATTRIBUTE_READONLY);
             };
         },
         L"error:修改PE内部数据失败！"},
    };
    for (const auto& c : cases) {
        TearDown();
        site_.onStatus = nullptr;
        ::SetFileAttributesW((pe_ / L"pe" / L"winpe.wim").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(usb_);
        fs::remove_all(pe_);
        fs::create_directories(pe_);
        SetUp();
        if (c.dism)
            UseDismMethod();
        c.arrange(*this);
        EXPECT_EQ(RunTask(), c.last) << c.label;
        for (const std::wstring& e : site_.Events())
            EXPECT_NE(e, L"finish") << c.label;
    }
    site_.onStatus = nullptr;
    ::SetFileAttributesW((pe_ / L"pe" / L"winpe.wim").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A disk pulled while the making runs, whose letters another USB disk takes:
// each write through the letters looks at the chosen disk first, so the
// other disk gets nothing after the step at which the swap happened.
TEST_F(MakeFixture, ADiskReplacedDuringTheMakingGetsNothingMore) {
    const struct {
        const char* label;
        bool dism;
        const wchar_t* swapAt;  // the step label after which the letters belong to another disk
        int occurrence;
        std::function<bool(MakeFixture&)> untouched;
    } cases[] = {
        {"program copy", false, L"拷贝主程序中", 1,
         [](MakeFixture& f) { return !fs::exists(fs::path(f.in_.udiskWorkDir) / L"main"); }},
        {"drivers", false, L"拷贝网卡驱动中", 1,
         [](MakeFixture& f) { return !fs::exists(fs::path(f.in_.udiskWorkDir) / L"driver" / L"driver"); }},
        {"GUID marker", false, L"生成GUID中", 1,
         [](MakeFixture& f) { return !fs::exists(fs::path(f.in_.udiskWorkDir) / L"guid"); }},
        {"7-Zip: between the extraction and the WinPE copy", false, L"挂载WinPE中", 1,
         [](MakeFixture& f) { return fs::is_empty(f.pe_); }},
        {"dism: before the image on the disk is mounted", true, L"挂载WinPE中", 1,
         [](MakeFixture& f) {
             for (const std::wstring& run : f.DismRuns())
                 if (run.find(L"/mount-image") != std::wstring::npos)
                     return false;
             return f.MountFolders().empty();
         }},
        {"dism: while the image is customised", true, L"生成标识符中", 1,
         [](MakeFixture& f) { return f.FromWim(L"Program Files\\QMPE\\QMDuvEzoduPE.exe") == "<missing>"; }},
        {"system image", false, L"提取WinPE中", 2,
         [](MakeFixture& f) { return fs::is_empty(fs::path(f.in_.udiskWorkDir) / L"image"); }},
    };
    const fs::path record = dir_ / L"tools.txt";
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
    for (const auto& c : cases) {
        TearDown();
        fs::remove(record);
        site_.onStatus = nullptr;
        fs::remove_all(usb_);
        fs::remove_all(pe_);
        fs::create_directories(usb_);
        fs::create_directories(pe_);
        site_.holdsLetters = true;
        SetUp();
        if (c.dism)
            UseDismMethod();
        int seen = 0;
        site_.onStatus = [&](const std::wstring& text) {
            if (text == c.swapAt && ++seen == c.occurrence)
                site_.holdsLetters = false;
        };
        EXPECT_EQ(RunTask(), L"missing") << c.label;
        EXPECT_EQ(seen, c.occurrence) << c.label;
        EXPECT_TRUE(c.untouched(*this)) << c.label;
    }
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", nullptr);
    site_.onStatus = nullptr;
}

// Whatever dism step fails, no mount of the image on the disk is left when
// the page hears of the failure (the user may format the disk next): a failed
// commit is discarded, and a discard that fails is followed by dism's clean-up
// of broken mounts and another discard; the mount folder goes. A mount that
// breaks off before it mounted anything (an image dism cannot read, or, on a
// busy machine, a dism whose own start of its helpers fails) is undone the
// same way: its discard finds nothing mounted, and the clean-up and a second
// discard run before the folder goes, harmless with nothing mounted.
TEST_F(MakeFixture, AFailedDismStepLeavesNoMountBehind) {
    enum class Package { kSound, kIdentifierFails, kUnreadableImage };
    const struct {
        const char* label;
        const wchar_t* commitFault;
        const wchar_t* discardFault;
        Package package;
        std::wstring last;
        std::vector<std::wstring> runs;  // what each run does, in order
    } cases[] = {
        {"the commit fails",
         L"5",
         nullptr,
         Package::kSound,
         L"error:修改PE内部数据失败！",
         {L"/mount-image", L"/commit", L"/discard"}},
        {"a step fails and so does the discard",
         nullptr,
         L"5",
         Package::kIdentifierFails,
         L"error:创建唯一资源标识符失败！",
         {L"/mount-image", L"/discard", L"/cleanup-mountpoints", L"/discard"}},
        {"the commit and the discard fail",
         L"5",
         L"5",
         Package::kSound,
         L"error:修改PE内部数据失败！",
         {L"/mount-image", L"/commit", L"/discard", L"/cleanup-mountpoints", L"/discard"}},
        {"the mount breaks off before it mounted anything",
         nullptr,
         nullptr,
         Package::kUnreadableImage,
         L"error:修改PE内部数据失败！",
         {L"/mount-image", L"/discard", L"/cleanup-mountpoints", L"/discard"}},
    };
    const fs::path record = dir_ / L"tools.txt";
    for (const auto& c : cases) {
        TearDown();
        fs::remove_all(usb_);
        fs::remove_all(pe_);
        fs::create_directories(pe_);
        fs::remove(record);
        SetUp();
        UseDismMethod();
        if (c.package == Package::kIdentifierFails)
            MakePackage(true, true, [](const fs::path&, const fs::path& wimsrc) {
                WriteBytes(wimsrc / L"Program Files" / L"QMPE" / L"identifier" / L"x.txt", "x");
            });
        if (c.package == Package::kUnreadableImage)
            MakePackage(true, false, [](const fs::path& src, const fs::path&) {
                WriteBytes(src / L"pe" / L"winpe.wim", "not a WIM image");
            });
        ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
        ::SetEnvironmentVariableW(L"VELMORA_DISM_COMMIT_FAULT", c.commitFault);
        ::SetEnvironmentVariableW(L"VELMORA_DISM_DISCARD_FAULT", c.discardFault);
        // What dism holds as the page hears of the failure.
        std::vector<std::wstring> mountsAtEnding, foldersAtEnding;
        site_.onEnding = [&](const std::wstring&) {
            mountsAtEnding = MountRecords();
            foldersAtEnding = MountFolders();
        };
        EXPECT_EQ(RunTask(), c.last) << c.label;
        site_.onEnding = nullptr;
        for (const wchar_t* name :
             {L"VELMORA_TOOLS_RECORD", L"VELMORA_DISM_COMMIT_FAULT", L"VELMORA_DISM_DISCARD_FAULT"})
            ::SetEnvironmentVariableW(name, nullptr);
        const std::vector<std::wstring> runs = DismRuns();
        std::string seen;
        for (const std::wstring& run : runs)
            seen += "\n  dism " + WideToUtf8(run);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.label << ", the runs:" << seen;
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_NE(runs[i].find(c.runs[i]), std::wstring::npos) << c.label << ": " << WideToUtf8(runs[i]);
        EXPECT_EQ(mountsAtEnding, std::vector<std::wstring>{}) << c.label << ": a mount outlived the task";
        EXPECT_EQ(foldersAtEnding, std::vector<std::wstring>{}) << c.label << ": the mount folder stayed";
        // The image on the disk kept nothing of the failed run.
        EXPECT_EQ(FromWim(L"Program Files\\QMPE\\QMDuvEzoduPE.exe"), "<missing>") << c.label;
    }
}

// A failure while the dism mount is open: the mount is undone with discard
// first, and only then does the page hear of the failure, so nothing of the
// task still writes to the disk once the page lets the user go on.
TEST_F(MakeFixture, AFailureIsShownOnlyOnceTheMountIsDiscarded) {
    const fs::path record = dir_ / L"tools.txt";
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
    UseDismMethod();
    MakePackage(true, true, [](const fs::path&, const fs::path& wimsrc) {
        WriteBytes(wimsrc / L"Program Files" / L"QMPE" / L"identifier" / L"x.txt", "x");
    });
    // The dism runs as they stood when the page heard of the failure.
    std::vector<std::wstring> runsAtEnding;
    site_.onEnding = [&](const std::wstring&) {
        for (const testsupport::ToolRun& run : testsupport::ReadToolRuns(record)) {
            std::wstring line;
            for (const std::wstring& word : run)
                line += word + L" ";
            runsAtEnding.push_back(line);
        }
    };
    EXPECT_EQ(RunTask(), L"error:创建唯一资源标识符失败！");
    site_.onEnding = nullptr;
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", nullptr);
    auto has = [](const std::wstring& line, const wchar_t* word) {
        return line.find(word) != std::wstring::npos;
    };
    ASSERT_EQ(runsAtEnding.size(), 2u) << "the panel showed before the unmount";
    EXPECT_TRUE(has(runsAtEnding[0], L"dism /mount-image ")) << runsAtEnding[0];
    EXPECT_TRUE(has(runsAtEnding[1], L"dism /unmount-image ")) << runsAtEnding[1];
    EXPECT_TRUE(has(runsAtEnding[1], L" /discard ")) << runsAtEnding[1];
    // The image on the WinPE partition kept nothing of the failed run.
    EXPECT_EQ(FromWim(L"Program Files\\QMPE\\QMDuvEzoduPE.exe"), "<missing>");
}

// A discard that fails even after dism's clean-up (a file in the mount held
// open on a real PC) leaves the mount: the page hears of it (and formats
// nothing under it), the next making asks for a restart before it writes to
// the disk, and once the mount can go, a making discards it first and ends
// as usual.
TEST_F(MakeFixture, AMountThatCannotBeDiscardedGoesToThePageAndALaterRunCleansItUp) {
    UseDismMethod();
    MakePackage(true, true, [](const fs::path&, const fs::path& wimsrc) {
        WriteBytes(wimsrc / L"Program Files" / L"QMPE" / L"identifier" / L"x.txt", "x");
    });
    auto count = [this](const wchar_t* event) {
        const std::vector<std::wstring> events = site_.Events();
        return std::count(events.begin(), events.end(), std::wstring(event));
    };
    struct HeldMount {
        HeldMount() {
            ::SetEnvironmentVariableW(L"VELMORA_DISM_DISCARD_FAULT", L"5");
            ::SetEnvironmentVariableW(L"VELMORA_DISM_CLEANUP_FAULT", L"6");
        }
        ~HeldMount() { Release(); }
        void Release() {
            ::SetEnvironmentVariableW(L"VELMORA_DISM_DISCARD_FAULT", nullptr);
            ::SetEnvironmentVariableW(L"VELMORA_DISM_CLEANUP_FAULT", nullptr);
        }
    } heldMount;
    EXPECT_EQ(RunTask(), L"error:创建唯一资源标识符失败！");
    EXPECT_EQ(count(L"mountleft"), 1);
    EXPECT_EQ(MountRecords().size(), 1u) << "the held mount went";
    const std::vector<std::wstring> held = MountFolders();
    ASSERT_EQ(held.size(), 1u);
    fs::remove_all(usb_);
    EXPECT_EQ(RunTask(), L"error:PE镜像仍被占用，请重启电脑后重试");
    EXPECT_EQ(count(L"mountleft"), 2);
    EXPECT_FALSE(fs::exists(usb_)) << "the making wrote to the disk";
    heldMount.Release();

    fs::create_directories(usb_);
    MakePackage(true);
    EXPECT_EQ(RunTask(), L"finish");
    EXPECT_EQ(count(L"mountleft"), 2);
    EXPECT_EQ(MountRecords(), std::vector<std::wstring>{});
    EXPECT_FALSE(fs::exists(cache_ / L"pe" / held[0])) << "the old mount folder stayed";
}

// What is extracted boots with full access to the PC's disks: the package is
// checked against its size and MD5 while held, and extracted while still
// held. One changed after its download, or not the administrators' own,
// never reaches the disk.
TEST_F(MakeFixture, OnlyTheCheckedPackageIsExtracted) {
    const fs::path package = cache_ / L"pe" / L"pkg.7z";
    const std::string bytes = ReadBytes(package);
    std::string md5;
    Utility::MD5StringHex(bytes, md5);
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::wstring last;
    } cases[] = {
        {"as checked", [] {}, L"finish"},
        {"changed after its download", [&] { WriteBytes(package, bytes + "x"); },
         L"error:无法找到PE镜像文件"},
        {"another's file", [&] { testsupport::ProgramTrust().PlantFile(package.wstring()); },
         L"error:无法找到PE镜像文件"},
        // A list entry without a digest, or with one that is none, matches no file.
        {"entry without an MD5",
         [&] { in_.resourceMap.at(udisk_download::PePackageName()).file_md5.clear(); },
         L"error:无法找到PE镜像文件"},
        {"entry with a malformed MD5",
         [&] { in_.resourceMap.at(udisk_download::PePackageName()).file_md5 = md5.substr(0, 31) + "z"; },
         L"error:无法找到PE镜像文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        fs::remove_all(usb_);
        fs::remove_all(pe_);
        fs::create_directories(usb_);
        fs::create_directories(pe_);
        SetUp();
        ResourceFileInfo& entry = in_.resourceMap.at(udisk_download::PePackageName());
        entry.file_size = bytes.size();
        entry.file_md5 = md5;
        WriteBytes(package, bytes);
        c.arrange();
        EXPECT_EQ(RunTask(), c.last);
        testsupport::ProgramTrust().Clear();
        if (c.last == L"finish")
            continue;
        EXPECT_FALSE(fs::exists(pe_ / L"pe" / L"winpe.wim")) << "nothing of it on the WinPE partition";
        EXPECT_EQ(ExtractionFolders(), std::vector<std::wstring>{}) << "nor extracted for staging";
    }
}

// The work folder on the disk is the making's own, held through it: one
// another made (any user may make folders at the root of a fresh volume) is
// set aside with what it holds, a link in its place refused; nothing is
// written or deleted through either.
TEST_F(MakeFixture, AnotherUsersWorkFolderOnTheDiskIsNotUsed) {
    const fs::path u = in_.udiskWorkDir;
    testsupport::TempDir outside{L"outside"};
    WriteBytes(outside / L"keep.bin", "not ours");
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::wstring last;
    } cases[] = {
        {"a folder another made, planted program inside",
         [&] {
             WriteBytes(u / L"main" / L"QMVelmoraReNew.exe", "MZ planted");
             WriteBytes(u / L"config" / L"config.ini", "[planted]");
             testsupport::ProgramTrust().PlantFile(u.wstring());
         },
         L"finish"},
        {"a planted sub-folder",
         [&] {
             fs::create_directories(u / L"image");
             WriteBytes(u / L"image" / L"planted.esd", "planted");
             testsupport::ProgramTrust().PlantFile((u / L"image").wstring());
         },
         L"finish"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(usb_);
        fs::create_directories(usb_);
        c.arrange();
        EXPECT_EQ(RunTask(), c.last);
        testsupport::ProgramTrust().Clear();
        EXPECT_EQ(ReadBytes(u / L"main" / L"QMVelmoraReNew.exe"), "MZ main");
        EXPECT_EQ(ReadBytes(u / L"image" / Utf8Name(in_.image.mirror.mirror_md5 + ".esd")), image_);
        EXPECT_FALSE(fs::exists(u / L"image" / L"planted.esd"));
        size_t setAside = 0;
        for (const auto& entry : fs::recursive_directory_iterator(usb_))
            if (entry.path().filename().wstring().find(L".set-aside-") != std::wstring::npos)
                ++setAside;
        EXPECT_EQ(setAside, 1u) << "kept, not deleted";
    }

    // A link in its place: nothing is made where it leads.
    fs::remove_all(usb_);
    fs::create_directories(usb_);
    testsupport::HostLink link(outside.path().wstring(), u.wstring());
    ASSERT_TRUE(link.Made());
    EXPECT_EQ(RunTask(), L"error:创建U盘根目录失败！");
    EXPECT_TRUE(testsupport::IsReparsePoint(u.wstring()));
    std::vector<fs::path> there(fs::directory_iterator(outside.path()), {});
    EXPECT_EQ(there.size(), 1u) << "only what was there before";
    EXPECT_EQ(ReadBytes(outside / L"keep.bin"), "not ours");
}

// The image goes onto the disk from the held cache, checked against the
// catalogue's MD5 as it is copied: one of the right length but other bytes
// (swapped in the cache after the download) is never copied; the copy
// reports its progress.
TEST_F(MakeFixture, TheImageIsCopiedOnlyFromTheHeldCacheAndOnlyWhenItMatches) {
    const fs::path cached = cache_ / L"image" / Utf8Name(in_.image.mirror.mirror_md5 + ".esd");
    const fs::path copy = fs::path(in_.udiskWorkDir) / L"image" / cached.filename();
    // Same length, other bytes.
    WriteBytes(cached, std::string(image_.size(), 'x'));
    EXPECT_EQ(RunTask(), L"error:拷贝镜像到U盘失败");
    EXPECT_FALSE(fs::exists(copy)) << "no copy that does not match stays";
    // The sound image: copied whole, the copy's percentage at its end.
    WriteBytes(cached, image_);
    site_.copy = 0;
    EXPECT_EQ(RunTask(), L"finish");
    EXPECT_EQ(ReadBytes(copy), image_);
    EXPECT_EQ(site_.copy.load(), 100);
}

// Deletes of the making go as links where they meet one: a link a second
// run finds in the program copy is removed as a link, what it leads to
// stays. Wine cannot remove one: the copy's folder then cannot start empty,
// is not held, and gets nothing.
TEST_F(MakeFixture, ASecondRunRemovesLinksInItsFoldersAsLinks) {
    EXPECT_EQ(RunTask(), L"finish");
    testsupport::TempDir outside{L"outside"};
    WriteBytes(outside / L"keep.bin", "not ours");
    testsupport::HostLink link(outside.path().wstring(),
                               (fs::path(in_.udiskWorkDir) / L"main" / L"linked").wstring());
    ASSERT_TRUE(link.Made());
    fs::remove_all(pe_);
    fs::create_directories(pe_);
    EXPECT_EQ(RunTask(), L"finish");
    const fs::path main = fs::path(in_.udiskWorkDir) / L"main";
    if (!testsupport::IsReparsePoint((main / L"linked").wstring())) {
        EXPECT_EQ(ReadBytes(main / L"QMVelmoraReNew.exe"), "MZ main");
    }
    EXPECT_EQ(ReadBytes(outside / L"keep.bin"), "not ours");
    std::vector<fs::path> there(fs::directory_iterator(outside.path()), {});
    EXPECT_EQ(there.size(), 1u) << "only what was there before";
}

TEST_F(MakeFixture, NothingIsWrittenWhenTheLettersAreGone) {
    site_.holdsLetters = false;
    EXPECT_EQ(RunTask(), L"missing");
    EXPECT_FALSE(fs::exists(in_.udiskWorkDir));
    EXPECT_TRUE(fs::is_empty(pe_));
}

TEST_F(MakeFixture, BrokenPackageWithTheDiskGoneShowsTheMissingDisk) {
    WriteBytes(cache_ / L"pe" / L"pkg.7z", "not an archive");
    RecordPackage();
    site_.present = false;
    EXPECT_EQ(RunTask(), L"missing");
}

TEST_F(MakeFixture, CancelledTaskRaisesNothing) {
    auto context = std::make_shared<task_scheduler::Context>(nullptr);
    context->command = task_scheduler::kCommandCancel;
    udisk_make::RunTask(in_, context, site_);
    for (const std::wstring& e : site_.Events())
        EXPECT_EQ(e.rfind(L"status:", 0), std::wstring::npos) << e;
    EXPECT_FALSE(fs::exists(fs::path(in_.udiskWorkDir) / L"guid"));
}

// A cancel while 7-Zip works on the image: 7-Zip is never ended half-way,
// so the task waits for it, then starts no further step (no second 7-Zip
// run, nothing copied to the WinPE partition) and leaves neither the
// extraction folder nor the staging folder in the cache. The program
// folder's 7-Zip is a recording stand-in here, held until the test has
// cancelled.
TEST_F(MakeFixture, ACancelDuringASevenZipRunStartsNoFurtherStepAndLeavesNothing) {
    const fs::path record = dir_ / L"tools.txt";
    const fs::path release = dir_ / L"release";
    fs::remove(fs::path(in_.programDir) / L"7z.exe");
    fs::copy_file(SystemFilePath(L"bcdboot.exe"), fs::path(in_.programDir) / L"7z.exe");
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
    auto context = std::make_shared<task_scheduler::Context>(nullptr);
    std::thread canceller([&] {
        for (int i = 0; i < 3000 && testsupport::ReadToolRuns(record).empty(); ++i)
            ::Sleep(20);
        context->command = task_scheduler::kCommandCancel;
        WriteBytes(release, "");
    });
    udisk_make::RunTask(in_, context, site_);
    canceller.join();
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", nullptr);
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", nullptr);
    EXPECT_EQ(testsupport::ReadToolRuns(record).size(), 1u) << "a 7-Zip step started after the cancel";
    EXPECT_EQ(ExtractionFolders(), std::vector<std::wstring>{}) << "the extraction folder stays";
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{}) << "the staging folder stays";
    EXPECT_FALSE(fs::exists(pe_ / L"pe" / L"winpe.wim")) << "the image went to the WinPE partition";
    for (const std::wstring& e : site_.Events())
        EXPECT_EQ(e.rfind(L"status:", 0), 0u) << "a cancelled task told its end: " << WideToUtf8(e);
}

// A cancel while dism mounts the image: dism is never ended (a dism ended
// mid-mount leaves a broken mount); once it has mounted, the task discards
// the mount and removes its folder, and starts nothing else.
TEST_F(MakeFixture, ACancelDuringTheDismMountDiscardsItOnceDismHasEnded) {
    UseDismMethod();
    const fs::path record = dir_ / L"tools.txt";
    const fs::path release = dir_ / L"release";
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_RECORD", record.wstring().c_str());
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
    ::SetEnvironmentVariableW(L"VELMORA_DISM_HOLD_ON", L"/mount-image");
    auto context = std::make_shared<task_scheduler::Context>(nullptr);
    std::thread canceller([&] {
        for (int i = 0; i < 3000 && DismRuns().empty(); ++i)
            ::Sleep(20);
        context->command = task_scheduler::kCommandCancel;
        WriteBytes(release, "");
    });
    udisk_make::RunTask(in_, context, site_);
    canceller.join();
    for (const wchar_t* name : {L"VELMORA_TOOLS_RECORD", L"VELMORA_TOOLS_HOLD", L"VELMORA_DISM_HOLD_ON"})
        ::SetEnvironmentVariableW(name, nullptr);
    const std::vector<std::wstring> runs = DismRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].find(L"/mount-image"), std::wstring::npos) << WideToUtf8(runs[0]);
    EXPECT_NE(runs[1].find(L"/discard"), std::wstring::npos) << WideToUtf8(runs[1]);
    EXPECT_EQ(MountRecords(), std::vector<std::wstring>{});
    EXPECT_EQ(MountFolders(), std::vector<std::wstring>{});
    EXPECT_EQ(FromWim(L"Program Files\\QMPE\\QMDuvEzoduPE.exe"), "<missing>");
}

TEST(UDiskCopyProgress, OnlyFinishedChunksMoveThePercent) {
    std::atomic<int32_t> percent{7};
    auto context = std::make_shared<task_scheduler::Context>(nullptr);
    udisk_make::CopyProgressBlock block{&percent, context};
    LARGE_INTEGER total, done, zero{};
    total.QuadPart = 1000;
    done.QuadPart = 499;
    EXPECT_EQ(udisk_make::CopyProgressRoutine(total, done, zero, zero, 1, CALLBACK_STREAM_SWITCH, nullptr,
                                              nullptr, &block),
              static_cast<DWORD>(PROGRESS_CONTINUE));
    EXPECT_EQ(percent.load(), 7);
    udisk_make::CopyProgressRoutine(total, done, zero, zero, 1, CALLBACK_CHUNK_FINISHED, nullptr, nullptr,
                                    &block);
    EXPECT_EQ(percent.load(), 49);
    context->command = task_scheduler::kCommandCancel;
    EXPECT_EQ(udisk_make::CopyProgressRoutine(total, total, zero, zero, 1, CALLBACK_CHUNK_FINISHED, nullptr,
                                              nullptr, &block),
              static_cast<DWORD>(PROGRESS_CANCEL));
    EXPECT_EQ(percent.load(), 100);
}

TEST(UDiskAnimation, CancelledStillCountsAllStepsFaster) {
    struct Site : RecordingSite {
        std::vector<int> pauses;
        void Pause(int ms) override { pauses.push_back(ms); }
    } site;
    auto context = std::make_shared<task_scheduler::Context>(nullptr);
    std::atomic<int32_t> percent{0};
    // Cancelled from the start: every step at 50 ms.
    context->command = task_scheduler::kCommandCancel;
    udisk_make::RunProgressAnimation(context, StepProgress{4, 1}, percent, site);
    ASSERT_EQ(site.pauses.size(), 100u);
    EXPECT_EQ(site.pauses.front(), 50);
    EXPECT_EQ(percent.load(), 24);
    site.pauses.clear();
    udisk_make::RunProgressAnimation(std::make_shared<task_scheduler::Context>(nullptr), StepProgress{4, 1},
                                     percent, site);
    EXPECT_EQ(site.pauses, std::vector<int>(100, 200));
}

}  // namespace
