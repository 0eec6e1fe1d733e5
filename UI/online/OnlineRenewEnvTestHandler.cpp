#include "UI/online/OnlineRenewEnvTestHandler.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "BLL/CBLLRegedit.h"
#include "BLL/MachineFacts.h"
#include "BLL/WindowsIdentity.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/PathUtils.h"
#include "Share/ProtectedFolder.h"
#include "UI/common/FlowDownload.h"
#include "UI/common/IPartHost.h"
#include "UI/common/ProtocolDlg.h"
#include "UI/common/ResourceRequest.h"
#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/EntryTakeOutBox.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineRenewHandler.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "UI/common/AppHelpers.h"
#include "disk/VolumeChecks.h"
#include "frame/GlobalParamsMgr.h"
#include "frame/RunOnUiThread.h"
#include "frame/StartupWork.h"
#include "log/QMLog.h"
#include "net/StatEventReport.h"
#include "shipped/soui/SProgress.h"
#include "shipped/soui/STabCtrl.h"
#include "frame/FlowClock.h"

namespace {

constexpr int kRowCount = 4;

const wchar_t* const kStatusTexts[kRowCount] = {L"text_env_one_status", L"text_env_two_status",
                                                L"text_env_three_status", L"text_env_four_status"};
const wchar_t* const kBars[kRowCount] = {L"pg_env_one", L"pg_env_two", L"pg_env_three", L"pg_env_four"};
const wchar_t* const kAnimations[kRowCount] = {L"textanimate_env_one", L"textanimate_env_two",
                                               L"textanimate_env_three", L"textanimate_env_four"};
const wchar_t* const kSuccessIcons[kRowCount] = {L"icon_success_env_one", L"icon_success_env_two",
                                                 L"icon_success_env_three", L"icon_success_env_four"};

std::wstring W(const std::string& utf8) {
    return Utf8ToWide(utf8);
}

// A period for the display's timer, drawn afresh from the row's bounds.
UINT DrawPeriod(int row) {
    const std::pair<int, int> bounds = OnlineRenewEnvTestHandler::RowPeriodBounds(row);
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<int> period(bounds.first, bounds.second);
    return static_cast<UINT>(flow_clock::Scaled(period(generator)).count());
}

}  // namespace

// The check task of one entry into the page: the resource list, then the
// environment checks, then the checks of the chosen image against the PC.
// Every failure is shown through the container on the UI thread, and only
// while the task is not cancelled.
class OnlineRenewEnvTestHandler::CheckTask {
public:
    CheckTask(OnlineRenewEnvTestHandler& page, ContextPtr context, SelectedSystemImageInfo image)
        : page_(page), context_(std::move(context)), image_(std::move(image)) {}

    void Run();

private:
    // What a failed check shows and reports.
    struct Failure {
        std::wstring cause;  // "condition_cause" of the usage event
        std::wstring log;
        std::function<void(OnlineRenewHandler&)> show;
    };

    bool Cancelled() const { return task_scheduler::IsCancelled(context_); }
    // Runs fn with the container on the UI thread and waits for it, unless
    // the task is cancelled. The test is made again on the UI thread: a
    // page that is being destroyed serves sent messages while it waits for
    // this task, and must run nothing of its own then.
    void OnUi(std::function<void(OnlineRenewHandler&)> fn);
    void ShowCommon(const std::wstring& text);
    void ShowKind(int kind);

    // One request a resource name; false when the task ends.
    bool RequestResource(const std::string& name);
    void RequestFailed(const std::string& name);
    // The environment checks and the image's checks; the first failure.
    std::optional<Failure> RunChecks();
    // The one-time entries of earlier runs go before this run makes or
    // changes anything: none of them then boots what this run changes, and
    // a run that stops or fails from here leaves none. A store that cannot
    // be listed, or an entry that cannot be taken out, ends the run.
    std::optional<Failure> TakeOutEarlierEntries();
    // The box before an entry left for the next restart goes (UI thread):
    // true on 确定; on 取消 the flow goes back to its first page.
    bool ConfirmCancelScheduled();
    // Shows a failure (unless cancelled) and reports it.
    void Report(const Failure& failure);
    std::optional<Failure> RunImageChecks();

    OnlineRenewEnvTestHandler& page_;
    ContextPtr context_;
    SelectedSystemImageInfo image_;
};

void OnlineRenewEnvTestHandler::CheckTask::OnUi(std::function<void(OnlineRenewHandler&)> fn) {
    if (Cancelled())
        return;
    IPartHost* host = page_.Host();
    if (!host)
        return;
    OnlineRenewHandler& container = page_.container_;
    ContextPtr context = context_;
    RunOnUiThread(host->GetMainHwnd(), [fn = std::move(fn), &container, context] {
        if (!task_scheduler::IsCancelled(context))
            fn(container);
    });
}

void OnlineRenewEnvTestHandler::CheckTask::ShowCommon(const std::wstring& text) {
    OnUi([text](OnlineRenewHandler& c) { c.ShowEnvCommonError(text); });
}

void OnlineRenewEnvTestHandler::CheckTask::ShowKind(int kind) {
    OnUi([kind](OnlineRenewHandler& c) { c.ShowError(kind); });
}

void OnlineRenewEnvTestHandler::CheckTask::RequestFailed(const std::string& name) {
    if (Cancelled()) {
        QMLOG_ERROR(L"请求WSS失败");
    } else if (page_.TestNetworkAvailable()) {
        QMLOG_ERROR(L"请求WSS失败");
        ShowCommon(L"请求网络数据失败");
    } else {
        QMLOG_ERROR(L"请求WSS资源失败：{}，本地网络不可用！", W(name));
        ShowKind(5);
    }
}

bool OnlineRenewEnvTestHandler::CheckTask::RequestResource(const std::string& name) {
    QMLOG_TRACE(L"正在获取资源信息：{}", W(name));
    resource_request::Reply reply = resource_request::Request(name, context_);
    switch (reply.outcome) {
        case resource_request::Outcome::kReceived:
            page_.resources_[name] = std::move(reply.info);
            return true;
        case resource_request::Outcome::kCancelled:
            QMLOG_ERROR(L"请求WSS失败");
            return false;
        case resource_request::Outcome::kNoAnswer:
            RequestFailed(name);
            return false;
        case resource_request::Outcome::kUnreadable:
            QMLOG_ERROR(L"解析JSON错误");
            ShowCommon(L"解析网络数据失败");
            return false;
        case resource_request::Outcome::kRefused:
            break;
    }
    QMLOG_ERROR(L"请求WSS失败");
    ShowCommon(L"请求网络数据失败");
    return false;
}

std::optional<OnlineRenewEnvTestHandler::CheckTask::Failure>
OnlineRenewEnvTestHandler::CheckTask::RunChecks() {
    auto common = [](std::wstring text) {
        return [text](OnlineRenewHandler& c) { c.ShowEnvCommonError(text); };
    };
    auto kind = [](int k) { return [k](OnlineRenewHandler& c) { c.ShowError(k); }; };
    if (BLLUtil::IsArm64Machine())
        return Failure{L"当前CPU为ARM架构，无法进行系统重装", L"CPU为ARM架构",
                       common(L"当前CPU为ARM架构，无法进行系统重装!")};
    if (BLLUtil::IsAppleHardware())
        return Failure{L"当前系统安装在苹果电脑中，无法进行系统重装", L"当前系统安装在苹果电脑",
                       common(L"当前系统安装在苹果电脑中，无法进行系统重装!")};
    if (!page_.TestIsAdmin())
        return Failure{L"不是管理员运行程序", L"不是管理员",
                       common(L"不是管理员，请以管理员身份运行此程序!")};
    if (!page_.TestSysDriveNotEncrypted())
        return Failure{L"系统分区被BitLocker加密", L"系统分区被BitLocker加密",
                       common(L"系统分区被BitLocker加密，请解密后重试!")};
    if (!page_.TestSysDriveFreeSpace())
        return Failure{L"系统分区可用空间不足", L"系统分区可用空间不足", kind(2)};
    if (!page_.TestWorkSpaceAvailable(image_))
        return Failure{L"没有找到工作目录", L"没有找到工作目录", kind(1)};
    if (!page_.TestNecessaryTools())
        return Failure{L"缺少必要的系统工具", L"缺少必要的系统工具", kind(4)};
    if (!page_.TestNetworkAvailable())
        return Failure{L"本地网络不可用", L"本地网络不可用", kind(5)};
    return RunImageChecks();
}

std::optional<OnlineRenewEnvTestHandler::CheckTask::Failure>
OnlineRenewEnvTestHandler::CheckTask::TakeOutEarlierEntries() {
    // Without bcdedit no entry can be listed: the tools' check tells it.
    if (!page_.TestNecessaryTools())
        return std::nullopt;
    // An entry the user left for the next restart goes only once the user
    // agrees; otherwise the run ends and the entry stays.
    const bool scheduled = armed_entry::Read().Scheduled();
    if (scheduled && !ConfirmCancelScheduled())
        return Failure{L"", L"用户保留之前设置的重装，本次重装结束", nullptr};
    switch (online_boot_entry::TakeOutEarlierEntries([this] { return Cancelled(); })) {
        case online_boot_entry::TakeOutResult::kDone:
            armed_entry::Clear();
            return std::nullopt;
        case online_boot_entry::TakeOutResult::kCancelled:
            return Failure{L"", L"删除之前设置的启动项已取消", nullptr};
        case online_boot_entry::TakeOutResult::kNotListed:
        case online_boot_entry::TakeOutResult::kFailed:
            break;
    }
    // The user's answer stands: the next start takes the entry out.
    if (scheduled)
        armed_entry::MarkUnannounced();
    const std::wstring text = L"删除之前设置的启动项失败！";
    return Failure{text, text,
                   [text](OnlineRenewHandler& c) { c.GetErrorHandler()->ShowEntryLeftError(text); }};
}

bool OnlineRenewEnvTestHandler::CheckTask::ConfirmCancelScheduled() {
    bool confirmed = false;
    OnlineRenewEnvTestHandler& page = page_;
    OnUi([&confirmed, &page](OnlineRenewHandler&) {
        IPartHost* host = page.Host();
        confirmed = entry_take_out_box::ConfirmCancelScheduled(host ? host->GetMainHwnd() : nullptr);
        if (!confirmed && page.workTab_)
            page.workTab_->SetCurSel(0);
    });
    return confirmed && !Cancelled();
}

std::optional<OnlineRenewEnvTestHandler::CheckTask::Failure>
OnlineRenewEnvTestHandler::CheckTask::RunImageChecks() {
    auto common = [](std::wstring text) {
        return [text](OnlineRenewHandler& c) { c.ShowEnvCommonError(text); };
    };
    const int family = BLLUtil::GetOsCode(image_.system_val);
    if (family == 3) {
        const double memoryGiB = BLLUtil::GetTotalMemoryGiB();
        const uint64_t partitionGiB = BLLUtil::GetPartitionSizeGiB(Utility::GetWindowsDriveLetter());
        bool is64 = false;
        uint32_t cores = 0;
        DWORD mhz = 0;
        BLLUtil::GetCpuCoresAndSpeed(is64, cores, mhz);
        const std::map<std::wstring, bool> sets = machine_facts::Facts().InstructionSets();
        const auto sse42 = sets.find(L"SSE4.2");
        const bool hasSse42 = sse42 != sets.end() && sse42->second;
        if (static_cast<int64_t>(image_.mirror.mirror_version) >= 26100 && !hasSse42) {
            const std::wstring text = L"检测到当前电脑缺少必要指令集，无法安装win11 24h2系统";
            return Failure{text, text, common(text)};
        }
        if (memoryGiB < 3.5) {
            const std::wstring text =
                FormatString(L"当前内存容量为: %.2f GB，无法进行系统重装，最小内存需求为 4GB", memoryGiB);
            return Failure{text, L"内存不足4GB", common(text)};
        }
        if (partitionGiB < 48) {
            const std::wstring current = ByteSize(partitionGiB, ByteSize::kGB, ByteSize::kGB).ToWString(2);
            return Failure{FormatString(L"当前系统盘容量为: %llu GB，无法进行系统重装，最小系统盘需求为 49GB",
                                        static_cast<unsigned long long>(partitionGiB)),
                           L"系统盘不足49GB", [current](OnlineRenewHandler& c) {
                               c.ShowSysDriveTotalSpaceError(current, L"49GB");
                           }};
        }
        if (!is64 || cores < 2 || mhz < 1000) {
            const std::wstring log = L"CPU架构: " + std::wstring(is64 ? L"64位" : L"32位") + L", 核心数量: " +
                                     std::to_wstring(cores) + L"个, 主频: " + std::to_wstring(mhz) + L"Mhz";
            return Failure{L"当前CPU不满足最低要求", log, common(L"当前CPU不满足最低要求")};
        }
    } else if (family == 1 || image_.mirror.arch == "x86") {
        if (BLLUtil::IsSystemDiskGpt()) {
            const std::wstring text = L"当前系统所在硬盘是GPT，无法安装32位系统和win7系统";
            return Failure{text, text, common(text)};
        }
        if (family == 1 && !BLLUtil::IsProcessorWin7Capable(BLLUtil::GetProcessorDisplayName())) {
            const std::wstring text = L"检测到当前电脑CPU大于Intel 6th，无法安装win7系统";
            return Failure{text, text, common(text)};
        }
    }
    return std::nullopt;
}

void OnlineRenewEnvTestHandler::CheckTask::Run() {
    QMLOG_TRACE(L"===BEGIN===  在线重装 环境检测 开始 ===BEGIN=== ");
    // The exit actions, on every way out: a run that did not pass stops the
    // display where it stands, then the end line.
    struct Exit {
        CheckTask& task;
        ~Exit() {
            if (!task.page_.checksPassed_.load()) {
                OnlineRenewEnvTestHandler& page = task.page_;
                task.OnUi([&page](OnlineRenewHandler&) {
                    if (IPartHost* host = page.Host())
                        host->KillMainTimer(kDisplayTimer);
                });
            }
            QMLOG_TRACE(L"===END===  在线重装 环境检测 结束 ===END=== ");
        }
    } exit{*this};

    // The program's start-up look at an entry an earlier run left takes
    // entries out too: this run's take-out waits until it has ended.
    if (!startup_work::WaitDone([this] { return Cancelled(); }))
        return;
    // Without administrator rights nothing can be taken out: the checks say so.
    if (page_.TestIsAdmin()) {
        if (std::optional<Failure> failure = TakeOutEarlierEntries()) {
            Report(*failure);
            return;
        }
    }
    const std::string pePackage =
        CBLLRegedit::IsEnablePePlus() ? "QMWinPE_Plus_online" : "QMWinPE_v2.3_online";
    for (const std::string& name : ResourceNames(image_, pePackage)) {
        if (!RequestResource(name))
            return;
    }
    flow_clock::PauseAt(kBeforeChecksStep, kPauseBeforeChecksMs);

    std::optional<Failure> failure;
    try {
        failure = RunChecks();
    } catch (...) {
        // A check that throws ends the run like a failed one, without a usage event.
        QMLOG_ERROR(L"发生未知异常");
        ShowCommon(L"环境检测出错，请重试");
        return;
    }
    if (!failure) {
        page_.checksPassed_.store(true);
        return;
    }
    Report(*failure);
}

void OnlineRenewEnvTestHandler::CheckTask::Report(const Failure& failure) {
    QMLOG_ERROR(L"{}", failure.log);
    if (!failure.show)
        return;  // cancelled: nothing to show or report
    OnUi(failure.show);
    ReportStatEvent(
        L"MainWnd", L"", L"process",
        {{L"event_type", L"parameter"}, {L"condition_result", L"0"}, {L"condition_cause", failure.cause}},
        L"parameter");
}

OnlineRenewEnvTestHandler::OnlineRenewEnvTestHandler(OnlineRenewHandler& container)
    : container_(container), pool_(task_scheduler::ThreadPool::Create()) {}

OnlineRenewEnvTestHandler::~OnlineRenewEnvTestHandler() {
    if (pool_)
        pool_->Shutdown();
}

void OnlineRenewEnvTestHandler::OnInit(SOUI::SWindow* root) {
    root_ = root;
    page_ = root ? root->FindChildByName(L"page_online_renew_env_test") : nullptr;
    statusTab_ = online_pages::StatusTab(root);
    workTab_ = online_pages::WorkTab(root);
    online_pages::FollowWorkTab(workTab_, kPageIndex, this, &OnlineRenewEnvTestHandler::OnPageShown);
}

BOOL OnlineRenewEnvTestHandler::_HandleEvent(SOUI::EventArgs*) {
    return FALSE;
}

void OnlineRenewEnvTestHandler::OnPageShown() {
    if (statusTab_)
        statusTab_->SetCurSel(kStatusStep);
    OnStart();
}

IPartHost* OnlineRenewEnvTestHandler::Host() const {
    return container_.GetHost();
}

SOUI::SWindow* OnlineRenewEnvTestHandler::Find(const wchar_t* name) const {
    return page_ ? page_->FindChildByName(name) : nullptr;
}

void OnlineRenewEnvTestHandler::SetShown(const wchar_t* name, bool shown) {
    if (SOUI::SWindow* w = Find(name))
        w->SetAttribute(L"visible", shown ? L"1" : L"0");
}

std::vector<std::string> OnlineRenewEnvTestHandler::ResourceNames(const SelectedSystemImageInfo& image,
                                                                  const std::string& pePackage) {
    return ::ResourceNames(image, pePackage);
}

void OnlineRenewEnvTestHandler::OnStart() {
    checksPassed_.store(false);
    workAreaReady_ = false;
    displayStep_ = 0;
    displayRow_ = 0;
    for (const wchar_t* status : kStatusTexts) {
        if (SOUI::SWindow* w = Find(status))
            w->SetWindowText(L"等待检测");
    }
    SetShown(L"text_tip1", true);
    SetShown(L"text_tip2", false);
    for (int row = 0; row < kRowCount; ++row) {
        SetShown(kAnimations[row], false);
        SetShown(kSuccessIcons[row], false);
        if (auto* bar = dynamic_cast<SOUI::SProgress*>(Find(kBars[row])))
            bar->SetValue(0);
    }
    if (IPartHost* host = Host())
        host->SetMainTimer(kDisplayTimer, static_cast<UINT>(flow_clock::Scaled(kFirstPeriodMs).count()));
    resources_.clear();
    // The chosen image is taken here, on the UI thread, where its page keeps it.
    SelectedSystemImageInfo image = container_.GetSelectWorkHandler()->GetSelectedImage();
    auto ended = std::make_shared<std::promise<void>>();
    checkEnded_ = ended->get_future().share();
    checkId_ = task_scheduler::NewTaskId();
    pool_->AddTaskById(checkId_, [this, image = std::move(image), ended](const ContextPtr& context) {
        struct Ended {
            std::promise<void>& promise;
            ~Ended() { promise.set_value(); }
        } end{*ended};
        return RunCheckTask(context, image);
    });
}

std::shared_future<void> OnlineRenewEnvTestHandler::StopChecks() {
    if (!checkId_.empty())
        pool_->CancelTask(checkId_);
    return checkEnded_;
}

int32_t OnlineRenewEnvTestHandler::RunCheckTask(const ContextPtr& context,
                                                const SelectedSystemImageInfo& image) {
    CheckTask(*this, context, image).Run();
    return 0;
}

const std::vector<const wchar_t*>& OnlineRenewEnvTestHandler::RowTexts(int row) {
    static const std::vector<const wchar_t*> rows[kRowCount] = {
        {L"检测是否管理员权限运行",
         L"检测是否运行在Windows 7及以上系统",
         L"检测是否正常工作在兼容模式",
         L"检测系统恢复环境是否被禁用",
         L"检测系统盘压缩状态",
         L"检测文件完整性",
         L"检测硬件兼容性",
         L"检测MBR是否正常",
         L"检测动态硬盘",
         L"检测屏幕分辨率",
         L"检测系统语言版本",
         L"检测系统安装目录是否标准",
         L"检测系统盘根目录的权限",
         L"获得系统产品ID",
         L"检测工作目录",
         L"检测工作目录是否正常工作",
         L"检测网络连接环境",
         L"检测操作系统版本",
         L"检测是否多系统",
         L"检测产品序列号",
         L"检测Windows激活状态",
         L"检测成功"},
        {L"检测BitLocker状态", L"检测用户名是否满足重装条件", L"检测成功"},
        {L"检测不兼容软件", L"检测移动硬盘/U盘", L"检测成功"},
        {L"正在下载云端文件列表", L"检测成功"},
    };
    return rows[row < 0 || row >= kRowCount ? 0 : row];
}

std::pair<int, int> OnlineRenewEnvTestHandler::RowPeriodBounds(int row) {
    switch (row) {
        case 0:
            return {188, 587};
        case 1:
            return {688, 1687};
        default:
            return {888, 1887};
    }
}

BOOL OnlineRenewEnvTestHandler::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM, LRESULT& result,
                                                     DWORD) {
    if (msg != WM_TIMER)
        return FALSE;
    SetMsgHandled(TRUE);
    OnTimer(static_cast<UINT_PTR>(wParam));
    if (!IsMsgHandled())
        return FALSE;
    result = 0;
    return TRUE;
}

void OnlineRenewEnvTestHandler::OnTimer(UINT_PTR id) {
    if (id != kDisplayTimer) {
        SetMsgHandled(FALSE);
        return;
    }
    // The display pauses while the user decides whether to quit.
    if (GlobalParamsMgr::Instance().IsClosePromptShown())
        return;
    const int row = displayRow_ < 0 || displayRow_ >= kRowCount ? 0 : displayRow_;
    const std::vector<const wchar_t*>& texts = RowTexts(row);
    const int count = static_cast<int>(texts.size());
    SetShown(kAnimations[row], true);
    // The last row waits on its first text until every check has passed.
    if (row == 3 && !checksPassed_.load() && displayStep_ + 1 >= count)
        return;
    if (displayStep_ < 0 || displayStep_ >= count)
        displayStep_ = 0;
    if (SOUI::SWindow* status = Find(kStatusTexts[row]))
        status->SetWindowText(texts[displayStep_]);
    ++displayStep_;
    if (auto* bar = dynamic_cast<SOUI::SProgress*>(Find(kBars[row]))) {
        bar->SetRange(0, count);
        bar->SetValue(bar->GetValue() + 1);
    }
    if (IPartHost* host = Host()) {
        host->KillMainTimer(kDisplayTimer);
        host->SetMainTimer(kDisplayTimer, DrawPeriod(row));
    }
    if (displayStep_ < count)
        return;
    displayStep_ = 0;
    SetShown(kAnimations[row], false);
    SetShown(kSuccessIcons[row], true);
    if (row < kRowCount - 1) {
        displayRow_ = row + 1;
        return;
    }
    FinishDisplay();
}

void OnlineRenewEnvTestHandler::FinishDisplay() {
    displayRow_ = 0;
    SetShown(L"text_tip1", false);
    SetShown(L"text_tip2", true);
    IPartHost* host = Host();
    if (host)
        host->KillMainTimer(kDisplayTimer);
    const SelectedSystemImageInfo image = container_.GetSelectWorkHandler()->GetSelectedImage();
    ProtocolDlg dialog(Utf8ToWide(image.system_name + " " + image.mirror.mirror_name));
    const INT_PTR code = dialog.DoModal(host ? host->GetMainHwnd() : nullptr);
    if (code == 1) {
        ReportStatEvent(
            L"MainWnd", L"", L"process",
            {{L"event_type", L"parameter"}, {L"condition_result", L"1"}, {L"condition_cause", L""}},
            L"parameter");
        if (workTab_)
            workTab_->SetCurSel(2);
    } else if (code == 2 || code == 8) {
        container_.ShowError(7);
    }
}

bool OnlineRenewEnvTestHandler::TestIsAdmin() {
    return machine_facts::Facts().IsAdministrator();
}

bool OnlineRenewEnvTestHandler::TestSysDriveNotEncrypted() {
    const std::wstring root = Utility::GetSystemDriveRoot();
    if (root.empty())
        return true;
    const std::wstring volume = std::wstring(L"\\\\?\\") + root[0] + L":";
    return disk::IsBitLockerVolume(volume.c_str()) != 1;
}

bool OnlineRenewEnvTestHandler::HasFreeSpaceFor(const std::vector<disk::CFixedDriveInfo>& drives,
                                                char letter) {
    constexpr uint64_t kOneGiB = 0x40000000ull;
    for (const disk::CFixedDriveInfo& drive : drives) {
        if (drive.letter == letter)
            return drive.freeBytes > kOneGiB;
    }
    return false;
}

bool OnlineRenewEnvTestHandler::TestSysDriveFreeSpace() {
    const char letter = Utility::GetWindowsDriveLetter();
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    if (drives.empty()) {
        QMLOG_ERROR(L"OnlineRenewEnvTestHandler::TestSysDriveFreeSpace 没有可用分区");
        return false;
    }
    return HasFreeSpaceFor(drives, letter);
}

bool OnlineRenewEnvTestHandler::TestNecessaryTools() {
    const bool dism = Utility::FileExistsNoRedirect(SystemFilePath(L"dism.exe")) ||
                      Utility::FileExistsNoRedirect(SystemFilePath(L"dism.exe", SystemFolder::kWow64));
    const bool bcdedit = Utility::FileExistsNoRedirect(SystemFilePath(L"bcdedit.exe"));
    return dism && bcdedit;
}

bool OnlineRenewEnvTestHandler::TestNetworkAvailable() {
    return app_helpers::IsInternetReachable();
}

bool OnlineRenewEnvTestHandler::TestNoRemovableDevice() {
    std::vector<disk::CUsbDiskInfo> disks;
    disk::EnumUsbDisks(disks);
    return disks.empty();
}

std::wstring OnlineRenewEnvTestHandler::GetErrorTypeText(int32_t) {
    return L"未知错误类型";
}

uint64_t OnlineRenewEnvTestHandler::WorkSpaceNeed(const std::wstring& workFolder,
                                                  const std::wstring& imageFileName,
                                                  const std::wstring& pePackageName) {
    constexpr uint64_t kWorkSpace = 0x200000000ull;  // 8 GiB
    uint64_t left = 0;
    if (Utility::DirectoryExistsNoRedirect(workFolder)) {
        const std::wstring image = JoinPath(JoinPath(workFolder, L"image"), imageFileName);
        if (Utility::FileExistsNoRedirect(image))
            left += Utility::GetFileSize64(image);
        else if (Utility::FileExistsNoRedirect(image + L".xltd"))
            left += Utility::GetFileSize64(image + L".xltd");
        else if (Utility::FileExistsNoRedirect(flow_download::HttpImagePart(image)))
            left += Utility::GetFileSize64(flow_download::HttpImagePart(image));
        const std::wstring pe = JoinPath(JoinPath(workFolder, L"pe"), pePackageName);
        if (Utility::FileExistsNoRedirect(pe))
            left += Utility::GetFileSize64(pe);
    }
    // Downloads already there may exceed the whole need: nothing more is needed.
    return left >= kWorkSpace ? 0 : kWorkSpace - left;
}

namespace {

// The work area's folders are made (or an existing one checked) the
// protected way: the program runs elevated, and the WinPE image, the program
// copy and the settings it leaves there run or boot with full rights.
protected_folder::HeldFolder MakeFolder(
    const std::wstring& path, protected_folder::FolderUse use = protected_folder::FolderUse::kPrepare,
    protected_folder::Readers readers = protected_folder::Readers::kUsers) {
    protected_folder::HeldFolder folder = protected_folder::Open(path, use, readers);
    if (!folder)
        QMLOG_ERROR(L"目录：{} 创建失败！", path);
    return folder;
}

// A folder that nobody but administrators may read: the work folders, the
// GUID marker's folders (the marker is the secret that the WinPE side finds
// its work folder by) and the WinPE package's. One kept from an earlier run
// may still let users read it: it is given the rule again.
protected_folder::HeldFolder MakeSecretFolder(const std::wstring& path) {
    protected_folder::HeldFolder folder = MakeFolder(path, protected_folder::FolderUse::kPrepare,
                                                     protected_folder::Readers::kAdministratorsOnly);
    if (folder && !protected_folder::SetReaders(folder, protected_folder::Readers::kAdministratorsOnly)) {
        QMLOG_ERROR(L"目录：{} 创建失败！", path);
        return {};
    }
    return folder;
}

const wchar_t* BitLockerWord(int state) {
    return state == 1 ? L"True" : state == 2 ? L"False" : L"UnKnown";
}

}  // namespace

bool OnlineRenewEnvTestHandler::TestWorkSpaceAvailable() {
    const SelectedSystemImageInfo image = container_.GetSelectWorkHandler()->GetSelectedImage();
    return TestWorkSpaceAvailable(image);
}

bool OnlineRenewEnvTestHandler::TestWorkSpaceAvailable(const SelectedSystemImageInfo& image) {
    workAreaReady_ = false;
    // An earlier version left Wi-Fi keys in the clear there: set aside, such
    // a folder is emptied.
    protected_folder::TreatAsSecret(L"wifi_backup");
    const wchar_t systemLetter = Utility::GetWindowsDriveLetterW();
    workDir_[0] = systemLetter;
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    if (drives.empty()) {
        QMLOG_ERROR(L"没有可用分区");
        return false;
    }
    const std::wstring imageFileName = BLLUtil::ImageFileName(image);
    const std::wstring pePackage =
        CBLLRegedit::IsEnablePePlus() ? L"QMWinPE_Plus_online" : L"QMWinPE_v2.3_online";
    for (const disk::CFixedDriveInfo& drive : drives) {
        const wchar_t letter = static_cast<wchar_t>(static_cast<unsigned char>(drive.letter));
        if (letter == systemLetter || _stricmp(drive.fileSystem.c_str(), "NTFS") != 0)
            continue;
        const std::wstring volume = std::wstring(L"\\\\?\\") + letter + L":";
        const int bitlocker = disk::IsBitLockerVolume(volume.c_str());
        QMLOG_INFO(L"Drive[{}:] 加密状态：{}", std::wstring(1, letter), BitLockerWord(bitlocker));
        if (bitlocker == 1)
            continue;
        workDir_[0] = letter;
        if (drive.freeBytes <= WorkSpaceNeed(workDir_, imageFileName, pePackage))
            continue;
        // Another's folder is set aside and made anew; a link in its place
        // leaves the drive to the next one.
        const protected_folder::HeldFolder work = MakeSecretFolder(workDir_);
        if (!work)
            continue;
        ::SetFileAttributesW(workDir_.c_str(), FILE_ATTRIBUTE_HIDDEN);
        workAreaReady_ = true;
        // What they hold stays (a file of their name gives way).
        for (const wchar_t* name : {L"pe", L"guid"})
            if (!MakeSecretFolder(work.PathOf(name)))
                workAreaReady_ = false;
        for (const wchar_t* name : {L"image", L"main", L"config", L"driver", L"upgrades"})
            if (!MakeFolder(work.PathOf(name)))
                workAreaReady_ = false;
        // The Wi-Fi profiles keep their keys in clear text: the folder starts
        // empty, and nobody but administrators may read it.
        if (!MakeFolder(work.PathOf(L"wifi_backup"), protected_folder::FolderUse::kRenew,
                        protected_folder::Readers::kAdministratorsOnly))
            workAreaReady_ = false;
        break;
    }
    for (const disk::CFixedDriveInfo& drive : drives) {
        const wchar_t letter = static_cast<wchar_t>(static_cast<unsigned char>(drive.letter));
        if (letter != systemLetter)
            continue;
        peDir_[0] = letter;
        const protected_folder::HeldFolder pe = MakeSecretFolder(peDir_);
        if (pe)
            ::SetFileAttributesW(peDir_.c_str(), FILE_ATTRIBUTE_HIDDEN);
        if (!pe || !MakeSecretFolder(pe.PathOf(L"guid")))
            workAreaReady_ = false;
    }
    return workAreaReady_;
}
