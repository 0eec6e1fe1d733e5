#pragma once
// Work page 0 of the USB boot-disk flow: the list of USB disks, kept fresh
// while disks come and go, the chosen Windows image, the make-button rule and
// the four commands on the chosen disk. It holds what the later pages read:
// the chosen image, the device the make command prepared and the drive
// letters of its two partitions.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BLL/ImageCatalogue.h"
#include "UI/udisk/UDiskPageEvents.h"
#include "disk/DriveEnum.h"
#include "shipped/soui/SMsgMap.h"

class IPartHost;
class UDiskRenewHandler;
namespace task_scheduler {
class ThreadPool;
class Context;
}  // namespace task_scheduler

class UDiskRenewSelectWorkHandler {
public:
    // Whether the start-up's proposal step has ended, whatever it found.
    bool IsInitDone() const;
    static constexpr UINT_PTR kRefreshTimer = 56;
    static constexpr UINT kUpdateDevicesMsg = 0x8007;
    // A disk must be larger than this to be made a boot disk (7692 MiB).
    static constexpr uint64_t kMinDiskBytes = 8065646592ull;
    static constexpr char kNoLetter = static_cast<char>(0xFF);

    explicit UDiskRenewSelectWorkHandler(UDiskRenewHandler* container);
    virtual ~UDiskRenewSelectWorkHandler();
    UDiskRenewSelectWorkHandler(const UDiskRenewSelectWorkHandler&) = delete;
    UDiskRenewSelectWorkHandler& operator=(const UDiskRenewSelectWorkHandler&) = delete;

    void InitPage(IPartHost* host);
    virtual BOOL HandleEvent(SOUI::EventArgs* e);

    // Whether a device refresh runs (a notice meanwhile is left to it).
    bool IsRefreshing() const;

    // What the later pages read.
    SelectedSystemImageInfo GetSelectedImage() const { return image_; }
    disk::CUsbDiskInfo GetSelectedDevice() const { return makeDevice_; }
    char GetPeLetter() const { return peLetter_; }
    char GetMainLetter() const { return mainLetter_; }

    BEGIN_MSG_MAP_EX(UDiskRenewSelectWorkHandler)
    MSG_WM_TIMER(OnTimer)
    MESSAGE_HANDLER_EX(kUpdateDevicesMsg, OnUpdateDevicesMsg)
    MESSAGE_HANDLER_EX(WM_DEVICECHANGE, OnDeviceChange)
    END_MSG_MAP()

    LRESULT OnDeviceChange(UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnUpdateDevicesMsg(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);

    void RefreshDevices();
    void RefreshAndUpdate();
    void UpdateMakeButton();
    void OnDevicesUpdated(const std::string& text);
    // The proposal of the start-up; it changes nothing once the user chose an image.
    void ApplyDefaultImage(const SelectedSystemImageInfo& image);
    // What a confirmed image chooser does: the image is the page's, shown and saved.
    void ChooseImage(const SelectedSystemImageInfo& image);

    void OnBtnSelectSystem();
    void OnBtnMakeBootUDisk();
    void OnBtnUDiskClean();
    void OnBtnBcdEdit();
    void OnBtnBootKeys();

private:
    int UpdateDevicesTask(const std::shared_ptr<task_scheduler::Context>& ctx);
    int InitTask(const std::shared_ptr<task_scheduler::Context>& ctx);
    bool OnWorkTabChanged(SOUI::EventArgs* e);
    bool OnDeviceListChanged(SOUI::EventArgs* e);
    bool OnDeviceListDropdown(SOUI::EventArgs* e);
    void ShowSelectedImageText();
    // Copies the device of combo item `sel` when the list still matches the
    // combo box there; false otherwise.
    bool CopyDeviceAt(int sel, disk::CUsbDiskInfo* out);
    void RegisterMediaNotifications();
    // A making task of an earlier run that has not stopped yet may still
    // work on the disk: nothing formats it then (a box says so). True then.
    bool MakingStillStops();
    // True (after the box) when a tool an earlier making left at its limit
    // still runs on one of the disk's letters.
    bool ToolLeftOnDisk(const disk::CUsbDiskInfo& device);
    void ShowMakingStillStops();
    // The device a make or restore command works on: the one at the combo
    // box's selection, copied at the click. False when a making still stops,
    // or when there is none (a device refresh is armed then).
    bool TakeChosenDevice(disk::CUsbDiskInfo* device);

    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    SelectedSystemImageInfo image_;
    // Whether image_ is the user's choice rather than the start-up's proposal.
    bool userChose_ = false;
    std::mutex devicesLock_;
    std::vector<disk::CUsbDiskInfo> devices_;
    disk::CUsbDiskInfo makeDevice_;
    uint64_t lastRefresh_ = 0;
    UDiskRenewHandler* container_;
    char peLetter_ = kNoLetter;
    char mainLetter_ = kNoLetter;
    std::string initTaskId_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
};
