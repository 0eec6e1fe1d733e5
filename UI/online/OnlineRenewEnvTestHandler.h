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
    // "#:\$$QMVelmoraReNew$$" on the chosen drive.
    const std::wstring& GetWorkDir() const { return workDir_; }
    // "#:\$$QMVelmoraReNewPE$$" on the system partition.
    const std::wstring& GetPeDir() const { return peDir_; }
    void SetResources(ResourceMap resources) { resources_ = std::move(resources); }
    void SetWorkDir(std::wstring dir) { workDir_ = std::move(dir); }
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
    std::wstring workDir_;
    std::wstring peDir_;
};
