/*
 * Runs the bottom bar: it finds the controls, sets their skins, connects the buttons and decides
 * whether the advertisement and the update button are visible. OnInitDialog does the setup once
 * the controls exist; skin names given earlier are stored and applied then. Addresses and switches
 * come from the account services, which may be absent, so each use checks for null and either
 * falls back to a built-in address or does nothing. The overseas class reuses this flow, changing
 * only stored values and the customer-service click.
 */
#include "uikit/SPartBottom.h"

#include <shlwapi.h>

#include "Share/CJsonNode.h"
#include "frame/UiTheme.h"
#include "log/QMLog.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SEvents.h"
#include "uikit/AccountAccess.h"
#include "uikit/CopyDataRecord.h"
#include "uikit/PartAddresses.h"
#include "uikit/SUiUtil.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/WkeApi.h"

namespace SOUI {

using account_access::Settings;
using account_access::Text;
using account_access::UrlBuilder;
using account_access::User;

namespace {

constexpr wchar_t kProductName[] = L"Velmora一键重装";
constexpr wchar_t kAdPath[] = L"Index/Ad/newClientAd?";

SStringW Tr(const wchar_t* text) {
    // Without an application object the text is used untranslated.
    return App() ? App()->TrText(text, L"text") : SStringW(text);
}

// A missing button is skipped, so a layout may leave it out. The pointer to a virtual method still
// dispatches by the object's type, so SPartBottomOvs gets its own OnBtnCustomer called.
void Subscribe(SWindow* w, bool (SPartBottom::*fn)(EventArgs*), SPartBottom* self) {
    if (w)
        w->GetEventSet()->subscribeEvent(EventCmd::EventID, fn, self);
}

}  // namespace

SPartBottom::SPartBottom(SHostWnd* host, SCtrlPart* part)
    : ISCtrlPartHandler(host, part), advertise_(CreateAdvertiseBridge()) {}

SPartBottom::~SPartBottom() = default;

int SPartBottom::OnInitDialog() {
    if (loadAd_)
        LoadAd();
    btnWeb_ = FindChildByName2<SButton>(L"btn_web");
    btnCustomer_ = FindChildByName2<SButton>(L"btn_customer");
    btnUpdate_ = FindChildByName2<SButton>(L"btn_update");
    version_ = FindChildByName(L"version");
    // Has to follow the lookups above, since it works on the button pointers they fill.
    ApplySkins();
    if (btnWeb_) {
        btnWeb_->GetEventSet()->subscribeEvent(EventCmd::EventID, [this](EventArgs*) {
            OpenOfficialSite(host_ ? host_->m_hWnd : nullptr);
            return true;
        });
    }
    Subscribe(btnCustomer_, &SPartBottom::OnBtnCustomer, this);
    Subscribe(btnUpdate_, &SPartBottom::OnBtnUpdate, this);
    if (version_)
        version_->SetWindowText((Tr(L"版本号：v") + kVersion).c_str());
    if (btnUpdate_) {
        IAccountSettings* settings = Settings();
        // Without the settings service the update button is hidden.
        btnUpdate_->SetVisible(settings && IsNewerVersion(Text(settings->GetOnlineVersion())), TRUE);
    }
    initialised_ = true;
    return 0;
}

// Equal or empty text gives false, so the button stays hidden when the service reports no version.
bool SPartBottom::IsNewerVersion(const std::wstring& onlineVersion) {
    // As text: the service writes versions without dots, and "36" is newer
    // than "350" while "1000" is not.
    return ::StrCmpW(onlineVersion.c_str(), kVersionNoDots) > 0;
}

void SPartBottom::LoadAd() {
    adView_ = FindChildByName2<SWkeWebkit>(L"ui_ad");
    // Subscribed before the address is set below, so that no load notice is missed.
    if (adView_)
        adView_->GetEventSet()->subscribeEvent(EventWkeNotify::EventID, &SPartBottom::OnAdNotify, this);
    IAccountSettings* settings = Settings();
    IAccountUrlBuilder* builder = UrlBuilder();
    // With the advertisement switched off or a service missing, no page is requested and the view
    // is hidden.
    if (adView_ && settings && builder && settings->IsBottomAdEnabled()) {
        // Compact, keys sorted ("dev" first).
        CJsonNode params;
        params.SetWString("theme", GetUiTheme());
        params.SetString("dev", "soui");
        std::wstring json = params.ToString();
        std::wstring base = part_addresses::ApiHost();
        adView_->SetAttribute(L"url", Text(builder->BuildUrl(json.c_str(), kAdPath, base.c_str())).c_str(),
                              FALSE);
    } else if (adView_) {
        adView_->SetVisible(FALSE, TRUE);
    }
    // The bridge is connected even when the advertisement is off, and gets a null view if the
    // layout has none. BindScript comes last, once view, window and listener are set.
    if (advertise_) {
        advertise_->SetWebView(adView_);
        advertise_->SetHostHwnd(host_ ? host_->m_hWnd : nullptr);
        advertise_->SetListener(this);
        advertise_->BindScript();
    }
}

bool SPartBottom::OnAdNotify(EventArgs* e) {
    auto* n = static_cast<EventWkeNotify*>(e);
    // Other notices leave the visibility alone; a failed load hides the view even if an earlier
    // page was showing.
    if (n->code == EventWkeNotify::NotifyLoadSucceeded)
        adView_->SetVisible(TRUE, TRUE);
    else if (n->code == EventWkeNotify::NotifyLoadFailed)
        adView_->SetVisible(FALSE, TRUE);
    return false;  // not claimed
}

LRESULT SPartBottom::OnCopyData(WPARAM, PCOPYDATASTRUCT cds) {
    CopyDataRecord record;
    std::wstring script;
    if (!ReadCopyDataRecord(cds, record, script) || record.command != kCopyDataAdScript)
        return 0;
    // The script is dropped silently when there is no web view or the wkeRunJSW function pointer
    // is not set.
    if (adView_ && adView_->GetWebView() && wkeRunJSW)
        wkeRunJSW(adView_->GetWebView(), script.c_str());
    return 0;
}

void SPartBottom::BeforeAdClick(IBLLAdvertiseBridge* bridge) {
    // The id is read at the click, so a sign-in after the page loaded still counts.
    IAccountUser* user = User();
    if (bridge && bridge->GetManager() && user)
        bridge->GetManager()->SetUserId(Text(user->GetUserId()).c_str());
}

void SPartBottom::SetButtonSkins(const std::wstring& web, const std::wstring& customer,
                                 const std::wstring& update) {
    if (!web.empty())
        webSkin_ = web;
    if (!customer.empty())
        customerSkin_ = customer;
    if (!update.empty())
        updateSkin_ = update;
    // Before OnInitDialog the button pointers are null, so the names only wait here until it
    // applies them.
    if (initialised_)
        ApplySkins();
}

void SPartBottom::ApplySkins() {
    std::pair<SWindow*, const std::wstring*> buttons[] = {
        {btnWeb_, &webSkin_}, {btnCustomer_, &customerSkin_}, {btnUpdate_, &updateSkin_}};
    // An empty name leaves the button with the skin it already has.
    for (auto& [button, skin] : buttons)
        if (button && !skin->empty())
            button->SetAttribute(L"skin", skin->c_str(), FALSE);
}

bool SPartBottom::OpenOfficialSite(HWND owner) {
    IAccountSettings* settings = Settings();
    std::wstring url = settings ? Text(settings->GetOfficialSiteUrl()) : std::wstring();
    return OpenUrl(owner, url, part_addresses::ProductPage());
}

bool SPartBottom::OpenUrl(HWND owner, const std::wstring& url, const std::wstring& fallback) {
    // The fallback replaces only an empty address, not one that OpenWebAddress refuses.
    return SUiUtil::OpenWebAddress(owner, url.empty() ? fallback : url);
}

bool SPartBottom::OnBtnCustomer(EventArgs*) {
    if (IAccountUrlBuilder* builder = UrlBuilder())
        builder->OpenCustomerService(kProductName, L"pc_button", 0, part_addresses::ApiHost().c_str());
    return true;
}

bool SPartBottom::OnBtnUpdate(EventArgs*) {
    // Posted rather than sent, so the click handler returns before the host window acts on command
    // 4.
    if (host_ && host_->m_hWnd)
        ::PostMessageW(host_->m_hWnd, WM_COMMAND, 4, 0);
    return true;
}

SPartBottomOvs::SPartBottomOvs(SHostWnd* host, SCtrlPart* part) : SPartBottom(host, part) {
    // Takes effect because LoadAd is called from OnInitDialog, not from the base constructor; the
    // bridge made there is then never connected.
    loadAd_ = false;
    std::wstring theme = GetUiTheme();
    // The themes "dark" and "panda" share the "_black" skins; any other name gets the plain ones.
    bool dark = theme == L"dark" || theme == L"panda";
    webSkin_ = dark ? L"gs_os_btn_web_black" : L"gs_os_btn_web";
    customerSkin_ = dark ? L"gs_os_btn_customer_black" : L"gs_os_btn_customer";
    updateSkin_ = dark ? L"gs_os_btn_update_black" : L"gs_os_btn_update";
}

bool SPartBottomOvs::OnBtnCustomer(EventArgs*) {
    IAccountSettings* settings = Settings();
    // Without the settings service, or with "kfurl" empty, the built-in chat address is opened
    // instead.
    OpenUrl(host_ ? host_->m_hWnd : nullptr, settings ? Text(settings->GetValue(L"kfurl")) : std::wstring(),
            part_addresses::CustomerChat());
    return true;
}

}  // namespace SOUI
