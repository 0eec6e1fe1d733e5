#pragma once
// Deletes the download cache, the work folder "$$QMVelmoraReNew$$" at the
// root of every fixed drive and the work folders set aside beside it, on a
// worker of its own pool (never through a link), and counts the bytes that
// this freed. A small translucent overlay with an animated text; it has
// no buttons and ends itself (with 1) when the work is done. Escape and the
// system close do not end it while the work runs.
#include <atomic>
#include <cstdint>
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
    std::atomic<bool> taskRunning_{false};
};
