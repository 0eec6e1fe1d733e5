#include <cstdio>

#include "UI/common/SDlgSuccess.h"
#include "UI/promo/CBLLWkeWebAd.h"
#include "uikit/SWkeWebkit.h"

SDlgSuccess::SDlgSuccess() : SDlgBase(L"LAYOUT:XML_DLG_SUCCESS") {}

SDlgSuccess::~SDlgSuccess() {
    webAd_.reset();
}

void SDlgSuccess::StartAdvertisement(const std::wstring& url) {
    if (!adView_)
        return;
    webAd_ = std::make_unique<CBLLWkeWebAd>(adView_);
    webAd_->SetClickPosition(L"1");
    SOUI::SWkeWebkit* view = adView_;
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
