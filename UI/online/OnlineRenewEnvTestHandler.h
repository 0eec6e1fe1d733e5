#pragma once
// Work page 1 of the online flow: the environment test. Each entry into the
// page runs one task: the resource list ("/Index/Winre/getOtherSourceV2", one
// request a resource name), then the checks of the PC in a fixed order, then
// the checks of the chosen image against the PC; the first failure shows the
// error page (a failed check also sends a usage event). Meanwhile timer 50
// animates four rows of check names; the last row waits until every check
// has passed, then the reinstall confirmation opens. The page leaves behind
// what the download page needs: the resource list, the work folder and the
// WinPE folder on the system partition.
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "BLL/ImageCatalogue.h"
#include "BLL/ResourceFileInfo.h"
#include "disk/DriveEnum.h"
#include "UI/online/OnlinePageEvents.h"
#include "frame/ThreadPool.h"

class OnlineRenewHandler;
class IPartHost;

class OnlineRenewEnvTestHandler {
public:
    static constexpr int kPageIndex = 1;
    static constexpr int kStatusStep = 1;

    // The display's timer on the main window and its first period.
    static constexpr UINT_PTR kDisplayTimer = 50;
    static constexpr UINT kFirstPeriodMs = 150;
    // The pause between the resource requests and the checks, and its step
    // (the rows before the last have filled in; the last waits).
    static constexpr DWORD kPauseBeforeChecksMs = 1000;
    static constexpr const char* kBeforeChecksStep = "online environment test: before the checks";

    explicit OnlineRenewEnvTestHandler(OnlineRenewHandler& container);
    // Shuts the task pool down: the check task sees itself cancelled, makes
    // no further call on the UI thread and is waited for.
    virtual ~OnlineRenewEnvTestHandler();
    OnlineRenewEnvTestHandler(const OnlineRenewEnvTestHandler&) = delete;
    OnlineRenewEnvTestHandler& operator=(const OnlineRenewEnvTestHandler&) = delete;

    void OnInit(SOUI::SWindow* root);
    // The page takes no control events.
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);
    // The work tab selected the page: its status step, then OnStart.
    void OnPageShown();
    // Resets the rows, starts the display and submits one check task.
    void OnStart();
    // Asks the check task to stop, without waiting: ready once its body has
    // ended (invalid before a run).
    std::shared_future<void> StopChecks();
    // One tick of the display (the whole WM_TIMER id is compared). Every
    // other id leaves the message unhandled.
    void OnTimer(UINT_PTR id);
    // WM_TIMER of the main window reaches OnTimer; nothing else is handled.
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0);
    void SetMsgHandled(BOOL handled) { msgHandled_ = handled; }
    BOOL IsMsgHandled() const { return msgHandled_; }

    // True once every check of the current run has passed.
    bool IsChecksPassed() const { return checksPassed_.load(); }
    // The display's row (0 to 3) and the index of its next text.
    int GetDisplayRow() const { return displayRow_; }
    int GetDisplayStep() const { return displayStep_; }
    // The resource names a run asks for, in order, for the chosen image and
    // WinPE package.
    static std::vector<std::string> ResourceNames(const SelectedSystemImageInfo& image,
                                                  const std::string& pePackage);
    // The display's texts of a row (0 to 3), and its period bounds in ms.
    static const std::vector<const wchar_t*>& RowTexts(int row);
    static std::pair<int, int> RowPeriodBounds(int row);

    // The resource list the test fetched ("/Index/Winre/getOtherSourceV2").
    const ResourceMap& GetResources() const { return resources_; }
    const ResourceMap& GetResourceList() const { return resources_; }
    // "#:\$$QMVelmoraReNew$$" on the chosen drive; empty while no work area
    // was prepared.
    std::wstring GetWorkDir() const { return workAreaReady_ ? workDir_ : std::wstring(); }
    // "#:\$$QMVelmoraReNewPE$$" on the system partition.
    const std::wstring& GetPeDir() const { return peDir_; }
    void SetResources(ResourceMap resources) { resources_ = std::move(resources); }
    // A prepared work folder (as the work-area check leaves it).
    void SetWorkDir(std::wstring dir) {
        workDir_ = std::move(dir);
        workAreaReady_ = !workDir_.empty();
    }
    void SetPeDir(std::wstring dir) { peDir_ = std::move(dir); }

    SOUI::SWindow* GetPageWindow() const { return page_; }

    // Checks of the PC before a reinstall (worker thread; true: the PC passes).
    // The process runs with administrator rights.
    bool TestIsAdmin();
    // The system partition is not BitLocker-encrypted; a volume that cannot
    // be read passes.
    bool TestSysDriveNotEncrypted();
    // The system partition has more than 1 GiB free.
    bool TestSysDriveFreeSpace();
    // dism.exe (System32, else SysWOW64) and bcdedit.exe (System32) exist.
    bool TestNecessaryTools();
    // The probe page of the service settings can be fetched (any HTTP status).
    bool TestNetworkAvailable();
    // No USB or removable disk is attached.
    // The next two have no caller in the program: kept as a named interface.
    bool TestNoRemovableDevice();
    std::wstring GetErrorTypeText(int32_t kind);
    // Chooses the work partition (the first NTFS drive other than the system
    // one, not BitLocker-encrypted, with more free space than the work needs),
    // makes the work folder with its sub-folders there and the WinPE folder
    // on the system partition. True when the work area is ready. What an
    // earlier run left of the image counts for the given image; the check
    // task gives its own copy, taken when the run started (the choose page
    // may replace its image meanwhile). Without one, the chosen image now.
    bool TestWorkSpaceAvailable(const SelectedSystemImageInfo& image);
    bool TestWorkSpaceAvailable();

    // The space a work folder still needs: 8 GiB less the complete image (or
    // else its partial download) and the WinPE package already in it; never
    // below 0.
    static uint64_t WorkSpaceNeed(const std::wstring& workFolder, const std::wstring& imageFileName,
                                  const std::wstring& pePackageName);

    // The free-space rule on a drive list: the first drive of the letter has
    // strictly more than 1 GiB free; false when no drive has the letter.
    static bool HasFreeSpaceFor(const std::vector<disk::CFixedDriveInfo>& drives, char letter);

private:
    using ContextPtr = std::shared_ptr<task_scheduler::Context>;
    class CheckTask;

    int32_t RunCheckTask(const ContextPtr& context, const SelectedSystemImageInfo& image);
    // The row's controls.
    SOUI::SWindow* Find(const wchar_t* name) const;
    void SetShown(const wchar_t* name, bool shown);
    void FinishDisplay();
    IPartHost* Host() const;

    BOOL msgHandled_ = FALSE;
    OnlineRenewHandler& container_;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* statusTab_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    int displayRow_ = 0;
    int displayStep_ = 0;
    ResourceMap resources_;
    std::wstring workDir_ = L"#:\\$$QMVelmoraReNew$$";
    std::wstring peDir_ = L"#:\\$$QMVelmoraReNewPE$$";
    bool workAreaReady_ = false;
    std::atomic<bool> checksPassed_{false};
    std::string checkId_;
    std::shared_future<void> checkEnded_;
    // Last, so that it goes first: its shutdown waits for the check task,
    // which uses the members above.
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
};
