#include "UI/online/OnlineRenewEnvTestHandler.h"

#include <shlobj.h>

#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "app/AppHelpers.h"
#include "disk/VolumeChecks.h"
#include "log/QMLog.h"

void OnlineRenewEnvTestHandler::OnInit(SOUI::SWindow* root) {
    root_ = root;
    page_ = root ? root->FindChildByName(L"page_online_renew_env_test") : nullptr;
    statusTab_ = online_pages::StatusTab(root);
    online_pages::FollowWorkTab(online_pages::WorkTab(root), kPageIndex, this,
                                &OnlineRenewEnvTestHandler::OnPageShown);
}

BOOL OnlineRenewEnvTestHandler::_HandleEvent(SOUI::EventArgs*) {
    return FALSE;
}

void OnlineRenewEnvTestHandler::OnPageShown() {
    if (statusTab_)
        statusTab_->SetCurSel(kStatusStep);
}

bool OnlineRenewEnvTestHandler::TestIsAdmin() {
    return ::IsUserAnAdmin() != FALSE;
}

bool OnlineRenewEnvTestHandler::TestSysDriveNotEncrypted() {
    const std::wstring root = Utility::GetSystemDriveRoot();
    if (root.empty())
        return true;
    const std::wstring volume = std::wstring(L"\\\\?\\") + root[0] + L":";
    return disk::IsBitLockerVolume(volume.c_str()) != 1;
}

bool OnlineRenewEnvTestHandler::HasFreeSpaceFor(const std::vector<disk::CFixedDriveInfo>& drives,
                                                char letter) {
    constexpr uint64_t kOneGiB = 0x40000000ull;
    for (const disk::CFixedDriveInfo& drive : drives) {
        if (drive.letter == letter)
            return drive.freeBytes > kOneGiB;
    }
    return false;
}

bool OnlineRenewEnvTestHandler::TestSysDriveFreeSpace() {
    const char letter = Utility::GetWindowsDriveLetter();
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    if (drives.empty()) {
        QMLOG_ERROR(L"OnlineRenewEnvTestHandler::TestSysDriveFreeSpace 没有可用分区");
        return false;
    }
    return HasFreeSpaceFor(drives, letter);
}

std::wstring OnlineRenewEnvTestHandler::DismPath(wchar_t drive, bool wow64) {
    std::wstring path = wow64 ? L"X:\\Windows\\SysWOW64\\dism.exe" : L"X:\\Windows\\System32\\dism.exe";
    path[0] = drive;
    return path;
}

std::wstring OnlineRenewEnvTestHandler::BcdeditPath(wchar_t drive) {
    std::wstring path = L"X:\\Windows\\System32\\bcdedit.exe";
    path[0] = drive;
    return path;
}

bool OnlineRenewEnvTestHandler::TestNecessaryTools() {
    const wchar_t drive = Utility::GetWindowsDriveLetterW();
    const bool dism = Utility::FileExistsNoRedirect(DismPath(drive, false)) ||
                      Utility::FileExistsNoRedirect(DismPath(drive, true));
    const bool bcdedit = Utility::FileExistsNoRedirect(BcdeditPath(drive));
    return dism && bcdedit;
}

bool OnlineRenewEnvTestHandler::TestNetworkAvailable() {
    return app_helpers::IsInternetReachable();
}

bool OnlineRenewEnvTestHandler::TestNoRemovableDevice() {
    std::vector<disk::CUsbDiskInfo> disks;
    disk::EnumUsbDisks(disks);
    return disks.empty();
}

std::wstring OnlineRenewEnvTestHandler::GetErrorTypeText(int32_t) {
    return L"未知错误类型";
}
