/*
 * Puts a web advertisement on an error page and switches between it and a fallback picture. Create
 * finds the view, builds the signed address and starts the load; the web view later calls back for
 * the banner's size and with its load result, which OnNotify turns into visibility.
 */
#include "UI/common/ErrorPageVideoAd.h"

#include <cstdio>

#include "Share/CodePage.h"
#include "UI/promo/CBLLWkeWebAd.h"
#include "frame/UiTheme.h"
#include "net/DownloadServiceHosts.h"
#include "net/SignedParams.h"
#include "uikit/SWkeWebkit.h"

ErrorPageVideoAd::ErrorPageVideoAd() = default;
ErrorPageVideoAd::~ErrorPageVideoAd() = default;

void ErrorPageVideoAd::Create(SOUI::SWindow* page) {
    // An advertisement already made makes a repeated call do nothing, so page_ and view_ stay
    // those of the first successful call.
    if (ad_ || !page)
        return;
    page_ = page;
    view_ = page->FindChildByName2<SOUI::SWkeWebkit>(L"ui_ad");
    if (!view_)
        return;
    ad_ = std::make_unique<CBLLWkeWebAd>(view_);
    ad_->SetClickPosition(L"2");
    const SignParams params = BuildSignedParams({{"dev", "soui"}, {"theme", WideToUtf8(GetUiTheme())}});
    const std::wstring url =
        Utf8ToWide(service_hosts::GetApiHost()) + L"/Index/Ad/videoAd?" + Utf8ToWide(JoinQueryParams(params));
    // Both callbacks are set before LoadUrl, so that no notification of this load can be missed.
    // They capture this object, which therefore must not move.
    ad_->SetSizeProvider([this] { return SizeJson(); });
    ad_->SetNotifyCallback(
        [this](SOUI::EventWkeNotify::NotifyNum code) { OnNotify(static_cast<int>(code)); });
    ad_->LoadUrl(url);
}

RECT ErrorPageVideoAd::Rect() const {
    RECT rc{0, 0, kWidth, kHeight};
    if (!view_)
        return rc;
    view_->GetWindowRect(&rc);
    // A view without a size keeps its position and gets the default one: left 100 and right 100
    // become 100 and 890.
    if (rc.right - rc.left == 0)
        rc.right = rc.left + kWidth;
    if (rc.bottom - rc.top == 0)
        rc.bottom = rc.top + kHeight;
    return rc;
}

std::wstring ErrorPageVideoAd::SizeJson() const {
    const RECT rc = Rect();
    wchar_t text[96];
    // At the default size this gives {"width": 790, "height": 180, "index": 2 }.
    std::swprintf(text, 96, L"{\"width\": %d, \"height\": %d, \"index\": %d }",
                  static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top), 2);
    return text;
}

void ErrorPageVideoAd::OnNotify(int code) {
    if (code != 1 && code != 2)
        return;
    if (view_)
        view_->SetVisible(code == 1 ? TRUE : FALSE, TRUE);
    if (SOUI::SWindow* picture = page_ ? page_->FindChildByName(L"btn_ad") : nullptr)
        picture->SetVisible(code == 2 ? TRUE : FALSE, TRUE);
}
