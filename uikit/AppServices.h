#pragma once
// Services of the account session (uikit/AccountModule.h) and the promotions
// (uikit/PromoServices.h) that the UI kit calls. Their own work lands with the
// account, promotions and main-window code; until then the program (and tests)
// install an implementation here.
#include <functional>
#include <memory>
#include <string>

#include "Share/WinApi.h"
#include "uikit/AccountModule.h"
#include "uikit/PromoServices.h"

// ---- Updater launch ----
// The start-up code's updater check (CBLLAppUpdate::StartUpdater on a launcher
// made for the call): owner window, base address of the makers' account
// host, manual, automatic; true when the updater asked the program to close.
namespace app_update {
using StartUpdaterFn = std::function<bool(HWND owner, const std::wstring& base, bool manual, bool automatic)>;
// Installs the check (nullptr removes it).
void SetStartUpdater(StartUpdaterFn fn);
// Runs the installed check; false, logged, when none is installed.
bool StartUpdater(HWND owner, const std::wstring& base, bool manual, bool automatic);
}  // namespace app_update

// ---- QQ login dialog ----
// The QQ login web dialog of the account code, run modally by the caption.
class IQQLoginDialog {
public:
    virtual ~IQQLoginDialog() = default;
    virtual void SetUrl(const std::wstring& url) = 0;
    virtual INT_PTR DoModal(HWND owner) = 0;
    // Ends the running dialog with 1.
    virtual void EndOk() = 0;
};
using QQLoginDialogFactory = std::function<std::unique_ptr<IQQLoginDialog>()>;
void SetQQLoginDialogFactory(QQLoginDialogFactory factory);
// A new dialog, or null when no factory is installed.
std::unique_ptr<IQQLoginDialog> CreateQQLoginDialog();

// ---- Desktop coupon ----
// The process-wide desktop-coupon callback object. This build starts no
// desktop-coupon program, so it carries no behaviour of its own.
class TvDeskCouponMgrCallBack {
public:
    static TvDeskCouponMgrCallBack* Instance();
};

// The process-wide desktop-coupon manager: its callback and the request flag
// that the main window reads when the start-up is done.
class CBLLDeskAdv {
public:
    static CBLLDeskAdv& Instance();
    void SetCallback(TvDeskCouponMgrCallBack* callback) { callback_ = callback; }
    TvDeskCouponMgrCallBack* GetCallback() const { return callback_; }
    void SetRequested(bool requested) { requested_ = requested; }
    bool IsRequested() const { return requested_; }

private:
    TvDeskCouponMgrCallBack* callback_ = nullptr;
    bool requested_ = false;
};
#include "uikit/AccountModule.h"
#include "uikit/PromoServices.h"
