/*
 * Shows one of several account pages in a web view and lets the page's script drive the dialog.
 * OnInitDialog and the reload paths end in InitPage, which binds the script functions for the page
 * type and hands the address to the view; the view then reports back through OnLoadResult, which
 * sizes and shows the window or brings up the error panel. Script functions find their dialog from
 * the calling view and mostly post a code, which OnWkeDlgCommand carries out later from the
 * message loop. The register path and the shell opener are shared by all dialogs of the process.
 */
#include "uikit/SDlgWke.h"

#include <shellapi.h>

#include <filesystem>
#include <map>

#include "Share/CodePage.h"
#include "Share/CompactJson.h"
#include "Share/StringUtil.h"
#include "Share/Win32Helpers.h"
#include "frame/UiTheme.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"
#include "shipped/soui/SApplication.h"
#include "uikit/AppServices.h"
#include "uikit/CModalWndStack.h"
#include "uikit/SUiUtil.h"
#include "res/UiTables.h"
#include "uikit/WkeApi.h"

namespace SOUI {

namespace {
constexpr wchar_t kLayout[] = L"LAYOUTGLOBAL:XML_WKEDLG";

std::wstring& RegisterPath() {
    // One path for the whole process: a value set from one dialog's page is used by the next
    // register page, whichever dialog shows it.
    static std::wstring path = L"Index/UserLogin/DoRegister?";
    return path;
}

void OpenWithShell(HWND owner, const std::wstring& url) {
    win32_helpers::ShellOpen(owner, url);
}

SDlgWke::ShellOpener& Opener() {
    static SDlgWke::ShellOpener opener = OpenWithShell;
    return opener;
}

// Size table of the refresh, unscaled.
const std::map<int, SIZE>& RefreshSizes() {
    // Keyed by page type; Refresh scales the entry and adds the root's margins.
    static const std::map<int, SIZE> sizes = {
        {1, {400, 480}}, {4, {460, 560}}, {5, {750, 470}}, {10, {568, 622}}};
    return sizes;
}

// The dialog whose web view made the script call, or null.
SDlgWke* DialogOf(jsExecState es) {
    // The engine's functions are pointers that can be null, so they are tested before use here and
    // in the helpers below.
    if (!jsGetWebView)
        return nullptr;
    SWkeWebkit* view = SWkeWebkit::FromWebView(jsGetWebView(es));
    if (!view || !view->GetContainer())
        return nullptr;
    // The cast yields null when the view sits in another kind of container, and that is how the
    // script functions tell a dialog's page from other pages.
    return dynamic_cast<SDlgWke*>(view->GetContainer());
}

void PostCommand(SDlgWke* dlg, int code) {
    // Posting lets the script call return before the command runs; a command may end the dialog or
    // load another page. The cast through INT_PTR keeps the sign, so -7 arrives as -7 in
    // OnWkeDlgCommand.
    if (dlg && dlg->m_hWnd)
        ::PostMessageW(dlg->m_hWnd, UM_WKE_DLG_COMMAND, static_cast<WPARAM>(static_cast<INT_PTR>(code)), 0);
}

int IntArg(jsExecState es, int i) {
    return (jsArg && jsToInt) ? jsToInt(es, jsArg(es, i)) : 0;
}

std::wstring TextArg(jsExecState es, int i) {
    if (!jsArg || !jsToTempStringW)
        return L"";
    const wchar_t* t = jsToTempStringW(es, jsArg(es, i));
    // The engine's string is only temporary, so it is copied into the returned wstring; a null one
    // becomes empty.
    return t ? t : L"";
}

jsValue Undefined() {
    return jsUndefined ? jsUndefined() : 0;
}

HWND MainWindow() {
    return CModalWndStack::Instance()->GetMainWindow();
}

// ---- script functions ----

// The clipboard and the system description are for the dialog's own pages:
// the functions are bound for every view of the process, advertisements
// included, and answer nothing there.
jsValue JsCopyTextData(jsExecState es) {
    if (!DialogOf(es))
        return Undefined();
    std::wstring text = TextArg(es, 0);
    if (::OpenClipboard(nullptr)) {
        ::EmptyClipboard();
        // Two bytes per character plus the terminator: 5 characters take 12 bytes.
        size_t bytes = text.size() * 2 + 2;
        // The clipboard requires movable memory, which is why it is locked for the copy and
        // unlocked before it is handed over.
        if (HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* p = ::GlobalLock(mem)) {
                memcpy(p, text.c_str(), bytes);
                ::GlobalUnlock(mem);
                // On success the system owns the memory and it must not be freed here; only a
                // refused block is still ours.
                if (!::SetClipboardData(CF_UNICODETEXT, mem))
                    ::GlobalFree(mem);
            } else {
                ::GlobalFree(mem);
            }
        }
        ::CloseClipboard();
    }
    return Undefined();
}

jsValue JsCommonTipDlg(jsExecState es) {
    // WM_CLOSE takes the same way as the close button, through OnCloseCommand.
    if (SDlgWke* dlg = DialogOf(es))
        ::PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
    return Undefined();
}

jsValue JsGetSystemInfo(jsExecState es) {
    if (!DialogOf(es))
        return Undefined();
    std::wstring info;
    if (CBLLUserSession* s = CBLLUserSession::Instance())
        if (IAccountUrlBuilder* b = s->GetUrlBuilder())
            info = b->GetSystemInfo();
    return jsString ? jsString(es, Unicode2Utf8(info).c_str()) : Undefined();
}

jsValue ShowFeedbackWindow(jsExecState es) {
    PostCommand(DialogOf(es), -7);
    return Undefined();
}

jsValue JsLoginDlgNotify(jsExecState es) {
    SDlgWke* dlg = DialogOf(es);
    if (!dlg)
        return Undefined();
    int code = IntArg(es, 0);
    std::wstring text = TextArg(es, 1);
    switch (code) {
        case -1:
            PostCommand(dlg, -1);
            break;
        case 11:
            SDlgWke::OpenPageAddress(dlg->m_hWnd, text);
            break;
        case 12:
            // Stored before the command is posted, because the reload that code 12 starts reads
            // the path in PageAddress. The query mark is added here: "A/B" is kept as "A/B?".
            if (!text.empty())
                SDlgWke::SetRegisterPath(text + L"?");
            PostCommand(dlg, 12);
            break;
        case 14:
            PostCommand(dlg, 14);
            break;
        default:
            // Other codes pass unfiltered; OnWkeDlgCommand ignores those it does not know.
            PostCommand(dlg, code);
            break;
    }
    return Undefined();
}

jsValue JsQQLoginClick(jsExecState es) {
    if (SDlgWke* dlg = DialogOf(es)) {
        // The text is stored first, so it is in place when the main window handles the message and
        // reaches the dialog through the pointer in wParam.
        dlg->SetQQLoginText(TextArg(es, 0));
        ::PostMessageW(MainWindow(), UM_WKE_QQ_LOGIN, reinterpret_cast<WPARAM>(dlg), 0);
    }
    return Undefined();
}

jsValue UserinfoDlgNotify(jsExecState es) {
    if (SDlgWke* dlg = DialogOf(es)) {
        int code = IntArg(es, 0);
        if (code == 2)
            SDlgWke::OpenPageAddress(dlg->m_hWnd, TextArg(es, 1));
        else
            PostCommand(dlg, code);
    }
    return Undefined();
}

jsValue WcUserLogin(jsExecState es) {
    if (SDlgWke* dlg = DialogOf(es)) {
        // The flag is set before the close is posted, so it already holds when the dialog ends.
        // The main window gets the page type by value and needs no pointer to the closing dialog.
        dlg->SetUserLoginRequested(true);
        ::PostMessageW(dlg->m_hWnd, WM_CLOSE, 0, 0);
        ::PostMessageW(MainWindow(), UM_WKE_USER_LOGIN, static_cast<WPARAM>(dlg->GetPageType()), 0);
    }
    return Undefined();
}

jsValue JsAboutDlgNotify(jsExecState es) {
    if (SDlgWke* dlg = DialogOf(es)) {
        int code = IntArg(es, 0);
        // Unlike the login and user information functions, this one drops every code but -1 and 2.
        if (code == -1)
            PostCommand(dlg, -1);
        else if (code == 2)
            SDlgWke::OpenPageAddress(dlg->m_hWnd, TextArg(es, 1));
    }
    return Undefined();
}

jsValue FbClose(jsExecState es) {
    PostCommand(DialogOf(es), -1);
    return Undefined();
}

jsValue FbOpenUrl(jsExecState es) {
    if (DialogOf(es))
        SDlgWke::OpenPageAddress(::GetDesktopWindow(), TextArg(es, 0));
    return Undefined();
}

jsValue UseConponClose(jsExecState es) {
    PostCommand(DialogOf(es), -5);
    return Undefined();
}

// The name each function was bound under, for the log.
template <jsNativeFunction Fn>
const char*& BoundName() {
    // Each bound function has its own instance of this variable. Checked needs it because the
    // engine passes only the execution state, not the name that was called.
    static const char* name = "";
    return name;
}

// Every function answers only the pages its view trusts.
template <jsNativeFunction Fn>
jsValue Checked(jsExecState es) {
    // Tested on each call and not at binding, since a bound function can be reached from every
    // view of the process.
    if (!SWkeWebkit::MayAnswerNativeCall(es, BoundName<Fn>()))
        return Undefined();
    return Fn(es);
}

template <jsNativeFunction Fn>
void Bind(const char* name, unsigned argc) {
    // The name is recorded before the function can be called. InitPage binds again on every
    // reload, which stores the same name once more.
    BoundName<Fn>() = name;
    if (jsBindFunction)
        jsBindFunction(name, &Checked<Fn>, argc);
}
}  // namespace

SDlgWke::SDlgWke() : SDlgWebPage(kLayout), serviceProduct_(L"Velmora一键重装") {
    // Without a session the service address stays empty until SetCustomerServiceTexts supplies
    // one.
    if (CBLLUserSession* s = CBLLUserSession::Instance())
        serviceBase_ = s->GetWebBaseUrl();
}

SDlgWke::~SDlgWke() = default;

void SDlgWke::SetPageType(HWND, int type) {
    pageType_ = type;
}

void SDlgWke::SetCustomerServiceTexts(const std::wstring& product, const std::wstring& base) {
    serviceProduct_ = product;
    serviceBase_ = base;
}

wkeWebView SDlgWke::GetWebView() const {
    return webView_ ? webView_->GetWebView() : nullptr;
}

std::wstring SDlgWke::GetRegisterPath() {
    return RegisterPath();
}

void SDlgWke::SetRegisterPath(const std::wstring& path) {
    RegisterPath() = path;
}

void SDlgWke::SetShellOpener(ShellOpener opener) {
    // An empty opener brings back the default shell opener.
    Opener() = opener ? std::move(opener) : OpenWithShell;
}

bool SDlgWke::OpenPageAddress(HWND owner, const std::wstring& url) {
    // A page may only send the user to a web address: "open" on anything else
    // would start a program or document on this machine.
    if (!SUiUtil::IsWebAddress(url)) {
        QMLOG_WARN(L"page asked to open a non-web address, refused: {}", url);
        return false;
    }
    if (Opener())
        Opener()(owner, url);
    // True means that the address was accepted, not that it was opened: the opener's outcome is
    // not looked at.
    return true;
}

bool SDlgWke::IsAllowedDevToolsPath(const std::wstring& path) {
    std::error_code ec;
    // Resolves "..", links and relative parts first, so that the prefix comparison below works on
    // the real location. The path must also name an existing regular file.
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    if (ec || !std::filesystem::is_regular_file(p, ec))
        return false;
    std::filesystem::path dir = std::filesystem::weakly_canonical(GetExeDirectory(), ec);
    if (ec)
        return false;
    std::wstring a = p.wstring(), b = dir.wstring();
    // The trailing separator makes the prefix end at a folder boundary: without it "C:\App" would
    // also match "C:\AppOther\tool.html".
    if (!b.empty() && b.back() != L'\\')
        b += L'\\';
    // The comparison ignores case, as Windows file names do, and the longer size demands something
    // below the folder itself.
    return a.size() > b.size() && _wcsnicmp(a.c_str(), b.c_str(), b.size()) == 0;
}

// ---- initialisation and pages ----

BOOL SDlgWke::OnInitDialog(HWND focus, LPARAM lParam) {
    // All lookups come before the base initialisation and the display helpers, which skip any
    // control whose pointer is null.
    root_ = FindChildByName(L"wnd_root");
    FindPanels();
    caption_ = FindChildByName(L"caption_wke");
    webView_ = FindChildByName2<SWkeWebkit>(L"wke_test");
    title_ = FindChildByName(ControlNameTable.title_name);
    RunBaseInitDialog(focus, lParam);
    ShowErrorPage(false);
    ShowCaption(false);
    // This page type stays invisible until OnLoadResult reports success and shows the root again.
    if (pageType_ == 12 && root_)
        root_->SetVisible(FALSE, TRUE);
    SetCornerStyle(4);
    // The loading panel is up before InitPage runs, because InitPage replaces it with the error
    // panel when there is no address.
    ShowLoading(true);
    InitPage(pageType_);
    std::wstring devTools;
    if (CBLLUserSession* s = CBLLUserSession::Instance())
        if (IAccountConfigStore* store = s->GetConfigStore())
            devTools = store->GetText(L"DevToolPath");
    // An empty setting leaves the developer tools off.
    if (!devTools.empty()) {
        if (!IsAllowedDevToolsPath(devTools))
            QMLOG_WARN(L"developer tools outside the program folder refused: {}", devTools);
        else if (wkeSetDebugConfig && GetWebView())
            wkeSetDebugConfig(GetWebView(), "showDevTools", Unicode2Utf8(devTools).c_str());
    }
    return TRUE;
}

// An empty result stands for every failure: no session, no address builder or an unknown type.
// InitPage answers it with the error page.
std::wstring SDlgWke::PageAddress(int type) {
    CBLLUserSession* s = CBLLUserSession::Instance();
    if (!s)
        return L"";
    switch (type) {
        case 1:
            return s->BuildLoginUrl(loginFlag_);
        case 4:
        case 9:
            return s->BuildUserCenterUrl();
        case 5:
            return s->BuildAboutUrl();
        case 7:
            // The same login address as type 1, but with flag 0 instead of the dialog's own
            // loginFlag_.
            return s->BuildLoginUrl(0);
        case 8: {
            IAccountUrlBuilder* b = s->GetUrlBuilder();
            if (!b)
                return L"";
            // The page expects these keys in this order.
            std::wstring json =
                CompactJsonInOrder({{"u_id", L""}, {"theme", GetStyleTheme()}, {"dev", L"soui"}});
            // The register path is read at this moment, so a path set by script before the reload
            // takes effect here.
            return b->BuildUrl(json.c_str(), RegisterPath().c_str(), s->GetWebBaseUrl().c_str());
        }
        case 10:
            return s->BuildFeedbackUrl();
        case 12:
            return s->BuildServiceNotificationUrl();
        default:
            return L"";
    }
}

// Runs for the first page and again for each reload or refresh, possibly with another type.
// Nothing is unbound when the type changes, so functions bound for an earlier page remain
// callable.
void SDlgWke::InitPage(int type) {
    Bind<JsCopyTextData>("jsCopyTextData", 1);
    Bind<JsCommonTipDlg>("jsCommonTipDlg", 1);
    Bind<JsGetSystemInfo>("jsGetSystemInfo", 0);
    Bind<ShowFeedbackWindow>("ShowFeedbackWindow", 0);
    pageType_ = type;
    // The page counts as failed until OnLoadResult receives 0.
    loadStatus_ = kWkeLoadFailed;
    pageUrl_ = PageAddress(type);
    switch (type) {
        case 1:
            Bind<JsLoginDlgNotify>("jsLoginDlgNotify", 1);
            Bind<JsQQLoginClick>("jsQQLoginClick", 1);
            break;
        case 4:
        case 9:
            Bind<UserinfoDlgNotify>("UserinfoDlgNotify", 1);
            Bind<WcUserLogin>("wc_UserLogin", 1);
            SendHotPlugEvent(GetHotPlugHolder(), 2);
            break;
        case 5:
            Bind<JsAboutDlgNotify>("jsAboutDlgNotify", 1);
            break;
        case 7:
            Bind<JsLoginDlgNotify>("jsLoginDlgNotify", 1);
            if (title_) {
                SStringW t =
                    App() ? App()->GetTranslatorMgr().tr(L"登录", GetTranslatorContext()) : SStringW(L"登录");
                title_->SetWindowText(t.c_str());
            }
            break;
        case 8:
            Bind<JsLoginDlgNotify>("jsLoginDlgNotify", 1);
            break;
        case 10:
            Bind<FbClose>("fb_close", 1);
            Bind<FbOpenUrl>("fb_OpenUrl", 1);
            if (webView_) {
                webView_->AttachHostWindow();
                webView_->DetachHostWindow();
            }
            break;
        case 12:
            Bind<UseConponClose>("useConponClose", 1);
            break;
        default:
            break;
    }
    if (webView_)
        webView_->SetAttribute(L"url", pageUrl_.c_str());
    // With no address there is no load to wait for, so the switch from loading to error is made
    // here. The error page comes last because it sets the window's size and centres it.
    if (pageUrl_.empty()) {
        ShowLoading(false);
        ShowCaption(false);
        ShowErrorPage(true);
    }
}

// ---- display pieces ----

void SDlgWke::ShowErrorPage(bool show) {
    ShowErrorPanel(show);
    if (show)
        SetCornerStyle(4);
    // The web view and the error panel exclude each other; hiding the panel always brings the view
    // back.
    if (webView_)
        webView_->SetVisible(show ? FALSE : TRUE, TRUE);
}

void SDlgWke::ShowLoading(bool show) {
    ShowLoadingPanel(show);
    // While loading, the view is shrunk to nothing rather than hidden; "-2,-2" lets it fill its
    // parent again.
    if (webView_)
        webView_->SetAttribute(L"size", show ? L"0,0" : L"-2,-2");
}

void SDlgWke::ShowCaption(bool show) {
    if (!caption_)
        return;
    caption_->SetAttribute(L"pos", show ? L"0,0,-0,41" : L"0,0,0,0");
    caption_->SetVisible(show ? TRUE : FALSE, TRUE);
    if (caption_->GetParent())
        caption_->GetParent()->RequestRelayout();
}

// Zero gives square corners and the plain border; any other value is passed to the web view and
// selects the rounded backgrounds for the root and the host.
void SDlgWke::SetCornerStyle(int corner) {
    if (webView_) {
        webView_->SetAttribute(L"corner", std::to_wstring(corner).c_str());
        webView_->SetAttribute(L"class", L"gts_wke_bkgnd_page");
    }
    if (root_)
        root_->SetAttribute(L"class", corner ? L"gts_wke_bkgnd_round" : L"gts_wke_bkgnd_normal");
    GetRoot()->SetAttribute(L"skin", corner ? L"gs_bg_round_shadow" : L"gs_bg_border_shadow");
}

// ---- load results, commands, reload and refresh ----

void SDlgWke::OnLoadResult(int result) {
    if (!m_hWnd)
        return;
    if (result == 0) {
        loadStatus_ = 0;
        ShowErrorPage(false);
        // The window follows the page: content of 400 x 480 with margins of 8 on each side gives
        // 416 x 496, before any caption height is added.
        CSize size = webView_ ? webView_->GetContentSize() : CSize(0, 0);
        CRect m = InnerMargins();
        size.cx += m.left + m.right;
        size.cy += m.top + m.bottom;
        // Types 7, 8 and 9 get a corner of 17 and no caption height. Type 12 is left out of both
        // branches and keeps the corner of 4 set at initialisation; the rest become square.
        if (pageType_ == 7 || pageType_ == 8 || pageType_ == 9) {
            SetCornerStyle(17);
        } else if (pageType_ != 12) {
            if (caption_)
                size.cy += caption_->GetWindowRect().Height();
            SetCornerStyle(0);
        }
        ShowCaption(false);
        // Read before ShowLoading(false) clears it. The fade therefore runs only when a load has
        // just ended, not when a scale change reports the result again.
        bool wasLoading = IsLoadingShown();
        ResizeKeepingTopLeft(size.cx, size.cy);
        CenterOnParent();
        ShowLoading(false);
        ResizeKeepingTopLeft(size.cx, size.cy);
        if (wasLoading)
            FadeIn();
        CenterOnParent();
        if (pageType_ == 12) {
            if (root_)
                root_->SetVisible(TRUE, TRUE);
            // This type ends in the bottom right corner of the work area, which overrides the
            // centring above. With a right edge of 1920 and a width of 360, x is 1920 - 10 - 360 =
            // 1550.
            RECT work{};
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
            CRect rc;
            ::GetWindowRect(m_hWnd, &rc);
            ::SetWindowPos(m_hWnd, HWND_TOPMOST, work.right - 10 - rc.Width(), work.bottom - 10 - rc.Height(),
                           0, 0, SWP_NOSIZE | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
        }
        if (webView_)
            webView_->SetFocus();
    } else if (result == kWkeLoadFailed || result == kWkeLoadStopped) {
        // A stopped load is stored as a failed one, so both lead to the same state later.
        loadStatus_ = kWkeLoadFailed;
        ShowCaption(false);
        ShowErrorPage(true);
        FadeIn();
        if (IBLLUsageReport* report = GetUsageReport())
            report->ReportLoadWebPageFail(pageUrl_);
    }
}

// Carries out the codes posted by the script functions. Unknown codes do nothing.
void SDlgWke::OnWkeDlgCommand(int code) {
    if (!m_hWnd)
        return;
    switch (code) {
        case 0:
        case 1:
        case -2:
        case -4:
        case -5:
        case -6:
            // The code itself becomes the dialog's result, so the caller of DoModal can tell these
            // endings apart.
            EndDialog(code);
            break;
        case -1:
            EndDialog(IDCLOSE);
            break;
        case -3:
            EndDialog(IDOK);
            EndDialog(-3);
            break;
        case -7: {
            // One feedback dialog at a time: the feedback page asking for
            // itself, or a second ask while one is open, opens nothing.
            static bool feedbackOpen = false;
            if (pageType_ == 10 || feedbackOpen)
                break;
            // DoModal runs its own message loop, so another -7 can arrive before it returns. The
            // flag has to be set before the call and cleared after it; being static, it covers all
            // dialogs of this class.
            feedbackOpen = true;
            SDlgWke feedback;
            feedback.SetPageType(10);
            feedback.DoModal(CModalWndStack::Instance()->GetTopOwner());
            feedbackOpen = false;
            break;
        }
        case 12:
            // Command codes and page types are separate numbers: command 12 switches to page type
            // 8, the register page, and command 14 to type 7, the login page.
            pageType_ = 8;
            ReloadPage();
            break;
        case 14:
            pageType_ = 7;
            ReloadPage();
            break;
        default:
            break;
    }
}

void SDlgWke::ReloadPage() {
    // The error page goes first, which makes the web view visible again, then the loading panel
    // sets the window size that is centred. InitPage stays last because it may put up the error
    // page itself.
    ShowErrorPage(false);
    ShowCaption(false);
    ShowLoading(true);
    CenterOnParent();
    InitPage(pageType_);
}

void SDlgWke::Refresh() {
    SIZE size{400, 400};
    auto it = RefreshSizes().find(pageType_);
    // The scale in force now is used: type 5 at 150 percent becomes 1125 x 705, with the margins
    // added below.
    if (it != RefreshSizes().end())
        size = SIZE{SUiUtil::ScaleByPercent(it->second.cx, GetScale()),
                    SUiUtil::ScaleByPercent(it->second.cy, GetScale())};
    CRect m = InnerMargins();
    ResizeKeepingTopLeft(size.cx + m.left + m.right, size.cy + m.top + m.bottom);
    if (webView_)
        webView_->SetLoadWatchdog(false);
    ShowErrorPage(false);
    ShowCaption(false);
    // Unlike ReloadPage, no loading panel is shown: the window keeps the table's size during the
    // load, and OnLoadResult then skips the fade.
    ShowLoading(false);
    ResizeKeepingTopLeft(size.cx + m.left + m.right, size.cy + m.top + m.bottom);
    CenterOnParent();
    InitPage(pageType_);
}

void SDlgWke::OnCustomerServiceCommand() {
    // Without a session or an address builder the click does nothing.
    if (CBLLUserSession* s = CBLLUserSession::Instance())
        if (IAccountUrlBuilder* b = s->GetUrlBuilder())
            b->OpenCustomerService(serviceProduct_.c_str(), L"pc_button", 0, serviceBase_.c_str());
}

BOOL SDlgWke::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                   DWORD dwMsgMapID) {
    // The posted commands are taken out before the base's chain; everything else, load results
    // included, goes on to it.
    if (uMsg == UM_WKE_DLG_COMMAND) {
        OnWkeDlgCommand(static_cast<int>(static_cast<INT_PTR>(wParam)));
        lResult = 0;
        return TRUE;
    }
    return SDlgWebPage::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

}  // namespace SOUI
