#include "uikit/SImageWndEx.h"

#include <shlwapi.h>

#include <atomic>
#include <mutex>

#include "shipped/soui/SApplication.h"
#include "shipped/soui/SRegion.h"
#include "uikit/SUiUtil.h"

namespace SOUI {

namespace {

std::atomic<long long> g_loadCounter{0};

std::mutex& CaFileLock() {
    static std::mutex lock;
    return lock;
}

std::string& CaFile() {
    static std::string file;
    return file;
}

int FlagOf(const SStringW& value) {
    return value.CompareNoCase(L"0") == 0 || value.CompareNoCase(L"false") == 0 ? 0 : 1;
}

}  // namespace

SImageWndEx::SImageWndEx()
    : picture_(std::make_shared<CASyncBitmap>()), runner_(std::make_unique<CMgrThreadTask>(1)) {}

SImageWndEx::~SImageWndEx() {
    url_.clear();
    // Cancels the loads and joins the runner's thread; every wait of a load
    // is bounded and stops at the cancel, so this returns promptly.
    runner_.reset();
    picture_.reset();
}

void SImageWndEx::SetLoadCaFile(const std::string& caFile) {
    std::lock_guard<std::mutex> lock(CaFileLock());
    CaFile() = caFile;
}

void SImageWndEx::LoadUrl(const std::wstring& url) {
    if (changeLoadOnly_ && url == url_)
        return;
    picture_->SetEnable(!url.empty());
    AimAtDesiredSize();
    url_ = url;
    StartLoad();
}

void SImageWndEx::AimAtDesiredSize() {
    CSize desired = SImageWnd::GetDesiredSize(-1, -1);
    picture_->SetTarget(shape_, CRect(0, 0, desired.cx, desired.cy));
}

void SImageWndEx::StartLoad() {
    auto task = std::make_shared<CLoadFile>();
    task->url = url_;
    task->hostWindow = container_ ? container_->GetHostHwnd() : nullptr;
    task->picture = picture_;
    task->control = this;
    task->connectTimeoutMs = connectTimeoutMs_;
    task->sendTimeoutMs = sendTimeoutMs_;
    task->receiveTimeoutMs = receiveTimeoutMs_;
    task->attempts = attempts_;
    {
        std::lock_guard<std::mutex> lock(CaFileLock());
        task->caFile = CaFile();
    }
    runner_->AddTask(std::to_wstring(g_loadCounter++), task);
    Invalidate();
}

HRESULT SImageWndEx::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"url")
        return LoadUrl(v.c_str()), S_OK;
    if (n == L"url_toconn")
        return SUiUtil::ReadInt(v, connectTimeoutMs_) ? S_FALSE : E_INVALIDARG;
    if (n == L"url_tosend")
        return SUiUtil::ReadInt(v, sendTimeoutMs_) ? S_FALSE : E_INVALIDARG;
    if (n == L"url_torecv")
        return SUiUtil::ReadInt(v, receiveTimeoutMs_) ? S_FALSE : E_INVALIDARG;
    if (n == L"url_retries")
        return SUiUtil::ReadInt(v, attempts_) ? S_FALSE : E_INVALIDARG;
    if (n == L"url_changeload")
        return changeLoadOnly_ = _wtoi(v.c_str()) != 0, S_FALSE;
    if (n == L"keepskinratio")
        return keepSkinRatio_ = FlagOf(v), S_OK;
    if (n == L"wndshapechange")
        return wndShapeChange_ = FlagOf(v), S_OK;
    if (n == L"shape") {
        if (v == L"none")
            return shape_ = CASyncBitmap::kShapeNone, S_OK;
        if (v == L"circle")
            return shape_ = CASyncBitmap::kShapeCircle, S_OK;
        return E_FAIL;
    }
    if (n == L"filter") {
        static const wchar_t* names[] = {L"none", L"low", L"medium", L"high"};
        for (int i = 0; i < 4; ++i)
            if (v == names[i])
                return filter_ = static_cast<FilterLevel>(i), S_OK;
        return E_FAIL;
    }
    return SImageWnd::OnSetAttribute(n, v, loading);
}

CRect SImageWndEx::SkinRatioRect(const CRect& rc, CSize skin) const {
    int w = skin.cx, h = skin.cy;
    if (w > 0 && h > 0 && (rc.Width() < skin.cx || rc.Height() < skin.cy)) {
        double ratio = static_cast<double>(skin.cx) / skin.cy;
        w = rc.Width();
        h = static_cast<int>(w / ratio);
        if (h > rc.Height()) {
            h = rc.Height();
            w = static_cast<int>(h * ratio);
        }
    }
    // A skin that fits is drawn at its own size.
    int x = rc.left + (rc.Width() - w) / 2, y = rc.top + (rc.Height() - h) / 2;
    return CRect(x, y, x + w, y + h);
}

void SImageWndEx::OnPaint(SRenderTarget* rt) {
    CRect rc = GetClientRect();
    bool clipped = false;
    if (wndShapeChange_ && shape_ == CASyncBitmap::kShapeCircle) {
        SAutoRefPtr<SRegion> rgn;
        IRenderFactory* factory =
            SApplication::getSingletonPtr() ? SApplication::getSingleton().GetRenderFactory() : nullptr;
        rgn.Attach(factory ? factory->CreateRegion() : SRegion::Create());
        rgn->CombineRect(rc, RGN_COPY);
        rgn->CombineRoundRect(rc, CPoint(rc.Width(), rc.Height()), RGN_AND);
        rt->PushClipRegion(rgn->GetRegion());
        clipped = true;
    }
    if (keepSkinRatio_ && skin_) {
        OnDrawBackground(rt, rcWnd_);
        skin_->DrawByIndex(rt, SkinRatioRect(rc, skin_->GetSkinSize()), iconIndex_, alpha_);
    } else {
        SImageWnd::OnPaint(rt);
    }
    picture_->Lock();
    SAutoRefPtr<SBitmap> picture = picture_->GetBitmap();
    if (picture)
        rt->DrawBitmapEx(rc, picture, CRect(0, 0, picture->Width(), picture->Height()), DrawMode(), 255);
    picture_->Unlock();
    if (clipped)
        rt->PopClip();
}

BOOL SImageWndEx::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == UM_IMAGE_LOADED) {
        Invalidate();
        result = 0;
        return TRUE;
    }
    return SImageWnd::ProcessSwndMessage(msg, wParam, lParam, result);
}

void SImageWndEx::OnScaleChanged(int scale) {
    SImageWnd::OnScaleChanged(scale);
    // The picture held is drawn at the new scale as it is: fetching it again
    // would blank it until it arrives, or for good when the PC is offline. A
    // circle is made for the desired size, which may grow with the scale: a
    // circle made for another size is fetched again for the sharper one, and
    // the one held shows until it arrives. A load still on its way makes its
    // circle for the new size by itself.
    AimAtDesiredSize();
    if (!url_.empty() && !picture_->FitsTarget())
        StartLoad();
    Invalidate();
}

}  // namespace SOUI
