#pragma once
// The making task of the USB flow: fills the work folder on the disk's main
// partition (program, settings without the user's identity, Windows 7
// updates, drivers, a GUID marker), extracts the WinPE package (held from its
// size and MD5 check through the extraction) onto the WinPE partition and
// customises its image (identifier, WinPE program, wallpapers,
// the product line of the boot script) with 7-Zip or through a dism mount,
// and last copies the system image onto the disk.
//
// The task never touches controls: the making page answers the site's calls
// on the UI thread while the task waits.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "BLL/ImageCatalogue.h"
#include "BLL/ResourceFileInfo.h"
#include "Share/WinApi.h"
#include "UI/common/FlowDownload.h"
#include "frame/ThreadPool.h"

// Copies of what the task reads from the other pages, taken at its start.
struct UDiskMakeInputs {
    std::wstring udiskWorkDir;   // U
    std::wstring peRootDir;      // P
    std::wstring localCacheDir;  // C
    ResourceMap resourceMap;
    SelectedSystemImageInfo image;
    // The running program's folder: copied to U\main; with "7z.exe" in it the
    // WinPE image is customised with 7-Zip, else through a dism mount.
    std::wstring programDir;
    std::wstring settingsFile;  // the product settings file
};

class IUDiskMakeSite {
public:
    virtual ~IUDiskMakeSite() = default;
    virtual std::atomic<int32_t>& PreparePercent() = 0;
    virtual std::atomic<int32_t>& CopyPercent() = 0;
    // The pool that runs the progress animation beside the task.
    virtual task_scheduler::ThreadPool* Pool() = 0;
    // Notifications of the making page (the task skips them once cancelled).
    // The task's ending (missing disk, error, finish, the flow's error page)
    // comes only after its own clean-up, as its last act.
    virtual void ShowStatus(const std::wstring& text) = 0;
    virtual void ShowDiskMissing() = 0;
    virtual void ShowError(const std::wstring& text) = 0;
    virtual void ShowFinish() = 0;
    // The flow's error page (kind 4) with the text.
    virtual void ShowUsbError(const std::wstring& text) = 0;
    // Whether the chosen disk is still attached.
    virtual bool IsChosenDiskPresent() = 0;
    // Whether the chosen disk is attached, still of its size, and carries both
    // letters; asked right before every write through the letters.
    virtual bool ChosenDiskHoldsLetters(wchar_t mainLetter, wchar_t peLetter) = 0;
    virtual void Pause(int milliseconds);
    // A dism mount of the image on the disk that the task could not undo,
    // even after dism's clean-up (a file in it still held open): the disk
    // must not be formatted under it.
    virtual void KeepMountLeft(const std::wstring& mountDir) { (void)mountDir; }
};

// What a making says when a mount an earlier run left cannot be undone.
inline constexpr const wchar_t* kUDiskMountHeldText = L"PE镜像仍被占用，请重启电脑后重试";

namespace udisk_make {

// The data block of the image copy's progress routine.
struct CopyProgressBlock {
    std::atomic<int32_t>* copyPercent;
    std::shared_ptr<task_scheduler::Context> context;
};

// CopyFileExW's progress routine: the copy percent at each finished chunk;
// PROGRESS_CANCEL once the task is cancelled.
DWORD CALLBACK CopyProgressRoutine(LARGE_INTEGER totalSize, LARGE_INTEGER transferred,
                                   LARGE_INTEGER streamSize, LARGE_INTEGER streamTransferred,
                                   DWORD streamNumber, DWORD reason, HANDLE source, HANDLE destination,
                                   LPVOID data);

// The progress animation of the program copy: 100 points of the step, 200 ms
// apart, 50 ms once its own task is cancelled; it always counts to the end.
int32_t RunProgressAnimation(const std::shared_ptr<task_scheduler::Context>& context,
                             const StepProgress& record, std::atomic<int32_t>& preparePercent,
                             IUDiskMakeSite& site);

// The task body; 0 in every outcome.
int RunTask(const UDiskMakeInputs& inputs, const std::shared_ptr<task_scheduler::Context>& context,
            IUDiskMakeSite& site);

}  // namespace udisk_make
