#include "UI/udisk/UDiskMakeTask.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "BLL/BLLUtil.h"
#include "BLL/BLLWin.h"
#include "BLL/ImageCatalogue.h"
#include "BLL/ImageTools.h"
#include "BLL/MachineFacts.h"
#include "BLL/WinPeCustomisation.h"
#include "Share/CodePage.h"
#include "Share/CommandInteractor.h"
#include "Share/PathUtils.h"
#include "Share/ProtectedFolder.h"
#include "Share/ScopeGuard.h"
#include "Share/ToolRecord.h"
#include "Share/ToolWait.h"
#include "UI/common/DismMount.h"
#include "UI/udisk/UDiskWinPeCustomisation.h"
#include "UI/udisk/SevenZip.h"
#include "UI/udisk/UDiskDownloadTask.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/FileOperations.h"
#include "log/QMLog.h"
#include "frame/KeepAwake.h"
#include "frame/FlowClock.h"

void IUDiskMakeSite::Pause(int milliseconds) {
    flow_clock::Pause(milliseconds);
}

namespace udisk_make {

namespace {

// Ends the task once its outcome has been decided (or at a cancel).
struct EndTask {};

// What the task shows when it ends, in order. It is shown only once the task
// has cleaned up after itself (a dism mount undone, its runner released), so
// that nothing of the run still works on the disk when the page lets the
// user go on.
using Endings = std::vector<std::function<void()>>;

const char* const kUpdates64[] = {"win7-fix-KB4490628-x64", "win7-fix-KB4474419-v3-x64",
                                  "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB3087873-v2-x64"};
const char* const kUpdates32[] = {"win7-fix-KB4490628-x86", "win7-fix-KB4474419-v3-x86",
                                  "Windows6.1-KB2990941-v3-x86", "Windows6.1-KB3087873-v2-x86"};

class Task {
public:
    Task(const UDiskMakeInputs& in, const std::shared_ptr<task_scheduler::Context>& context,
         IUDiskMakeSite& site, Endings& endings)
        : in_(in), context_(context), site_(site), endings_(endings), prepare_(site.PreparePercent()) {}
    // The 7-Zip method's folders on the PC go on every way out.
    ~Task() { RemoveScratch(); }

    void Run();

private:
    bool Cancelled() const { return task_scheduler::IsCancelled(context_); }
    [[noreturn]] void End() { throw EndTask{}; }
    void Status(const wchar_t* text) {
        if (!Cancelled())
            site_.ShowStatus(text);
    }
    // The endings, kept for the end of the task (the task object is gone by then).
    void EndWithError(const std::wstring& text) {
        IUDiskMakeSite* site = &site_;
        endings_.push_back([site, text] { site->ShowError(text); });
    }
    void EndWithDiskMissing() {
        IUDiskMakeSite* site = &site_;
        endings_.push_back([site] { site->ShowDiskMissing(); });
    }
    void EndWithUsbError(const std::wstring& text) {
        IUDiskMakeSite* site = &site_;
        endings_.push_back([site, text] { site->ShowUsbError(text); });
    }
    void Error(const std::wstring& text) {
        if (!Cancelled())
            EndWithError(text);
    }
    void Checkpoint() {
        if (Cancelled())
            End();
    }
    // The three outcomes of a failed step.
    void GoOn() {
        if (!Cancelled() && !site_.IsChosenDiskPresent()) {
            EndWithDiskMissing();
            End();
        }
    }
    // A failure of a step on the disk: the disk gone, or the text.
    void Fail(const std::wstring& text) {
        if (!Cancelled() && !site_.IsChosenDiskPresent())
            EndWithDiskMissing();
        else
            Error(text);
    }
    [[noreturn]] void StopWithText(const std::wstring& text) {
        Fail(text);
        End();
    }
    [[noreturn]] void StopWithoutDiskCheck(const std::wstring& text) {
        Error(text);
        End();
    }
    // Runs right before every write or delete through the disk's letters:
    // nothing goes there unless the chosen disk is still attached and still
    // holds both letters. A disk pulled since formatting may have left its
    // letter to another one.
    void CheckLetters() {
        const wchar_t main = in_.udiskWorkDir.empty() ? 0 : in_.udiskWorkDir[0];
        const wchar_t pe = in_.peRootDir.empty() ? 0 : in_.peRootDir[0];
        if (!site_.ChosenDiskHoldsLetters(main, pe)) {
            QMLOG_ERROR(L"U盘不在或盘符已变：{} {}", in_.udiskWorkDir, in_.peRootDir);
            if (!Cancelled())
                EndWithDiskMissing();
            End();
        }
    }
    void SetPrepare(double percent) {
        prepare_ = static_cast<int32_t>(ComputeOverallProgress(progress_, percent));
    }
    ImageProgress MountProgress() {
        return [this](int percent) { SetPrepare(percent); };
    }
    bool SevenZipMethod() const {
        return Utility::FileExistsNoRedirect(winpe_customisation::SevenZipProgram(in_.programDir));
    }
    // Runs 7-Zip and waits for it, at most its limit: one still running then
    // is left to finish and the step fails. A cancel seen once it has ended
    // ends the task before the next step.
    void RunSevenZip(const std::string& command);
    // The extraction folder and the staging folder of the 7-Zip method (both
    // in the PC's cache), once no 7-Zip of this run writes there any more: a
    // 7-Zip left at its limit removes them itself when it ends.
    void RemoveScratch();

    // Mounts an earlier run left in the cache's WinPE folder go first.
    void StaleMounts();
    // C and its sub-folders, held from here to the end of the making: what
    // is read from the cache is what the download left there.
    void HoldCache();
    // The held sub-folder of C (`cache_`) or of U (`held_`) at the path;
    // null when it is not held.
    const protected_folder::HeldFolder* HeldAt(const std::wstring& path) const;
    void WorkFolder();
    // A sub-folder of U, held with it (a failure goes on as the making's
    // other folder failures do).
    void Hold(const wchar_t* name, protected_folder::FolderUse use);
    void ProgramFolder();
    void Settings();
    // The settings file, held while it is read, into the held U\config.
    protected_folder::CheckResult CopySettings();
    void Updates();
    // One update out of the held cache into the held copy folder, checked
    // against its download record as it is read: the copy stays only when it
    // matches.
    protected_folder::CheckResult CopyUpdate(const ResourceFileInfo& update);
    void Drivers();
    void GuidMarker();
    void ExtractPe();
    void CustomisePe();
    void CustomiseMountedOrStaged();
    // The boot script of the staged or mounted image, rewritten through a
    // handle that reaches it inside the staging folder, no link on the way.
    bool RewriteBootScript();
    // What both flows put into the mounted or staged image (with S).
    void FillImage();
    // The staging folder and the WinPE program's copy in it are let go: 7-Zip
    // has packed it, or dism is to unmount (it unmounts nothing while a file
    // of the mount is open), or the task ends.
    void LetGoOfImage() {
        heldProgram_.reset();
        stagingHeld_ = protected_folder::HeldFolder();
    }
    // 7-Zip method: the staged tree into the image, then the extraction
    // folder onto the WinPE partition; both folders go on every way out.
    void RepackStaged();
    // Ends the dism mount once the image is complete: true when the commit
    // saved it. A failed commit is a making failure (the image on the disk
    // lacks the changes) and is discarded like any other failure.
    bool Commit();
    // Undoes the mount after a failure, so that no mount of the image on the
    // disk outlives the task, and removes the mount folder. A mount that
    // stays is handed to the page, which then formats nothing under it.
    void Discard();
    void CopyImage();

    const UDiskMakeInputs& in_;
    const std::shared_ptr<task_scheduler::Context>& context_;
    IUDiskMakeSite& site_;
    Endings& endings_;
    std::atomic<int32_t>& prepare_;
    StepProgress progress_;
    std::wstring guid_;
    int32_t lastExitCode_ = 0;
    // WinPE paths: package A, extraction folder O, image W, staging T.
    std::wstring package_, out_, wim_, staging_;
    // The run's own GUID: T is "C\pe\<it>", O (7-Zip method) "C\pe\<it>-winpe".
    const std::wstring stageGuid_ = Utility::NewGuidString();
    // O and T lie in the PC's cache (the 7-Zip method), and whether a 7-Zip
    // of this run was left running at its limit.
    bool scratchOnPc_ = false;
    bool sevenZipLeft_ = false;
    // U and its sub-folders, held through the making.
    protected_folder::HeldFolder work_;
    std::vector<protected_folder::HeldFolder> held_;
    // C and its sub-folders, held through the making.
    std::vector<protected_folder::HeldFolder> cache_;
    // The 7-Zip method's extraction folder O, held from its making to the
    // end; the staging folder T and the WinPE program's copy in it, held
    // while the image is customised.
    protected_folder::HeldFolder extracted_;
    protected_folder::HeldFolder stagingHeld_;
    handles::UniqueHandle heldProgram_;
};

void Task::RemoveScratch() {
    LetGoOfImage();
    extracted_ = protected_folder::HeldFolder();
    if (!scratchOnPc_ || sevenZipLeft_)
        return;
    for (const std::wstring* folder : {&staging_, &out_})
        if (!folder->empty())
            protected_folder::RemoveTree(*folder);
}

void Task::RunSevenZip(const std::string& command) {
    if (command.empty()) {
        QMLOG_ERROR(L"命令过长，拒绝执行：{}", wim_);
        StopWithoutDiskCheck(L"修改PE内部数据失败！");
    }
    tool_wait::Waiting waiting(L"7-Zip");
    auto runner = std::make_unique<command_interaction::CommandInteractor>();
    command_interaction::CommandChannel* channel =
        runner->Execute(winpe_customisation::SevenZipProgram(in_.programDir), AnsiToWide(command));
    if (!channel) {
        QMLOG_ERROR(L"命令{}执行失败!", AnsiToWide(command));
        StopWithoutDiskCheck(L"修改PE内部数据失败！");
    }
    const std::vector<std::wstring> scratch =
        scratchOnPc_ ? std::vector<std::wstring>{staging_, out_} : std::vector<std::wstring>{};
    if (!tool_wait::WaitOrLeave(runner, *channel, tool_wait::ImageToolLimitMs(), [scratch] {
            for (const std::wstring& folder : scratch)
                protected_folder::RemoveTree(folder);
        })) {
        QMLOG_ERROR(L"命令{}超过{}毫秒未结束", AnsiToWide(command), tool_wait::ImageToolLimitMs());
        sevenZipLeft_ = true;
        StopWithoutDiskCheck(L"修改PE内部数据失败！");
    }
    lastExitCode_ = channel->GetExitCode();
    Checkpoint();
}

void Task::WorkFolder() {
    // U is held through the whole making: on NTFS the protected folder the
    // format made, on FAT32 (no access lists there) the one this run made;
    // another's is set aside and a link in its place refused. What is copied
    // or deleted below lies in folders held inside it.
    const std::wstring& u = in_.udiskWorkDir;
    work_ = protected_folder::Open(u, protected_folder::FolderUse::kPrepare);
    if (!work_) {
        QMLOG_ERROR(L"创建U盘根目录：{} 失败！", u);
        StopWithoutDiskCheck(L"创建U盘根目录失败！");
    }
    for (const wchar_t* name : {L"config", L"driver", L"upgrades", L"image"})
        Hold(name, protected_folder::FolderUse::kPrepare);
}

void Task::HoldCache() {
    protected_folder::HeldFolder cache =
        protected_folder::Open(in_.localCacheDir, protected_folder::FolderUse::kExisting);
    if (!cache) {
        QMLOG_ERROR(L"缓存目录不可用：{}", in_.localCacheDir);
        return;
    }
    // A missing sub-folder stays missing: what it would hold is missing too.
    for (const wchar_t* name : {L"pe", L"image", L"driver", L"upgrades"}) {
        const std::wstring path = cache.PathOf(name);
        if (!Utility::DirectoryExistsNoRedirect(path))
            continue;
        protected_folder::HeldFolder sub =
            protected_folder::Open(path, protected_folder::FolderUse::kExisting);
        if (sub)
            cache_.push_back(std::move(sub));
        else
            QMLOG_ERROR(L"缓存目录不可用：{}", path);
    }
    cache_.push_back(std::move(cache));
}

const protected_folder::HeldFolder* Task::HeldAt(const std::wstring& path) const {
    for (const std::vector<protected_folder::HeldFolder>* list : {&cache_, &held_})
        for (const protected_folder::HeldFolder& folder : *list)
            if (_wcsicmp(folder.Path().c_str(), path.c_str()) == 0)
                return &folder;
    return nullptr;
}

void Task::Hold(const wchar_t* name, protected_folder::FolderUse use) {
    protected_folder::HeldFolder folder = protected_folder::Open(work_.PathOf(name), use);
    if (!folder) {
        QMLOG_ERROR(L"目录：{} 创建失败！", work_.PathOf(name));
        GoOn();
        return;
    }
    held_.push_back(std::move(folder));
}

void Task::ProgramFolder() {
    task_scheduler::ThreadPool* pool = site_.Pool();
    const std::string animation = task_scheduler::NewTaskId();
    const StepProgress record = progress_;
    std::atomic<int32_t>* percent = &prepare_;
    IUDiskMakeSite* site = &site_;
    if (pool)
        pool->AddTaskById(animation,
                          [record, percent, site](const std::shared_ptr<task_scheduler::Context>& ctx) {
                              return RunProgressAnimation(ctx, record, *percent, *site);
                          });
    // A task that ends here leaves the animation to run out quickly.
    ScopeGuard stopAnimation([pool, &animation] {
        if (pool)
            pool->CancelTask(animation);
    });
    QMLOG_TRACE(L"拷贝主程序...");
    Status(L"拷贝主程序中");
    const std::wstring main = JoinPath(in_.udiskWorkDir, L"main");
    CheckLetters();
    // The program copy starts empty.
    Hold(L"main", protected_folder::FolderUse::kRenew);
    // Copied file by file from the held program folder, each entry opened
    // inside its open folder; a link in it is neither followed nor copied.
    const protected_folder::HeldFolder* to = HeldAt(main);
    const protected_folder::HeldFolder program =
        to ? protected_folder::OpenToRead(in_.programDir) : protected_folder::HeldFolder();
    const protected_folder::CheckResult result =
        program ? protected_folder::CopyFolderInto(program, *to, [this] { return Cancelled(); })
                : protected_folder::CheckResult::kFailed;
    if (result != protected_folder::CheckResult::kMatches &&
        result != protected_folder::CheckResult::kCancelled) {
        QMLOG_ERROR(L"拷贝主程序目录：{} 到 {} 失败", in_.programDir, main);
        GoOn();
    }
    Checkpoint();
    if (pool) {
        pool->CancelTask(animation);
        pool->WaitTask(animation);
    }
}

void Task::Settings() {
    const std::wstring copy = JoinPath(JoinPath(in_.udiskWorkDir, L"config"), L"config.ini");
    CheckLetters();
    protected_folder::RemoveTree(copy);
    Checkpoint();
    if (CopySettings() != protected_folder::CheckResult::kMatches) {
        QMLOG_ERROR(L"拷贝文件：{} 到 {} 失败", in_.settingsFile, copy);
        GoOn();
    }
    Checkpoint();
    CheckLetters();
    if (!BLLWin::SyncMachineIdToConfig(copy, 2))
        GoOn();
}

protected_folder::CheckResult Task::CopySettings() {
    const protected_folder::HeldFolder* config = HeldAt(JoinPath(in_.udiskWorkDir, L"config"));
    const size_t slash = in_.settingsFile.find_last_of(L'\\');
    if (!config || slash == std::wstring::npos)
        return protected_folder::CheckResult::kFailed;
    const protected_folder::HeldFolder folder =
        protected_folder::OpenToRead(in_.settingsFile.substr(0, slash));
    const handles::UniqueHandle settings =
        folder ? protected_folder::OpenFileBelow(folder, in_.settingsFile.substr(slash + 1), GENERIC_READ)
               : handles::UniqueHandle();
    if (!settings)
        return protected_folder::CheckResult::kFailed;
    return protected_folder::CopyOpenFileInto(settings.get(), *config, L"config.ini",
                                              [this] { return Cancelled(); });
}

void Task::Updates() {
    if (BLLUtil::GetOsCode(in_.image.system_val) != 1)
        return;
    QMLOG_TRACE(L"拷贝系统补丁...");
    Status(L"加载系统补丁中");
    const int arch = BLLUtil::GetArchCode(in_.image.mirror.arch);
    for (int i = 0; i < 4; ++i) {
        std::wstring source, copy;
        protected_folder::CheckResult result = protected_folder::CheckResult::kFailed;
        if (arch == 2 || arch == 1) {
            const ResourceFileInfo& update = in_.resourceMap.at(arch == 2 ? kUpdates64[i] : kUpdates32[i]);
            if (BLLUtil::IsSafeServerFileName(update.file_name)) {
                source = JoinPath(JoinPath(in_.localCacheDir, L"upgrades"), Utf8ToWide(update.file_name));
                copy = JoinPath(JoinPath(in_.udiskWorkDir, L"upgrades"), Utf8ToWide(update.file_name));
                result = CopyUpdate(update);
            }
        }
        if (result == protected_folder::CheckResult::kCancelled)
            End();
        if (result != protected_folder::CheckResult::kMatches) {
            QMLOG_ERROR(L"拷贝文件：{} 到 {} 失败", source, copy);
            GoOn();
        }
    }
}

protected_folder::CheckResult Task::CopyUpdate(const ResourceFileInfo& update) {
    const std::wstring name = Utf8ToWide(update.file_name);
    const protected_folder::HeldFolder* from = HeldAt(JoinPath(in_.localCacheDir, L"upgrades"));
    const protected_folder::HeldFolder* to = HeldAt(JoinPath(in_.udiskWorkDir, L"upgrades"));
    if (!from || !to)
        return protected_folder::CheckResult::kFailed;
    // The download is the program's own: owned by administrators before it
    // is read, whoever the system gave it to.
    protected_folder::ClaimFile(*from, name);
    const handles::UniqueHandle held = protected_folder::OpenFile(*from, name);
    if (!held)
        return protected_folder::CheckResult::kFailed;
    CheckLetters();
    // An earlier run's copy gives way (never through a link).
    protected_folder::RemoveTree(to->PathOf(name));
    return protected_folder::CopyHeldFile(held.get(), *to, name, {update.file_size, update.file_md5},
                                          [this] { return Cancelled(); });
}

void Task::Drivers() {
    QMLOG_TRACE(L"拷贝网卡驱动文件...");
    Status(L"拷贝网卡驱动中");
    const std::wstring source = JoinPath(in_.localCacheDir, L"driver");
    const std::wstring destination = JoinPath(in_.udiskWorkDir, L"driver");
    if (!Utility::DirectoryExistsNoRedirect(source))
        return;
    // Only out of the held cache folder, which nobody else may change.
    const protected_folder::HeldFolder* drivers = HeldAt(source);
    const protected_folder::HeldFolder* into = HeldAt(destination);
    CheckLetters();
    protected_folder::CheckResult result = protected_folder::CheckResult::kFailed;
    if (drivers && into) {
        // The cache's folder goes inside U's, as the WinPE side looks for it
        // ("driver" of "driver"); an earlier run's copy gives way.
        const protected_folder::HeldFolder copy =
            protected_folder::Open(into->PathOf(L"driver"), protected_folder::FolderUse::kRenew);
        if (copy)
            result = protected_folder::CopyFolderInto(*drivers, copy, [this] { return Cancelled(); });
    }
    if (result == protected_folder::CheckResult::kCancelled)
        End();
    if (result != protected_folder::CheckResult::kMatches) {
        QMLOG_ERROR(L"拷贝驱动目录：{} 到 {} 失败", source, destination);
        GoOn();
    }
}

void Task::GuidMarker() {
    QMLOG_TRACE(L"生成GUID...");
    Status(L"生成GUID中");
    const std::wstring folder = JoinPath(in_.udiskWorkDir, L"guid");
    CheckLetters();
    // Starts empty: only this run's marker is in it.
    protected_folder::HeldFolder guidFolder =
        protected_folder::Open(folder, protected_folder::FolderUse::kRenew);
    if (!guidFolder) {
        if (Cancelled() || site_.IsChosenDiskPresent())
            QMLOG_ERROR(L"创建工作目录GUID文件失败！");
        StopWithText(L"创建工作目录GUID文件失败！");
    }
    Checkpoint();
    progress_.current = 2;
    guid_ = Utility::NewGuidString();
    CheckLetters();
    // The marker is new, owned by administrators from its creation.
    protected_folder::CreateOwnedFile(guidFolder, guid_, GENERIC_WRITE);
    held_.push_back(std::move(guidFolder));
}

void Task::ExtractPe() {
    QMLOG_TRACE(L"提取WinPE压缩包...");
    Status(L"提取WinPE中");
    const ResourceFileInfo& package = in_.resourceMap.at(udisk_download::PePackageName());
    package_ = JoinPath(JoinPath(in_.localCacheDir, L"pe"), Utf8ToWide(package.file_name));
    if (!BLLUtil::IsSafeServerFileName(package.file_name) || !Utility::FileExistsNoRedirect(package_)) {
        QMLOG_ERROR(L"无法找到PE镜像文件");
        StopWithoutDiskCheck(L"无法找到PE镜像文件");
    }
    // What is extracted boots with full access to the PC's disks: the
    // package is held (nobody may write, rename or delete it) from its check
    // against its size and MD5 through the extraction.
    const protected_folder::HeldFolder* heldCache = HeldAt(JoinPath(in_.localCacheDir, L"pe"));
    const protected_folder::HeldFolder none;
    const protected_folder::HeldFolder& cache = heldCache ? *heldCache : none;
    // The download is the program's own: owned by administrators before it
    // is checked, whoever the system gave it to.
    protected_folder::ClaimFile(cache, Utf8ToWide(package.file_name));
    const handles::UniqueHandle held = protected_folder::OpenFile(cache, Utf8ToWide(package.file_name));
    const protected_folder::CheckResult checked =
        held ? protected_folder::CheckHeldFile(held.get(), {package.file_size, package.file_md5},
                                               [this] { return Cancelled(); })
             : protected_folder::CheckResult::kFailed;
    if (checked == protected_folder::CheckResult::kCancelled)
        End();
    if (checked != protected_folder::CheckResult::kMatches) {
        QMLOG_ERROR(L"PE镜像文件不可用或校验失败：{}", package_);
        StopWithoutDiskCheck(L"无法找到PE镜像文件");
    }
    if (SevenZipMethod()) {
        // The run's own extraction folder, beside its staging folder.
        out_ = JoinPath(JoinPath(in_.localCacheDir, L"pe"), stageGuid_ + L"-winpe");
        scratchOnPc_ = true;
        // Made anew through the door (an earlier run's removed, never
        // through a link), administrators only, and held to the end.
        extracted_ = protected_folder::Open(out_, protected_folder::FolderUse::kRenew,
                                            protected_folder::Readers::kAdministratorsOnly);
        if (!extracted_) {
            QMLOG_ERROR(L"创建解压目录失败：{}", out_);
            StopWithoutDiskCheck(L"解压PE镜像到U盘出错");
        }
    } else {
        out_ = in_.peRootDir;
    }
    wim_ = JoinPath(JoinPath(out_, L"pe"), L"winpe.wim");
    CheckLetters();
    const uint32_t result = SevenZip::Extract(package_, out_, [this](int32_t percent) {
        SetPrepare(percent);
        return !Cancelled();
    });
    if (result == SevenZip::kStillRunning)
        sevenZipLeft_ = true;
    // A cancel ends the task once 7-Zip has ended, before the next step.
    Checkpoint();
    if (result != 0) {
        QMLOG_ERROR(L"无法找到PE镜像文件");
        StopWithText(L"解压PE镜像到U盘出错");
    }
    // What 7-Zip wrote, which some PCs give to the signed-in account: every
    // file and folder administrators' own, and only theirs to change, before
    // any of it is read or packed.
    if (extracted_ &&
        !protected_folder::ClaimTree(extracted_, protected_folder::Readers::kAdministratorsOnly)) {
        QMLOG_ERROR(L"解压出的PE文件无法归管理员所有：{}", out_);
        StopWithoutDiskCheck(L"解压PE镜像到U盘出错");
    }
}

bool Task::Commit() {
    LetGoOfImage();
    std::wstring reason = L"修改PE内部数据失败！";
    try {
        const int code = Dism::UnmountImage(WideToAnsi(staging_), true, MountProgress());
        if (code == 0)
            return true;
        QMLOG_ERROR(L"Dism UnmountImage失败，退出码：{}", code);
    } catch (const std::exception& e) {
        reason = Utf8ToWide(e.what());
        QMLOG_ERROR(L"Dism UnmountImage失败，原因：{}", reason);
    }
    // A making failure like the others: the image on the disk lacks the changes.
    Fail(reason);
    // A commit that failed leaves the image mounted.
    Discard();
    return false;
}

void Task::Discard() {
    LetGoOfImage();
    dism_mount::DiscardAndRemove(staging_, MountProgress());
    if (dism_mount::IsMounted(staging_)) {
        QMLOG_ERROR(L"PE挂载：{} 未能卸载，U盘不可格式化", staging_);
        site_.KeepMountLeft(staging_);
    }
}

void Task::StaleMounts() {
    const std::wstring folder = JoinPath(in_.localCacheDir, L"pe");
    if (dism_mount::DiscardMountsUnder(folder)) {
        // The staging and extraction folders of ended runs go once their
        // tools have ended; a tool still running keeps its.
        tool_record::RemoveEndedStages(folder, stageGuid_);
        return;
    }
    for (const std::wstring& mount : dism_mount::MountsUnder(folder))
        site_.KeepMountLeft(mount);
    StopWithoutDiskCheck(kUDiskMountHeldText);
}

void Task::FillImage() {
    winpe_customisation::FillFlow flow;
    flow.runType = winpe_customisation::kRunUsbDisk;
    flow.settingsFile = in_.settingsFile;
    flow.programDir = in_.programDir;
    flow.system32Folder = true;
    flow.texts = {L"创建唯一资源标识符失败！", L"创建PE背景图片目录失败！", L"创建PE系统System32目录失败！",
                  L"创建唯一资源标识符失败！", L"复制PE程序失败！"};
    flow.checkpoint = [this] { Checkpoint(); };
    flow.fail = [this](const std::wstring& text) { StopWithText(text); };
    flow.beforeIdentifier = [this] {
        QMLOG_TRACE(L"创建资源标识符...");
        Status(L"生成标识符中");
        site_.Pause(500);
    };
    if (!winpe_customisation::FillImage(stagingHeld_, in_.image, guid_, flow, heldProgram_))
        End();
}

void Task::CustomiseMountedOrStaged() {
    const bool sevenZip = SevenZipMethod();
    SetPrepare(100);
    // The staging folder (or the mount) held while the image is filled.
    stagingHeld_ = protected_folder::Open(staging_, protected_folder::FolderUse::kExisting);
    if (!stagingHeld_) {
        QMLOG_ERROR(L"挂载目录不可用：{}", staging_);
        StopWithoutDiskCheck(L"修改PE内部数据失败！");
    }
    FillImage();
    if (sevenZip) {
        RunSevenZip(
            winpe_customisation::SevenZipExtractCommand(wim_, staging_, udisk_pe::kBootScriptInImage));
        // 7-Zip's copy of the boot script is claimed before it is read.
        const protected_folder::HeldFolder system32 = protected_folder::OpenBelow(
            stagingHeld_, L"Windows\\System32", protected_folder::Readers::kAdministratorsOnly);
        if (Utility::FileExistsNoRedirect(JoinPath(staging_, udisk_pe::kBootScriptInImage)) &&
            !protected_folder::ClaimFile(system32, L"pecmd.ini",
                                         protected_folder::Readers::kAdministratorsOnly)) {
            QMLOG_ERROR(L"启动脚本无法归管理员所有：{}", JoinPath(staging_, udisk_pe::kBootScriptInImage));
            Error(L"写入产品名失败！");
            End();
        }
    }
    if (!RewriteBootScript()) {
        QMLOG_ERROR(L"写入产品名失败：{}", JoinPath(staging_, udisk_pe::kBootScriptInImage));
        Error(L"写入产品名失败！");
        End();
    }
    progress_.current = 4;
    QMLOG_INFO(L"正在取消挂载PE...");
    if (!sevenZip) {
        // The commit writes the image on the WinPE partition.
        CheckLetters();
        return;
    }
    RepackStaged();
}

bool Task::RewriteBootScript() {
    // The staging folder is this run's own, made through the door, and held.
    handles::UniqueHandle script = protected_folder::OpenFileBelow(stagingHeld_, udisk_pe::kBootScriptInImage,
                                                                   GENERIC_READ | GENERIC_WRITE);
    if (!script) {
        // An image without a boot script gets a new one in its System32
        // folder, reached inside the staging folder; never what stands at
        // the name.
        const protected_folder::HeldFolder system32 = protected_folder::OpenBelow(
            stagingHeld_, L"Windows\\System32", protected_folder::Readers::kAdministratorsOnly);
        script = protected_folder::CreateOwnedFile(system32, L"pecmd.ini", GENERIC_READ | GENERIC_WRITE);
    }
    return script && udisk_pe::RewriteBootScript(script.get());
}

void Task::RepackStaged() {
    const std::string repack = winpe_customisation::SevenZipAddCommand(wim_, JoinPath(staging_, L"*"));
    RunSevenZip(repack);
    // 7-Zip is done with the staged tree and the WinPE program in it.
    LetGoOfImage();
    // The staged files must be in the image: a failed repack leaves it unchanged.
    if (lastExitCode_ != 0) {
        QMLOG_ERROR(L"命令{}执行失败!退出码：{}", AnsiToWide(repack), lastExitCode_);
        StopWithoutDiskCheck(L"修改PE内部数据失败！");
    }
    // The repacked image is a new file of 7-Zip's: claimed before it is copied.
    const protected_folder::HeldFolder peFolder =
        protected_folder::OpenBelow(extracted_, L"pe", protected_folder::Readers::kAdministratorsOnly);
    if (!protected_folder::ClaimFile(peFolder, L"winpe.wim",
                                     protected_folder::Readers::kAdministratorsOnly)) {
        QMLOG_ERROR(L"PE镜像无法归管理员所有：{}", wim_);
        StopWithoutDiskCheck(L"修改PE内部数据失败！");
    }
    // The extraction folder (on the PC) and the WinPE partition are always
    // different volumes, where a move is a copy and a delete anyway; the copy
    // reports a folder it could not bring over, and the extraction folder
    // goes on every way out (RemoveScratch).
    CheckLetters();
    if (!Utility::ShellCopyFiles(JoinPath(out_, L"*"), in_.peRootDir)) {
        if (Utility::FileExistsNoRedirect(wim_))
            Utility::DeleteFileNoRedirect(wim_);
        QMLOG_ERROR(L"复制PE程序失败！");
        StopWithText(L"复制PE程序失败！");
    }
}

void Task::CustomisePe() {
    if (!Utility::FileExistsNoRedirect(wim_)) {
        QMLOG_ERROR(L"无法找到PE镜像文件");
        StopWithText(L"无法找到PE镜像文件");
    }
    progress_.current = 3;
    QMLOG_TRACE(L"挂载WinPE...");
    Status(L"挂载WinPE中");
    const bool dism = !SevenZipMethod();
    // The mount opens the image on the WinPE partition for writing.
    if (dism)
        CheckLetters();
    staging_ = JoinPath(JoinPath(in_.localCacheDir, L"pe"), stageGuid_);
    // Made through the door inside the held cache folder, owned by
    // administrators from its creation and theirs alone; let go at once, as
    // the mount (or the staging) fills it and its closing removes it.
    if (!protected_folder::Open(staging_, protected_folder::FolderUse::kPrepare,
                                protected_folder::Readers::kAdministratorsOnly))
        QMLOG_ERROR(L"创建挂载目录失败：{}", staging_);
    if (dism) {
        int code = 0;
        try {
            code = Dism::MountImage(WideToAnsi(wim_), 1, WideToAnsi(staging_), MountProgress());
        } catch (const std::exception& e) {
            QMLOG_ERROR(L"Dism MountImage失败，原因：{}", Utf8ToWide(e.what()));
            if (!Cancelled())
                EndWithUsbError(Utf8ToWide(e.what()));
            Discard();
            End();
        }
        if (code != 0) {
            // Files written into an unmounted folder would never reach the
            // image; a mount that broke off late may still hold it.
            QMLOG_ERROR(L"Dism MountImage失败，退出码：{}", code);
            Discard();
            StopWithText(L"修改PE内部数据失败！");
        }
    }
    try {
        CustomiseMountedOrStaged();
    } catch (...) {
        // The failure is shown once the mount is gone, its changes dropped.
        if (dism)
            Discard();
        throw;
    }
    if (dism && !Commit())
        End();
    SetPrepare(100);
    if (!Cancelled() && !site_.IsChosenDiskPresent()) {
        EndWithDiskMissing();
        End();
    }
    prepare_ = 100;
}

void Task::CopyImage() {
    QMLOG_TRACE(L"复制系统镜像...");
    Status(L"提取WinPE中");
    const std::wstring name = BLLUtil::ImageFileName(in_.image);
    const std::wstring source = JoinPath(JoinPath(in_.localCacheDir, L"image"), name);
    const std::wstring copy = JoinPath(JoinPath(in_.udiskWorkDir, L"image"), name);
    CheckLetters();
    // Read from the held cache, checked against the catalogue's length and
    // MD5 as it is copied: the copy stays only when it matches.
    const protected_folder::HeldFolder* from = HeldAt(JoinPath(in_.localCacheDir, L"image"));
    const protected_folder::HeldFolder* to = HeldAt(JoinPath(in_.udiskWorkDir, L"image"));
    handles::UniqueHandle held;
    if (from) {
        protected_folder::ClaimFile(*from, name);
        held = protected_folder::OpenFile(*from, name);
    }
    protected_folder::CheckResult result = protected_folder::CheckResult::kFailed;
    DWORD error = ERROR_FILE_NOT_FOUND;
    if (held && to) {
        // An earlier run's copy gives way (never through a link).
        protected_folder::RemoveTree(copy);
        std::atomic<int32_t>* percent = &site_.CopyPercent();
        result = protected_folder::CopyHeldFile(
            held.get(), *to, name, {in_.image.mirror.mirror_size, in_.image.mirror.mirror_md5},
            [this] { return Cancelled(); },
            [percent](uint64_t copied, uint64_t total) {
                if (total > 0)
                    *percent = static_cast<int32_t>(static_cast<double>(copied) / static_cast<double>(total) *
                                                    100.0);
            });
        error = ::GetLastError();
    }
    if (result == protected_folder::CheckResult::kCancelled)
        End();
    if (result == protected_folder::CheckResult::kMatches) {
        prepare_ = 100;
        site_.CopyPercent() = 100;
        site_.Pause(1000);
        if (!Cancelled()) {
            IUDiskMakeSite* site = &site_;
            endings_.push_back([site] { site->ShowFinish(); });
        }
        return;
    }
    QMLOG_ERROR(L"拷贝镜像：{} 到 {} 失败，错误码：{}", source, copy, error);
    if (result == protected_folder::CheckResult::kFailed) {
        if (!Cancelled() && !site_.IsChosenDiskPresent()) {
            EndWithDiskMissing();
            End();
        }
        if (error == ERROR_DISK_FULL) {
            Error(L"U盘主数据分区空间不足");
            End();
        }
    }
    Error(L"拷贝镜像到U盘失败");
}

void Task::Run() {
    const keep_awake::Scope awake;
    QMLOG_TRACE(L"===BEGIN===  U盘重装 开始制作 开始 ===BEGIN===");
    ScopeGuard endLine([] { QMLOG_TRACE(L"===END===  U盘重装 开始制作 结束 ===END==="); });
    site_.Pause(1000);
    progress_ = StepProgress{4, 1};
    StaleMounts();
    HoldCache();
    CheckLetters();
    WorkFolder();
    ProgramFolder();
    Settings();
    Updates();
    Drivers();
    GuidMarker();
    {
        // The WinPE steps' tools are recorded with the run's staging folder.
        const tool_record::Stage stage(JoinPath(JoinPath(in_.localCacheDir, L"pe"), stageGuid_));
        ExtractPe();
        CustomisePe();
    }
    CopyImage();
}

}  // namespace

DWORD CALLBACK CopyProgressRoutine(LARGE_INTEGER totalSize, LARGE_INTEGER transferred, LARGE_INTEGER,
                                   LARGE_INTEGER, DWORD, DWORD reason, HANDLE, HANDLE, LPVOID data) {
    auto* block = static_cast<CopyProgressBlock*>(data);
    if (reason == CALLBACK_CHUNK_FINISHED && totalSize.QuadPart > 0)
        *block->copyPercent = static_cast<int32_t>(static_cast<double>(transferred.QuadPart) /
                                                   static_cast<double>(totalSize.QuadPart) * 100.0);
    return task_scheduler::IsCancelled(block->context) ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

int32_t RunProgressAnimation(const std::shared_ptr<task_scheduler::Context>& context,
                             const StepProgress& record, std::atomic<int32_t>& preparePercent,
                             IUDiskMakeSite& site) {
    for (int i = 0; i < 100; ++i) {
        const bool cancelled = task_scheduler::IsCancelled(context);
        preparePercent = static_cast<int32_t>(ComputeOverallProgress(record, i));
        site.Pause(cancelled ? 50 : 200);
    }
    return 0;
}

int RunTask(const UDiskMakeInputs& inputs, const std::shared_ptr<task_scheduler::Context>& context,
            IUDiskMakeSite& site) {
    Endings endings;
    try {
        Task(inputs, context, site, endings).Run();
    } catch (const EndTask&) {
    } catch (...) {
        QMLOG_ERROR(L"发生未知异常");
        if (!task_scheduler::IsCancelled(context))
            endings.push_back([&site] { site.ShowError(L"U盘启动盘制作失败！"); });
    }
    // The task's own clean-up has run (the task object is gone): now the
    // page may tell how it ended.
    for (const std::function<void()>& show : endings)
        show();
    return 0;
}

}  // namespace udisk_make
