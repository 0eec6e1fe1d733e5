#include "UI/online/WinPePreparation.h"

#include <shlobj.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "BLL/BLLUtil.h"
#include "BLL/BLLWin.h"
#include "BLL/CBLLRegedit.h"
#include "BLL/ImageCatalogue.h"
#include "BLL/ImageTools.h"
#include "BLL/MachineFacts.h"
#include "BLL/SystemImageRecord.h"
#include "BLL/WinPeCustomisation.h"
#include "Share/Wow64Redirection.h"
#include "Share/PathUtils.h"
#include "Share/CodePage.h"
#include "Share/CommandChannel.h"
#include "Share/CommandInteractor.h"
#include "Share/FileUtils.h"
#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "Share/StringUtil.h"
#include "Share/ToolRecord.h"
#include "Share/ToolWait.h"
#include "Share/WinApi.h"
#include "UI/common/DismMount.h"
#include "UI/online/OnlineBootEntry.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "hwinfo/HardwareHelper.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"
#include "net/DriverListService.h"
#include "net/NetIdentity.h"

namespace winpe_preparation {

namespace {

// Ends the preparation from any depth: the closing step of the image
// customisation runs on the way out. `message` is shown unless cancelled;
// an empty one is a cancel.
struct Stop {
    std::wstring message;
};

constexpr wchar_t kRestartText[] = L"PE镜像仍被占用，请重启电脑后重试";

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                                          static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

class Preparation {
public:
    Preparation(const WinPePreparationInputs& in, const std::shared_ptr<task_scheduler::Context>& context,
                IOnlineDownloadSite& site)
        : in_(in), context_(context), site_(site) {}

    void Run(std::atomic<bool>& done);

private:
    void CancelCheck() const {
        if (IsCancelled(context_))
            throw Stop{};
    }
    [[noreturn]] void StopWith(const std::wstring& message) const { throw Stop{message}; }

    void CopyProgramFolder();
    void CopySettings();
    void BackUpNetworkDrivers();
    void BackUpAdapterDrivers(const DeviceInfo& adapter, const std::wstring& folder,
                              const std::wstring& system);
    // One driver package; a cancel of the preparation or the end of the
    // drivers' time ends its transfer at once.
    int DownloadDriver(CHttpFileDownloader& downloader, std::wstring& md5) const;
    bool DriverTimeIsUp() const { return std::chrono::steady_clock::now() >= driverDeadline_; }
    std::wstring MakeMarkers();
    // Copies a checked resource from W\pe to P: the source held from its
    // check (size and MD5 of the resource) through its copy, the very bytes
    // copied being the ones checked. Stops with `failure` otherwise.
    void CopyChecked(const protected_folder::HeldFolder& from, const protected_folder::HeldFolder& to,
                     const std::wstring& name, const ResourceFileInfo& resource,
                     const wchar_t* failure) const;
    void CustomiseImage(const std::wstring& image, const std::wstring& guid);
    // Into the mounted (or staged) image below the held mount folder: the
    // identifier, the WinPE program (its copy left held in `heldProgram`)
    // and the wallpapers.
    void FillMountedImage(const protected_folder::HeldFolder& mount, const std::wstring& guid,
                          handles::UniqueHandle& heldProgram);
    void AddFolderWith7z(const std::wstring& image, const std::wstring& folder) const;
    bool HasSevenZip() const {
        return Utility::FileExistsNoRedirect(winpe_customisation::SevenZipProgram(in_.programDir));
    }

    const WinPePreparationInputs& in_;
    const std::shared_ptr<task_scheduler::Context>& context_;
    IOnlineDownloadSite& site_;
    std::chrono::steady_clock::time_point driverDeadline_;
    // A 7-Zip step was left running at its limit: it still reads the staging
    // folder, which a later run removes once the tool has ended.
    mutable bool sevenZipLeft_ = false;
};

void Preparation::CopyProgramFolder() {
    // W\main made anew through the door (an earlier run's copy removed, never
    // through a link; another's folder set aside) and filled file by file,
    // each file and folder owned by administrators from its creation.
    const protected_folder::HeldFolder main =
        protected_folder::Open(in_.mainDir, protected_folder::FolderUse::kRenew);
    const protected_folder::HeldFolder program =
        main ? protected_folder::OpenToRead(in_.programDir) : protected_folder::HeldFolder();
    CancelCheck();
    const protected_folder::CheckResult copied =
        program ? protected_folder::CopyFolderInto(program, main, [this] { return IsCancelled(context_); })
                : protected_folder::CheckResult::kFailed;
    CancelCheck();
    if (copied != protected_folder::CheckResult::kMatches)
        QMLOG_ERROR(L"拷贝主程序目录：{} 到 {} 失败", in_.programDir, in_.mainDir);
}

void Preparation::CopySettings() {
    // W\config starts empty; each settings file is read from the product
    // folder as it stands and written owned by administrators.
    const protected_folder::HeldFolder config =
        protected_folder::Open(in_.configDir, protected_folder::FolderUse::kRenew);
    const protected_folder::HeldFolder product =
        config ? protected_folder::OpenToRead(in_.productDir) : protected_folder::HeldFolder();
    for (const wchar_t* name : {L"config.ini", L"appset.ini"}) {
        const handles::UniqueHandle source =
            product ? protected_folder::OpenFileBelow(product, name, GENERIC_READ) : handles::UniqueHandle();
        if (!source || protected_folder::CopyOpenFileInto(source.get(), config, name) !=
                           protected_folder::CheckResult::kMatches)
            QMLOG_ERROR(L"拷贝文件：{} 到 {} 失败", JoinPath(in_.productDir, name),
                        JoinPath(in_.configDir, name));
    }
    BLLWin::SyncMachineIdToConfig(JoinPath(in_.configDir, L"config.ini"), 1);
    CancelCheck();
}

void Preparation::BackUpNetworkDrivers() {
    std::vector<DeviceInfo> adapters;
    const DWORD code = HardwareHelper().GetNetworkAdapters(adapters);
    if (code != 0) {
        QMLOG_ERROR(L"Get network drive info is error. Error code: {}", code);
        return;
    }
    if (adapters.empty()) {
        QMLOG_INFO(L"Network drive is empty");
        return;
    }
    const std::wstring folder = JoinPath(in_.driverDir, L"Network\\");
    // Made anew through the door and held while the packages come: owned by
    // administrators from its creation, an earlier run's packages removed
    // (never through a link), another's folder set aside.
    const protected_folder::HeldFolder network =
        protected_folder::Open(Utility::TrimTrailingSlash(folder), protected_folder::FolderUse::kRenew);
    if (!network) {
        QMLOG_ERROR(L"Failed to create download directory for network card driver: {}", folder);
        return;
    }
    const std::wstring system = DriverSystemText(in_.image);
    driverDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(in_.driverDownloadLimitMs);
    for (const DeviceInfo& adapter : adapters) {
        CancelCheck();
        if (DriverTimeIsUp()) {
            QMLOG_ERROR(L"网卡驱动下载超过{}毫秒，其余驱动不再下载", in_.driverDownloadLimitMs);
            return;
        }
        BackUpAdapterDrivers(adapter, folder, system);
    }
}

int Preparation::DownloadDriver(CHttpFileDownloader& downloader, std::wstring& md5) const {
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    std::thread watch([&] {
        std::unique_lock<std::mutex> hold(lock);
        while (!finished) {
            if (IsCancelled(context_) || DriverTimeIsUp()) {
                downloader.Cancel();
                return;
            }
            wake.wait_for(hold, std::chrono::milliseconds(50));
        }
    });
    const int result = downloader.Download(md5);
    {
        std::lock_guard<std::mutex> hold(lock);
        finished = true;
    }
    wake.notify_all();
    watch.join();
    return result;
}

void Preparation::BackUpAdapterDrivers(const DeviceInfo& adapter, const std::wstring& folder,
                                       const std::wstring& system) {
    if (adapter.hardwareIds.empty())
        return;
    QMLOG_INFO(L"Network card {} HardwareIds: ", adapter.description);
    for (const std::wstring& id : adapter.hardwareIds)
        if (!id.empty())
            QMLOG_INFO(L"    HardwareId: {}", id);
    const std::vector<std::wstring> ids = ExpandHardwareIds(adapter.hardwareIds);
    if (ids.empty())
        return;
    CDriverListQuery query(net_identity::GetClientMachineId(), net_identity::GetClientVersionInformation());
    query.SetHardwareIds(ids);
    query.SetSystem(system);
    DriverMap drivers;
    const int code = query.Query(drivers);
    if (code != 0) {
        QMLOG_INFO(L"         Error. Error: {}({}).", query.GetErrorText(), code);
        return;
    }
    if (drivers.empty()) {
        QMLOG_INFO(L"         Server no has Driver.");
        return;
    }
    QMLOG_INFO(L"         Get driver infos Success.");
    bool done = false;
    for (const std::wstring& id : ids) {
        auto found = drivers.find(id);
        if (found == drivers.end() || found->second.empty())
            continue;
        for (const DriverInfo& record : found->second) {
            if (record.url.empty())
                continue;
            // WinPE installs what this folder holds with full rights: a
            // package that could have been changed on the way is not taken.
            if (!IsDriverSourceAccepted(record)) {
                QMLOG_ERROR(L"驱动包既非HTTPS下载也无MD5校验，已拒绝：{}", record.url);
                continue;
            }
            if (DriverTimeIsUp())
                return;
            const std::wstring stem = record.md5.empty()
                                          ? Utility::NewGuidStringFormatted(L"%08X-%04X-%04X-%04X-%012llX")
                                          : record.md5;
            const std::wstring name = stem + L".zip";
            // The digest comes from the server and becomes a file name.
            if (!BLLUtil::IsSafeServerFileName(WideToUtf8(name))) {
                QMLOG_ERROR(L"驱动文件名无效：{}", name);
                continue;
            }
            CHttpFileDownloader downloader(record.url);
            downloader.SetFileSize(record.size);
            downloader.SetSaveDir(folder);
            downloader.SetFileName(name);
            std::wstring md5;
            const int result = DownloadDriver(downloader, md5);
            if (result == 0 && !record.md5.empty() && EqualNoCase(md5, record.md5)) {
                QMLOG_INFO(L"         Success.");
                done = true;
                break;
            }
            if (result == 0 && record.md5.empty()) {
                done = true;
                continue;
            }
            // WinPE takes every package in this folder: a file that is not the
            // one the record describes must not stay there.
            protected_folder::RemoveTree(JoinPath(folder, name));
            CancelCheck();
        }
        if (done)
            break;
    }
}

namespace {

// The marker folder made anew through the door, owned by administrators
// from its creation (another's folder, or a link, at its place is set aside),
// with the marker file in it; the folder above must be there already. False
// at the first failing step.
bool MakeMarkerFolder(const std::wstring& path, const std::wstring& guid) {
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos ||
        !protected_folder::Open(path.substr(0, slash), protected_folder::FolderUse::kExisting))
        return false;
    const protected_folder::HeldFolder folder = protected_folder::Open(
        path, protected_folder::FolderUse::kRenew, protected_folder::Readers::kAdministratorsOnly);
    if (!folder)
        return false;
    if (!protected_folder::CreateOwnedFile(folder, guid, GENERIC_WRITE))
        QMLOG_ERROR(L"创建GUID标记文件失败：{}", folder.PathOf(guid));
    return true;
}

}  // namespace

std::wstring Preparation::MakeMarkers() {
    const std::wstring guid = Utility::NewGuidString();
    if (!MakeMarkerFolder(in_.guidDir, guid)) {
        QMLOG_ERROR(L"创建工作目录GUID文件失败：{}", in_.guidDir);
        StopWith(L"创建工作目录GUID文件失败！");
    }
    CancelCheck();
    if (!MakeMarkerFolder(in_.peGuidDir, guid)) {
        QMLOG_ERROR(L"创建系统分区GUID文件失败：{}", in_.peGuidDir);
        StopWith(L"创建系统分区GUID文件失败！");
    }
    CancelCheck();
    return guid;
}

void Preparation::Run(std::atomic<bool>& done) {
    // A mount that an earlier run could not discard (a file in it still held
    // open) keeps the image on the system partition in use: every step after
    // this one would fail on it the same way, and only a restart frees it.
    if (!dism_mount::DiscardMountsUnder(in_.peWorkDir)) {
        QMLOG_ERROR(L"上次的PE挂载未能卸载：{}", in_.peWorkDir);
        StopWith(kRestartText);
    }
    // The staging folders of ended runs (a run killed or crashed left its
    // own) go once their tools have ended; a tool still running keeps its.
    tool_record::RemoveEndedStages(in_.peWorkDir, L"");
    // W\pe and P as the environment test made them, held for the whole
    // preparation: nothing is written through another's folder or a link.
    const protected_folder::HeldFolder from =
        protected_folder::Open(in_.peWorkDir, protected_folder::FolderUse::kExisting);
    const protected_folder::HeldFolder to =
        protected_folder::Open(in_.peDir, protected_folder::FolderUse::kExisting);
    if (!from || !to) {
        QMLOG_ERROR(L"复制PE镜像到系统分区失败：工作目录不可用：{} {}", in_.peWorkDir, in_.peDir);
        StopWith(L"复制PE镜像到系统分区失败！");
    }
    CopyProgramFolder();
    CopySettings();
    BackUpNetworkDrivers();
    const std::wstring guid = MakeMarkers();

    const ResourceFileInfo& pe = in_.resources.at(online_boot_entry::PePackageName());
    const ResourceFileInfo& boot = in_.resources.at("boot");
    if (!BLLUtil::IsSafeServerFileName(pe.file_name) || !BLLUtil::IsSafeServerFileName(boot.file_name))
        throw std::runtime_error("unsafe resource file name");
    const std::wstring peName = Utf8ToWide(pe.file_name);
    const std::wstring bootName = Utf8ToWide(boot.file_name);
    const std::wstring peTarget = JoinPath(in_.peDir, peName);
    const std::wstring bootTarget = JoinPath(in_.peDir, bootName);
    // An earlier run's files give way (never through a link).
    for (const std::wstring& target : {peTarget, bootTarget})
        protected_folder::RemoveTree(target);
    CancelCheck();
    CopyChecked(from, to, peName, pe, L"复制PE镜像到系统分区失败！");
    CopyChecked(from, to, bootName, boot, L"复制Boot.sdi到系统分区失败！");
    CustomiseImage(peTarget, guid);
    // The tool that rewrote the image made a new file, which some PCs give
    // to the signed-in account: administrators' again, and only theirs to
    // read or change, before it is held.
    if (!protected_folder::ClaimFile(to, peName, protected_folder::Readers::kAdministratorsOnly)) {
        QMLOG_ERROR(L"复制PE镜像到系统分区失败：{}", peTarget);
        StopWith(L"复制PE镜像到系统分区失败！");
    }

    site_.Figures().resourcesPercent = 100;
    site_.Figures().resourcesCount = static_cast<int32_t>(in_.resources.size());
    if (context_->state.load() != task_scheduler::kStateFinished)
        done = true;
}

void Preparation::CopyChecked(const protected_folder::HeldFolder& from,
                              const protected_folder::HeldFolder& to, const std::wstring& name,
                              const ResourceFileInfo& resource, const wchar_t* failure) const {
    // The download is the program's own: owned by administrators before it
    // is checked, whoever the system gave it to.
    protected_folder::ClaimFile(from, name, protected_folder::Readers::kAdministratorsOnly);
    handles::UniqueHandle source = protected_folder::OpenFile(from, name);
    if (!source) {
        QMLOG_ERROR(L"{}源文件不可用：{}", failure, from.PathOf(name));
        StopWith(failure);
    }
    const protected_folder::CheckResult result =
        protected_folder::CopyHeldFile(source.get(), to, name, {resource.file_size, resource.file_md5},
                                       [this] { return IsCancelled(context_); });
    if (result == protected_folder::CheckResult::kCancelled)
        throw Stop{};
    if (result != protected_folder::CheckResult::kMatches) {
        QMLOG_ERROR(L"{}源文件路径：{} 目标文件路径：{} {}", failure, from.PathOf(name), to.PathOf(name),
                    result == protected_folder::CheckResult::kDiffers ? L"文件与校验值不符" : L"复制失败");
        StopWith(failure);
    }
    CancelCheck();
}

void Preparation::AddFolderWith7z(const std::wstring& image, const std::wstring& folder) const {
    const std::string line = winpe_customisation::SevenZipAddCommand(image, folder);
    if (line.empty()) {
        QMLOG_ERROR(L"命令过长，未执行：7z.exe a {} {}", image, folder);
        StopWith(L"修改PE内部数据失败！");
    }
    ScopedWow64RedirectionOff redirection;
    tool_wait::Waiting waiting(L"7-Zip");
    auto interactor = std::make_unique<command_interaction::CommandInteractor>();
    command_interaction::CommandChannel* channel =
        interactor->Execute(winpe_customisation::SevenZipProgram(in_.programDir), AnsiToWide(line));
    if (!channel) {
        QMLOG_ERROR(L"命令{}执行失败!", AnsiToWide(line));
        StopWith(L"修改PE内部数据失败！");
    }
    // 7-Zip is never ended half-way; past its limit it is left to finish.
    if (!tool_wait::WaitOrLeave(interactor, *channel, tool_wait::ImageToolLimitMs())) {
        QMLOG_ERROR(L"命令{}超过{}毫秒未结束", AnsiToWide(line), tool_wait::ImageToolLimitMs());
        sevenZipLeft_ = true;
        StopWith(L"修改PE内部数据失败！");
    }
    const int32_t code = channel->GetExitCode();
    if (code != 0) {
        QMLOG_ERROR(L"命令{}执行失败，退出码：{}", AnsiToWide(line), code);
        StopWith(L"修改PE内部数据失败！");
    }
}

void Preparation::FillMountedImage(const protected_folder::HeldFolder& mount, const std::wstring& guid,
                                   handles::UniqueHandle& heldProgram) {
    winpe_customisation::FillFlow flow;
    flow.runType = winpe_customisation::kRunOnline;
    flow.settingsFile = JoinPath(in_.productDir, L"config.ini");
    flow.programDir = in_.programDir;
    flow.texts = {L"创建唯一资源标识符目录失败！", L"创建PE背景图片目录失败！", L"", L"修改PE内部数据失败！",
                  L"复制PE程序失败！"};
    flow.checkpoint = [this] { CancelCheck(); };
    flow.fail = [this](const std::wstring& text) { StopWith(text); };
    if (!winpe_customisation::FillImage(mount, in_.image, guid, flow, heldProgram))
        StopWith(L"修改PE内部数据失败！");
}

void Preparation::CustomiseImage(const std::wstring& image, const std::wstring& guid) {
    QMLOG_INFO(L"正在挂载PE...");
    const std::wstring mount = JoinPath(in_.peWorkDir, Utility::NewGuidString());
    // The run's own staging folder: its tools are recorded with it.
    const tool_record::Stage stage(mount);
    const winpe_customisation::ImageFolders folders = winpe_customisation::FoldersIn(mount);
    // Owned by administrators from its creation; let go at once, as the
    // mount (or the staging) fills it and its closing removes it.
    if (!protected_folder::Open(mount, protected_folder::FolderUse::kPrepare,
                                protected_folder::Readers::kAdministratorsOnly))
        QMLOG_ERROR(L"创建挂载目录失败：{}", mount);
    // Every way out of the stage passes here. A complete stage commits the
    // image (dism mode) and checks the commit; a stop or a cancel, also at a
    // mount or a commit that failed, discards whatever the mount holds (dism
    // cleans up a mount that cannot be discarded) and removes the mount or
    // staging folder, so that nothing of it stays and a retry starts from a
    // clean state.
    struct Closing {
        const Preparation& self;
        const std::wstring& mount;
        bool armed = true;
        // A commit that fails leaves the stage to discard, as a stop does;
        // the 7-Zip mode's staging folder goes after a success too.
        int Commit() {
            const int code = self.HasSevenZip() ? 0 : Dism::UnmountImage(WideToAnsi(mount), true);
            armed = code != 0 || self.HasSevenZip();
            return code;
        }
        ~Closing() {
            if (armed)
                Discard();
        }
        void Discard() {
            // The staging folder of the 7-Zip mode is no mount.
            if (!self.HasSevenZip()) {
                dism_mount::DiscardAndRemove(mount);
            } else if (self.sevenZipLeft_) {
                QMLOG_INFO(L"7-Zip仍在运行，暂不删除暂存目录：{}", mount);
            } else if (Utility::DirectoryExistsNoRedirect(mount)) {
                if (!protected_folder::RemoveTree(mount).complete)
                    QMLOG_ERROR(L"删除挂载目录：{} 失败", mount);
                else
                    QMLOG_INFO(L"已删除挂载目录：{}", mount);
            }
        }
    } closing{*this, mount};
    if (!HasSevenZip()) {
        const int mounted = Dism::MountImage(WideToAnsi(image), 1, WideToAnsi(mount));
        if (mounted != 0) {
            QMLOG_ERROR(L"挂载PE失败：{} 退出码：{}", image, mounted);
            StopWith(L"修改PE内部数据失败！");
        }
    }

    // The mount (or staging) folder held while the image is filled, and the
    // WinPE program's copy from its check until 7-Zip has added it; dism
    // unmounts nothing while a file of the mount is open, so both are let
    // go right before its commit.
    protected_folder::HeldFolder held = protected_folder::Open(mount, protected_folder::FolderUse::kExisting);
    if (!held) {
        QMLOG_ERROR(L"挂载目录不可用：{}", mount);
        StopWith(L"修改PE内部数据失败！");
    }
    handles::UniqueHandle heldProgram;
    FillMountedImage(held, guid, heldProgram);
    QMLOG_INFO(L"正在取消挂载PE...");
    if (HasSevenZip()) {
        // A preparation cancelled meanwhile starts no further 7-Zip step.
        for (const std::wstring* folder : {&folders.programFiles, &folders.windows}) {
            CancelCheck();
            AddFolderWith7z(image, *folder);
        }
    }
    heldProgram.reset();
    held = protected_folder::HeldFolder();
    CancelCheck();
    const int closed = closing.Commit();
    if (closed != 0) {
        QMLOG_ERROR(L"卸载PE失败：{} 退出码：{}", mount, closed);
        StopWith(L"修改PE内部数据失败！");
    }
}

}  // namespace

std::wstring DefaultProgramDir() {
    return GetExeDirectory().wstring();
}

std::wstring DefaultProductDir() {
    return Utility::GetFolderPathCsidl(CSIDL_COMMON_APPDATA) + L"QMVelmoraReNew";
}

std::vector<std::wstring> ExpandHardwareIds(const std::vector<std::wstring>& ids) {
    std::vector<std::wstring> list;
    auto add = [&list](const std::wstring& id) {
        for (const std::wstring& known : list)
            if (known == id)
                return;
        list.push_back(id);
    };
    for (const std::wstring& id : ids) {
        if (id.empty())
            continue;
        add(id);
        std::vector<std::wstring> pieces;
        SplitString(id, L"&", pieces, true);
        if (pieces.size() > 3)
            add(pieces[0] + L"&" + pieces[1] + L"&" + pieces[2]);
        if (pieces.size() > 2)
            add(pieces[0] + L"&" + pieces[1]);
    }
    return list;
}

std::wstring DriverSystemText(const SelectedSystemImageInfo& image) {
    std::wstring text = BLLUtil::GetOsCode(image.system_val) == 1 ? L"6.1" : L"10.0";
    text += BLLUtil::GetArchCode(image.mirror.arch) == 1 ? L"x86" : L"x64";
    return text;
}

void Run(std::atomic<bool>& done, const WinPePreparationInputs& inputs,
         const std::shared_ptr<task_scheduler::Context>& context, IOnlineDownloadSite& site) {
    try {
        Preparation(inputs, context, site).Run(done);
    } catch (const Stop& stop) {
        if (!stop.message.empty() && !IsCancelled(context))
            site.ShowErrorText(stop.message);
    } catch (...) {
        // A missing resource entry, a missing dism or any other fault would
        // otherwise end the preparation unseen while the task only waits.
        QMLOG_ERROR(L"发生未知异常");
        if (!IsCancelled(context))
            site.ShowErrorText(L"资源下载失败，请重试！");
    }
}

}  // namespace winpe_preparation
