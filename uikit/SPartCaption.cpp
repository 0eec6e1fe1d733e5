/*
 * Runs the main window's start-up from the caption bar, and serves its menu, its messages and the
 * question whether to close. OnInitDialog binds the controls and has the account session start
 * beside the UI thread; from there control moves by posted messages that come back through
 * OnMessage. Two events, the window shown and the account's answer, may come in either order, and
 * AfterAccountAndWindow goes on only when both are in. The remaining steps are kept in steps_, and
 * CheckStartupDone posts UM_STARTUP_DONE once no entry there is false.
 */
#include "uikit/SPartCaption.h"

#include "Share/CJsonNode.h"
#include "Share/CodePage.h"
#include "Share/CompactJson.h"
#include "Share/StringUtil.h"
#include "frame/FirstWindow.h"
#include "frame/LoadingAnimClient.h"
#include "frame/MainThreadDispatcher.h"
#include "log/QMLog.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SEvents.h"
#include "shipped/soui/SMenuEx.h"
#include "uikit/AccountAccess.h"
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

using account_access::LoginType;
using account_access::Session;
using account_access::Settings;
using account_access::Text;
using account_access::UrlBuilder;
using account_access::User;
using account_access::UserId;

namespace {

constexpr wchar_t kCommunityPath[] = L"Index/UserLogin/tarnbrook?";
constexpr int kHotPlugStart = 0;
constexpr int kHotPlugClosing = 6;

}  // namespace

HWND SPartCaption::TopOwner() {
    return CModalWndStack::Instance()->GetTopOwner();
}

// Without an application object the text comes back as it was passed, untranslated.
SStringW SPartCaption::Tr(const wchar_t* text) {
    return App() ? App()->TrText(text, L"text") : SStringW(text);
}

void SPartCaption::OpenServicePage(const wchar_t* key) {
    if (IAccountUrlBuilder* b = UrlBuilder())
        b->OpenCustomerService(kProductName, key, 0, part_addresses::ApiHost().c_str());
}

SPartCaption::SPartCaption(SHostWnd* host, SCtrlPart* part) : ISCtrlPartHandler(host, part) {
    CBLLDeskAdv::Instance().SetCallback(TvDeskCouponMgrCallBack::Instance());
}

SPartCaption::~SPartCaption() {
    // Unloads the plug-in.
    GetHotPlugHolder().Reset();
}

// Null without a host; OnInitDialog and ContinueStartup test the handle before they title or show
// the window.
HWND SPartCaption::HostHwnd() const {
    return host_ ? host_->m_hWnd : nullptr;
}

int SPartCaption::OnInitDialog() {
    HWND hwnd = HostHwnd();
    // Registered before anything else, because dialogs opened later take their owner from this
    // stack through TopOwner.
    CModalWndStack::Instance()->RegisterTopWindow(hwnd, true);
    CModalWndStack::Instance()->SetMainWindow(hwnd);
    CMainThreadDispatcher::Instance().SetWindow(hwnd);
    // A layout may lack any of these controls, so their pointers can stay null and every later use
    // tests them first.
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
    // The session gets the window before StartupInit starts it beside the UI thread.
    if (CBLLUserSession* s = Session())
        s->AttachWindow(hwnd);
    StartupInit();
    // The plug-in is started before it is sent the start event. Both calls use the holder that the
    // destructor resets.
    StartDefaultHotPlug(GetHotPlugHolder());
    SendHotPlugEvent(GetHotPlugHolder(), kHotPlugStart);
    return 0;
}

// Leaves two messages in flight: the account's answer and the order to go on. Without a session
// the answer 0 is posted at once, so AfterAccountAndWindow still gets both halves and the start-up
// can end.
void SPartCaption::StartupInit() {
    HWND hwnd = HostHwnd();
    // The module's start and sign-in wait on its service: a slow or silent
    // service must not hold the window, so they run beside the UI thread.
    if (CBLLUserSession* s = Session())
        s->StartBeside(hwnd, UM_CAPTION_ACCOUNT_STARTED, GetAccountIdentityTexts(), true, true);
    else
        ::PostMessageW(hwnd, UM_CAPTION_ACCOUNT_STARTED, 0, 0);
    CLoadingAnimClient::Instance().SendProgress(60);
    ::PostMessageW(hwnd, UM_CAPTION_CONTINUE_STARTUP, 0, 0);
}

void SPartCaption::ContinueStartup() {
    HWND hwnd = HostHwnd();
    CLoadingAnimClient::Instance().SendProgress(80);
    CLoadingAnimClient::Instance().SendProgress(100);
    // The loading animation is told to exit before the main window is shown.
    CLoadingAnimClient::Instance().Exit();
    if (hwnd)
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
    // Must be set before the call of AfterAccountAndWindow below, which returns at once while it
    // is false.
    windowShown_ = true;
    // The window is drawn: work that loads many libraries may start.
    first_window::Shown();
    AfterAccountAndWindow();
}

void SPartCaption::OnAccountStarted(bool started) {
    // A sign-in the module completed reaches the caption on its own
    // (UM_ACCOUNT_LOGIN_RESULT); until then it shows the signed-out state.
    accountAnswer_ = started ? 1 : 0;
    // When the window is not shown yet, this call does nothing and the stored answer waits for
    // ContinueStartup.
    AfterAccountAndWindow();
}

// Both halves call this; the first call returns and the second goes on. If the account answers
// first, accountAnswer_ is 1 but windowShown_ is still false, so it returns; ContinueStartup then
// sets windowShown_ and gets through. The start value -1 keeps "no answer yet" apart from the
// answer 0.
void SPartCaption::AfterAccountAndWindow() {
    if (!windowShown_ || accountAnswer_ < 0)
        return;
    HWND hwnd = HostHwnd();
    // Without an account session neither step is entered in steps_ and no update is offered.
    if (accountAnswer_ == 0) {
        QMLOG_WARN(L"the account session did not start; the start-up ends here");
        ::PostMessageW(hwnd, UM_STARTUP_DONE, 0, 0);
        return;
    }
    // Both entries must stand as false before the coupon message can run: CheckStartupDone looks
    // only at entries that exist, so a step not yet entered would not hold back the end.
    steps_[kStepUpdateApp] = false;
    steps_[kStepCoupons] = false;
    ::PostMessageW(hwnd, UM_COUPON_URL, 0, 0);
    // The coupon step may run inside the updater's wait loop.
    if (app_update::StartUpdater(::GetDesktopWindow(), part_addresses::ApiHost(), false, true)) {
        // Set before WM_CLOSE is posted, so that ConfirmCloseClient answers 1 without asking. The
        // update step stays false on this path, which keeps CheckStartupDone from posting the end.
        closingForUpdate_ = true;
        ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    } else {
        // If the coupon message already ran in the updater's loop, this was the last open step and
        // the end is posted now. Otherwise the UM_COUPON_URL handler posts it later.
        steps_[kStepUpdateApp] = true;
        CheckStartupDone();
    }
    CModalWndStack::Instance()->BringAllToTop();
}

// Nothing remembers that the end was posted, so each call with all steps true posts it again; a
// coupon record in OnCopyData can cause such a repeat.
void SPartCaption::CheckStartupDone() {
    for (const auto& [name, done] : steps_)
        if (!done)
            return;
    ::PostMessageW(HostHwnd(), UM_STARTUP_DONE, 0, 0);
}

// The menu's update check. It leaves steps_ alone, and a started updater closes the program as at
// start-up: flag first, then WM_CLOSE.
void SPartCaption::CheckForUpdate() {
    if (app_update::StartUpdater(TopOwner(), part_addresses::ApiHost(), true, false)) {
        closingForUpdate_ = true;
        ::PostMessageW(HostHwnd(), WM_CLOSE, 0, 0);
    }
}

int SPartCaption::ConfirmCloseClient(bool ask) {
    if (closingForUpdate_)
        return 1;
    // With ask false this value stands, and the close is agreed without a dialog.
    int answer = 1;
    if (ask) {
        SDlgTipChina tip(Tr(L"提示"), Tr(L"确定"), Tr(L"取消"));
        tip.AddLine(Tr(L"是否关闭客户端?")).SetTipImage(L"skin_tip_question");
        answer = static_cast<int>(tip.DoModal(TopOwner()));
    }
    // The plug-in hears of the closing only once it is agreed; a cancelled question sends it
    // nothing.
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
        case UM_CAPTION_ACCOUNT_STARTED:
            OnAccountStarted(wParam == 1);
            break;
        case UM_COUPON_URL:
            // Reaching this handler is the whole coupon step. While the updater's loop is still
            // running, the update entry is false and the check below posts nothing.
            steps_[kStepCoupons] = true;
            CheckStartupDone();
            break;
        case UM_WKE_USER_LOGIN:
            // The login page is modal, so the user page opens only after it has closed, whatever
            // its result.
            OpenLoginPage(static_cast<int>(lParam));
            if (wParam == kPageUserCenter)
                OpenUserPage();
            break;
        case UM_WKE_QQ_LOGIN: {
            // The dialog takes its text from the open login page, so without one there is nothing
            // to show.
            if (!webPage_)
                break;
            std::unique_ptr<IQQLoginDialog> dlg = CreateQQLoginDialog();
            if (!dlg)
                break;
            // Valid only while the modal loop runs: OnLoginResult, arriving inside that loop, ends
            // the dialog through it. It is cleared before dlg frees the object.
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
            // Code 0 shows nothing. The login page opens again only when the user chose that in
            // the error tip.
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
        // A script needs an open login page, its web view and the wke function; if one is missing,
        // the script is dropped.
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
    // The gap below the button follows the button's scale. The point is in client coordinates
    // until ClientToScreen converts it.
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

// Unlike OpenLoginPage this leaves webPage_ alone, so login results and caption scripts do not
// reach pages opened here.
void SPartCaption::RunWebDialog(int pageType) {
    SDlgWke dlg;
    dlg.SetPageType(HostHwnd(), pageType);
    dlg.DoModal(TopOwner());
}

void SPartCaption::OnCommand(UINT code, int id, HWND) {
    // Menu picks carry the notification code 0; other codes are ignored.
    if (code != 0)
        return;
    switch (id) {
        case 1: {
            IAccountSettings* settings = Settings();
            // The address from the settings wins; the built-in tutorial page serves when there are
            // no settings or the value is empty.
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
    return CompactJsonInOrder({{"url", url}, {"u_id", userId}});
}

// An empty url stands for the built-in community page. The address is rebuilt for the user only
// when there is both a user id and a URL builder; otherwise it opens as it is.
void SPartCaption::OpenCommunityPage(const std::wstring& url) {
    std::wstring address = url.empty() ? part_addresses::CommunityPage() : url;
    std::wstring userId = UserId();
    if (!userId.empty()) {
        if (IAccountUrlBuilder* b = UrlBuilder()) {
            std::wstring json = CommunityJson(address, userId), base = part_addresses::ApiHost();
            address = Text(b->BuildUrl(json.c_str(), kCommunityPath, base.c_str()));
        }
    }
    SUiUtil::OpenWebAddress(HostHwnd(), address);
}

SPartCaptionOvs::SPartCaptionOvs(SHostWnd* host, SCtrlPart* part) : SPartCaption(host, part) {
    menuRes_ = L"LAYOUTGLOBAL:menu_caption_ovs";
}

// Differs from the base in the menu class alone; the position and the scale are found the same
// way.
bool SPartCaptionOvs::OnBtnMenu(EventArgs*) {
    POINT pt = MenuPoint();
    SMenuEx2 menu;
    if (menu.LoadMenu(menuRes_.c_str(), HostHwnd()))
        menu.TrackPopupMenu(0, pt.x, pt.y, HostHwnd(), part_ ? part_->GetScale() : 100);
    return true;
}

}  // namespace SOUI
