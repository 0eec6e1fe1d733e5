#pragma once
// The handler of the main window's bottom bar: the official-site and
// customer-service buttons, the advertisement page (shown once it has
// loaded), the update button (shown when the service offers a newer version)
// and the version text.
#include <memory>
#include <string>

#include "uikit/AppServices.h"
#include "uikit/PromoServices.h"
#include "uikit/SCtrlPart.h"

namespace SOUI {

class SWkeWebkit;

class SPartBottom : public ISCtrlPartHandler, public IBLLAdvertiseUI {
public:
    // The program's version; the update button compares the service's
    // version text without dots with kVersionNoDots as text.
    static constexpr const wchar_t* kVersion = L"3.5.0";
    static constexpr const wchar_t* kVersionNoDots = L"350";

    SPartBottom(SHostWnd* host, SCtrlPart* part);
    ~SPartBottom() override;

    int OnInitDialog() override;
    void OnCommand(UINT, int, HWND) override {}
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
    // A record 20002 runs its script in the ad view; everything else is ignored.
    LRESULT OnCopyData(WPARAM wParam, PCOPYDATASTRUCT cds) override;

    virtual bool OnBtnCustomer(EventArgs* e);
    virtual bool OnBtnUpdate(EventArgs* e);
    // Each non-empty name replaces the stored one; once initialised, all
    // three stored names are applied to the buttons at once.
    virtual void SetButtonSkins(const std::wstring& web, const std::wstring& customer,
                                const std::wstring& update);

    // The advertisement's click listener: hands the advertising manager the
    // signed-in user's id.
    void BeforeAdClick(IBLLAdvertiseBridge* bridge) override;

    // Opens the official-site setting, or the product's page when it is empty.
    static bool OpenOfficialSite(HWND owner);
    // Opens the address (the fallback when it is empty) with the shell. Only
    // http and https addresses are opened; anything else is logged and
    // refused. True when the shell took the address.
    static bool OpenUrl(HWND owner, const std::wstring& url, const std::wstring& fallback);

    // Whether the service's version text shows the update button.
    static bool IsNewerVersion(const std::wstring& onlineVersion);

    SWkeWebkit* GetAdView() const { return adView_; }
    bool IsInitialised() const { return initialised_; }
    const std::wstring& GetWebSkin() const { return webSkin_; }
    const std::wstring& GetCustomerSkin() const { return customerSkin_; }
    const std::wstring& GetUpdateSkin() const { return updateSkin_; }

protected:
    void LoadAd();
    bool OnAdNotify(EventArgs* e);
    void ApplySkins();

    SWindow* btnWeb_ = nullptr;
    SWindow* btnCustomer_ = nullptr;
    SWindow* btnUpdate_ = nullptr;
    SWindow* version_ = nullptr;
    std::wstring webSkin_, customerSkin_, updateSkin_;
    bool initialised_ = false;
    bool loadAd_ = true;
    SWkeWebkit* adView_ = nullptr;
    std::unique_ptr<IBLLAdvertiseBridge> advertise_;
};

// The overseas variant: no advertisement, skins by theme, and the
// customer-service button opens the "kfurl" setting.
class SPartBottomOvs : public SPartBottom {
public:
    SPartBottomOvs(SHostWnd* host, SCtrlPart* part);
    bool OnBtnCustomer(EventArgs* e) override;
};

}  // namespace SOUI
