/*
 * Runs the first work page of the online reinstall: it shows facts about the running Windows,
 * holds the chosen image and hands over to the next tab. Two kinds of pool task feed it, one
 * proposing a default image and one reading the system facts. Both do their slow work on the pool
 * and touch windows and members such as selected_ through RunOnUiThread, so the page needs no
 * lock. Each task carries its own id, and on the UI thread its result is dropped when proposalId_
 * or factsId_ has moved on. OnInit has to come first, since windows are looked up under the root
 * it stores.
 */
#include "UI/online/OnlineRenewSelectWorkHandler.h"

#include <chrono>
#include <thread>

#include "BLL/WindowsIdentity.h"
#include "Share/CodePage.h"
#include "Share/StringUtil.h"
#include "UI/common/IPartHost.h"
#include "UI/online/OnlineRenewHandler.h"
#include "UI/common/SelectSystemDlg.h"
#include "Utility/Folders.h"
#include "UI/common/AppHelpers.h"
#include "disk/VolumeChecks.h"
#include "frame/FirstWindow.h"
#include "frame/CSrvProduct.h"
#include "frame/RunOnUiThread.h"
#include "log/QMLog.h"
#include "shipped/soui/SGifPlayer.h"
#include "shipped/soui/STabCtrl.h"
#include "uikit/PartAddresses.h"
#include "uikit/SUiUtil.h"
#include "frame/FlowClock.h"

using online_pages::EventRow;

namespace {

// Pauses up to ms; false when the task was cancelled meanwhile.
bool SleepUnlessCancelled(const std::shared_ptr<task_scheduler::Context>& context, DWORD ms) {
    // Cancellation is asked once more after the pause, so a cancel that lands just as the time
    // runs out still gives false.
    return flow_clock::PauseUnless(static_cast<int>(ms),
                                   [&context] { return task_scheduler::IsCancelled(context); }) &&
           !task_scheduler::IsCancelled(context);
}

// A null window is skipped, so callers can pass the result of Find directly, also for a control
// the layout lacks.
void SetShown(SOUI::SWindow* w, bool shown) {
    if (w)
        w->SetAttribute(L"visible", shown ? L"1" : L"0");
}

}  // namespace

OnlineRenewSelectWorkHandler::OnlineRenewSelectWorkHandler(OnlineRenewHandler& container)
    : container_(container), pool_(task_scheduler::ThreadPool::Create()) {}

OnlineRenewSelectWorkHandler::~OnlineRenewSelectWorkHandler() {
    // The tasks reach the page through the UI thread: they go first.
    pool_->Shutdown();
}

void OnlineRenewSelectWorkHandler::OnInit(SOUI::SWindow* root) {
    root_ = root;
    page_ = root ? root->FindChildByName(L"page_online_renew_select_work") : nullptr;
    statusTab_ = online_pages::StatusTab(root);
    online_pages::FollowWorkTab(online_pages::WorkTab(root), kPageIndex, this,
                                &OnlineRenewSelectWorkHandler::OnPageShown);
    StartProposal();
    RefreshSystemInfo();
}

// Runs on the UI thread, as proposalId_ is compared there without a lock. The task captures its id
// by value, because the member changes with the next proposal.
void OnlineRenewSelectWorkHandler::StartProposal() {
    // One proposal at a time: one still running (a catalogue that comes
    // slowly or not at all) is cancelled, and what it sends is dropped.
    if (!proposalId_.empty())
        pool_->CancelTask(proposalId_);
    proposalId_ = task_scheduler::NewTaskId();
    // Capturing the bare this is sound because the destructor shuts the pool down before any
    // member goes away.
    pool_->AddTaskById(proposalId_,
                       [this, id = proposalId_](const std::shared_ptr<task_scheduler::Context>& context) {
                           return ProposeDefaultImage(context, id);
                       });
}

const std::vector<EventRow<OnlineRenewSelectWorkHandler>>& OnlineRenewSelectWorkHandler::EventRows() {
    static const std::vector<EventRow<OnlineRenewSelectWorkHandler>> rows = {
        {L"btn_renew", SOUI::EVT_CMD, &OnlineRenewSelectWorkHandler::OnBtnRenew},
        {L"wnd_info_refresh", SOUI::EVT_CMD, &OnlineRenewSelectWorkHandler::OnBtnRefresh},
        {L"btn_select_system", SOUI::EVT_CMD, &OnlineRenewSelectWorkHandler::OnBtnSelectSystem},
        {L"link_tutorial", SOUI::EVT_CMD, &OnlineRenewSelectWorkHandler::OnLinkTutorial},
    };
    return rows;
}

BOOL OnlineRenewSelectWorkHandler::_HandleEvent(SOUI::EventArgs* e) {
    return online_pages::RouteEvent(*this, root_, EventRows(), e);
}

HWND OnlineRenewSelectWorkHandler::MainHwnd() const {
    IPartHost* host = container_.GetHost();
    return host ? host->GetMainHwnd() : nullptr;
}

// Looks the control up on each call and gives null before OnInit or for an unknown name, so every
// caller tests the result.
SOUI::SWindow* OnlineRenewSelectWorkHandler::Find(const wchar_t* name) const {
    return root_ ? root_->FindChildByName(name) : nullptr;
}

void OnlineRenewSelectWorkHandler::OnPageShown() {
    if (statusTab_)
        statusTab_->SetCurSel(kStatusStep);
    RefreshSystemInfo();
}

// Runs on the pool in stages: wait for start-up, probe the network, load the catalogue, match an
// image, hand it to the UI thread. Returns 0 once a match was handed over, even if the UI thread
// then dropped it, and 1 for a cancel or a failure.
int32_t OnlineRenewSelectWorkHandler::ProposeDefaultImage(
    const std::shared_ptr<task_scheduler::Context>& context, const std::string& id) {
    // A local object, so the closing trace is written on every return path below.
    struct Frame {
        Frame() { QMLOG_TRACE(L"===BEGIN===  在线重装 系统选择 开始 ===BEGIN=== "); }
        ~Frame() { QMLOG_TRACE(L"===END===  在线重装 系统选择 结束 ===END=== "); }
    } frame;
    // The catalogue waits for the main window's start-up (the download SDK).
    IPartHost* host = container_.GetHost();
    // Polls every 100 ms. With no host the start-up condition can't come true, and the loop ends
    // only by cancellation.
    while (!task_scheduler::IsCancelled(context) && !(host && host->IsDeferredInitDone()))
        flow_clock::Pause(100);
    if (task_scheduler::IsCancelled(context))
        return 1;
    // A proposal that ends without an image (no network, no catalogue, no
    // image of it for this PC) says so while nothing is chosen; a refresh
    // asks again.
    auto failed = [this, &context, &id] {
        // A cancelled task stays silent here; the id test on the UI thread covers a newer proposal
        // that started after this check.
        if (task_scheduler::IsCancelled(context))
            return;
        RunOnUiThread(MainHwnd(), [this, id] {
            if (id != proposalId_)
                return;
            if (selected_.system_name.empty())
                if (SOUI::SWindow* text = Find(L"text_select_system"))
                    text->SetWindowText(kCatalogueFailedText);
        });
    };
    if (!app_helpers::IsInternetReachable([&context] { return task_scheduler::IsCancelled(context); })) {
        // The result of the pause is not needed: failed() tests for cancellation itself.
        SleepUnlessCancelled(context, kNoNetworkDelayMs);
        failed();
        return 1;
    }
    QMLOG_TRACE(L"正在获取系统镜像信息...");
    const std::vector<SystemImageGroup> groups = BLLUtil::GetMirrorList(context);
    if (groups.empty()) {
        QMLOG_ERROR(L"系统镜像列表加载失败");
        failed();
        return 1;
    }
    std::optional<DefaultSystemImage> found = BLLUtil::ChooseDefaultImage(groups);
    // Tested before the match is, so a cancelled run isn't logged as a catalogue without a fitting
    // image.
    if (task_scheduler::IsCancelled(context))
        return 1;
    if (!found) {
        QMLOG_INFO(L"系统镜像列表中没有与当前系统匹配的镜像");
        failed();
        return 1;
    }
    const SelectedSystemImageInfo image = found->ToSelected();
    RunOnUiThread(MainHwnd(), [this, image, id] {
        // What the user chose in the meantime stands.
        if (id != proposalId_ || !selected_.system_name.empty())
            return;
        selected_ = image;
        ShowChosenImage();
        UpdateRenewButton();
    });
    return 0;
}

void OnlineRenewSelectWorkHandler::ShowChosenImage() {
    if (SOUI::SWindow* text = Find(L"text_select_system"))
        text->SetWindowText(Utf8ToWide(selected_.system_name + " " + selected_.mirror.mirror_name).c_str());
}

// Static and without page state, which is what lets it run on a pool thread while the UI thread
// uses the page.
OnlineRenewSelectWorkHandler::SystemFacts OnlineRenewSelectWorkHandler::ReadSystemFacts() {
    SystemFacts facts;
    facts.encrypted = BLLUtil::IsSystemDriveBitLocker();
    // The caption keeps the blank that followed "Microsoft"; the label does not show it.
    facts.caption = Trim(BLLUtil::GetOsCaption());
    facts.letter = Utility::GetWindowsDriveLetterW();
    facts.style = BLLUtil::GetSystemDiskStyleText();
    // For drive C this gives \\?\C: with no trailing backslash, the form that names the volume and
    // not its root folder.
    const std::wstring volume = std::wstring(L"\\\\?\\") + facts.letter + L":";
    int oem = 0;
    // The OEM mark needs both a return of 0 and a nonzero flag; a failed query counts as no OEM
    // partition.
    facts.oem = disk::HasOemRecoveryPartition(volume.c_str(), &oem) == 0 && oem;
    if (facts.oem)
        QMLOG_TRACE(L"存在OEM分区");
    return facts;
}

void OnlineRenewSelectWorkHandler::ShowSystemFacts(const SystemFacts& facts) {
    if (SOUI::SWindow* text = Find(L"text_system"))
        text->SetWindowText(facts.caption.c_str());
    SetShown(Find(L"wnd_bitlocker_tip"), facts.encrypted);
    if (SOUI::SWindow* text = Find(L"text_system_letter")) {
        // An encrypted drive C reads "C: [加密]", a plain one "C:".
        std::wstring drive = std::wstring(1, facts.letter) + L":";
        text->SetWindowText((facts.encrypted ? drive + L" [加密]" : drive).c_str());
    }
    if (SOUI::SWindow* text = Find(L"text_parition_type"))
        text->SetWindowText((facts.oem ? facts.style + L" 存在OEM分区" : facts.style).c_str());
    // Compares the bare style, not the label's text, which may carry the OEM suffix.
    SetShown(Find(L"wnd_partition_gpt_tip"), facts.style == L"GPT");
    // Uses the encryption state the task has already read, so the UI thread doesn't query the
    // drive here.
    if (SOUI::SWindow* renew = Find(L"btn_renew"))
        renew->EnableWindow(!selected_.system_name.empty() && !facts.encrypted, TRUE);
}

void OnlineRenewSelectWorkHandler::RefreshSystemInfo() {
    if (auto* icon = dynamic_cast<SOUI::SGifPlayer*>(Find(L"animate_icon_refresh")))
        icon->PlayOnce();
    // An earlier read is not cancelled: it runs on, finds its id replaced and shows nothing.
    factsId_ = task_scheduler::NewTaskId();
    pool_->AddTaskById(
        factsId_, [this, id = factsId_](const std::shared_ptr<task_scheduler::Context>& context) {
            // WMI loads Direct3D and more: after the main window shows.
            first_window::WaitShown([&context] { return task_scheduler::IsCancelled(context); });
            const SystemFacts facts = ReadSystemFacts();
            if (task_scheduler::IsCancelled(context))
                return 1;
            bool latest = false;
            // The lambda takes locals by reference and latest is read right after, so this relies
            // on RunOnUiThread returning only when the lambda is finished. If it doesn't run,
            // latest stays false and the blink is left out.
            RunOnUiThread(MainHwnd(), [this, &facts, &id, &latest] {
                latest = id == factsId_;
                if (latest)
                    ShowSystemFacts(facts);
            });
            // The panel blinks once: the sign that the facts were read again.
            if (!latest || task_scheduler::IsCancelled(context))
                return 1;
            RunOnUiThread(MainHwnd(), [this] { SetShown(Find(L"select_work_info_detail"), false); });
            // A refresh during these 100 ms doesn't cancel this task, so the step that shows the
            // panel again still runs.
            if (!SleepUnlessCancelled(context, 100))
                return 1;
            RunOnUiThread(MainHwnd(), [this] { SetShown(Find(L"select_work_info_detail"), true); });
            return 0;
        });
}

bool OnlineRenewSelectWorkHandler::IsReadingFacts() const {
    // Starts as true so that a page with no read yet counts as idle.
    bool finished = true;
    if (!factsId_.empty())
        pool_->IsTaskFinished(factsId_, finished);
    return !finished;
}

void OnlineRenewSelectWorkHandler::UpdateRenewButton() {
    if (SOUI::SWindow* renew = Find(L"btn_renew"))
        renew->EnableWindow(!selected_.system_name.empty() && !BLLUtil::IsSystemDriveBitLocker(), TRUE);
}

void OnlineRenewSelectWorkHandler::OnLinkTutorial() {
    SUiUtil::OpenWebAddress(nullptr, part_addresses::TutorialPage());
}

// Any dialog result but 1 leaves the selection and the button as they were. An accepted choice
// with a name also makes a proposal still on its way drop its image.
void OnlineRenewSelectWorkHandler::OnBtnSelectSystem() {
    SelectSystemDlg dlg(true, 1);
    dlg.SetSelection(selected_);
    if (dlg.DoModal(MainHwnd()) != 1)
        return;
    selected_ = dlg.GetSelection();
    ShowChosenImage();
    // Enabled at once; the next refresh applies the encryption rule again.
    if (SOUI::SWindow* renew = Find(L"btn_renew"))
        renew->EnableWindow(TRUE, TRUE);
    // Only a choice made in the dialog is stored; a proposed image is not.
    AppSetIni::SetOnlineLastImage(selected_.mirror.mirror_val);
}

void OnlineRenewSelectWorkHandler::OnBtnRefresh() {
    RefreshSystemInfo();
    if (selected_.system_name.empty())
        StartProposal();
}

// Only switches the work tab from this page, index 0, to index 1.
void OnlineRenewSelectWorkHandler::OnBtnRenew() {
    if (SOUI::STabCtrl* work = online_pages::WorkTab(root_))
        work->SetCurSel(1);
}
