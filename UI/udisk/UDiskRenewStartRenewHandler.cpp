#include "UI/udisk/UDiskRenewStartRenewHandler.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cwctype>

#include <map>
#include <vector>

#include "BLL/MachineFacts.h"
#include "Share/CodePage.h"
#include "Share/ToolWait.h"
#include "Share/Win32Helpers.h"
#include "UI/common/DismMount.h"
#include "UI/common/IPartHost.h"
#include "UI/common/SDlgRunListKey.h"
#include "UI/udisk/UDiskPageEvents.h"
#include "Utility/Folders.h"
#include "disk/DriveEnum.h"
#include "frame/RunOnUiThread.h"
#include "frame/ThreadPool.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"
#include "net/ServiceConfig.h"
#include "net/StatEventReport.h"
#include "shipped/soui/SEvents.h"
#include "shipped/soui/STabCtrl.h"
#include "shipped/soui/SWindow.h"
#include "uikit/CustomTextDlg.h"

namespace {

// The drive letters the making writes through (U's and P's).
std::wstring MakingLetters(const UDiskMakeInputs& inputs) {
    std::wstring letters;
    for (const std::wstring* dir : {&inputs.udiskWorkDir, &inputs.peRootDir})
        if (dir->size() >= 2 && (*dir)[1] == L':')
            letters += (*dir)[0];
    return letters;
}

}  // namespace

UDiskRenewStartRenewHandler::UDiskRenewStartRenewHandler(UDiskRenewHandler* container)
    : container_(container), pool_(task_scheduler::ThreadPool::Create()) {}

UDiskRenewStartRenewHandler::~UDiskRenewStartRenewHandler() {
    closing_ = true;
    if (pool_)
        pool_->Shutdown();
    pool_.reset();
}

void UDiskRenewStartRenewHandler::InitPage(IPartHost* host) {
    host_ = host;
    SOUI::SWindow* root = host ? host->GetMainRoot() : nullptr;
    page_ = root ? root->FindChildByName(L"page_udisk_renew_start_renew") : nullptr;
    workTab_ = root ? root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work") : nullptr;
    if (workTab_)
        workTab_->GetEventSet()->subscribeEvent(
            SOUI::EVT_TAB_SELCHANGED, [this](SOUI::EventArgs* e) { return OnWorkTabSelChanged(e); });
}

BOOL UDiskRenewStartRenewHandler::HandleEvent(SOUI::EventArgs* e) {
    static const std::vector<udisk_pages::EventRow<UDiskRenewStartRenewHandler>> rows = {
        {L"btn_back_home", SOUI::EVT_CMD, &UDiskRenewStartRenewHandler::OnBtnBackHome},
        {L"btn_help", SOUI::EVT_CMD, &UDiskRenewStartRenewHandler::OnBtnHelp},
        {L"link_tutorial", SOUI::EVT_CMD, &UDiskRenewStartRenewHandler::OnLinkTutorial}};
    return udisk_pages::RouteEvent(*this, page_, rows, e);
}

bool UDiskRenewStartRenewHandler::OnWorkTabSelChanged(SOUI::EventArgs* e) {
    if (static_cast<int>(static_cast<SOUI::EventTabSelChanged*>(e)->uNewSel) != 2)
        return false;
    SOUI::SWindow* root = host_ ? host_->GetMainRoot() : nullptr;
    if (auto* status =
            root ? root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_status") : nullptr)
        status->SetCurSel(2);
    OnStart();
    return false;
}

void UDiskRenewStartRenewHandler::OnStart() {
    preparePercent_ = 0;
    copyPercent_ = 0;
    ShowMaking();
    // A run stopped before this one left its "stopping" text on the panel.
    if (SOUI::SWindow* label =
            currentPanel_ ? currentPanel_->FindChildByName(L"text_install_status") : nullptr)
        label->SetWindowText(kMakingText);
    if (host_)
        host_->SetMainTimer(kProgressTimer, 50);
    // The task works on copies taken now: the other pages may change later.
    UDiskMakeInputs inputs = GatherInputs();
    MakeTaskBody body = makeTaskBody_ ? makeTaskBody_ : MakeTaskBody(udisk_make::RunTask);
    taskId_ = task_scheduler::NewTaskId();
    ++running_;
    const task_scheduler::TaskResult added = pool_->AddTaskById(
        taskId_, [this, inputs, body](const std::shared_ptr<task_scheduler::Context>& context) {
            // The page counts as busy until the body has returned.
            struct Ended {
                std::atomic<int32_t>& running;
                ~Ended() { --running; }
            } ended{running_};
            {
                std::lock_guard<std::mutex> hold(runLock_);
                runContext_ = context;
            }
            // A tool the making leaves running at its limit keeps the disk
            // from the next making until it ends.
            const tool_wait::Place place(MakingLetters(inputs));
            return body(inputs, context, *this);
        });
    if (added.code != task_scheduler::TaskResult::kNoError)
        --running_;
}

void UDiskRenewStartRenewHandler::CancelTask() {
    if (!pool_ || taskId_.empty())
        return;
    pool_->CancelTask(taskId_);
    // A cancelled task says nothing more: the panel says why it still works.
    if (state_ == kMaking)
        if (SOUI::SWindow* label =
                currentPanel_ ? currentPanel_->FindChildByName(L"text_install_status") : nullptr)
            label->SetWindowText(kStoppingText);
}

void UDiskRenewStartRenewHandler::OnTimer(UINT_PTR id) {
    SetMsgHandled(FALSE);
    if (id != kProgressTimer)
        return;
    const int32_t shown = preparePercent_.load() / 2 + copyPercent_.load() / 2;
    if (SOUI::SWindow* progress = page_ ? page_->FindChildByName(L"text_install_progress") : nullptr)
        progress->SetWindowText(std::to_wstring(shown).c_str());
    if (preparePercent_.load() / 2 + copyPercent_.load() / 2 == 100 && host_)
        host_->KillMainTimer(kProgressTimer);
}

void UDiskRenewStartRenewHandler::OnBtnBackHome() {
    if (workTab_)
        workTab_->SetCurSel(0);
}

std::wstring UDiskRenewStartRenewHandler::HelpPageUrl() {
    // The support pages live on the makers' web site, beside the product page.
    std::string site = service_config::GetProductPageUrl();
    const size_t scheme = site.find("://");
    const size_t path = site.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    if (path != std::string::npos)
        site.resize(path);
    return Utf8ToWide(site) + L"/support/course/duvezodu";
}

namespace {

void OpenHelpPage() {
    win32_helpers::ShellOpen(::GetDesktopWindow(), UDiskRenewStartRenewHandler::HelpPageUrl());
}

}  // namespace

void UDiskRenewStartRenewHandler::OnLinkTutorial() {
    OpenHelpPage();
}

void UDiskRenewStartRenewHandler::OnBtnHelp() {
    if (state_ == kFailed) {
        OpenHelpPage();
    } else if (state_ == kFinished) {
        const HWND owner = host_ ? host_->GetMainHwnd() : nullptr;
        if (bootKeyTable_) {
            bootKeyTable_(owner);
        } else {
            SDlgRunListKey table;
            table.DoModal(owner);
        }
    }
}

void UDiskRenewStartRenewHandler::SwitchPanel(const wchar_t* name, State state, const std::wstring* reason) {
    state_ = state;
    if (currentPanel_)
        currentPanel_->SetVisible(FALSE, TRUE);
    currentPanel_ = page_ ? page_->FindChildByName(name) : nullptr;
    if (!currentPanel_)
        return;
    if (reason)
        if (SOUI::SWindow* text = currentPanel_->FindChildByName(L"text_error_reason"))
            text->SetWindowText(reason->c_str());
    currentPanel_->SetVisible(TRUE, TRUE);
}

void UDiskRenewStartRenewHandler::ShowMaking() {
    SwitchPanel(L"wnd_udisk_install", kMaking);
}

void UDiskRenewStartRenewHandler::SendStatEvent() {
    const SelectedSystemImageInfo image = GatherInputs().image;
    const int arch = BLLUtil::GetArchCode(image.mirror.arch);
    const std::wstring system = Utf8ToWide(image.system_val) + L" " + Utf8ToWide(image.mirror.version) +
                                L" " +
                                (arch == 2   ? L"x64"
                                 : arch == 1 ? L"x86"
                                             : L"UnKnown");
    ReportStatEvent(L"MainWnd", L"", L"process",
                    {{L"event_type", L"parameter"},
                     {L"condition_result", L"1"},
                     {L"condition_cause", L""},
                     {L"system", system}},
                    L"parameter");
}

void UDiskRenewStartRenewHandler::RunOnUi(const std::function<void()>& fn) {
    // Once the page is going away its owner joins the pool on the UI thread:
    // a send from here would never return.
    if (closing_ || !host_)
        return;
    RunOnUiThread(host_->GetMainHwnd(), fn);
}

bool UDiskRenewStartRenewHandler::RunCancelled() {
    std::lock_guard<std::mutex> hold(runLock_);
    return task_scheduler::IsCancelled(runContext_);
}

void UDiskRenewStartRenewHandler::ShowDiskMissing() {
    RunOnUi([this] {
        if (!RunCancelled())
            SwitchPanel(L"wnd_udisk_missing_error", kDiskMissing);
    });
}

void UDiskRenewStartRenewHandler::ShowError(const std::wstring& text) {
    RunOnUi([this, text] {
        if (!RunCancelled())
            SwitchPanel(L"wnd_udisk_error", kFailed, &text);
    });
}

void UDiskRenewStartRenewHandler::ShowFinish() {
    RunOnUi([this] {
        SwitchPanel(L"wnd_udisk_finish", kFinished);
        SendStatEvent();
    });
}

void UDiskRenewStartRenewHandler::ShowStatus(const std::wstring& text) {
    RunOnUi([this, text] {
        if (SOUI::SWindow* label =
                currentPanel_ ? currentPanel_->FindChildByName(L"text_install_status") : nullptr)
            label->SetWindowText(text.c_str());
    });
}

void UDiskRenewStartRenewHandler::ShowUsbError(const std::wstring& text) {
    RunOnUi([this, text] {
        if (RunCancelled())
            QMLOG_INFO(L"制作任务已取消，不显示错误：{}", text);
        else if (usbErrorPage_)
            usbErrorPage_(text);
    });
}

void UDiskRenewStartRenewHandler::KeepMountLeft(const std::wstring& mountDir) {
    std::lock_guard<std::mutex> hold(runLock_);
    mountsLeft_.push_back(mountDir);
}

bool UDiskRenewStartRenewHandler::HoldsMountLeft() {
    std::vector<std::wstring> left;
    {
        std::lock_guard<std::mutex> hold(runLock_);
        left.swap(mountsLeft_);
    }
    std::vector<std::wstring> held;
    for (const std::wstring& mount : left)
        if (dism_mount::IsMounted(mount))
            held.push_back(mount);
    std::lock_guard<std::mutex> hold(runLock_);
    mountsLeft_.insert(mountsLeft_.end(), held.begin(), held.end());
    return !mountsLeft_.empty();
}

bool UDiskRenewStartRenewHandler::RefuseFormatUnderMount(HWND owner) {
    if (!HoldsMountLeft())
        return false;
    QMLOG_ERROR(L"U盘上的PE镜像仍被挂载，不格式化U盘");
    CustomTextDlg box(L"提示", L"确定", L"", 320, 204);
    box.AddLine(L"U盘上的PE镜像仍被占用，U盘未格式化，").AddLine(L"请重启电脑后重试。");
    box.DoModal(owner);
    return true;
}

bool UDiskRenewStartRenewHandler::ListChosenDisk(disk::CUsbDiskInfo& listed, disk::CUsbDiskInfo& chosen) {
    std::vector<disk::CUsbDiskInfo> disks;
    if (diskLister_)
        disks = diskLister_();
    else
        disk::EnumUsbDisks(disks);
    if (disks.empty() || !deviceProvider_)
        return false;
    chosen = deviceProvider_();
    for (const disk::CUsbDiskInfo& d : disks) {
        if (d.instanceId == chosen.instanceId && d.driveIndex == chosen.driveIndex) {
            listed = d;
            return true;
        }
    }
    return false;
}

bool UDiskRenewStartRenewHandler::IsChosenDiskPresent() {
    disk::CUsbDiskInfo listed, chosen;
    return ListChosenDisk(listed, chosen);
}

bool UDiskRenewStartRenewHandler::ChosenDiskHoldsLetters(wchar_t mainLetter, wchar_t peLetter) {
    disk::CUsbDiskInfo listed, chosen;
    // The same test the format dialog makes: index, instance id and size.
    if (!ListChosenDisk(listed, chosen) || listed.size != chosen.size)
        return false;
    auto holds = [&](wchar_t letter) {
        for (char l : listed.letters)
            if (std::towupper(static_cast<wchar_t>(static_cast<unsigned char>(l))) == std::towupper(letter))
                return true;
        return false;
    };
    return holds(mainLetter) && holds(peLetter);
}

UDiskMakeInputs UDiskRenewStartRenewHandler::GatherInputs() {
    UDiskMakeInputs inputs;
    if (inputsProvider_)
        inputs = inputsProvider_();
    if (inputs.programDir.empty())
        inputs.programDir = GetExeDirectory().wstring();
    if (inputs.settingsFile.empty())
        inputs.settingsFile =
            Utility::GetFolderPathCsidl(CSIDL_COMMON_APPDATA) + L"QMVelmoraReNew\\config.ini";
    return inputs;
}
