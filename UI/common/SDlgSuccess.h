#pragma once
// Shown after WinPE has installed the new Windows (run mode "/success"): the
// reinstall is complete, a video advertisement page from the makers' API host
// (or, when it fails, two fixed promotion pictures that open the makers' web
// pages) and one button to go on. While it opens it re-initialises the
// account session with itself as the module's window, reports the reinstall
// result and warns when the new system has no network adapter. Whether the
// advertisement was shown decides whether the program stays open.
#include <memory>
#include <string>

#include "uikit/SDlgBase.h"

namespace SOUI {
class SWkeWebkit;
}
class CBLLWkeWebAd;

class SDlgSuccess : public SOUI::SDlgBase {
public:
    SDlgSuccess();
    ~SDlgSuccess() override;

    // Whether the advertisement page reported a successful load last.
    bool IsAdShown() const { return adShown_; }

    // The report's "system" field: Windows name and version from the build
    // number (and the display version when the build gives none), then the
    // processor architecture ("x64", "x86", "Unknown").
    static std::wstring SystemText(int build, bool buildRead, const std::wstring& displayVersion,
                                   WORD processorArchitecture);
    // The advertisement page's address: the API host, "/Index/Ad/videoAd?" and
    // the signed query with its values percent-encoded.
    static std::wstring BuildAdUrl();
    // The reinstall-result usage event; false when the account session could
    // not be started (nothing is reported then).
    bool ReportRenewResult();
    // The advertisement's notification: 1 loaded, 2 failed, others ignored.
    void OnAdNotify(int code);

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    BOOL _HandleEvent(SOUI::EventArgs* e) override;

private:
    LRESULT OnInitDialog();
    void CheckNetworkAdapters();
    // Puts the web advertisement on the view and starts loading the address.
    void StartAdvertisement(const std::wstring& url);
    // Shows (with "display" on) or hides one of the dialog's parts.
    void ShowPart(SOUI::SWindow* w, bool show);

    SOUI::SWkeWebkit* adView_ = nullptr;
    std::unique_ptr<CBLLWkeWebAd> webAd_;
    SOUI::SWindow* ad1_ = nullptr;
    SOUI::SWindow* ad2_ = nullptr;
    bool adShown_ = false;
};
