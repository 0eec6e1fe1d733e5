#pragma once
// The video advertisement of the flows' error pages: made once, the page's
// web view "ui_ad" loads the makers' signed video advertisement and reports
// its clicks at position "2". Once the page loaded the view shows and the
// fallback picture "btn_ad" hides; once it failed, the other way round.
#include <memory>
#include <string>

#include <windows.h>

class CBLLWkeWebAd;

namespace SOUI {
class SWindow;
class SWkeWebkit;
}  // namespace SOUI

class ErrorPageVideoAd {
public:
    // The banner's size where the view has none yet.
    static constexpr int kWidth = 790;
    static constexpr int kHeight = 180;

    ErrorPageVideoAd();
    ~ErrorPageVideoAd();
    ErrorPageVideoAd(const ErrorPageVideoAd&) = delete;
    ErrorPageVideoAd& operator=(const ErrorPageVideoAd&) = delete;

    // Makes the advertisement on the page once; nothing without a page or a
    // "ui_ad" view on it.
    void Create(SOUI::SWindow* page);
    CBLLWkeWebAd* Ad() const { return ad_.get(); }
    SOUI::SWkeWebkit* View() const { return view_; }
    // The view's rectangle on the screen, kWidth x kHeight where a side is 0.
    RECT Rect() const;
    // The banner size the advertisement page asks for.
    std::wstring SizeJson() const;
    // The web view's notification: 1 loaded, 2 failed, others change nothing.
    void OnNotify(int code);

private:
    SOUI::SWindow* page_ = nullptr;
    SOUI::SWkeWebkit* view_ = nullptr;
    std::unique_ptr<CBLLWkeWebAd> ad_;
};
