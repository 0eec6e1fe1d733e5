#pragma once
// The modal notice that prepares a USB disk: its task erases the disk, writes
// the partition layout, formats the partitions, writes the program's boot
// records and gives the new volumes drive letters. Ends with 1 (success) or 2
// (failure) and keeps a Windows error code and the two letters.
//
// The disk is found again before anything is written by its drive index, its
// device instance id and its size together, and once more right before the
// first step that destroys data: a different disk that took the number ends
// the run with 0x37 as a missing one does.
#include <cstdint>
#include <memory>
#include <string>

#include "disk/DriveEnum.h"
#include "disk/DriveInfo.h"
#include "uikit/EasyDlgBase.h"

namespace task_scheduler {
class ThreadPool;
class Context;
}  // namespace task_scheduler
namespace format_tip {
class DiskHandle;
}  // namespace format_tip

class FormatTipDlg : public EasyDlgBase {
public:
    static constexpr UINT_PTR kTipTimer = 57;
    static constexpr char kNoLetter = static_cast<char>(0xFF);

    FormatTipDlg(const disk::CUsbDiskInfo& device, bool making, bool bigImage);
    ~FormatTipDlg() override;

    int OnInitDialog(SOUI::SDlgBase* dlg, HWND focus, int64_t lParam) override;
    int OnClose() override { return 1; }
    void OnDestroy() override {}
    int OnConfirm() override { return 1; }
    int OnCancel() override { return 1; }
    int64_t OnCreate(LPCREATESTRUCT) override { return 0; }
    void OnTimer(uint64_t id) override;
    INT_PTR DoModal(HWND owner) override;

    DWORD GetErrorCode() const { return errorCode_; }
    char GetPeLetter() const { return peLetter_; }
    char GetMainLetter() const { return mainLetter_; }
    bool IsWin7HostMaking() const;
    // The notice as it now reads.
    std::wstring TipText() const;

    // The run itself, on the caller's thread (the dialog runs it on its worker).
    virtual DWORD FormatDevice();

private:
    // FormatDevice on the dialog's worker: an exception ends the run with an
    // error code like any other failure.
    DWORD RunFormat();
    // Ends the dialog on its window's thread: 2 with an error code, else 1.
    void EndWithResult();
    void UpdateTipText();
    // The device among the USB disks now: same index, instance id and size.
    bool DeviceStillThere() const;
    // Logs the failure and keeps its code.
    DWORD Fail(const std::wstring& what, DWORD code);
    // The steps of FormatDevice, each 0 or the failure's code: the disk
    // without letters, partitions and boot area, with its handles left open;
    // one FAT32 partition (a Windows 7 host's making); the PE and main
    // partitions; the MBR and SBR.
    DWORD EraseDisk(disk::DriveInfo& info, format_tip::DiskHandle& physical, format_tip::DiskHandle& logical);
    DWORD MakeOnePartition(disk::DriveInfo& info, format_tip::DiskHandle& physical,
                           format_tip::DiskHandle& logical);
    DWORD MakePeAndMainPartitions(disk::DriveInfo& info, int fileSystem, format_tip::DiskHandle& physical,
                                  format_tip::DiskHandle& logical);
    DWORD WriteBootRecords(HANDLE physical, disk::DriveInfo& info);

    SOUI::SDlgBase* dlg_ = nullptr;
    disk::CUsbDiskInfo device_;
    std::wstring dots_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
    DWORD errorCode_ = 0;
    bool making_;
    bool bigImage_;
    char peLetter_ = kNoLetter;
    char mainLetter_ = kNoLetter;
};

// "E:F:" from the device's letters, upper-cased, at most 127 characters.
std::wstring UsbLettersText(const disk::CUsbDiskInfo& device);
// The device's size as a byte-size text with two decimals ("7.50GB").
std::wstring UsbSizeText(const disk::CUsbDiskInfo& device);
