/*
 * Runs the page that closes a reinstall. WM_INITDIALOG leads to OnInitDialog, which hands the
 * window to the main-thread dispatcher, reports the result and only then looks up the page's parts
 * and starts the advertisement. The advertisement answers later through OnAdNotify, which swaps
 * the web view with the two fixed pictures and keeps the latest outcome in adShown_. The network
 * adapter check comes last because its notice is modal and holds up the rest of the initialisation
 * until it is closed.
 */
#include "UI/common/SDlgSuccess.h"

#include <cstdio>
#include <vector>

#include "Share/CSysInfo.h"
#include "Share/CodePage.h"
#include "Share/RegKeyHelper.h"
#include "Share/UrlText.h"
#include "UI/common/MakersPage.h"
#include "UI/common/SDlgErrorNetwork.h"
#include "UI/promo/CBLLWkeWebAd.h"
#include "frame/MainThreadDispatcher.h"
#include "frame/UiTheme.h"
#include "hwinfo/HardwareHelper.h"
#include "log/QMLog.h"
#include "net/DownloadServiceHosts.h"
#include "net/SignedParams.h"
#include "net/StatEventReport.h"
#include "uikit/AccountModule.h"
#include "uikit/CModalWndStack.h"
#include "uikit/SWkeWebkit.h"

using namespace SOUI;

namespace {

// "CurrentBuildNumber" and "DisplayVersion" of the running Windows (64-bit view).
bool ReadWindowsVersion(int& build, std::wstring& displayVersion) {
    // The 64-bit view is requested explicitly because a 32-bit process would otherwise be
    // redirected to the WOW64 copy of this key.
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\", 0,
                        KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    auto readText = [key](const wchar_t* name) {
        // The size passed to the query is one character short of the buffer, so the zeroed last
        // element still ends the text when the registry value was stored without a terminator. A
        // value that does not fit makes the query fail and reads as empty.
        wchar_t buf[64] = {};  // 128 bytes
        DWORD size = sizeof(buf) - sizeof(wchar_t);
        DWORD type = 0;
        if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
                ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::wstring();
        return std::wstring(buf);
    };
    // A missing or non-text value becomes build 0 or an empty display version. The function still
    // answers true, since false means only that the key did not open.
    build = _wtoi(readText(L"CurrentBuildNumber").c_str());
    displayVersion = readText(L"DisplayVersion");
    ::RegCloseKey(key);
    return true;
}

}  // namespace

// Joins name, version and architecture with single spaces, which stay even when a part is empty.
// Build 22631 with "23H2" on AMD64 gives "win11 23H2 x64"; when the build was not read, only the
// architecture follows the two spaces.
std::wstring SDlgSuccess::SystemText(int build, bool buildRead, const std::wstring& displayVersion,
                                     WORD processorArchitecture) {
    std::wstring name, version;
    if (buildRead) {
        if (build >= 21996) {
            name = L"win11";
        } else if (build >= 19041) {
            name = L"win10";
        } else if (build >= 7600) {
            name = L"win7";
            version = L"SP1";
        }
        // The display version is added only to a recognised name that has no version of its own
        // yet, so "SP1" is never overwritten.
        if (!name.empty() && version.empty())
            version = displayVersion;
    }
    // Architectures outside the two branches, ARM64 among them, stay "Unknown".
    std::wstring arch = L"Unknown";
    if (processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
        processorArchitecture == PROCESSOR_ARCHITECTURE_IA64)
        arch = L"x64";
    else if (processorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
        arch = L"x86";
    return name + L" " + version + L" " + arch;
}

std::wstring SDlgSuccess::BuildAdUrl() {
    SignParams params = {
        {"dev", "soui"}, {"theme", WideToUtf8(GetUiTheme())}, {"style", "4"}, {"order", "1"}};
    SignParams signedParams = BuildSignedParams(params);
    // An empty signed set means there is no usable query, so the address is empty as well rather
    // than unsigned.
    if (signedParams.empty())
        return std::wstring();
    // The map puts the signed parameters in key order before they are joined into the query.
    std::map<std::string, std::string> query(signedParams.begin(), signedParams.end());
    return Utf8ToWide(service_hosts::GetApiHost() + "/Index/Ad/videoAd?" + BuildQueryString(query, true));
}

// Needs an existing window, because the session is started with m_hWnd. The login is refreshed
// before the event goes out, and a failed version read does not stop the report: the event then
// carries a "system" text without a name.
bool SDlgSuccess::ReportRenewResult() {
    CBLLUserSession* session = CBLLUserSession::Instance();
    if (!session || !session->Init(m_hWnd, GetAccountIdentityTexts(), false, false)) {
        QMLOG_WARN(L"reinstall result: the account session did not start, nothing reported");
        return false;
    }
    session->RefreshLogin(true);
    int build = 0;
    std::wstring displayVersion;
    bool read = ReadWindowsVersion(build, displayVersion);
    // On 64-bit Windows the plain GetSystemInfo tells a 32-bit process that the processor is x86,
    // so the native query supplies the architecture.
    SYSTEM_INFO info{};
    CSysInfo::GetNativeSystemInfo(&info);
    std::map<std::wstring, std::wstring> fields = {
        {L"renew_result", L"1"},
        {L"renew_cause", L""},
        {L"system", SystemText(build, read, displayVersion, info.wProcessorArchitecture)},
    };
    ReportStatEvent(L"MainWnd", L"", L"process", fields, L"parameter");
    return true;
}

BOOL SDlgSuccess::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    if (uMsg == WM_INITDIALOG) {
        lResult = OnInitDialog();
        return TRUE;
    }
    // OnInitDialog made this window the dispatcher's target, so queued main-thread tasks arrive
    // here as messages and must be passed on to run.
    if (uMsg == UM_MAIN_THREAD_TASK) {
        CMainThreadDispatcher::Instance().OnMessage(m_hWnd, uMsg, wParam, lParam);
        lResult = 0;
        return TRUE;
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

BOOL SDlgSuccess::_HandleEvent(EventArgs* e) {
    if (e->GetID() == EventCmd::EventID) {
        const SStringW& name = e->nameFrom;
        // Both buttons end the dialog with the same code, so the result does not tell them apart.
        if (name == L"btn_close" || name == L"btn_ok") {
            EndDialog(8);
            return TRUE;
        }
        if (name == L"btn_ad1") {
            OpenMakersPage(L"/driver");
            return TRUE;
        }
        if (name == L"btn_ad2") {
            OpenMakersPage(L"/winmaster");
            return TRUE;
        }
    }
    return SDlgBase::_HandleEvent(e);
}

LRESULT SDlgSuccess::OnInitDialog() {
    // Comes first so that tasks queued for the main thread by the later steps already have a
    // window to go to.
    CMainThreadDispatcher::Instance().SetWindow(m_hWnd);
    ReportRenewResult();
    if (SWindow* title = FindChildByName(L"text_title"))
        title->SetWindowText(L"Velmora一键重装");
    ::SetWindowTextW(m_hWnd, L"Velmora一键重装");

    adView_ = FindChildByName2<SWkeWebkit>(L"ui_ad");
    ad1_ = FindChildByName(L"btn_ad1");
    ad2_ = FindChildByName(L"btn_ad2");
    // The pictures stay hidden until the advertisement reports a failure.
    for (SWindow* w : {ad1_, ad2_})
        ShowPart(w, false);
    StartAdvertisement(BuildAdUrl());
    CheckNetworkAdapters();
    return 0;
}

// Accepts null because a part may be absent from the layout. Showing sets "display" before making
// the part visible; hiding does the two steps in reverse.
void SDlgSuccess::ShowPart(SWindow* w, bool show) {
    if (!w)
        return;
    if (show) {
        w->SetAttribute(SStringW(L"display"), SStringW(L"1"));
        w->SetVisible(TRUE, TRUE);
    } else {
        w->SetVisible(FALSE, TRUE);
        w->SetAttribute(SStringW(L"display"), SStringW(L"0"));
    }
}

void SDlgSuccess::OnAdNotify(int code) {
    // The last notification wins: a 1 followed by a 2 leaves adShown_ false with the pictures
    // visible, and other codes change nothing.
    if (code == 1) {
        adShown_ = true;
        ShowPart(adView_, true);
        ShowPart(ad1_, false);
        ShowPart(ad2_, false);
    } else if (code == 2) {
        adShown_ = false;
        ShowPart(adView_, false);
        ShowPart(ad1_, true);
        ShowPart(ad2_, true);
    }
}

void SDlgSuccess::CheckNetworkAdapters() {
    std::vector<DeviceInfo> adapters;
    // A failed query and an empty list are treated alike: both bring up the notice.
    if (HardwareHelper().GetNetworkAdapters(adapters) == 0 && !adapters.empty())
        return;
    SDlgErrorNetwork notice;
    notice.DoModal(CModalWndStack::Instance()->GetTopOwner());
}

SDlgSuccess::SDlgSuccess() : SDlgBase(L"LAYOUT:XML_DLG_SUCCESS") {}

// Defined here, where CBLLWkeWebAd is a complete type, as unique_ptr needs for deletion. The
// advertisement goes first because its callback captures this dialog.
SDlgSuccess::~SDlgSuccess() {
    webAd_.reset();
}

void SDlgSuccess::StartAdvertisement(const std::wstring& url) {
    if (!adView_)
        return;
    // The click position and all callbacks are set before LoadUrl, so an early notification
    // already finds its handler.
    webAd_ = std::make_unique<CBLLWkeWebAd>(adView_);
    webAd_->SetClickPosition(L"1");
    SOUI::SWkeWebkit* view = adView_;
    // The rectangle is read at the time of the call, so the size is current. A view of 640 by 360
    // gives {"width": 640, "height": 360, "index": 1 }; even the longest numbers fit the 96
    // characters.
    webAd_->SetSizeProvider([view] {
        SOUI::CRect rc = view->GetWindowRect();
        wchar_t text[96] = {};
        std::swprintf(text, 96, L"{\"width\": %d, \"height\": %d, \"index\": %d }", rc.Width(), rc.Height(),
                      1);
        return std::wstring(text);
    });
    webAd_->SetNotifyCallback(
        [this](SOUI::EventWkeNotify::NotifyNum code) { OnAdNotify(static_cast<int>(code)); });
    webAd_->SetStatusCallback([](int) {});
    webAd_->LoadUrl(url);
}
