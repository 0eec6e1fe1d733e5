#pragma once
// The program's image window ("imgex"): the toolkit's image window plus a
// picture fetched in the background from an address or a local file,
// optionally cut to a circle, drawn over the base's skin once it arrives.
#include <memory>
#include <string>

#include "frame/MgrThreadTask.h"
#include "shipped/soui/SImageWnd.h"
#include "uikit/CASyncBitmap.h"
#include "uikit/CLoadFile.h"

namespace SOUI {

class SImageWndEx : public SImageWnd {
    SOUI_CLASS_NAME(SImageWndEx, L"imgex")
public:
    SImageWndEx();
    ~SImageWndEx() override;

    // Starts a background load of the address ("http://" or "https://"; a
    // file or share address is refused and logged); an empty address clears
    // the fetched picture.
    void LoadUrl(const std::wstring& url);
    const std::wstring& GetUrl() const { return url_; }
    // The fetched picture (empty while none is held).
    SAutoRefPtr<SBitmap> GetFetchedBitmap() const { return picture_->GetBitmap(); }
    int GetShape() const { return shape_; }

    // Hands the authority file that replaces the system's trusted roots to
    // later loads of every image window (tests of certificate checks).
    static void SetLoadCaFile(const std::string& caFile);

    void OnPaint(SRenderTarget* rt) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    // Where the skin goes with keepSkinRatio: its own ratio, centred.
    CRect SkinRatioRect(const CRect& rc, CSize skin) const;
    // The holder makes its circle for the control's desired size (the base's
    // picture, else its skin, at the current scale).
    void AimAtDesiredSize();
    // Queues a load of url_ on the runner.
    void StartLoad();

    int keepSkinRatio_ = 0;
    int wndShapeChange_ = 0;
    std::shared_ptr<CASyncBitmap> picture_;
    std::unique_ptr<CMgrThreadTask> runner_;
    std::wstring url_;
    int shape_ = CASyncBitmap::kShapeNone;
    bool changeLoadOnly_ = false;
    int connectTimeoutMs_ = 30000;
    int sendTimeoutMs_ = 30000;
    int receiveTimeoutMs_ = 30000;
    int attempts_ = 3;
};

}  // namespace SOUI
