#pragma once
// Deletes the download cache, the work folder "$$QMVelmoraReNew$$" at the
// root of every fixed drive and the work folders set aside beside it (and,
// once the program's one-time boot entries are out, the WinPE folder), on a
// worker of its own pool (never through a link), and counts the bytes that
// this freed. A small translucent overlay with an animated text; it has
// no buttons and ends itself (with 1) when the work is done. Escape and the
// system close do not end it while the work runs.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/ThreadPool.h"
#include "uikit/EasyDlgBase.h"

class CleanCacheDlg : public EasyDlgBase {
public:
    static constexpr UINT_PTR kTipTimer = 62;
    static constexpr UINT kTipTimerMs = 500;

    CleanCacheDlg();
    ~CleanCacheDlg() override;

    int OnInitDialog(SOUI::SDlgBase* dlg, HWND focus, int64_t lParam) override;
    int OnClose() override { return 1; }
    void OnDestroy() override {}
    int OnConfirm() override { return 1; }
    int OnCancel() override { return 1; }
    int64_t OnCreate(LPCREATESTRUCT) override { return 0; }
    void OnTimer(uint64_t id) override;
    // 1 when the cleaning ended the dialog.
    INT_PTR DoModal(HWND owner) override;

    // Bytes freed by this run; meaningful once DoModal has returned.
    uint64_t GetFreedBytes() const { return freedBytes_; }

    // What takes the program's one-time boot entries out (off the UI
    // thread); true when none is left. With it the cleaning first takes
    // them out and then removes the WinPE folder they boot with the work
    // folders; when they cannot be taken out it removes nothing, so that no
    // entry is left booting files that are gone.
    void SetEntryTakeOut(std::function<bool()> takeOut) { takeOut_ = std::move(takeOut); }
    // Whether the take-out failed in this run (nothing was removed then).
    bool EntriesLeft() const { return entriesLeft_; }
    // The WinPE folder on the system partition: "X:\$$QMVelmoraReNewPE$$".
    static std::wstring PeFolder();
    // Another WinPE folder than that one (tests).
    void SetPeFolder(std::wstring folder) { peFolder_ = std::move(folder); }

    // The work folder of a drive: "X:\$$QMVelmoraReNew$$".
    static std::wstring WorkFolderOf(char driveLetter);
    // What the cleaning removes on a drive: its work folder and the work
    // folders set aside beside it.
    static std::vector<std::wstring> CacheFoldersOf(char driveLetter);

private:
    void UpdateTipText();
    int32_t CleanTask();

    SOUI::SDlgBase* hostDialog_ = nullptr;
    std::wstring dots_;
    std::unique_ptr<task_scheduler::ThreadPool> taskPool_;
    uint64_t freedBytes_ = 0;
    std::function<bool()> takeOut_;
    std::wstring peFolder_;
    bool entriesLeft_ = false;
    std::atomic<bool> taskRunning_{false};
};
