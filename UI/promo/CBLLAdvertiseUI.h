#pragma once
// The bridge between one advertisement page and the advertising manager: the
// page's "adClick" goes to the manager's Open, and the manager's status texts
// come back into the page as adStatus('<text>') through the host window
// (CopyDataRecord 20002, which the host runs on the web view).
#include "UI/promo/CBLLAdvertiseMgrLoader.h"
#include "uikit/PromoServices.h"
#include "shipped/node/WkeTypes.h"

class CBLLAdvertiseUI : public IBLLAdvertiseMgrInterface, public IBLLAdvertiseBridge {
public:
    // Loads the advertising library (or ends the process) and takes a manager.
    CBLLAdvertiseUI();
    explicit CBLLAdvertiseUI(SOUI::SWkeWebkit* view);
    // Stops the manager's statuses to this bridge, then frees the library.
    ~CBLLAdvertiseUI() override;
    CBLLAdvertiseUI(const CBLLAdvertiseUI&) = delete;
    CBLLAdvertiseUI& operator=(const CBLLAdvertiseUI&) = delete;

    // From the manager, on any thread: the status script goes to the host
    // window, which runs it on the web view before the send returns.
    void OnStatus(const wchar_t* text) override;

    void SetWebView(SOUI::SWkeWebkit* view) override { webView_ = view; }
    SOUI::SWkeWebkit* GetWebView() const override { return webView_; }
    void SetHostHwnd(HWND host) override { host_ = host; }
    void SetListener(IBLLAdvertiseUI* listener) override { listener_ = listener; }
    // Offers the page "adClick" (one argument); true.
    bool BindScript() override;
    IBLLAdvertiseMgr* GetManager() const override { return manager_; }

private:
    void Init();
    jsValue OnScriptAdClick(jsExecState es);

    SOUI::SWkeWebkit* webView_ = nullptr;
    HWND host_ = nullptr;
    IBLLAdvertiseUI* listener_ = nullptr;
    IBLLAdvertiseMgr* manager_ = nullptr;  // never given back
    CBLLAdvertiseMgrLoader loader_;
};

// Installs the bridge maker for the UI kit's bottom bar.
void InstallAdvertiseBridgeFactory();
