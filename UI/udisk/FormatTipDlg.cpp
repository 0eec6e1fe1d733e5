/*
 * Erases a USB disk, partitions and formats it, writes its boot records and mounts the new volumes
 * while a modal notice is shown. OnInitDialog starts a timer for the notice's text and a pool task
 * for the work; the task goes through RunFormat to FormatDevice, which erases the disk and then
 * lays out one partition or two. A failed step stores its Windows error code in errorCode_, and
 * EndWithResult turns that field into the dialog's end, 1 or 2. The disk handles belong to
 * FormatDevice; the layout steps release them before formatting and reopen the physical one
 * afterwards.
 */
#include "UI/udisk/FormatTipDlg.h"

#include <cctype>

#include "Share/CodePage.h"
#include "Share/ProtectedFolder.h"
#include "Share/ScopeGuard.h"
#include "Share/WinApi.h"
// after the Windows headers
#include <winioctl.h>

#include "Utility/Processes.h"
#include "disk/BootRecords.h"
#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"
#include "disk/DriveLetters.h"
#include "disk/PartitionFormat.h"
#include "disk/Partitioning.h"
#include "disk/VdsPartitions.h"
#include "disk/VolumeNames.h"
#include "frame/FlowClock.h"
#include "frame/ThreadPool.h"
#include "log/QMLog.h"
#include "uikit/SDlgBase.h"

namespace {

constexpr const char* kFormatTaskId = "FORMAT_DEVICE";
constexpr DWORD kClusterSize = 0x8000;
constexpr int kFsFat = 0;
constexpr int kFsFat32 = 1;
constexpr int kFsNtfs = 2;
constexpr int kMbr = 0;

void UnlockVolume(HANDLE h) {
    // Needed although its value is unused: without an OVERLAPPED structure, DeviceIoControl must
    // get a place for the byte count.
    DWORD returned = 0;
    ::DeviceIoControl(h, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
}

}  // namespace

namespace format_tip {

// Unlocks and closes a disk handle of the run, also on every early end.
class DiskHandle {
public:
    explicit DiskHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~DiskHandle() { Release(); }
    DiskHandle(const DiskHandle&) = delete;
    DiskHandle& operator=(const DiskHandle&) = delete;
    // The argument is opened before the old handle is closed, so a caller that must not hold both
    // at once has to call Release first.
    void Reset(HANDLE h) {
        Release();
        h_ = h;
    }
    void Release() {
        if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) {
            UnlockVolume(h_);
            ::CloseHandle(h_);
        }
        h_ = INVALID_HANDLE_VALUE;
    }
    HANDLE get() const { return h_; }
    // Null counts as valid: EraseDisk goes on with a null logical handle, and Release leaves null
    // alone.
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

}  // namespace format_tip

using format_tip::DiskHandle;

namespace {

std::string MountPoint(char letter) {
    return std::string(1, letter) + ":\\";
}

}  // namespace

std::wstring UsbLettersText(const disk::CUsbDiskInfo& device) {
    std::wstring text;
    for (char c : device.letters) {
        // Each letter adds two characters, so the text stops at 63 letters or 126 characters.
        // Letters e and f give "E:F:".
        if (text.size() + 2 > 127)
            break;
        text += static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)));
        text += L':';
    }
    return text;
}

std::wstring UsbSizeText(const disk::CUsbDiskInfo& device) {
    return Utf8ToWide(disk::ScaleByteSize(device.size).ToString(2));
}

FormatTipDlg::FormatTipDlg(const disk::CUsbDiskInfo& device, bool making, bool bigImage)
    : EasyDlgBase(L"LAYOUT:XML_FORMAT_TIP"),
      device_(device),
      pool_(task_scheduler::ThreadPool::Create()),
      making_(making),
      bigImage_(bigImage) {}

FormatTipDlg::~FormatTipDlg() {
    // The task works on this object's members, so the pool is shut down before they are destroyed.
    if (pool_)
        pool_->Shutdown();
}

// Selects the single-partition layout. A big image rules it out, which is why MakeOnePartition can
// use FAT32 without asking for a file system.
bool FormatTipDlg::IsWin7HostMaking() const {
    return making_ && !bigImage_ && Utility::GetRtlVersion() == 6;
}

INT_PTR FormatTipDlg::DoModal(HWND owner) {
    return EasyDlgBase::DoModal(owner);
}

int FormatTipDlg::OnInitDialog(SOUI::SDlgBase* dlg, HWND, int64_t) {
    dlg_ = dlg;
    if (dlg_)
        ::SetTimer(dlg_->m_hWnd, kTipTimer, 500, nullptr);
    // Shows the text at once; the first timer tick comes only after 500 ms.
    UpdateTipText();
    pool_->AddTaskById(kFormatTaskId, [this](const std::shared_ptr<task_scheduler::Context>&) {
        // The notice has no button: whatever way the run ends, it ends the dialog.
        ScopeGuard end{[this] { EndWithResult(); }};
        return static_cast<int32_t>(RunFormat());
    });
    return 0;
}

// Keeps exceptions inside the task and makes them count as failures: with errorCode_ still 0 the
// dialog would end with 1, the success value. A code that Fail stored earlier is kept.
DWORD FormatTipDlg::RunFormat() {
    try {
        return FormatDevice();
    } catch (const std::exception& e) {
        QMLOG_ERROR(L"格式化U盘时发生异常：{}", Utf8ToWide(e.what()));
    } catch (...) {
        QMLOG_ERROR(L"格式化U盘时发生未知异常");
    }
    // The run stopped somewhere between erasing and mounting.
    if (errorCode_ == 0)
        errorCode_ = ERROR_IO_DEVICE;
    return errorCode_;
}

// Called by the task's scope guard once RunFormat is over, so errorCode_ has its final value when
// the UI thread reads it. For example, 1117 ends the dialog with 2, which FormatFailed takes as a
// failure.
void FormatTipDlg::EndWithResult() {
    SendUiTask([this] {
        if (dlg_)
            dlg_->EndDialog(errorCode_ != 0 ? 2 : 1);
        QMLOG_TRACE(L"===END=== 格式化弹窗结束 ===END===");
    });
}

void FormatTipDlg::OnTimer(uint64_t id) {
    if (id == kTipTimer)
        UpdateTipText();
}

std::wstring FormatTipDlg::TipText() const {
    return L"正在格式化U盘[" + UsbLettersText(device_) + UsbSizeText(device_) + L"]，请勿移动U盘设备" + dots_;
}

void FormatTipDlg::UpdateTipText() {
    // One, two and three dots follow each other; the fourth makes the size 4 and sets the text
    // back to one.
    dots_ += L".";
    if (dots_.size() > 3)
        dots_ = L".";
    if (SOUI::SWindow* text = dlg_ ? dlg_->FindChildByName(L"text_show_tip") : nullptr)
        text->SetWindowText(TipText().c_str());
}

// The drive index alone does not identify a disk, since another one may have taken the number. The
// entry with this index must also match in instance id and size; a missing index answers false.
bool FormatTipDlg::DeviceStillThere() const {
    std::vector<disk::CUsbDiskInfo> disks;
    disk::EnumUsbDisks(disks);
    for (const disk::CUsbDiskInfo& d : disks) {
        if (d.driveIndex == device_.driveIndex)
            return d.instanceId == device_.instanceId && d.size == device_.size;
    }
    return false;
}

// Logs the failure and stores the code, then returns it so that a step can end with "return
// Fail(...)". This keeps the returned value and errorCode_ equal.
DWORD FormatTipDlg::Fail(const std::wstring& what, DWORD code) {
    QMLOG_ERROR(L"{}", what);
    errorCode_ = code;
    return code;
}

// On success both handles are left open for the layout step and info holds the disk's geometry.
DWORD FormatTipDlg::EraseDisk(disk::DriveInfo& info, DiskHandle& physical, DiskHandle& logical) {
    const DWORD index = device_.driveIndex;
    // A1 to A3: drop the disk's letters.
    {
        // Lives only for this block, so it is unlocked and closed before the partitions are
        // deleted and the disk is opened again in A6.
        DiskHandle locked(disk::GetPhysicalHandle(index, false, true, true));
        if (!locked.valid())
            return Fail(L"打开驱动器句柄失败!", ERROR_OPEN_FAILED);
        disk::GetDriveLetter(index, true);
    }
    // The disk may have been swapped while its letters went: look once more
    // before anything is erased.
    if (!DeviceStillThere())
        return Fail(L"无法找到该设备：" + Utf8ToWide(device_.displayText), ERROR_DEV_NOT_EXIST);
    disk::DeletePartitionsVds(index, 0);                                // A4
    // Has to come before the wipe, which takes its range from the first data sector, disk size and
    // sector size read here.
    disk::GetDriveInfo(index, &info);                                   // A5
    physical.Reset(disk::GetPhysicalHandle(index, false, true, true));  // A6
    if (!physical.valid())
        return Fail(L"打开驱动器句柄失败!", ERROR_OPEN_FAILED);
    disk::RefreshDriveLayout(physical.get());                             // A7
    logical.Reset(disk::GetLogicalHandle(index, 0, true, false, false));  // A8
    if (!logical.valid())
        return Fail(L"打开驱动器句柄失败!", ERROR_OPEN_FAILED);
    // Neither a null handle nor a failed dismount ends the run; the first just skips the call.
    if (logical.get() != nullptr && !disk::DismountVolume(logical.get()))  // A9
        disk::DiskLog("Trying to continue regardless...");
    // The disk is initialized only after the zeroing succeeded; a failure of either gives the same
    // message and code.
    if (!disk::ZeroDiskStartAndEnd(physical.get(), info.FirstDataSector, static_cast<uint64_t>(info.DiskSize),
                                   info.SectorSize, true) ||
        !disk::InitializeDisk(physical.get()))  // A10
        return Fail(L"初始化清理驱动器失败!", ERROR_IO_DEVICE);
    return 0;
}

DWORD FormatTipDlg::WriteBootRecords(HANDLE physical, disk::DriveInfo& info) {
    if (!disk::WriteBootMBR(physical, &info, kMbr, 0))
        return Fail(L"写入MBR失败！", ERROR_WRITE_FAULT);
    // Unlike the MBR call, this one returns an error code, 0 for success. The code is set as the
    // thread's last error so that GetLastErrorText describes it, and it becomes the result of the
    // run.
    if (const DWORD sbr = disk::WriteBootDataSBR(physical, &info, kMbr)) {
        ::SetLastError(sbr);
        return Fail(L"写入SBR失败，原因：" + Utf8ToWide(disk::GetLastErrorText()), sbr);
    }
    return 0;
}

// Builds the layout in which one FAT32 partition plays both roles, so mainLetter_ and peLetter_
// end up equal.
DWORD FormatTipDlg::MakeOnePartition(disk::DriveInfo& info, DiskHandle& physical, DiskHandle& logical) {
    const DWORD index = device_.driveIndex;
    if (!disk::CreateDataPartition(physical.get(), &info, kClusterSize, kMbr, kFsFat32, false))  // B1
        return Fail(L"创建分区失败!", ERROR_IO_DEVICE);
    // The run's own handles go first so that they do not stand in the way of the format, which
    // gets only the drive index.
    logical.Release();  // B2
    physical.Release();
    QMLOG_TRACE(L"正在格式化主数据分区...");  // B3
    flow_clock::Pause(2000);
    disk::WaitForLogicalDrive(index, 0);
    if (!disk::FormatPartition(index, &info, info.Partition[0].Offset, kClusterSize, kFsFat32, "U盘",
                               0x10003))  // B4
        return Fail(L"格式化主分区失败!", ERROR_IO_DEVICE);
    QMLOG_TRACE(L"正在写入MBR/SBR...");  // B5
    physical.Reset(disk::GetPhysicalHandle(index, false, true, true));
    if (!physical.valid())
        return Fail(L"打开驱动器句柄失败!", ERROR_OPEN_FAILED);
    if (const DWORD error = WriteBootRecords(physical.get(), info))  // B6, B7
        return error;
    // The handle used for writing is closed and the disk is opened again with other access flags
    // for the mounting steps.
    physical.Release();  // B8
    QMLOG_TRACE(L"重新分配盘符中...");
    flow_clock::Pause(1000);
    disk::WaitForLogicalDrive(index, 0);
    physical.Reset(disk::GetPhysicalHandle(index, true, true, false));  // B9
    if (!physical.valid())
        return Fail(L"打开驱动器句柄失败!", ERROR_OPEN_FAILED);
    disk::WaitForLogicalDrive(index, 0);  // B10
    // The volume is found by its partition offset and mounted by name, so it can still be reached
    // after the next call drops the letters Windows may have given it.
    const std::string volume = disk::GetLogicalName(index, info.Partition[0].Offset, true);
    disk::GetDriveLetter(index, true);
    const char letter = disk::GetUnusedDriveLetter();
    // Set before the mount is tried, so it can name a letter that was not mounted; FormatDevice
    // uses it only after a successful result.
    mainLetter_ = letter;
    if (!letter || !disk::MountVolume(MountPoint(letter).c_str(), volume.c_str()))  // B11
        return Fail(L"挂载卷失败!", ERROR_IO_DEVICE);
    disk::RefreshDriveLayout(physical.get());  // B12
    peLetter_ = letter;
    return errorCode_;
}

// Builds the two-partition layout: Partition[0] is the PE partition, formatted as FAT, and
// Partition[1] the main one in the given file system, NTFS for a big image and FAT32 otherwise.
DWORD FormatTipDlg::MakePeAndMainPartitions(disk::DriveInfo& info, int fileSystem, DiskHandle& physical,
                                            DiskHandle& logical) {
    const DWORD index = device_.driveIndex;
    if (!disk::CreateEspAndDataPartitions(physical.get(), &info, kClusterSize, kMbr, fileSystem,
                                          false))  // C1
        return Fail(L"创建分区失败!", ERROR_IO_DEVICE);
    logical.Release();  // C2
    physical.Release();
    QMLOG_TRACE(L"正在格式化PE分区....");  // C3
    flow_clock::Pause(500);
    disk::WaitForLogicalDrive(index, 0);
    if (!disk::FormatPartition(index, &info, info.Partition[0].Offset, kClusterSize, kFsFat, "QamorPE",
                               0x10002))  // C4
        return Fail(L"格式化PE分区失败!", ERROR_IO_DEVICE);
    QMLOG_TRACE(L"正在格式化主数据分区....");  // C5
    flow_clock::Pause(2000);
    disk::WaitForLogicalDrive(index, info.Partition[0].Offset);
    if (!disk::FormatPartition(index, &info, info.Partition[1].Offset, kClusterSize, fileSystem, "Qamor重装",
                               0x30003))  // C6
        return Fail(L"格式化主分区失败!", ERROR_IO_DEVICE);
    QMLOG_TRACE(L"重新分配盘符中...");  // C7
    // Stays open from here through the boot records, the mounting and the final refresh, until
    // FormatDevice's handle object goes out of scope.
    physical.Reset(disk::GetPhysicalHandle(index, true, true, false));
    if (!physical.valid())
        return Fail(L"打开驱动器句柄失败!", ERROR_OPEN_FAILED);
    if (const DWORD error = WriteBootRecords(physical.get(), info))  // C8, C9
        return error;
    disk::WaitForLogicalDrive(index, 0);  // C10
    // Both names are read before the letters are dropped, because the mounts below need them.
    const std::string peVolume = disk::GetLogicalName(index, info.Partition[0].Offset, true);
    const std::string mainVolume = disk::GetLogicalName(index, info.Partition[1].Offset, true);
    disk::GetDriveLetter(index, true);
    char letter = disk::GetUnusedDriveLetter();  // C11
    peLetter_ = letter;
    if (!letter || !disk::MountVolume(MountPoint(letter).c_str(), peVolume.c_str()))
        return Fail(L"挂载PE分区卷失败！", ERROR_IO_DEVICE);
    // Asked again only after the PE volume is mounted. If the first answer was E, asking earlier
    // could have given E a second time.
    letter = disk::GetUnusedDriveLetter();  // C12
    mainLetter_ = letter;
    if (!letter || !disk::MountVolume(MountPoint(letter).c_str(), mainVolume.c_str()))
        return Fail(L"挂载主分区卷失败！", ERROR_IO_DEVICE);
    disk::RefreshDriveLayout(physical.get());  // C13
    return errorCode_;
}

DWORD FormatTipDlg::FormatDevice() {
    QMLOG_TRACE(L"===BEGIN=== 进入格式化弹窗 ===BEGIN=== ");
    QMLOG_TRACE(L"正在对设备进行一系列操作，设备：{}", Utf8ToWide(device_.displayText));
    // FAT32 cannot hold a file of 4 GB or more, NTFS can.
    const int fileSystem = bigImage_ ? kFsNtfs : kFsFat32;
    disk::DriveInfo info{};
    // Checked before the first change to the disk; EraseDisk repeats the check once the letters
    // are gone.
    if (!DeviceStillThere())
        return Fail(L"无法找到该设备：" + Utf8ToWide(device_.displayText), ERROR_DEV_NOT_EXIST);
    const bool onePartition = IsWin7HostMaking();
    // Declared here so that each return below unlocks and closes them, the logical handle first,
    // before EndWithResult is called.
    DiskHandle physical;
    DiskHandle logical;
    if (const DWORD error = EraseDisk(info, physical, logical))
        return error;
    QMLOG_TRACE(L"正在创建分区...");  // A11
    const DWORD result = onePartition ? MakeOnePartition(info, physical, logical)
                                      : MakePeAndMainPartitions(info, fileSystem, physical, logical);
    // Only a making needs the work folder, and only a mounted main partition can take it; a plain
    // format leaves the disk without one.
    if (result == ERROR_SUCCESS && making_ && mainLetter_ && mainLetter_ != kNoLetter) {
        // The work folder is made right away, before any other process
        // could put a folder or a link of its own at its name: protected on
        // NTFS, and on FAT32 known as this run's own. The making holds it.
        const std::wstring work =
            std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(mainLetter_))) +
            L":\\$$QMVelmoraReNew$$";
        // A failure here is only logged: the format itself succeeded, so the result stays 0 and
        // the dialog ends with 1.
        if (!protected_folder::Open(work, protected_folder::FolderUse::kPrepare))
            QMLOG_ERROR(L"创建U盘根目录：{} 失败！", work);
    }
    return result;
}
