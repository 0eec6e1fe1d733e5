/*
 * Starts the advertisement on the web view itself, whose load events feed OnAdNotify.
 */
#include "UI/common/SDlgSuccess.h"
#include "uikit/SWkeWebkit.h"

// An empty definition completes the type, which the unique_ptr member needs for deletion.
class CBLLWkeWebAd {};

SDlgSuccess::SDlgSuccess() : SDlgBase(L"LAYOUT:XML_DLG_SUCCESS") {}

SDlgSuccess::~SDlgSuccess() {
    webAd_.reset();
}

void SDlgSuccess::StartAdvertisement(const std::wstring& url) {
    if (!adView_ || url.empty())
        return;
    // Subscribed before the address is set, so no early event is missed.
    adView_->SubscribeEvent(SOUI::EventWkeNotify::EventID, [this](SOUI::EventArgs* e) {
        auto* n = static_cast<SOUI::EventWkeNotify*>(e);
        OnAdNotify(static_cast<int>(n->code));
        return true;
    });
    adView_->SetAttribute(SOUI::SStringW(L"url"), SOUI::SStringW(url));
}
