#pragma once
// The life of the program on its UI thread: start-up (logging, the product
// folder and the run's temporary folder or the program's end, run mode, the
// first run after a reinstall, stale image mounts, network library, account
// session, crash catching, OLE, toolkit, single instance, completeness
// check, loading animation, main window), the message loop and the shutdown
// in a fixed order, which ends the process through the download SDK's stop.
#include <memory>
#include <functional>
#include <string>

#include "Share/WinApi.h"

namespace SOUI {
class SApplication;
class SDlgTipChina;
}  // namespace SOUI

namespace startup {

// Runs everything; returns (0) only when the run's temporary folder cannot
// be made below the product folder (a link or a file at the product folder's
// place or on its way, a link at "temp"), after a system message box that
// names the folder, and from the first run after a reinstall when another
// instance holds the single-instance mutex.
int RunProgram(HINSTANCE instance, const wchar_t* commandLine);

// The text of the box that ends the program at a folder it cannot make safe:
// the folder, and what to do (remove what is at its place, start again).
std::wstring UnsafeFolderText(const std::wstring& folder);

// Deletes every sub-key of the key (64-bit view) whose "Mount Path" contains
// "QMVelmoraReNew" (case-sensitive); unreadable sub-keys are skipped. With
// `discard`, each such mount is discarded first and its record stays when
// that fails (the mount may still be live). Answers how many were deleted.
int RemoveStaleMounts(HKEY root, const std::wstring& keyPath,
                      const std::function<bool(const std::wstring&)>& discard = {});

// The two firewall rules of the first run, as netsh parameters.
std::wstring FirewallRuleParams(const std::wstring& programPath, const wchar_t* protocol);

// Opens the product's web site (the account settings' address, else the
// service settings' product page) through the UI kit's opener, which opens
// only web addresses (http and https).
bool OpenOfficialSite(HWND parent);

// The notice of an incomplete installation, with the error mark as every
// problem box has; its confirm ("下载软件", answer 1) opens the web site.
std::unique_ptr<SOUI::SDlgTipChina> MakeIncompleteInstallTip(const std::wstring& title);

// Runs the application's message loop for the main window and answers its
// result. A main window that was not created ends the program instead, with
// an error in the log (-1): nothing could ever end that loop.
int RunMainLoop(SOUI::SApplication& app, HWND mainWindow);

// The process-wide desktop-coupon state: the request flag of the main
// window's desktop-coupon manager, so that start-up and the main window share
// one flag.
class DeskCouponState {
public:
    static DeskCouponState& Instance();
    void SetStartedForCoupon(bool started);
    bool IsStartedForCoupon() const;
};

// Sets the state's flag when the process's command line asks for the desktop
// coupon (IsDeskCouponAction); otherwise leaves it as it is.
void ReadDeskCouponAction(DeskCouponState& state);

}  // namespace startup
