#include "UI/common/CleanCacheDlg.h"

#include <commctrl.h>
#include <knownfolders.h>

#include <vector>

#include "Share/Handles.h"
#include "Share/ProtectedFolder.h"
#include "Share/ScopeGuard.h"
#include "Utility/Folders.h"
#include "disk/DriveEnum.h"
#include "log/QMLog.h"
#include "uikit/CommonDialog.h"

namespace {

constexpr UINT_PTR kNoCloseSubclass = 0x6C63;

// While the cleaning runs the dialog ignores the system close (Alt+F4, the
// window menu) and WM_CLOSE: only the task ends it.
LRESULT CALLBACK NoCloseProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref) {
    auto* running = reinterpret_cast<std::atomic<bool>*>(ref);
    if (running->load() && (msg == WM_CLOSE || (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)))
        return 0;
    return ::DefSubclassProc(hwnd, msg, wParam, lParam);
}

}  // namespace

CleanCacheDlg::CleanCacheDlg()
    : EasyDlgBase(L"LAYOUT:XML_CLEAN_CACHE_TIP"), taskPool_(task_scheduler::ThreadPool::Create()) {}

CleanCacheDlg::~CleanCacheDlg() {
    // The pool waits for the task, so the dialog outlives its work.
    taskPool_->Shutdown();
}

std::wstring CleanCacheDlg::WorkFolderOf(char driveLetter) {
    std::wstring path = L"#:\\$$QMVelmoraReNew$$";
    path[0] = static_cast<wchar_t>(static_cast<unsigned char>(driveLetter));
    return path;
}

INT_PTR CleanCacheDlg::DoModal(HWND owner) {
    return EasyDlgBase::DoModal(owner);
}

int CleanCacheDlg::OnInitDialog(SOUI::SDlgBase* dlg, HWND, int64_t) {
    hostDialog_ = dlg;
    hostDialog_->SetTimer(kTipTimer, kTipTimerMs);
    UpdateTipText();
    taskRunning_.store(true);
    ::SetWindowSubclass(hostDialog_->m_hWnd, NoCloseProc, kNoCloseSubclass,
                        reinterpret_cast<DWORD_PTR>(&taskRunning_));
    taskPool_->AddTaskById("CLEAN_CACHE",
                           [this](const std::shared_ptr<task_scheduler::Context>&) { return CleanTask(); });
    return 0;
}

void CleanCacheDlg::OnTimer(uint64_t id) {
    if (id == kTipTimer)
        UpdateTipText();
}

void CleanCacheDlg::UpdateTipText() {
    dots_ += L".";
    if (dots_.size() > 3)
        dots_ = L".";
    if (!hostDialog_)
        return;
    if (SOUI::SWindow* tip = hostDialog_->FindChildByName(L"text_show_tip"))
        tip->SetWindowText((L"正在清理缓存" + dots_).c_str());
}

int32_t CleanCacheDlg::CleanTask() {
    ScopeGuard end{[this] {
        SendUiTask([this] {
            taskRunning_.store(false);
            if (hostDialog_)
                hostDialog_->EndDialog(1);
        });
        QMLOG_TRACE(L"===END=== 进入清理缓存弹窗结束 ===END===");
    }};
    QMLOG_TRACE(L"===BEGIN=== 进入清理缓存弹窗开始 ===BEGIN=== ");
    if (takeOut_) {
        if (!takeOut_()) {
            QMLOG_ERROR(L"重装启动项未能删除，不清理缓存");
            entriesLeft_ = true;
            return 0;
        }
        freedBytes_ += protected_folder::RemoveTree(peFolder_.empty() ? PeFolder() : peFolder_).bytes;
    }
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    for (const auto& drive : drives) {
        // Removed the link-safe way: a junction or link in the cache (which
        // any user may put there) goes as a link, what it leads to stays.
        for (const std::wstring& folder : CacheFoldersOf(drive.letter))
            freedBytes_ += protected_folder::RemoveTree(folder).bytes;
    }
    return 0;
}

namespace {

// The entries the door set aside beside the path ("<leaf>.set-aside-<random>"),
// as full paths.
std::vector<std::wstring> SetAsideBeside(const std::wstring& path) {
    std::vector<std::wstring> found;
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos)
        return found;
    const std::wstring folder = path.substr(0, slash + 1);
    const std::wstring prefix = path.substr(slash + 1) + L".set-aside-";
    WIN32_FIND_DATAW entry{};
    const handles::UniqueFindHandle find(::FindFirstFileExW((path + L".set-aside-*").c_str(), FindExInfoBasic,
                                                            &entry, FindExSearchNameMatch, nullptr, 0));
    if (!find)
        return found;
    do {
        const std::wstring name = entry.cFileName;
        if (name.size() > prefix.size() && _wcsnicmp(name.c_str(), prefix.c_str(), prefix.size()) == 0 &&
            protected_folder::IsSetAsideName(name))
            found.push_back(folder + name);
    } while (::FindNextFileW(find.get(), &entry));
    return found;
}

void Append(std::vector<std::wstring>& to, const std::vector<std::wstring>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

std::wstring CleanCacheDlg::PeFolder() {
    std::wstring path = L"#:\\$$QMVelmoraReNewPE$$";
    path[0] = static_cast<wchar_t>(static_cast<unsigned char>(Utility::GetWindowsDriveLetter()));
    return path;
}

std::vector<std::wstring> CleanCacheDlg::CacheFoldersOf(char driveLetter) {
    const std::wstring work = WorkFolderOf(driveLetter);
    std::vector<std::wstring> folders{work};
    // What the door set aside there: the work folders (the USB flow's cache
    // is the same folder) and the WinPE folders beside them.
    Append(folders, SetAsideBeside(work));
    Append(folders, SetAsideBeside(work.substr(0, 3) + L"$$QMVelmoraReNewPE$$"));
    // On the drive of the program-data root also the toolbox's and the
    // updater's set aside there.
    const std::wstring data = Utility::GetKnownFolderPath(FOLDERID_ProgramData);
    if (data.size() > 2 && data[1] == L':' &&
        ::towupper(data[0]) == ::towupper(static_cast<wchar_t>(static_cast<unsigned char>(driveLetter)))) {
        const std::wstring root = data.back() == L'\\' ? data : data + L"\\";
        Append(folders, SetAsideBeside(root + L"QMVelmoraReNewToolbox"));
        Append(folders, SetAsideBeside(root + L"QMVelmoraReNew\\updater"));
    }
    return folders;
}
