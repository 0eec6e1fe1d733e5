#pragma once
// What the online download task and the WinPE preparation see of the download
// page: its four progress figures, the error page, the move to the
// start-reinstall page and the boot command queue. The page hands each call
// to the UI thread and waits until it has run; the task never touches
// controls itself.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/ThreadPool.h"

struct OnlineDownloadInputs;
struct WinPePreparationInputs;

// Written by the task, copied into the page's two rows by its timer.
struct DownloadFigures {
    std::atomic<int32_t> imagePercent{0};
    std::atomic<int32_t> resourcesPercent{0};
    std::atomic<int32_t> imageCount{0};
    std::atomic<int32_t> resourcesCount{0};

    void Reset() {
        imagePercent = 0;
        resourcesPercent = 0;
        imageCount = 0;
        resourcesCount = 0;
    }
};

class IOnlineDownloadSite {
public:
    virtual ~IOnlineDownloadSite() = default;
    virtual DownloadFigures& Figures() = 0;
    // Error page, kind 12, with the text.
    virtual void ShowErrorText(const std::wstring& text) = 0;
    // Error page, kind 10: the drive letter and the needed size.
    virtual void ShowErrorDiskSpace(const std::wstring& letter, const std::wstring& size) = 0;
    // Error page, kind 11: the download lost the network.
    virtual void ShowNetworkError() = 0;
    // Work page 3, start reinstall: true when the page moved (a stopped run's
    // move is dropped).
    virtual bool GoToStartRenew() = 0;
    // The image is in and the WinPE preparation may still run: the page says
    // so under its rows until the flow leaves it.
    virtual void ShowPreparationWait() {}
    // Replaces the queue of bcdedit lines.
    virtual void SetBootCommands(std::vector<std::string> lines) = 0;
    // The WinPE preparation, on the thread the task started for it.
    virtual void PrepareBootFiles(std::atomic<bool>& done, const WinPePreparationInputs& inputs,
                                  const std::shared_ptr<task_scheduler::Context>& context) = 0;
    // Handles a standard exception of the image stage of the task with these
    // inputs: true when the image is complete afterwards (the task goes on
    // with the boot entry), false when the task ends (the handler has shown
    // its error unless cancelled).
    virtual bool OnImageStageFailed(const OnlineDownloadInputs& inputs,
                                    const std::shared_ptr<task_scheduler::Context>& context) = 0;
};

using task_scheduler::IsCancelled;
