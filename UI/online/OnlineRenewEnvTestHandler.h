#pragma once
// Work page 1 of the online flow: the environment test. It leaves behind what
// the download page needs: the resource list, the work folder and the WinPE
// folder on the system partition.
#include <string>
#include <vector>

#include "BLL/ResourceFileInfo.h"
#include "disk/DriveEnum.h"
#include "UI/online/OnlinePageEvents.h"

class OnlineRenewHandler;

class OnlineRenewEnvTestHandler {
public:
    static constexpr int kPageIndex = 1;
    static constexpr int kStatusStep = 1;

    explicit OnlineRenewEnvTestHandler(OnlineRenewHandler& container) : container_(container) {}
    virtual ~OnlineRenewEnvTestHandler() = default;
    OnlineRenewEnvTestHandler(const OnlineRenewEnvTestHandler&) = delete;
    OnlineRenewEnvTestHandler& operator=(const OnlineRenewEnvTestHandler&) = delete;

    void OnInit(SOUI::SWindow* root);
    // The page takes no control events.
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);
    void OnPageShown();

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
    bool TestNoRemovableDevice();
    std::wstring GetErrorTypeText(int32_t kind);
    // Chooses the work partition (the first NTFS drive other than the system
    // one, not BitLocker-encrypted, with more free space than the work needs),
    // makes the work folder with its sub-folders there and the WinPE folder
    // on the system partition. True when the work area is ready.
    bool TestWorkSpaceAvailable();

    // The space a work folder still needs: 8 GiB less the complete image (or
    // else its partial download) and the WinPE package already in it; never
    // below 0.
    static uint64_t WorkSpaceNeed(const std::wstring& workFolder, const std::string& imageFileName,
                                  const std::wstring& pePackageName);

    // The free-space rule on a drive list: the first drive of the letter has
    // strictly more than 1 GiB free; false when no drive has the letter.
    static bool HasFreeSpaceFor(const std::vector<disk::CFixedDriveInfo>& drives, char letter);
    // The tool paths on the system drive, in the order they are tested.
    static std::wstring DismPath(wchar_t drive, bool wow64);
    static std::wstring BcdeditPath(wchar_t drive);

private:
    OnlineRenewHandler& container_;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* statusTab_ = nullptr;
    ResourceMap resources_;
    std::wstring workDir_ = L"#:\\$$QMVelmoraReNew$$";
    std::wstring peDir_ = L"#:\\$$QMVelmoraReNewPE$$";
    bool workAreaReady_ = false;
};
