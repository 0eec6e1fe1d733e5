/*
 * Shows one self-owned tip window that follows its owner and offers to open the page for editing
 * the user's details. Instance creates the object, and ShowBesideOwner hooks the owner so that its
 * messages reach OnOwnerMessage, which moves, hides, shows or closes the tip. Clicks arrive
 * through _HandleEvent. Every close ends in a posted WM_CLOSE, and OnFinalMessage deletes the
 * object after its window has gone, so callers should ask Instance again rather than keep the
 * pointer.
 */
#include "UI/account/SDlgUserInfoCompletionTip.h"

#include <ctime>

#include "Share/UrlText.h"
#include "Share/WindowUtils.h"
#include "log/QMLog.h"
#include "uikit/AccountModule.h"
#include "uikit/SDlgWke.h"
#include "uikit/SStarsRating.h"

namespace {
constexpr wchar_t kLayout[] = L"LAYOUTGLOBAL:XML_USERINFO_COMPLETION_TIP";
SDlgUserInfoCompletionTip* g_tip = nullptr;
// Set when the user closes a tip; never reset.
bool g_closed = false;

// The page for editing the user's details: "user#edit" on the product page's host.
std::wstring EditPageAddress(const std::wstring& productPage) {
    const std::wstring origin = UrlOrigin(productPage);
    // An empty origin stays empty instead of becoming a bare path, which lets OnOk recognise it
    // and open nothing.
    return origin.empty() ? L"" : origin + L"/user#edit";
}
}  // namespace

SDlgUserInfoCompletionTip* SDlgUserInfoCompletionTip::Instance() {
    // Once the user has closed a tip, its window may still be waiting for the posted WM_CLOSE.
    // Dropping the pointer here leaks nothing, because the object deletes itself in
    // OnFinalMessage.
    if (g_closed) {
        g_tip = nullptr;
        return nullptr;
    }
    if (!g_tip)
        g_tip = new SDlgUserInfoCompletionTip();
    return g_tip;
}

SDlgUserInfoCompletionTip::SDlgUserInfoCompletionTip() : SHostWnd(kLayout) {
    if (SOUI::SApplication* app = SOUI::App())
        app->RegisterWindowClass<SOUI::SStarsRating>();
}

SDlgUserInfoCompletionTip::~SDlgUserInfoCompletionTip() {
    // The tip's object goes with its window; Instance must never hand out a
    // freed tip, whichever way the window ended.
    if (g_tip == this)
        g_tip = nullptr;
}

void SDlgUserInfoCompletionTip::SetOffset(int x, int y) {
    if (x == 0 && y == 0)
        return;
    offsetX_ = x;
    offsetY_ = y;
}

void SDlgUserInfoCompletionTip::SetTexts(const std::wstring& text, const std::wstring& title) {
    text_ = text;
    title_ = title;
}

void SDlgUserInfoCompletionTip::FollowOwner(HWND owner) {
    if (!owner || !m_hWnd || !::IsWindow(owner))
        return;
    // This only hides. Showing the tip again is left to the WM_SHOWWINDOW case of OnOwnerMessage.
    if (!::IsWindowVisible(owner)) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        return;
    }
    RECT ownerRc{}, tipRc{};
    ::GetWindowRect(owner, &ownerRc);
    ::GetWindowRect(m_hWnd, &tipRc);
    const int w = tipRc.right - tipRc.left;
    const int h = tipRc.bottom - tipRc.top;
    // offsetX_ marks the tip's horizontal centre, not its left edge. With the owner at 100, an
    // offset of 400 and a tip 300 wide, left is 100 + 400 - 150 = 350, so the centre lies at 500.
    const int left = ownerRc.left + offsetX_ - w / 2;
    const int top = ownerRc.top + offsetY_;
    ::MoveWindow(m_hWnd, left, top, w, h, TRUE);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void SDlgUserInfoCompletionTip::ShowBesideOwner(HWND owner) {
    // The callback captures this, so the hook must be gone before the object is deleted; OnClose
    // and WM_DESTROY both remove it.
    ownerHook_.Hook(
        owner, [this](HWND w, UINT msg, WPARAM wp, LPARAM lp) { return OnOwnerMessage(w, msg, wp, lp); },
        [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; });
}

LRESULT SDlgUserInfoCompletionTip::OnOwnerMessage(HWND owner, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_QUIT:
        case WM_CLOSE:
            // Posted, not sent, so the tip is not destroyed while its own hook callback is still
            // running.
            if (m_hWnd)
                ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
            break;
        case UM_USERINFO_TIP_OFFSET:
            // The offset is only stored here; the tip moves at the next FollowOwner, for instance
            // when the owner's position changes.
            SetOffset(static_cast<int>(wParam), static_cast<int>(lParam));
            break;
        case WM_WINDOWPOSCHANGED:
            FollowOwner(owner);
            break;
        case WM_SHOWWINDOW:
            if (m_hWnd)
                ::ShowWindow(m_hWnd, wParam ? SW_SHOWNOACTIVATE : SW_HIDE);
            break;
        default:
            break;
    }
    return 1;
}

void SDlgUserInfoCompletionTip::OnOk() {
    CBLLUserSession* s = CBLLUserSession::Instance();
    IAccountUser* user = s->GetUser();
    if (!user || !user->IsLoggedIn())
        return;
    // Only accounts signed in by phone, QQ or WeChat have details to edit there.
    const std::wstring type = user->GetLoginType();
    if (type != L"1" && type != L"4" && type != L"2")
        return;
    const std::wstring page = EditPageAddress(s->GetProductPageUrl());
    if (page.empty()) {
        QMLOG_WARN(L"no product page address for the user's details page");
        return;
    }
    SOUI::SDlgWke::OpenPageAddress(m_hWnd, page);
}

void SDlgUserInfoCompletionTip::OnClose() {
    // The time of closing is stored as whole seconds since the epoch. Without a store the tip
    // still closes, only nothing is remembered.
    if (IAccountConfigStore* store = CBLLUserSession::Instance()->GetConfigStore())
        store->SetInt(kStoreTipTimeStamp, static_cast<unsigned>(std::time(nullptr)));
    g_closed = true;
    // The window lives on until the posted WM_CLOSE is handled; without the hook, the owner's
    // messages no longer move or show it in the meantime.
    ownerHook_.UnHook();
    // The click that got here is still being handled inside this window: the
    // window (and with it this object) goes once that has returned.
    ::PostMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

void SDlgUserInfoCompletionTip::OnCheckDoNotTip() {
    SOUI::SWindow* box = FindChildByName(L"chk_donottip");
    // A box that cannot be found counts as unticked and stores 0.
    if (IAccountConfigStore* store = CBLLUserSession::Instance()->GetConfigStore())
        store->SetInt(kStoreTipDoNotShow, box && box->IsChecked() ? 1 : 0);
}

BOOL SDlgUserInfoCompletionTip::_HandleEvent(SOUI::EventArgs* e) {
    if (e->GetID() == SOUI::EventCmd::EventID) {
        if (e->idFrom == IDOK) {
            OnOk();
            return TRUE;
        }
        if (e->idFrom == IDCLOSE) {
            OnClose();
            return TRUE;
        }
    }
    if (e->GetID() == SOUI::EventSwndStateChanged::EventID && e->nameFrom == L"chk_donottip" &&
        static_cast<SOUI::EventSwndStateChanged*>(e)->CheckState(SOUI::WndState_Check)) {
        // The event only triggers the write; the value stored is read from the box itself.
        OnCheckDoNotTip();
        return TRUE;
    }
    return SHostWnd::_HandleEvent(e);
}

BOOL SDlgUserInfoCompletionTip::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                     LRESULT& lResult, DWORD dwMsgMapID) {
    if (uMsg == WM_INITDIALOG) {
        BringWindowToFront(m_hWnd);
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        lResult = 1;
    } else if (uMsg == WM_DESTROY) {
        // OnClose has already unhooked by now, but a close that came from the owner has not, so
        // this covers the other ways the window can end.
        ownerHook_.UnHook();
    }
    if (SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    return SDpiHandler<SDlgUserInfoCompletionTip>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult,
                                                                        dwMsgMapID);
}

void SDlgUserInfoCompletionTip::OnFinalMessage(HWND hwnd) {
    SHostWnd::OnFinalMessage(hwnd);
    if (g_tip == this)
        g_tip = nullptr;
    // Must stay the last statement, as no member may be touched afterwards. It relies on Instance
    // having created the object with new.
    delete this;
}
