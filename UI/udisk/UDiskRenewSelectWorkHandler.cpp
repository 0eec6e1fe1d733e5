/*
 * Runs the first page of the boot-disk flow: it lists the USB disks, holds the chosen image, and
 * formats a disk for the making or just to clean it. Device messages and a timer lead to a pool
 * task that fills devices_, after which the UI thread rebuilds the combo box from it. devices_ is
 * shared between the two threads under devicesLock_, so a row of the box can briefly differ from
 * the entry at the same index. Both formatting buttons take their disk through TakeChosenDevice,
 * which refuses while an earlier making still holds on to it.
 */
#include "UI/udisk/UDiskRenewSelectWorkHandler.h"

#include <dbt.h>
#include <shlobj.h>

#include "Share/CodePage.h"
#include "Share/ToolWait.h"
#include "UI/common/IPartHost.h"
#include "UI/common/SDlgRunListKey.h"
#include "UI/udisk/BcdMenuDlg.h"
#include "UI/common/SelectSystemDlg.h"
#include "UI/udisk/FormatResult.h"
#include "UI/udisk/FormatTipDlg.h"
#include "frame/CSrvProduct.h"
#include "UI/udisk/SevenZip.h"
#include "UI/udisk/ShellChangeRecords.h"
#include "Utility/Processes.h"
#include "uikit/CModalWndStack.h"
#include "uikit/CustomTextDlg.h"
#include "UI/udisk/UDiskRenewHandler.h"
#include "UI/common/AppHelpers.h"
#include "frame/FlowClock.h"
#include "frame/RunOnUiThread.h"
#include "frame/ThreadPool.h"
#include "log/QMLog.h"
#include "uikit/SComboBoxEx.h"
#include "frame/FlowClock.h"

namespace {

// A fixed id, so that RefreshDevices and IsRefreshing can ask about the one refresh that may be
// running.
constexpr const char* kUpdateDevicesTaskId = "UPDATE_DEVICES";
constexpr UINT kRefreshPeriodMs = 1000;

void SetEnabled(SOUI::SWindow* w, bool enabled) {
    if (w)
        w->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

void SetShown(SOUI::SWindow* w, bool shown) {
    if (w)
        w->SetVisible(shown ? TRUE : FALSE, TRUE);
}

}  // namespace

// Counting from construction means that a device-tree change within the first second waits for the
// timer instead of refreshing at once.
UDiskRenewSelectWorkHandler::UDiskRenewSelectWorkHandler(UDiskRenewHandler* container)
    : lastRefresh_(::GetTickCount64()), container_(container), pool_(task_scheduler::ThreadPool::Create()) {}

// The pool is shut down here in the body, before the members are destroyed, because its tasks
// capture `this` and use devices_ and its lock.
UDiskRenewSelectWorkHandler::~UDiskRenewSelectWorkHandler() {
    if (host_)
        host_->KillMainTimer(kRefreshTimer);
    // Its tasks hand work to this thread: the shutdown serves their sends.
    if (pool_)
        pool_->Shutdown();
}

void UDiskRenewSelectWorkHandler::InitPage(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_udisk_renew_select_work") : nullptr;
    RegisterMediaNotifications();
    workTab_ = host ? host->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work") : nullptr;
    if (workTab_) {
        workTab_->GetEventSet()->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                                                [this](SOUI::EventArgs* e) { return OnWorkTabChanged(e); });
    }
    if (auto* cbx = page_ ? page_->FindChildByName(L"cbx_select_udisk") : nullptr) {
        cbx->GetEventSet()->subscribeEvent(SOUI::EVT_CB_DROPDOWN,
                                           [this](SOUI::EventArgs* e) { return OnDeviceListDropdown(e); });
        cbx->GetEventSet()->subscribeEvent(SOUI::EVT_CB_SELCHANGE,
                                           [this](SOUI::EventArgs* e) { return OnDeviceListChanged(e); });
    }
    // The id is kept so that IsInitDone can ask for this task. host_ and page_ are set above,
    // before either task starts, since both tasks read them on a worker thread.
    initTaskId_ = task_scheduler::NewTaskId();
    if (pool_) {
        pool_->AddTaskById(initTaskId_, [this](const std::shared_ptr<task_scheduler::Context>& ctx) {
            return InitTask(ctx);
        });
    }
    RefreshAndUpdate();
}

// The shell tells the main window about media put in and taken out (message
// 0x8007, each with a record of its own: SHCNRF_NewDelivery); the
// registration lasts as long as the process.
void UDiskRenewSelectWorkHandler::RegisterMediaNotifications() {
    if (!host_ || !::IsWindow(host_->GetMainHwnd()))
        return;
    PIDLIST_ABSOLUTE desktop = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop)) || !desktop)
        return;
    // TRUE makes the entry cover the desktop folder and all that lies below it, so drives are
    // included.
    SHChangeNotifyEntry entry{desktop, TRUE};
    const ULONG id =
        ::SHChangeNotifyRegister(host_->GetMainHwnd(), 0x8003, 0x60, kUpdateDevicesMsg, 1, &entry);
    if (!id)
        QMLOG_ERROR(L"SHChangeNotifyRegister failed");
}

BOOL UDiskRenewSelectWorkHandler::HandleEvent(SOUI::EventArgs* e) {
    static const std::vector<udisk_pages::EventRow<UDiskRenewSelectWorkHandler>> rows = {
        {L"btn_udisk_clean", SOUI::EVT_CMD, &UDiskRenewSelectWorkHandler::OnBtnUDiskClean},
        {L"btn_boot_keys", SOUI::EVT_CMD, &UDiskRenewSelectWorkHandler::OnBtnBootKeys},
        {L"btn_bcdedit", SOUI::EVT_CMD, &UDiskRenewSelectWorkHandler::OnBtnBcdEdit},
        {L"btn_make_boot_udisk", SOUI::EVT_CMD, &UDiskRenewSelectWorkHandler::OnBtnMakeBootUDisk},
        {L"btn_select_system", SOUI::EVT_CMD, &UDiskRenewSelectWorkHandler::OnBtnSelectSystem},
    };
    return udisk_pages::RouteEvent(*this, page_, rows, e);
}

LRESULT UDiskRenewSelectWorkHandler::OnDeviceChange(UINT, WPARAM wParam, LPARAM) {
    switch (wParam) {
        case DBT_DEVNODES_CHANGED:
            // Device-tree changes come in bursts, so at most one a second refreshes directly. With
            // the last refresh at tick 10000, a change at 11001 refreshes at once, while one at
            // 10400, or at exactly 11000, sets the timer, and the list is read again after the
            // burst.
            if (::GetTickCount64() > lastRefresh_ + kRefreshPeriodMs) {
                RefreshDevices();
                lastRefresh_ = ::GetTickCount64();
            } else if (host_) {
                host_->SetMainTimer(kRefreshTimer, kRefreshPeriodMs);
            }
            break;
        case DBT_DEVICEARRIVAL:
        case DBT_DEVICEREMOVECOMPLETE:
        // A disk that came or went is not held back by the one-second limit. The waiting timer is
        // dropped because this refresh does its work, and the new time stamp makes the tree
        // changes that follow wait.
        case 0x8006:
            lastRefresh_ = ::GetTickCount64();
            if (host_)
                host_->KillMainTimer(kRefreshTimer);
            RefreshDevices();
            break;
        default:
            break;
    }
    return 0;
}

LRESULT UDiskRenewSelectWorkHandler::OnUpdateDevicesMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The shell's own message brings its record, which is taken and freed
    // here (the registration asks for new delivery); the page's own refresh
    // sends none.
    shell_change::TakeEvent(wParam, lParam);
    // 0x8006 picks the branch that refreshes without the one-second limit and kills the refresh
    // timer.
    return OnDeviceChange(msg, 0x8006, 0);
}

void UDiskRenewSelectWorkHandler::OnTimer(UINT_PTR id) {
    // Left unhandled even when the id is this page's, so that the other pages see the timer too.
    SetMsgHandled(FALSE);
    if (id != kRefreshTimer)
        return;
    if (!host_ || !page_ || !::IsWindow(host_->GetMainHwnd()))
        return;
    // The timer is not killed here: the message comes back through OnUpdateDevicesMsg, whose
    // branch in OnDeviceChange kills it, so one request gives one refresh. Both parameters are
    // zero because no shell record goes with it.
    UpdateMakeButton();
    ::SendMessageW(host_->GetMainHwnd(), kUpdateDevicesMsg, 0, 0);
}

void UDiskRenewSelectWorkHandler::RefreshDevices() {
    if (!host_ || !page_ || !pool_)
        return;
    // Starts as true so that an id the pool has no answer for counts as finished and the first
    // refresh can start.
    bool finished = true;
    pool_->IsTaskFinished(kUpdateDevicesTaskId, finished);
    if (!finished)
        return;  // the running refresh will show the list
    pool_->AddTaskById(kUpdateDevicesTaskId, [this](const std::shared_ptr<task_scheduler::Context>& ctx) {
        return UpdateDevicesTask(ctx);
    });
}

bool UDiskRenewSelectWorkHandler::IsRefreshing() const {
    bool finished = true;
    if (pool_)
        pool_->IsTaskFinished(kUpdateDevicesTaskId, finished);
    return !finished;
}

void UDiskRenewSelectWorkHandler::RefreshAndUpdate() {
    RefreshDevices();
    UpdateMakeButton();
}

// Runs on a worker thread. The lock covers the whole enumeration, so the UI thread never sees a
// half-filled list. It has to be released before the call to the UI thread, because
// OnDevicesUpdated takes the same lock there, and holding it while waiting for that call would
// block both threads.
int UDiskRenewSelectWorkHandler::UpdateDevicesTask(const std::shared_ptr<task_scheduler::Context>& ctx) {
    {
        std::lock_guard<std::mutex> lock(devicesLock_);
        devices_.clear();
        disk::EnumUsbDisks(devices_);
    }
    if (task_scheduler::IsCancelled(ctx))
        return 0;
    if (!host_ || !page_ || !::IsWindow(host_->GetMainHwnd()))
        return 0;
    RunOnUiThreadWithText(host_->GetMainHwnd(), "MSG_ID_UPDATE_DEVICES",
                          [this](const std::string& text) { OnDevicesUpdated(text); });
    return 0;
}

// Runs on the UI thread. The lock is taken in two short scopes and is free while the box is
// emptied and closed, and again before UpdateMakeButton, which locks the non-recursive mutex
// itself.
void UDiskRenewSelectWorkHandler::OnDevicesUpdated(const std::string&) {
    auto* cbx = page_ ? page_->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk") : nullptr;
    if (!host_ || !cbx)
        return;
    {
        std::lock_guard<std::mutex> lock(devicesLock_);
        SetEnabled(page_->FindChildByName(L"btn_udisk_clean"), !devices_.empty());
    }
    cbx->ResetContent();
    if (cbx->IsDropdown())
        cbx->CloseUp();
    {
        std::lock_guard<std::mutex> lock(devicesLock_);
        int i = 0;
        // Items go in by the order of devices_, so a row number is also an index into it;
        // UpdateMakeButton and CopyDeviceAt rely on that.
        for (const disk::CUsbDiskInfo& d : devices_)
            cbx->InsertItem(i++, Utf8ToWide(d.displayText).c_str(), nullptr, 0);
    }
    // The first disk is selected again whatever was selected before, so the button is worked out
    // anew for that disk.
    cbx->SetCurSel(0);
    UpdateMakeButton();
}

// Decides the make button and the space tip together. With no disk or no image the button is off
// and the tip hidden, since space is not the question yet; otherwise exactly one of the two is
// active, depending on the size of the selected disk.
void UDiskRenewSelectWorkHandler::UpdateMakeButton() {
    auto* cbx = page_ ? page_->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk") : nullptr;
    if (!cbx)
        return;
    SOUI::SWindow* tip = page_->FindChildByName(L"wnd_space_not_enough_tip");
    SOUI::SWindow* make = page_->FindChildByName(L"btn_make_boot_udisk");
    if (cbx->GetCount() == 0 || image_.system_name.empty()) {
        SetShown(tip, false);
        SetEnabled(make, false);
        return;
    }
    bool bigEnough = false;
    {
        std::lock_guard<std::mutex> lock(devicesLock_);
        const int sel = cbx->GetCurSel();
        // The worker may already have put a shorter list into devices_ while the box shows the old
        // rows, hence the check against its size. The sign is tested before the cast, because -1
        // would turn into a huge index. The size must exceed kMinDiskBytes; a disk of exactly that
        // size gets the tip.
        bigEnough = !devices_.empty() && sel >= 0 && static_cast<size_t>(sel) < devices_.size() &&
                    devices_[static_cast<size_t>(sel)].size > kMinDiskBytes;
    }
    SetEnabled(make, bigEnough);
    SetShown(tip, !bigEnough);
}

// Proposes an image for the running system, on a worker thread. It first polls every 100 ms until
// the host has finished its deferred start, then looks the image up and hands it to the UI thread.
// Cancellation is tested around each slow step so that the destructor's shutdown need not wait for
// the whole task.
int UDiskRenewSelectWorkHandler::InitTask(const std::shared_ptr<task_scheduler::Context>& ctx) {
    auto cancelled = [&] { return task_scheduler::IsCancelled(ctx); };
    while (host_ && !host_->IsDeferredInitDone() && !cancelled())
        flow_clock::Pause(100);
    if (!host_ || cancelled())
        return 0;
    // Without the network there is no catalogue to propose an image from:
    // the user chooses one once the network is back.
    if (!app_helpers::IsInternetReachable()) {
        QMLOG_INFO(L"网络不可用，不设置默认系统镜像");
        flow_clock::PauseUnless(1500, cancelled);
        return 0;
    }
    std::optional<DefaultSystemImage> image = BLLUtil::FindImageForCurrentSystem(ctx);
    if (!image || cancelled() || !host_ || !page_ || !::IsWindow(host_->GetMainHwnd()))
        return 0;
    // Captured by value, so the call on the UI thread does not depend on the locals of this task.
    const SelectedSystemImageInfo chosen = image->ToSelected();
    if (!cancelled())
        RunOnUiThread(host_->GetMainHwnd(), [this, chosen] { ApplyDefaultImage(chosen); });
    return 0;
}

// Also true before InitPage has given the task an id, so a caller cannot tell "not started" from
// "done".
bool UDiskRenewSelectWorkHandler::IsInitDone() const {
    bool finished = true;
    if (pool_ && !initTaskId_.empty())
        pool_->IsTaskFinished(initTaskId_, finished);
    return finished;
}

// Runs on the UI thread, as ChooseImage does from its button, so userChose_ and image_ need no
// lock between them. The flag is not set here: a proposal never counts as the user's choice.
void UDiskRenewSelectWorkHandler::ApplyDefaultImage(const SelectedSystemImageInfo& image) {
    // An image the user chose before the proposal came stands.
    if (!host_ || !page_ || userChose_)
        return;
    image_ = image;
    ShowSelectedImageText();
    UpdateMakeButton();
}

void UDiskRenewSelectWorkHandler::ShowSelectedImageText() {
    if (SOUI::SWindow* text = page_ ? page_->FindChildByName(L"text_select_system") : nullptr)
        text->SetWindowText(Utf8ToWide(image_.system_name + " " + image_.mirror.mirror_name).c_str());
}

bool UDiskRenewSelectWorkHandler::OnWorkTabChanged(SOUI::EventArgs* e) {
    // Only a return to the choose-disk page matters. The disks are read again then, because the
    // flow may have formatted one since the list was filled.
    if (static_cast<SOUI::EventTabSelChanged*>(e)->uNewSel != 0)
        return false;
    if (auto* status =
            host_ ? host_->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_status") : nullptr)
        status->SetCurSel(0);
    RefreshAndUpdate();
    return false;
}

bool UDiskRenewSelectWorkHandler::OnDeviceListChanged(SOUI::EventArgs*) {
    UpdateMakeButton();
    return false;
}

bool UDiskRenewSelectWorkHandler::OnDeviceListDropdown(SOUI::EventArgs* e) {
    auto* cbx = page_ ? page_->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk") : nullptr;
    // With no disk to offer, the drop-down is kept from opening.
    if (cbx && cbx->GetCount() == 0)
        static_cast<SOUI::EventCBDropdown*>(e)->bShow = false;
    return false;
}

// Copies the disk behind a row only if the row still describes it. If the box shows A and B but
// the worker has just stored B alone, row 0 reads A while devices_[0] is B; the texts differ and
// the answer is false, so B is not taken for A. `out` is written only on success.
bool UDiskRenewSelectWorkHandler::CopyDeviceAt(int sel, disk::CUsbDiskInfo* out) {
    auto* cbx = page_ ? page_->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk") : nullptr;
    if (!cbx || sel < 0)
        return false;
    std::lock_guard<std::mutex> lock(devicesLock_);
    if (static_cast<size_t>(sel) >= devices_.size())
        return false;
    const disk::CUsbDiskInfo& d = devices_[static_cast<size_t>(sel)];
    if (std::wstring(cbx->GetLBText(sel).c_str()) != Utf8ToWide(d.displayText))
        return false;
    *out = d;
    return true;
}

void UDiskRenewSelectWorkHandler::OnBtnSelectSystem() {
    SelectSystemDlg dlg(false, 2);
    dlg.SetSelection(image_);
    // Any other end of the dialog keeps the image that was set before.
    if (dlg.DoModal(host_ ? host_->GetMainHwnd() : nullptr) == 1) {
        ChooseImage(dlg.GetSelection());
        return;
    }
    ShowSelectedImageText();
    UpdateMakeButton();
}

void UDiskRenewSelectWorkHandler::ChooseImage(const SelectedSystemImageInfo& image) {
    image_ = image;
    // From here on ApplyDefaultImage leaves the image alone, even if the start task finishes
    // later.
    userChose_ = true;
    AppSetIni::SetUDiskLastImage(image_.mirror.mirror_val);
    ShowSelectedImageText();
    UpdateMakeButton();
}

// Returns true, after telling the user, while the making task still runs; its disk must not be
// formatted under it.
bool UDiskRenewSelectWorkHandler::MakingStillStops() {
    UDiskRenewStartRenewHandler* making = container_ ? container_->GetStartRenewHandler() : nullptr;
    if (!making || !making->IsTaskRunning())
        return false;
    QMLOG_INFO(L"上一次的制作任务仍在停止，不格式化U盘");
    ShowMakingStillStops();
    return true;
}

bool UDiskRenewSelectWorkHandler::ToolLeftOnDisk(const disk::CUsbDiskInfo& device) {
    std::wstring letters;
    // The step through unsigned char keeps a negative char from being widened into a wrong
    // character.
    for (char letter : device.letters)
        letters += static_cast<wchar_t>(static_cast<unsigned char>(letter));
    // A disk without drive letters has nothing to look up and passes.
    if (letters.empty() || !tool_wait::LeftOnAnyOf(letters))
        return false;
    QMLOG_INFO(L"上一次制作留下的工具仍在盘{}上运行，不格式化U盘", letters);
    ShowMakingStillStops();
    return true;
}

void UDiskRenewSelectWorkHandler::ShowMakingStillStops() {
    CustomTextDlg box(L"提示", L"确定", L"", 320, 204);
    box.AddLine(L"上一次的U盘启动盘制作仍在停止，").AddLine(L"请稍后重试。");
    box.DoModal(host_ ? host_->GetMainHwnd() : nullptr);
}

// The gate before both formatting buttons; every refusal comes before the user is asked to
// confirm. True also means that host_ is set, which the callers rely on when they use it without a
// test.
bool UDiskRenewSelectWorkHandler::TakeChosenDevice(disk::CUsbDiskInfo* device) {
    if (MakingStillStops())
        return false;
    // A mount of the image on the disk that a making could not undo: the
    // disk is not formatted under it.
    UDiskRenewStartRenewHandler* making = container_ ? container_->GetStartRenewHandler() : nullptr;
    if (making && making->RefuseFormatUnderMount(host_ ? host_->GetMainHwnd() : nullptr))
        return false;
    auto* cbx = page_ ? page_->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk") : nullptr;
    if (!host_ || !cbx || !CopyDeviceAt(cbx->GetCurSel(), device)) {
        // The box and devices_ did not agree, or nothing was selected. The click has no effect,
        // and the timer brings a fresh list within about a second.
        if (host_)
            host_->SetMainTimer(kRefreshTimer, kRefreshPeriodMs);
        return false;
    }
    // 7-Zip or dism that an earlier making left running at its limit still
    // writes to the disk: it is not formatted under the tool.
    return !ToolLeftOnDisk(*device);
}

// The device is copied at the click, before the confirmation: refreshes that
// arrive while the box is open select item 0 again, and the disk the user
// chose must stay the one that is erased.
void UDiskRenewSelectWorkHandler::OnBtnMakeBootUDisk() {
    disk::CUsbDiskInfo device;
    if (!TakeChosenDevice(&device))
        return;
    CustomTextDlg confirm(L"提示", L"确定", L"取消", 320, 245);
    confirm.SetInterHeight(2);
    confirm.AddLine(L"制作启动U盘会清除所选U盘的所有文件，")
        .AddLine(L"若有重要资料请备份后重试。")
        .AddLine(L"");
    confirm.AddLine(L"确认开始制作U盘启动盘吗?");
    if (confirm.DoModal(CModalWndStack::Instance()->GetTopOwner()) != 1)
        return;
    // Kept only after the confirmation, so a declined box leaves the disk of an earlier run in
    // place.
    makeDevice_ = device;
    // The limit is 4 GiB: an image of exactly 4294967296 bytes counts as big, one of 4294967295
    // does not.
    const bool bigImage = static_cast<int64_t>(image_.mirror.mirror_size) >= 4294967296LL;
    FormatTipDlg format(makeDevice_, true, bigImage);
    const INT_PTR end = format.DoModal(host_->GetMainHwnd());
    const std::vector<std::wstring> result = FormatResultLines(device, end, format.GetErrorCode());
    if (end == 1) {
        // Both letters are stored before the tab moves on, because selecting page 1 starts the
        // download at once and the later pages work with the disk prepared here.
        peLetter_ = format.GetPeLetter();
        mainLetter_ = format.GetMainLetter();
        ShowFormatResult(result, false, host_->GetMainHwnd());
        // Formatting can change letters and sizes, so the list is read again shortly after, on
        // success as on failure.
        host_->SetMainTimer(kRefreshTimer, kRefreshPeriodMs);
        if (workTab_)
            workTab_->SetCurSel(1);
        return;
    }
    // Any other end than a success or a failure shows nothing.
    if (result.empty())
        return;
    // Where the version answers 6, the advice to use a newer Windows takes the place of the
    // failure lines.
    if (Utility::GetRtlVersion() == 6) {
        CustomTextDlg advice(L"提示", L"确定", L"", 380, 245);
        advice.SetMark(CustomTextDlg::Mark::Error);
        advice.SetInterHeight(2);
        advice.AddLine(L"在 Windows 7 系统下制作启动U盘可能会失败。").AddLine(L"");
        advice.AddLine(L"请使用 Windows 10 及以上版本的电脑制作启动U盘。");
        advice.DoModal(host_->GetMainHwnd());
    } else {
        ShowFormatResult(result, true, host_->GetMainHwnd());
    }
    host_->SetMainTimer(kRefreshTimer, kRefreshPeriodMs);
}

// Erases the disk without making it bootable: no image is needed, makeDevice_ and the letters stay
// as they are, and the flow stays on this page.
void UDiskRenewSelectWorkHandler::OnBtnUDiskClean() {
    disk::CUsbDiskInfo device;
    if (!TakeChosenDevice(&device))
        return;
    // Built from the copy taken at the click, so the box names the very disk that will be erased
    // even if the list changes while it is open.
    const std::wstring name = UsbLettersText(device) + UsbSizeText(device);
    CustomTextDlg confirm(L"提示", L"确定", L"取消", 320, 204);
    confirm.AddLine(L"该操作将删除所选U盘[" + name + L"]的全部文件,").AddLine(L"确定继续该操作吗?");
    if (confirm.DoModal(host_->GetMainHwnd()) != 1)
        return;
    FormatAndShowResult(device, host_->GetMainHwnd());
    // Set whatever the result was, since a failed format may have changed the disk too.
    host_->SetMainTimer(kRefreshTimer, kRefreshPeriodMs);
}

void UDiskRenewSelectWorkHandler::OnBtnBcdEdit() {
    BcdMenuDlg dlg;
    dlg.DoModal(host_ ? host_->GetMainHwnd() : nullptr);
}

// The table of boot-menu keys; its answer means nothing here.
void UDiskRenewSelectWorkHandler::OnBtnBootKeys() {
    SDlgRunListKey dlg;
    dlg.DoModal(host_ ? host_->GetMainHwnd() : nullptr);
}
