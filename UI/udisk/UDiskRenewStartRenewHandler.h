#pragma once
// The making page of the USB boot-disk flow (work page 2). Selecting the page
// starts the making task; timer 61 shows the sum of the two halves of the
// progress (preparation and image copy) every 50 ms; the task's reports
// switch between the four panels: making, disk missing, failed, finished.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "UI/udisk/UDiskMakeTask.h"
#include "disk/DriveEnum.h"
#include "shipped/soui/SMsgMap.h"

class IPartHost;
class UDiskRenewHandler;
namespace SOUI {
class SWindow;
class STabCtrl;
struct EventArgs;
}  // namespace SOUI
namespace task_scheduler {
class ThreadPool;
}

class UDiskRenewStartRenewHandler : private IUDiskMakeSite {
public:
    static constexpr UINT_PTR kProgressTimer = 61;
    enum State { kMaking = 0, kDiskMissing = 1, kFailed = 2, kFinished = 3 };

    explicit UDiskRenewStartRenewHandler(UDiskRenewHandler* container = nullptr);
    virtual ~UDiskRenewStartRenewHandler();
    UDiskRenewStartRenewHandler(const UDiskRenewStartRenewHandler&) = delete;
    UDiskRenewStartRenewHandler& operator=(const UDiskRenewStartRenewHandler&) = delete;

    void InitPage(IPartHost* host);
    virtual BOOL HandleEvent(SOUI::EventArgs* e);
    BOOL _HandleEvent(SOUI::EventArgs* e) { return HandleEvent(e); }

    BEGIN_MSG_MAP_EX(UDiskRenewStartRenewHandler)
    MSG_WM_TIMER(OnTimer)
    END_MSG_MAP()

    void OnStart();
    // Timer 61, by its whole id; every timer message stays unhandled so that
    // it reaches the other pages too.
    void OnTimer(UINT_PTR id);
    // 0 while making; non-zero once a finish, failure or missing-disk panel
    // shows and the making task has ended (a panel may show while the task
    // still winds down).
    int32_t IsTaskFinished() const { return running_.load() > 0 ? int32_t{kMaking} : state_.load(); }
    // Whether a making task of this page still runs.
    bool IsTaskRunning() const { return running_.load() > 0; }
    // Asks the running making task to stop and returns at once: the task
    // ends at its next check, or once the tool it waits for has ended (a
    // dism step); IsTaskRunning says when. The making panel says meanwhile
    // that the making stops.
    void CancelTask();
    static constexpr const wchar_t* kStoppingText = L"正在停止制作";
    // The making panel's step text as a run starts (the layout's).
    static constexpr const wchar_t* kMakingText = L"U盘启动器制作中";
    // Whether a mount of the image on the disk that a run could not undo is
    // still listed by dism (UI thread). The commands that format the disk ask
    // first: RefuseFormatUnderMount then says why in a box over `owner` and
    // answers true, and nothing is formatted.
    bool HoldsMountLeft();
    bool RefuseFormatUnderMount(HWND owner);
    void OnBtnBackHome();
    void OnBtnHelp();
    // The finished panel's "查看教程": the help page of the makers' support site.
    void OnLinkTutorial();

    void ShowMaking();
    void ShowDiskMissing() override;
    void ShowError(const std::wstring& text) override;
    void ShowFinish() override;
    void ShowStatus(const std::wstring& text) override;
    // Whether the disk chosen on the choose-disk page is still attached
    // (worker thread).
    bool IsChosenDiskPresent() override;
    // Whether that disk is attached, still of its size, and holds both
    // letters (worker thread).
    bool ChosenDiskHoldsLetters(wchar_t mainLetter, wchar_t peLetter) override;

    std::atomic<int32_t>& PreparePercent() override { return preparePercent_; }
    std::atomic<int32_t>& CopyPercent() override { return copyPercent_; }
    task_scheduler::ThreadPool* Pool() override { return pool_.get(); }

    // What the page reads of the other pages of the flow, given by the
    // container: the download page's folders and resources with the chosen
    // image (the program's folders and settings file are filled in here),
    // the device chosen on the choose-disk page, and the flow's error page.
    using InputsProvider = std::function<UDiskMakeInputs()>;
    void SetInputsProvider(InputsProvider provider) { inputsProvider_ = std::move(provider); }
    using DeviceProvider = std::function<disk::CUsbDiskInfo()>;
    void SetChosenDeviceProvider(DeviceProvider provider) { deviceProvider_ = std::move(provider); }
    using UsbErrorPage = std::function<void(const std::wstring& text)>;
    void SetUsbErrorPage(UsbErrorPage page) { usbErrorPage_ = std::move(page); }
    // The attached USB disks (tests give their own list).
    using DiskLister = std::function<std::vector<disk::CUsbDiskInfo>()>;
    void SetDiskLister(DiskLister lister) { diskLister_ = std::move(lister); }
    // The boot-key table, run modally over the owner (the finished panel's
    // help); by default the program's boot-key table dialog.
    using BootKeyTable = std::function<void(HWND owner)>;
    void SetBootKeyTable(BootKeyTable table) { bootKeyTable_ = std::move(table); }
    // The body page start runs as its making task (tests give their own).
    using MakeTaskBody = std::function<int(const UDiskMakeInputs&,
                                           const std::shared_ptr<task_scheduler::Context>&, IUDiskMakeSite&)>;
    void SetMakeTaskBody(MakeTaskBody body) { makeTaskBody_ = std::move(body); }
    // The help page's address.
    static std::wstring HelpPageUrl();

private:
    bool OnWorkTabSelChanged(SOUI::EventArgs* e);
    void SwitchPanel(const wchar_t* name, State state, const std::wstring* reason = nullptr);
    void SendStatEvent();
    UDiskMakeInputs GatherInputs();
    // The chosen disk as the attached disks list it now (same instance id and
    // drive index); false when it is not listed.
    bool ListChosenDisk(disk::CUsbDiskInfo& listed, disk::CUsbDiskInfo& chosen);

    // Notifications from the worker, run on the UI thread.
    void RunOnUi(const std::function<void()>& fn);
    void ShowUsbError(const std::wstring& text) override;
    void KeepMountLeft(const std::wstring& mountDir) override;
    // Whether the run that sends a notice was cancelled (UI thread): a
    // stopped run says nothing more.
    bool RunCancelled();

    UDiskRenewHandler* container_;
    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    SOUI::SWindow* currentPanel_ = nullptr;
    std::atomic<int32_t> state_{kMaking};
    std::atomic<int32_t> preparePercent_{0};
    std::atomic<int32_t> copyPercent_{0};
    std::atomic<bool> closing_{false};
    // Making tasks submitted and not yet ended, and the id of the last one.
    std::atomic<int32_t> running_{0};
    std::string taskId_;
    // The context of the making task that runs now (set by its body), and
    // the mounts runs left (worker threads add, the UI thread prunes).
    std::mutex runLock_;
    std::shared_ptr<task_scheduler::Context> runContext_;
    std::vector<std::wstring> mountsLeft_;
    MakeTaskBody makeTaskBody_;
    InputsProvider inputsProvider_;
    DeviceProvider deviceProvider_;
    UsbErrorPage usbErrorPage_;
    DiskLister diskLister_;
    BootKeyTable bootKeyTable_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
};
