#pragma once
// How the USB container hands its pages to the download task and the making
// task: the download page's fields and notifications as the download task's
// site, and what the making page reads of the other pages. The container
// calls LinkUDiskTasks(*this) once, when its pages are bound.
#include <functional>
#include <memory>
#include <string>

#include "UI/udisk/UDiskDownloadTask.h"
#include "UI/udisk/UDiskMakeTask.h"

// The download page (and the choose-disk page) as one run of the download
// task sees them. Every notification runs on the UI thread through the
// download page; an error notice of a run that was cancelled by then (the
// user stopped it, a new run replaced it) shows nothing.
template <class DownloadPage, class SelectPage>
class UDiskDownloadPageSite : public IUDiskDownloadSite {
public:
    UDiskDownloadPageSite(DownloadPage& download, SelectPage& select,
                          std::shared_ptr<task_scheduler::Context> run = nullptr)
        : download_(download), select_(select), run_(std::move(run)) {}

    UDiskDownloadFields Fields() override {
        return {download_.GetUDiskWorkDir(), download_.GetPeRootDir(),   download_.GetLocalCacheDir(),
                download_.GetResourceMap(),  &download_.resourcePercent, &download_.resourceCount,
                &download_.imagePercent,     &download_.imageCount};
    }
    char GetMainLetter() override { return select_.GetMainLetter(); }
    char GetPeLetter() override { return select_.GetPeLetter(); }
    SelectedSystemImageInfo GetSelectedImage() override { return select_.GetSelectedImage(); }
    disk::CUsbDiskInfo GetSelectedDevice() override { return select_.GetSelectedDevice(); }
    void ShowWorkDirError() override {
        Notice([this] { download_.NotifyWorkspaceError(); });
    }
    void ShowNeedSpaceError(const std::wstring& drive, const std::wstring& size) override {
        Notice([this, drive, size] { download_.NotifyNeedSpaceError(drive, size); });
    }
    void ShowNetworkError() override {
        Notice([this] { download_.NotifyNetworkError(); });
    }
    void ShowCommonError(const std::wstring& text) override {
        Notice([this, text] { download_.NotifyCommonError(text); });
    }
    void GoToMakingPage() override {
        download_.RunNotification([this] { download_.NotifyGoToMaking(); });
    }

private:
    // Asked on the UI thread, where the cancel is given: no race with it.
    void Notice(const std::function<void()>& show) {
        download_.RunNotification([this, show] {
            if (!task_scheduler::IsCancelled(run_))
                show();
        });
    }

    DownloadPage& download_;
    SelectPage& select_;
    std::shared_ptr<task_scheduler::Context> run_;
};

// What the making task reads of the download and choose-disk pages.
template <class DownloadPage, class SelectPage>
UDiskMakeInputs CollectMakeInputs(DownloadPage& download, SelectPage& select) {
    UDiskMakeInputs in;
    in.udiskWorkDir = *download.GetUDiskWorkDir();
    in.peRootDir = *download.GetPeRootDir();
    in.localCacheDir = *download.GetLocalCacheDir();
    in.resourceMap = *download.GetResourceMap();
    in.image = select.GetSelectedImage();
    return in;
}

template <class Container>
void LinkUDiskTasks(Container& container) {
    auto* download = container.GetDownloadHandler();
    auto* select = container.GetSelectWorkHandler();
    auto* making = container.GetStartRenewHandler();
    download->SetDownloadTaskBody(
        [download, select](const std::shared_ptr<task_scheduler::Context>& context) {
            UDiskDownloadPageSite site(*download, *select, context);
            return udisk_download::RunTask(context, site);
        });
    making->SetInputsProvider([download, select] { return CollectMakeInputs(*download, *select); });
    making->SetChosenDeviceProvider([select] { return select->GetSelectedDevice(); });
    making->SetUsbErrorPage([&container](const std::wstring& text) { container.ShowCommonError(text); });
}
