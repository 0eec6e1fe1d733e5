#include "UI/online/OnlineRenewEnvTestHandler.h"

#include <shlobj.h>

#include <cstring>

#include "BLL/CBLLRegedit.h"
#include "Share/CodePage.h"
#include "UI/online/OnlineRenewHandler.h"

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

uint64_t OnlineRenewEnvTestHandler::WorkSpaceNeed(const std::wstring& workFolder,
                                                  const std::string& imageFileName,
                                                  const std::wstring& pePackageName) {
    constexpr uint64_t kWorkSpace = 0x200000000ull;  // 8 GiB
    uint64_t left = 0;
    if (Utility::DirectoryExistsNoRedirect(workFolder)) {
        const std::wstring image = workFolder + L"\\image\\" + Utf8ToWide(imageFileName);
        if (Utility::FileExistsNoRedirect(image))
            left += Utility::GetFileSize64(image);
        else if (Utility::FileExistsNoRedirect(image + L".xltd"))
            left += Utility::GetFileSize64(image + L".xltd");
        const std::wstring pe = workFolder + L"\\pe\\" + pePackageName;
        if (Utility::FileExistsNoRedirect(pe))
            left += Utility::GetFileSize64(pe);
    }
    // Downloads already there may exceed the whole need: nothing more is needed.
    return left >= kWorkSpace ? 0 : kWorkSpace - left;
}

namespace {

bool MakeFolder(const std::wstring& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr))
        return true;
    QMLOG_ERROR(L"目录：{} 创建失败！Error: {}", path, ::GetLastError());
    return false;
}

const wchar_t* BitLockerWord(int state) {
    return state == 1 ? L"True" : state == 2 ? L"False" : L"UnKnown";
}

}  // namespace

bool OnlineRenewEnvTestHandler::TestWorkSpaceAvailable() {
    workAreaReady_ = false;
    const wchar_t systemLetter = Utility::GetWindowsDriveLetterW();
    workDir_[0] = systemLetter;
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    if (drives.empty()) {
        QMLOG_ERROR(L"没有可用分区");
        return false;
    }
    const SelectedSystemImageInfo& image = container_.GetSelectWorkHandler()->GetSelectedImage();
    const std::string imageFileName = image.mirror.mirror_md5 + "." + image.mirror.mirror_suffix;
    const std::wstring pePackage =
        CBLLRegedit::IsEnablePePlus() ? L"QMWinPE_Plus_online" : L"QMWinPE_v2.3_online";
    for (const disk::CFixedDriveInfo& drive : drives) {
        const wchar_t letter = static_cast<wchar_t>(static_cast<unsigned char>(drive.letter));
        if (letter == systemLetter || _stricmp(drive.fileSystem.c_str(), "NTFS") != 0)
            continue;
        const std::wstring volume = std::wstring(L"\\\\?\\") + letter + L":";
        const int bitlocker = disk::IsBitLockerVolume(volume.c_str());
        QMLOG_INFO(L"Drive[{}:] 加密状态：{}", std::wstring(1, letter), BitLockerWord(bitlocker));
        if (bitlocker == 1)
            continue;
        workDir_[0] = letter;
        if (drive.freeBytes <= WorkSpaceNeed(workDir_, imageFileName, pePackage))
            continue;
        if (!Utility::DirectoryExistsNoRedirect(workDir_))
            MakeFolder(workDir_);
        ::SetFileAttributesW(workDir_.c_str(), FILE_ATTRIBUTE_HIDDEN);
        if (!Utility::DirectoryExistsNoRedirect(workDir_))
            continue;
        workAreaReady_ = true;
        for (const wchar_t* name :
             {L"pe", L"image", L"main", L"config", L"driver", L"guid", L"upgrades", L"wifi_backup"}) {
            const std::wstring sub = workDir_ + L"\\" + name;
            const bool exists = Utility::DirectoryExistsNoRedirect(sub);
            const std::wstring which = name;
            if (which == L"wifi_backup" && exists) {
                Utility::DeletePathShell(sub);
            } else if (exists) {
                continue;
            } else if (which == L"driver") {
                Utility::DeletePathShell(sub);  // a file of that name gives way
            }
            if (!MakeFolder(sub))
                workAreaReady_ = false;
        }
        break;
    }
    for (const disk::CFixedDriveInfo& drive : drives) {
        const wchar_t letter = static_cast<wchar_t>(static_cast<unsigned char>(drive.letter));
        if (letter != systemLetter)
            continue;
        peDir_[0] = letter;
        if (!Utility::DirectoryExistsNoRedirect(peDir_))
            MakeFolder(peDir_);
        ::SetFileAttributesW(peDir_.c_str(), FILE_ATTRIBUTE_HIDDEN);
        const std::wstring guid = peDir_ + L"\\guid";
        if (!Utility::DirectoryExistsNoRedirect(guid) && !MakeFolder(guid))
            workAreaReady_ = false;
    }
    return workAreaReady_;
}
