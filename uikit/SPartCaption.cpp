#include "uikit/SPartCaption.h"

#include "Share/CJsonNode.h"
#include "Share/CodePage.h"
#include "Share/StringUtil.h"
#include "frame/LoadingAnimClient.h"
#include "frame/MainThreadDispatcher.h"
#include "log/QMLog.h"
#include "platform/soui/SApplication.h"
#include "platform/soui/SEvents.h"
#include "platform/soui/SMenuEx.h"
#include "uikit/CModalWndStack.h"
#include "uikit/CopyDataRecord.h"
#include "uikit/PartAddresses.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/SDlgWke.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SMenuEx2.h"
#include "uikit/SUiUtil.h"
#include "uikit/WkeApi.h"

namespace SOUI {

namespace {

constexpr wchar_t kCommunityPath[] = L"Index/UserLogin/tarnbrook?";
constexpr int kPageLogin = 1;
constexpr int kPageUserCenter = 4;
constexpr int kPageAbout = 5;
constexpr int kPageLoginAlt = 7;
constexpr int kPageUserCenterOvs = 9;
constexpr int kPageFeedback = 10;
constexpr int kHotPlugStart = 0;
constexpr int kHotPlugClosing = 6;

// The login error tip that is open (one at a time in the process).
SDlgTipChina* g_loginErrorTip = nullptr;

CBLLUserSession* Session() {
    return CBLLUserSession::Instance();
}

IAccountUser* User() {
    CBLLUserSession* s = Session();
    return s ? s->GetUser() : nullptr;
}

IAccountSettings* Settings() {
    CBLLUserSession* s = Session();
    return s ? s->GetSettings() : nullptr;
}

IAccountUrlBuilder* UrlBuilder() {
    CBLLUserSession* s = Session();
    return s ? s->GetUrlBuilder() : nullptr;
}

std::wstring Text(const wchar_t* t) {
    return t ? t : L"";
}

std::wstring UserId() {
    IAccountUser* u = User();
    return u ? Text(u->GetUserId()) : std::wstring();
}

std::wstring LoginType() {
    IAccountUser* u = User();
    return u ? Text(u->GetLoginType()) : std::wstring();
}

SStringW Tr(const wchar_t* text) {
    return App() ? App()->TrText(text, L"text") : SStringW(text);
}

HWND TopOwner() {
    return CModalWndStack::Instance()->GetTopOwner();
}

void OpenServicePage(const wchar_t* key) {
    if (IAccountUrlBuilder* b = UrlBuilder())
        b->OpenCustomerService(SPartCaption::kProductName, key, 0, part_addresses::AccountHost().c_str());
}

}  // namespace

SPartCaption::SPartCaption(SHostWnd* host, SCtrlPart* part) : ISCtrlPartHandler(host, part) {
    CBLLDeskAdv::Instance().SetCallback(TvDeskCouponMgrCallBack::Instance());
}

SPartCaption::~SPartCaption() {
    // Unloads the plug-in.
    GetHotPlugHolder().Reset();
}

HWND SPartCaption::HostHwnd() const {
    return host_ ? host_->m_hWnd : nullptr;
}

int SPartCaption::OnInitDialog() {
    HWND hwnd = HostHwnd();
    CModalWndStack::Instance()->RegisterTopWindow(hwnd, true);
    CModalWndStack::Instance()->SetMainWindow(hwnd);
    CMainThreadDispatcher::Instance().SetWindow(hwnd);
    if (part_) {
        head_ = FindChildByName2<SImageWndEx>(L"img_head");
        sign_ = FindChildByName2<SButton>(L"btn_sign");
        menu_ = FindChildByName2<SImageButton>(L"btn_menu");
        title_ = FindChildByName(L"text_title");
        if (sign_)
            sign_->GetEventSet()->subscribeEvent(EventCmd::EventID, &SPartCaption::OnBtnSign, this);
        if (menu_)
            menu_->GetEventSet()->subscribeEvent(EventCmd::EventID, &SPartCaption::OnBtnMenu, this);
        if (title_)
            title_->SetWindowText(kProductName);
        if (hwnd)
            ::SetWindowTextW(hwnd, kProductName);
    }
    CLoadingAnimClient::Instance().SendState(WideToUtf8(L"加载中..."));
    CLoadingAnimClient::Instance().SendProgress(30);
    if (CBLLUserSession* s = Session())
        s->AttachWindow(hwnd);
    StartupInit();
    StartDefaultHotPlug(GetHotPlugHolder());
    SendHotPlugEvent(GetHotPlugHolder(), kHotPlugStart);
    return 0;
}

void SPartCaption::StartupInit() {
    HWND hwnd = HostHwnd();
    bool started = false;
    if (CBLLUserSession* s = Session())
        started = s->Init(hwnd, GetAccountIdentityTexts(), true, true);
    CLoadingAnimClient::Instance().SendProgress(60);
    if (CBLLUserSession* s = Session())
        s->RefreshLogin(true);
    if (started) {
        ::PostMessageW(hwnd, UM_CAPTION_CONTINUE_STARTUP, 0, 0);
        return;
    }
    QMLOG_WARN(L"the account session did not start; the start-up ends here");
    CLoadingAnimClient::Instance().SendProgress(100);
    CLoadingAnimClient::Instance().Exit();
    ::PostMessageW(hwnd, UM_STARTUP_DONE, 0, 0);
}

void SPartCaption::ContinueStartup() {
    HWND hwnd = HostHwnd();
    steps_[kStepUpdateApp] = false;
    steps_[kStepCoupons] = false;
    CLoadingAnimClient::Instance().SendProgress(80);
    ::PostMessageW(hwnd, UM_COUPON_URL, 0, 0);
    CLoadingAnimClient::Instance().SendProgress(100);
    CLoadingAnimClient::Instance().Exit();
    if (hwnd)
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
    // The coupon step may run inside the updater's wait loop.
    if (app_update::StartUpdater(::GetDesktopWindow(), part_addresses::AccountHost(), false, true)) {
        closingForUpdate_ = true;
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    } else {
        steps_[kStepUpdateApp] = true;
        CheckStartupDone();
    }
    CModalWndStack::Instance()->BringAllToTop();
}

void SPartCaption::CheckStartupDone() {
    for (const auto& [name, done] : steps_)
        if (!done)
            return;
    ::PostMessageW(HostHwnd(), UM_STARTUP_DONE, 0, 0);
}

void SPartCaption::CheckForUpdate() {
    if (app_update::StartUpdater(TopOwner(), part_addresses::AccountHost(), true, false)) {
        closingForUpdate_ = true;
        ::PostMessageW(HostHwnd(), WM_CLOSE, 0, 0);
    }
}

int SPartCaption::ConfirmCloseClient(bool ask) {
    if (closingForUpdate_)
        return 1;
    int answer = 1;
    if (ask) {
        SDlgTipChina tip(Tr(L"提示"), Tr(L"确定"), Tr(L"取消"));
        tip.AddLine(Tr(L"是否关闭客户端?"));
        answer = static_cast<int>(tip.DoModal(TopOwner()));
    }
    if (answer == 1)
        SendHotPlugEvent(GetHotPlugHolder(), kHotPlugClosing);
    return answer;
}

LRESULT SPartCaption::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case UM_IMAGE_LOADED:
            // Handed on as it came; lParam is never dereferenced here.
            if (head_)
                head_->SSendMessage(msg, wParam, lParam);
            break;
        case UM_CAPTION_CONTINUE_STARTUP:
            ContinueStartup();
            break;
        case UM_COUPON_URL:
            steps_[kStepCoupons] = true;
            CheckStartupDone();
            break;
        case UM_WKE_USER_LOGIN:
            OpenLoginPage(static_cast<int>(lParam));
            if (wParam == kPageUserCenter)
                OpenUserPage();
            break;
        case UM_WKE_QQ_LOGIN: {
            if (!webPage_)
                break;
            std::unique_ptr<IQQLoginDialog> dlg = CreateQQLoginDialog();
            if (!dlg)
                break;
            qqLogin_ = dlg.get();
            dlg->SetUrl(webPage_->GetQQLoginText());
            dlg->DoModal(TopOwner());
            qqLogin_ = nullptr;
            break;
        }
        case UM_ACCOUNT_LOGIN_RESULT:
            OnLoginResult(wParam, lParam);
            break;
        case UM_ACCOUNT_LOGIN_PAGE:
            OpenServicePage(L"pc_login");
            break;
        case UM_ACCOUNT_LOGIN_ERROR: {
            int code = static_cast<int>(lParam);
            if (code != 0 && ShowLoginError(code))
                OpenLoginPage(0);
            break;
        }
        default:
            break;
    }
    return 0;
}

LRESULT SPartCaption::OnCopyData(WPARAM, PCOPYDATASTRUCT cds) {
    CopyDataRecord record;
    std::wstring text;
    if (!ReadCopyDataRecord(cds, record, text))
        return 0;
    if (record.command == kCopyDataCaptionScript) {
        if (webPage_ && webPage_->GetWebView() && wkeRunJSW)
            wkeRunJSW(webPage_->GetWebView(), text.c_str());
    } else if (record.command == kCopyDataDeskCoupon) {
        CBLLDeskAdv::Instance().SetRequested(true);
        CheckStartupDone();
    }
    return 0;
}

POINT SPartCaption::MenuPoint() const {
    CRect rc = menu_ ? menu_->GetWindowRect() : CRect();
    POINT pt{rc.left, rc.bottom + SUiUtil::ScaleByPercent(10, menu_ ? menu_->GetScale() : 100)};
    ::ClientToScreen(HostHwnd(), &pt);
    return pt;
}

bool SPartCaption::OnBtnMenu(EventArgs*) {
    POINT pt = MenuPoint();
    SMenuEx menu;
    if (menu.LoadMenu(menuRes_.c_str(), HostHwnd()))
        menu.TrackPopupMenu(0, pt.x, pt.y, HostHwnd(), part_ ? part_->GetScale() : 100);
    return true;
}

void SPartCaption::RunWebDialog(int pageType) {
    SDlgWke dlg;
    dlg.SetPageType(HostHwnd(), pageType);
    dlg.DoModal(TopOwner());
}

void SPartCaption::OnCommand(UINT code, int id, HWND) {
    if (code != 0)
        return;
    switch (id) {
        case 1: {
            IAccountSettings* settings = Settings();
            std::wstring url = settings ? Text(settings->GetValue(L"jcurl")) : std::wstring();
            SUiUtil::OpenWebAddress(nullptr, url.empty() ? part_addresses::TutorialPage() : url);
            break;
        }
        case 2:
            if (CBLLUserSession* s = Session())
                if (IAccountUrlBuilder* b = s->GetUrlBuilder())
                    b->OpenCustomerService(s->GetProductCode().c_str(), L"pc_menu", 0,
                                           s->GetProductPageUrl().c_str());
            break;
        case 3:
            RunWebDialog(kPageFeedback);
            break;
        case 4:
            CheckForUpdate();
            break;
        case 6:
            RunWebDialog(kPageAbout);
            break;
        default:
            break;
    }
}

std::wstring SPartCaption::CommunityJson(const std::wstring& url, const std::wstring& userId) {
    // By hand, to keep "url" before "u_id" (the JSON writer sorts keys).
    return L"{\"url\":\"" + JsonEscaped(url) + L"\",\"u_id\":\"" + JsonEscaped(userId) + L"\"}";
}

void SPartCaption::OpenCommunityPage(const std::wstring& url) {
    std::wstring address = url.empty() ? part_addresses::CommunityPage() : url;
    std::wstring userId = UserId();
    if (!userId.empty()) {
        if (IAccountUrlBuilder* b = UrlBuilder()) {
            std::wstring json = CommunityJson(address, userId), base = part_addresses::AccountHost();
            address = Text(b->BuildUrl(json.c_str(), kCommunityPath, base.c_str()));
        }
    }
    SUiUtil::OpenWebAddress(HostHwnd(), address);
}

// ---- account area ----

bool SPartCaption::OnBtnSign(EventArgs*) {
    if (UserId().empty()) {
        SDlgTipChina tip(kProductName, Tr(L"确定"), L"");
        tip.AddLine(Tr(L"网络异常，请重启软件后重试！"));
        tip.DoModal(nullptr);
        return true;
    }
    if (LoginType() == L"8") {
        OpenUserPage();
        return true;
    }
    int code = 0;
    IAccountUser* user = User();
    if (!user || !user->CheckLogin(&code)) {
        OpenUserPage();
        return true;
    }
    if (ShowLoginError(code))
        OpenLoginPage(0);
    return true;
}

INT_PTR SPartCaption::OpenLoginPage(int loginFlag) {
    SDlgWke dlg;
    webPage_ = &dlg;
    dlg.SetLoginFlag(loginFlag);
    dlg.SetPageType(HostHwnd(), kPageLogin);
    if (IAccountUser* user = User())
        user->SetLoginTrigger(L"0");
    INT_PTR code = dlg.DoModal(TopOwner());
    webPage_ = nullptr;
    return code;
}

void SPartCaption::OpenUserPage() {
    SDlgWke dlg;
    dlg.SetPageType(HostHwnd(), kPageUserCenter);
    if (dlg.DoModal(TopOwner()) == -2)
        LogoutAndNotify();
}

void SPartCaption::LogoutAndNotify() {
    CBLLUserSession* s = Session();
    if (s)
        s->Logout();
    ::SendMessageW(HostHwnd(), UM_ACCOUNT_LOGIN_RESULT, 0, 0);
    if (s)
        s->EnsureLoginToken();
}

void SPartCaption::OnLoginResult(WPARAM wParam, LPARAM lParam) {
    RefreshUserDisplay();
    int code = static_cast<int>(lParam);
    if (wParam == 1) {
        if (LoginType() != L"8" && webPage_ && webPage_->GetPageType() == kPageLogin) {
            if (qqLogin_)
                qqLogin_->EndOk();
            webPage_->EndWithOk();
        }
    } else if (code != 0) {
        bool again = ShowLoginError(code);
        if (webPage_)
            webPage_->InitPage(kPageLogin);
        else if (again)
            OpenLoginPage(0);
    }
    SendUserToHotPlug();
}

void SPartCaption::SendUserToHotPlug() {
    IAccountUser* user = User();
    if (!user)
        return;
    // The summary, replaced by the user record when that parses as an object.
    CJsonNode record;
    for (const std::wstring& text : {Text(user->GetSummaryJson()), Text(user->GetUserInfoJson())}) {
        CJsonNode parsed;
        if (!text.empty() && parsed.Parse(text) && parsed.Value().is_object())
            record = parsed;
    }
    record.SetWString("u_id", Text(user->GetUserId()));
    IHotPlugLoader* loader = GetHotPlugHolder().Get();
    if (ITvHotPlugExport* plug = loader ? loader->GetExport() : nullptr) {
        std::wstring text = record.ToString();
        plug->SetUserInfo(text.c_str());
    }
}

std::wstring SPartCaption::LoginErrorText(int code) {
    static const std::map<int, std::wstring> texts = [] {
        const std::wstring renting = std::wstring(Tr(L"您的账户涉嫌租借账号行为，我们已暂")) + L"\n" +
                                     std::wstring(Tr(L"时限制登录，如有异议，请联系客服"));
        const std::wstring refund = std::wstring(Tr(L"你的账户存在异常退款行为，我们已暂")) + L"\n" +
                                    std::wstring(Tr(L"时限制登录，如有异议，请联系客服"));
        return std::map<int, std::wstring>{
            {-10001, Tr(L"网络异常，请重新登录")},
            {-10002, Tr(L"服务器json解析异常，请重新登录")},
            {-10003, Tr(L"用户信息返回异常，请重新登录")},
            {-1, Tr(L"用户信息返回异常，请重新登录")},
            {-10, Tr(L"当前账号已达到最大的同时登录设备数")},
            {500, Tr(L"当前账号已达到最大的同时登录设备数")},
            {-10005, Tr(L"获取用户信息出现未知错误")},
            {-10006, Tr(L"无法同步用户信息")},
            {-13, renting},
            {-14, refund},
        };
    }();
    auto it = texts.find(code);
    return it != texts.end() ? it->second : std::wstring(Tr(L"未知的错误，请联系客服"));
}

bool SPartCaption::ShowLoginError(int code) {
    if (g_loginErrorTip || code == 1)
        return false;
    std::wstring message = LoginErrorText(code);
    bool again = false;
    SDlgTipChina tip;
    g_loginErrorTip = &tip;
    tip.SetTitle(Tr(L"提示"));
    tip.SetOkText(Tr(L"重新登录"));
    if (code == -13 || code == -14) {
        IAccountUser* user = User();
        tip.AddLine(SStringW(L"ID：") + (user ? Text(user->GetDisplayId()) : std::wstring()).c_str());
        tip.AddLine(message.c_str());
        tip.SetNoText(Tr(L"联系客服"));
        tip.SetNoCheck([&tip] {
            ::SetWindowPos(tip.m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
            OpenServicePage(L"pc_button");
            return false;  // the box stays open
        });
    } else {
        tip.AddLine(message.c_str());
        tip.SetNoText(Tr(L"取消"));
    }
    tip.SetOkCheck([&again] {
        again = true;
        return true;
    });
    tip.DoModal(TopOwner());
    g_loginErrorTip = nullptr;
    LogoutAndNotify();
    return again;
}

void SPartCaption::RefreshUserDisplay() {
    if (!part_)
        return;
    IAccountSettings* settings = Settings();
    IAccountUser* user = User();
    if (!settings || !settings->IsAccountEnabled()) {
        if (sign_)
            sign_->SetVisible(FALSE, TRUE);
        if (head_)
            head_->SetVisible(FALSE, TRUE);
    } else if (user && user->IsLoggedIn()) {
        if (sign_ && sign_->GetParent() && !sign_->GetParent()->IsVisible())
            sign_->GetParent()->SetVisible(TRUE, TRUE);
        if (head_) {
            head_->LoadUrl(L"");
            head_->LoadUrl(Text(user->GetHeadImageUrl()));
        }
        if (sign_) {
            SStringW text = Tr(L"个人中心");
            sign_->SetWindowText(signTextHidden_ ? L"" : text.c_str());
            sign_->SetAttribute(L"tip", text.c_str(), FALSE);
            sign_->SetVisible(TRUE, TRUE);
        }
        if (head_) {
            head_->SetAttribute(L"class", L"gcls_md_head_show", FALSE);
            head_->SetVisible(TRUE, TRUE);
        }
    } else {
        if (sign_) {
            sign_->SetAttribute(L"class", L"gts_md_btn_sign", FALSE);
            sign_->SetWindowText(Tr(L"登录").c_str());
            sign_->SetAttribute(L"tip", Tr(L"点击登录").c_str(), FALSE);
            sign_->SetVisible(TRUE, TRUE);
        }
        if (head_) {
            head_->SetAttribute(L"class", L"gcls_md_head_hide", FALSE);
            head_->SetVisible(FALSE, TRUE);
        }
    }
    part_->Invalidate();
}

// ---- overseas variant ----

SPartCaptionOvs::SPartCaptionOvs(SHostWnd* host, SCtrlPart* part) : SPartCaption(host, part) {
    menuRes_ = L"LAYOUTGLOBAL:menu_caption_ovs";
}

bool SPartCaptionOvs::OnBtnMenu(EventArgs*) {
    POINT pt = MenuPoint();
    SMenuEx2 menu;
    if (menu.LoadMenu(menuRes_.c_str(), HostHwnd()))
        menu.TrackPopupMenu(0, pt.x, pt.y, HostHwnd(), part_ ? part_->GetScale() : 100);
    return true;
}

void SPartCaptionOvs::OpenUserPage() {
    SDlgWke dlg;
    dlg.SetPageType(HostHwnd(), kPageUserCenterOvs);
    if (dlg.DoModal(TopOwner()) == -2)
        LogoutAndNotify();
}

INT_PTR SPartCaptionOvs::OpenLoginPageAlt() {
    SDlgWke dlg;
    webPage_ = &dlg;
    dlg.SetPageType(HostHwnd(), kPageLoginAlt);
    if (IAccountUser* user = User())
        user->SetLoginTrigger(L"0");
    INT_PTR code = dlg.DoModal(TopOwner());
    webPage_ = nullptr;
    return code;
}

}  // namespace SOUI
