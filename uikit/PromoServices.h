#pragma once
// The promotions as the UI kit sees them: the advertisement bridge of the
// bottom bar, the hot-plug plug-in of the caption bar and the usage-report
// context of the web-page dialog. The UI kit only calls these; the promotions
// library implements them and the program installs the real objects at
// start-up (tests install their own).
#include <functional>
#include <memory>
#include <string>

#include "Share/EventReportParams.h"
#include "Share/WinApi.h"
#include "shipped/promodeck/PromoDeckSdk.h"
#include "shipped/tvhotplug/TvHotPlugSdk.h"

namespace SOUI {
class SWkeWebkit;
}

// ---------------------------------------------------------------------------
// Advertisement bridge: one advertisement page and the advertising manager.

class IBLLAdvertiseBridge;

// The bridge's click listener: called with the bridge before each page click
// is handed to the manager (the bottom bar passes the user id here).
class IBLLAdvertiseUI {
public:
    virtual ~IBLLAdvertiseUI() = default;
    virtual void BeforeAdClick(IBLLAdvertiseBridge* bridge) = 0;
};

// What the bottom bar calls, in this order once its web view has its page:
// SetWebView, SetHostHwnd (the window hosting the bar, which gets the status
// scripts as CopyDataRecord 20002), SetListener (the bar), BindScript.
class IBLLAdvertiseBridge {
public:
    virtual ~IBLLAdvertiseBridge() = default;
    virtual void SetWebView(SOUI::SWkeWebkit* view) = 0;
    virtual SOUI::SWkeWebkit* GetWebView() const = 0;
    virtual void SetHostHwnd(HWND host) = 0;
    virtual void SetListener(IBLLAdvertiseUI* listener) = 0;
    // Offers the page its "adClick" function; true.
    virtual bool BindScript() = 0;
    // The advertising manager (never null once the bridge exists).
    virtual IBLLAdvertiseMgr* GetManager() const = 0;
};

using AdvertiseBridgeFactory = std::function<std::unique_ptr<IBLLAdvertiseBridge>()>;
// Installs the maker of bridges; nullptr removes it.
void SetAdvertiseBridgeFactory(AdvertiseBridgeFactory factory);
// A new bridge from the installed maker (which loads the advertising library
// or ends the process); null while none is installed.
std::unique_ptr<IBLLAdvertiseBridge> CreateAdvertiseBridge();

// ---------------------------------------------------------------------------
// Hot-plug plug-in.

// A loaded plug-in (or its do-nothing stand-in when the library is missing).
// Deleting it unloads the plug-in.
class IHotPlugLoader {
public:
    virtual ~IHotPlugLoader() = default;
    virtual ITvHotPlugExport* GetExport() = 0;
};

// The process-wide slot for the one plug-in loader; empty at first.
class CHotPlugHolder {
public:
    IHotPlugLoader* Get() const;
    void Set(std::unique_ptr<IHotPlugLoader> loader);
    // Empties the slot, which unloads the plug-in.
    void Reset() { Set(nullptr); }

private:
    std::unique_ptr<IHotPlugLoader> loader_;
};

// The holder, made on first use (thread-safe) and never torn down at exit:
// the caption bar empties it when it is destroyed.
CHotPlugHolder& GetHotPlugHolder();

// Passes an event to the holder's plug-in (empty text when none is given); an
// empty holder does nothing. Events: 0 start-up, 2 a user-centre page opens,
// 6 the program closes.
void SendHotPlugEvent(CHotPlugHolder& holder, int code, const std::wstring& text = L"");

// Starts the plug-in into the holder with the account session's data (the
// caption bar calls it once when it initialises); nothing while no starter is
// installed.
using HotPlugStarter = std::function<void(CHotPlugHolder&)>;
void SetHotPlugStarter(HotPlugStarter starter);
void StartDefaultHotPlug(CHotPlugHolder& holder);

// ---------------------------------------------------------------------------
// Usage reports.

// The shared usage-report context (GetEventReportParams) with its send
// operations.
class IBLLUsageReport : public IEventReportParams {
public:
    // Hands one record (compact UTF-8 JSON) under a kind to the account
    // module's report channel; nothing when there is none.
    virtual void Send(const std::wstring& kind, const std::string& recordJson) = 0;
    // Whether the account settings' report switch is exactly "1".
    virtual bool IsWebFailReportEnabled() = 0;
    // Kind "3": a web page that failed to load.
    virtual void ReportLoadWebPageFail(const std::wstring& url) = 0;
    // Sends {"log_type": kind, "log_content": {...}}; fillWindow sets an
    // absent or empty "window" of the content to "MainWnd".
    virtual void SendJson(const std::wstring& text, bool fillWindow) = 0;
};

// The shared context as a usage report; null while none is installed.
IBLLUsageReport* GetUsageReport();
