#pragma once
// Work page 2 of the online flow: the downloads and the WinPE preparation.
// The page takes its inputs from the container (IOnlineRenewOwner).
#include <string>
#include <vector>

#include "BLL/ImageCatalogue.h"
#include "BLL/ResourceFileInfo.h"
#include "Share/WinApi.h"

namespace SOUI {
class EventArgs;
class SWindow;
}  // namespace SOUI

// What the download page uses of the online container: its error page and
// the other pages' data; every call comes on the UI thread.
class IOnlineRenewOwner {
public:
    virtual ~IOnlineRenewOwner() = default;
    virtual void ShowDownloadCommonError(const std::wstring& text) = 0;
    virtual void ShowDownloadNeedSpaceError(const std::wstring& drive, const std::wstring& size) = 0;
    virtual void ShowError(int kind) = 0;
    virtual ResourceMap GetResources() = 0;
    virtual std::wstring GetWorkDir() = 0;
    virtual std::wstring GetPeDir() = 0;
    virtual SelectedSystemImageInfo GetSelectedImage() = 0;
};

class OnlineRenewDownloadHandler {
public:
    explicit OnlineRenewDownloadHandler(IOnlineRenewOwner* owner) : owner_(owner) {}
    virtual ~OnlineRenewDownloadHandler() = default;
    OnlineRenewDownloadHandler(const OnlineRenewDownloadHandler&) = delete;
    OnlineRenewDownloadHandler& operator=(const OnlineRenewDownloadHandler&) = delete;

    // root: the window that holds the work pages, the work tab and the step tab.
    void Init(SOUI::SWindow* root) { root_ = root; }
    // Every WM_TIMER the main window passes down; leaves the message unhandled.
    void OnTimer(char) { SetMsgHandled(0); }
    // The page's control events: it handles none.
    virtual int ProcessEvent(SOUI::EventArgs*) { return 0; }

    void SetMsgHandled(int handled) { msgHandled_ = handled; }
    int IsMsgHandled() const { return msgHandled_; }
    IOnlineRenewOwner* GetOwner() const { return owner_; }
    // A copy of the bcdedit lines of the one-time boot entry, in queue order.
    std::vector<std::string> GetBootCommands() const { return bootCommands_; }

private:
    int msgHandled_ = 0;
    SOUI::SWindow* root_ = nullptr;
    IOnlineRenewOwner* owner_ = nullptr;
    std::vector<std::string> bootCommands_;
};
