#pragma once
// Services of the account session and the promotions (uikit/PromoServices.h)
// that the UI kit calls. Their own work lands with the account and main-window
// code; until then the program (and tests) install an implementation here.
#include <functional>
#include <memory>
#include <string>

#include "Share/WinApi.h"
#include "uikit/PromoServices.h"

// The account module's persistent key/value store.
class IAccountConfigStore {
public:
    virtual ~IAccountConfigStore() = default;
    virtual std::wstring GetText(const std::wstring& key) = 0;  // empty when absent
};

// The account module's builder of web-page addresses.
class IAccountUrlBuilder {
public:
    virtual ~IAccountUrlBuilder() = default;
    // The complete address of a page from a JSON parameter text, a path ending
    // in "?" and a base address ending in a slash.
    virtual std::wstring BuildUrl(const std::wstring& json, const std::wstring& path,
                                  const std::wstring& base) = 0;
    virtual int OpenCustomerService(const std::wstring& product, const std::wstring& entry, int flag,
                                    const std::wstring& base) = 0;
    virtual std::wstring GetSystemInfo() = 0;
};

// The process-wide account session (the pages' addresses and the module's
// interfaces). Instance() is null until one is installed.
class CBLLUserSession {
public:
    virtual ~CBLLUserSession() = default;
    static CBLLUserSession* Instance();
    static void SetInstance(CBLLUserSession* session);

    virtual std::wstring BuildLoginUrl(int kind) = 0;
    virtual std::wstring BuildUserCenterUrl() = 0;
    virtual std::wstring BuildAboutUrl() = 0;
    virtual std::wstring BuildFeedbackUrl() = 0;
    virtual std::wstring BuildServiceNotificationUrl() = 0;
    virtual std::wstring GetWebBaseUrl() = 0;
    virtual IAccountUrlBuilder* GetUrlBuilder() = 0;
    virtual IAccountConfigStore* GetConfigStore() = 0;
};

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
