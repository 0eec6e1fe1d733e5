#include "shipped/soui/SRender.h"

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>
#include <string>
#include <functional>
#include <map>

#include "shipped/soui/SLayoutSize.h"
#include "shipped/soui/SPictureDecode.h"
#include "shipped/soui/SObject.h"

namespace SOUI {

namespace {
Gdiplus::Color ToColor(COLORREF c) {
    return Gdiplus::Color(GetAValue(c), GetRValue(c), GetGValue(c), GetBValue(c));
}
Gdiplus::Rect ToRect(const RECT& r) {
    return Gdiplus::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// A rounded rectangle path; corners are clamped to half the rectangle.
void RoundRectPath(Gdiplus::GraphicsPath& path, const RECT& r, POINT corner) {
    int w = r.right - r.left, h = r.bottom - r.top;
    int cx = std::min<int>(corner.x * 2, w), cy = std::min<int>(corner.y * 2, h);
    if (cx <= 0 || cy <= 0) {
        path.AddRectangle(ToRect(r));
        return;
    }
    path.AddArc(r.left, r.top, cx, cy, 180, 90);
    path.AddArc(r.right - cx, r.top, cx, cy, 270, 90);
    path.AddArc(r.right - cx, r.bottom - cy, cx, cy, 0, 90);
    path.AddArc(r.left, r.bottom - cy, cx, cy, 90, 90);
    path.CloseFigure();
}

HDC FontDc() {
    static HDC dc = ::CreateCompatibleDC(nullptr);
    return dc;
}
}  // namespace

bool EnsureGdiplus() {
    static ULONG_PTR token = 0;
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        Gdiplus::GdiplusStartupInput in;
        ok = Gdiplus::GdiplusStartup(&token, &in, nullptr) == Gdiplus::Ok;
    });
    return ok;
}

// ---- SBitmap ----

SBitmap* SBitmap::Create(int w, int h, const void* bits) {
    if (w <= 0 || h <= 0)
        return nullptr;
    // The pixels first: when they cannot be had, nothing is left behind.
    std::vector<BYTE> pixels(static_cast<size_t>(w) * h * 4, 0);
    if (bits)
        memcpy(pixels.data(), bits, pixels.size());
    auto* b = new SBitmap();
    b->w_ = w;
    b->h_ = h;
    b->bits_ = std::move(pixels);
    return b;
}

SBitmap::~SBitmap() {
    delete view_;
}

namespace {

// The pixels of a GDI+ image, premultiplied as GDI+ does it; null when GDI+
// cannot give them.
SBitmap* PremultipliedCopy(Gdiplus::Bitmap& src) {
    const int w = static_cast<int>(src.GetWidth()), h = static_cast<int>(src.GetHeight());
    SBitmap* out = SBitmap::Create(w, h);
    if (!out)
        return nullptr;
    Gdiplus::BitmapData bd{};
    bd.Width = w;
    bd.Height = h;
    bd.Stride = w * 4;
    bd.PixelFormat = PixelFormat32bppPARGB;
    bd.Scan0 = out->Bits();
    Gdiplus::Rect rc(0, 0, w, h);
    if (src.LockBits(&rc, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                     PixelFormat32bppPARGB, &bd) != Gdiplus::Ok) {
        out->Release();
        return nullptr;
    }
    src.UnlockBits(&bd);
    return out;
}

}  // namespace

SBitmap* SBitmap::FromStraightPixels(int w, int h, const BYTE* bgra) {
    if (w <= 0 || h <= 0 || !EnsureGdiplus())
        return nullptr;
    // GDI+ premultiplies, as it does for the pictures it decodes itself.
    Gdiplus::Bitmap straight(w, h, w * 4, PixelFormat32bppARGB, const_cast<BYTE*>(bgra));
    return PremultipliedCopy(straight);
}

SBitmap* SBitmap::LoadFromMemory(const void* data, size_t size) {
    if (!data || size == 0 || !EnsureGdiplus())
        return nullptr;
    if (!picture_decode::EveryPictureThroughGdiplus()) {
        try {
            picture_decode::Picture picture;
            switch (picture_decode::DecodePng(data, size, picture)) {
                case picture_decode::Result::Decoded:
                    return FromStraightPixels(picture.width, picture.height, picture.bgra.data());
                case picture_decode::Result::Refused:
                    return nullptr;
                case picture_decode::Result::LeftToGdiplus:
                    break;
            }
        } catch (const std::bad_alloc&) {
            SLog(4, L"picture of %zu bytes refused: out of memory", size);
            return nullptr;
        }
    }
    return LoadThroughGdiplus(data, size);
}

namespace {

// A premultiplied copy of what GDI+ reads from the stream; null when it reads
// nothing or the picture is past the limits or memory.
SBitmap* ReadThroughGdiplus(IStream* stream, size_t size) {
    try {
        Gdiplus::Bitmap src(stream);
        if (src.GetLastStatus() != Gdiplus::Ok || src.GetWidth() == 0)
            return nullptr;
        if (!picture_decode::FitsLimits(src.GetWidth(), src.GetHeight(), 1)) {
            SLog(4, L"picture of %u x %u refused: past the limits", src.GetWidth(), src.GetHeight());
            return nullptr;
        }
        return PremultipliedCopy(src);
    } catch (const std::bad_alloc&) {
        SLog(4, L"picture of %zu bytes refused: out of memory", size);
        return nullptr;
    }
}

}  // namespace

SBitmap* SBitmap::LoadThroughGdiplus(const void* data, size_t size) {
    if (!data || size == 0 || !EnsureGdiplus() || !picture_decode::MayGoToGdiplus(data, size))
        return nullptr;
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!mem)
        return nullptr;
    memcpy(::GlobalLock(mem), data, size);
    ::GlobalUnlock(mem);
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(mem, TRUE, &stream))) {
        ::GlobalFree(mem);
        return nullptr;
    }
    SBitmap* out = ReadThroughGdiplus(stream, size);
    stream->Release();
    return out;
}

DWORD SBitmap::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_)
        return 0;
    return *reinterpret_cast<const DWORD*>(&bits_[(static_cast<size_t>(y) * w_ + x) * 4]);
}

Gdiplus::Bitmap* SBitmap::GdipBitmap() {
    if (!view_) {
        EnsureGdiplus();
        view_ = new Gdiplus::Bitmap(w_, h_, w_ * 4, PixelFormat32bppPARGB, bits_.data());
    }
    return view_;
}

SBitmap* SBitmap::Scale(int w, int h) const {
    SBitmap* out = Create(w, h);
    if (!out)
        return nullptr;
    Gdiplus::Bitmap dst(w, h, w * 4, PixelFormat32bppPARGB, out->bits_.data());
    Gdiplus::Graphics g(&dst);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    Gdiplus::ImageAttributes attr;
    attr.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    g.DrawImage(const_cast<SBitmap*>(this)->GdipBitmap(), Gdiplus::Rect(0, 0, w, h), 0, 0, w_, h_,
                Gdiplus::UnitPixel, &attr);
    return out;
}

// ---- SFontDesc ----

SFontDesc SFontDesc::Parse(const SStringW& text, const SFontDesc& base) {
    SFontDesc d = base;
    for (auto& item : SplitList(text, L',')) {
        int colon = item.Find(L':');
        if (colon < 0)
            continue;
        SStringW key = ToLower(item.Left(colon)), val = item.Mid(colon + 1);
        key.Trim();
        val.Trim();
        int n = 0;
        if (key == L"face")
            d.face = val;
        else if (key == L"size" && ParseInt(val, n))
            d.size = n;
        else if (key == L"adding" && ParseInt(val, n))
            d.size = base.size + n;
        else if (key == L"bold")
            d.bold = ParseBool(val);
        else if (key == L"italic")
            d.italic = ParseBool(val);
        else if (key == L"underline")
            d.underline = ParseBool(val);
        else if (key == L"strike")
            d.strike = ParseBool(val);
    }
    return d;
}

LOGFONTW SFontDesc::ToLogFont(int scale) const {
    LOGFONTW lf{};
    lf.lfHeight = -ScaleInt(size, scale);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfStrikeOut = strike;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    return lf;
}

// ---- SRenderTarget ----

SRenderTarget::SRenderTarget(int w, int h) {
    EnsureGdiplus();
    Resize(w, h);
    SFontDesc d;
    d.face = L"Tahoma";
    SelectFont(d.ToLogFont(100));
}

SRenderTarget::~SRenderTarget() {
    for (void* r : clipStack_)
        delete static_cast<Gdiplus::Region*>(r);
    g_.reset();
    surface_.reset();
    if (dc_) {
        ::SelectObject(dc_, oldBmp_);
        ::DeleteDC(dc_);
    }
    if (dib_)
        ::DeleteObject(dib_);
}

void SRenderTarget::Resize(int w, int h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    if (dib_ && w == w_ && h == h_)
        return;
    for (void* r : clipStack_)
        delete static_cast<Gdiplus::Region*>(r);
    clipStack_.clear();
    clipBoxes_.clear();
    g_.reset();
    surface_.reset();
    if (dc_) {
        ::SelectObject(dc_, oldBmp_);
        ::DeleteDC(dc_);
        dc_ = nullptr;
    }
    if (dib_)
        ::DeleteObject(dib_);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    dib_ = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib_) {
        SLog(4, L"CreateDIBSection %dx%d failed, error %lu", w, h, ::GetLastError());
        w_ = h_ = 0;
        bits_ = nullptr;
        return;
    }
    w_ = w;
    h_ = h;
    bits_ = static_cast<BYTE*>(bits);
    memset(bits_, 0, static_cast<size_t>(w) * h * 4);
    surface_ = std::make_unique<Gdiplus::Bitmap>(w, h, w * 4, PixelFormat32bppPARGB, bits_);
    g_.reset(Gdiplus::Graphics::FromImage(surface_.get()));
    g_->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g_->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g_->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g_->SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
}

DWORD SRenderTarget::PixelAt(int x, int y) const {
    if (!bits_ || x < 0 || y < 0 || x >= w_ || y >= h_)
        return 0;
    if (g_)
        g_->Flush(Gdiplus::FlushIntentionSync);
    return *reinterpret_cast<const DWORD*>(bits_ + (static_cast<size_t>(y) * w_ + x) * 4);
}

HDC SRenderTarget::GetDC() {
    if (g_)
        g_->Flush(Gdiplus::FlushIntentionSync);
    if (!dc_) {
        dc_ = ::CreateCompatibleDC(nullptr);
        oldBmp_ = ::SelectObject(dc_, dib_);
    }
    ++dcUsers_;
    return dc_;
}

void SRenderTarget::ReleaseDC(HDC dc) {
    if (dc != dc_ || dcUsers_ == 0)
        return;
    ::GdiFlush();
    --dcUsers_;
}

void SRenderTarget::Clear(COLORREF c) {
    if (!g_)
        return;
    if (c == CR_INVALID)
        c = 0;
    const BYTE a = GetAValue(c);
    if (clipStack_.empty() && bits_ && (a == 0 || a == 0xFF)) {
        // Unclipped, a clear to transparent or to an opaque colour writes the
        // same value to every pixel (premultiplying changes neither): written
        // here, as GDI+ goes pixel by pixel under Wine.
        g_->Flush(Gdiplus::FlushIntentionSync);
        const DWORD value =
            a == 0 ? 0
                   : (0xFFu << 24) | (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
        auto* px = reinterpret_cast<DWORD*>(bits_);
        std::fill(px, px + static_cast<size_t>(w_) * h_, value);
        return;
    }
    g_->Clear(ToColor(c));
}

namespace {
std::atomic<bool> g_directWrites{true};
}  // namespace

void SRenderTarget::SetDirectWrites(bool on) {
    g_directWrites = on;
}

bool SRenderTarget::WholePixelArea(const RECT& rc, CRect& fill) const {
    if (!g_directWrites || !bits_ || (!clipBoxes_.empty() && clipBoxes_.back().shaped))
        return false;
    CRect area(0, 0, w_, h_);
    if (!clipBoxes_.empty() && !area.IntersectRect(area, clipBoxes_.back().box)) {
        fill.SetRectEmpty();
        return true;
    }
    if (!fill.IntersectRect(area, rc))
        fill.SetRectEmpty();
    return true;
}

bool SRenderTarget::FillOpaqueRect(const RECT& rc, COLORREF c) {
    // An opaque colour over whole pixels replaces them: the pixels of rc
    // inside the clip take the colour, as the fill below would give them,
    // without GDI+ going pixel by pixel (as it does under Wine).
    CRect fill;
    if (GetAValue(c) != 0xFF || !WholePixelArea(rc, fill))
        return false;
    if (fill.IsRectEmpty())
        return true;
    g_->Flush(Gdiplus::FlushIntentionSync);
    const DWORD value =
        (0xFFu << 24) | (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
    for (int y = fill.top; y < fill.bottom; ++y) {
        auto* row = reinterpret_cast<DWORD*>(bits_ + static_cast<size_t>(y) * w_ * 4);
        std::fill(row + fill.left, row + fill.right, value);
    }
    return true;
}

bool SRenderTarget::WriteThroughProbes(const CRect& area, const std::function<DWORD(int, int)>& keyAt,
                                       const std::function<void(Gdiplus::Graphics&, DWORD)>& draw) {
    // Under Wine GDI+ blends pixel by pixel through its slowest path (a
    // window's translucent background took 50 ms). Where each result depends
    // only on the pixel's own value and its key, and the area holds few such
    // pairs (a cleared window, a plain panel, a shape's coverage mask), GDI+
    // draws each pair once, on a pixel of its own, and the answers are
    // written here: the same pixels.
    constexpr size_t kMaxPairs = 256;
    g_->Flush(Gdiplus::FlushIntentionSync);
    auto row = [this](int y) { return reinterpret_cast<DWORD*>(bits_ + static_cast<size_t>(y) * w_ * 4); };
    auto pairAt = [&](const DWORD* px, int x, int y) { return (uint64_t(keyAt(x, y)) << 32) | px[x]; };
    std::vector<std::pair<uint64_t, DWORD>> answers;  // key and pixel value, the result
    auto find = [&answers](uint64_t pair) {
        return std::find_if(answers.begin(), answers.end(),
                            [pair](const auto& a) { return a.first == pair; });
    };
    for (int y = area.top; y < area.bottom; ++y) {
        const DWORD* px = row(y);
        for (int x = area.left; x < area.right; ++x) {
            const uint64_t pair = pairAt(px, x, y);
            if (!answers.empty() && answers.back().first == pair)
                continue;
            auto it = find(pair);
            if (it != answers.end()) {
                std::iter_swap(it, answers.end() - 1);  // the last one found is looked at first
                continue;
            }
            if (answers.size() == kMaxPairs)
                return false;
            answers.emplace_back(pair, 0);
        }
    }
    DWORD probe = 0;
    {
        Gdiplus::Bitmap one(1, 1, 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(&probe));
        Gdiplus::Graphics g(&one);
        g.SetSmoothingMode(g_->GetSmoothingMode());
        g.SetCompositingMode(g_->GetCompositingMode());
        g.SetCompositingQuality(g_->GetCompositingQuality());
        g.SetPixelOffsetMode(g_->GetPixelOffsetMode());
        g.SetInterpolationMode(g_->GetInterpolationMode());
        for (auto& [pair, result] : answers) {
            probe = static_cast<DWORD>(pair);
            draw(g, static_cast<DWORD>(pair >> 32));
            g.Flush(Gdiplus::FlushIntentionSync);
            result = probe;
        }
    }
    for (int y = area.top; y < area.bottom; ++y) {
        DWORD* px = row(y);
        const std::pair<uint64_t, DWORD>* last = &answers.front();
        for (int x = area.left; x < area.right; ++x) {
            const uint64_t pair = pairAt(px, x, y);
            if (last->first != pair)
                last = &*find(pair);
            px[x] = last->second;
        }
    }
    return true;
}

bool SRenderTarget::FillTranslucentRect(const RECT& rc, COLORREF c) {
    // Each pixel's result depends on its own value alone.
    CRect fill;
    if (GetAValue(c) == 0xFF || !WholePixelArea(rc, fill))
        return false;
    if (fill.IsRectEmpty())
        return true;
    Gdiplus::SolidBrush br(ToColor(c));
    return WriteThroughProbes(
        fill, [](int, int) { return DWORD(0); },
        [&br](Gdiplus::Graphics& g, DWORD) {
            g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeNone);  // as FillSolidRect draws
            g.FillRectangle(&br, 0, 0, 1, 1);
        });
}

bool SRenderTarget::BlendPictureDirect(SBitmap* bmp, int x, int y) {
    // Drawn unscaled at whole pixels, each pixel's result depends on its own
    // value and the picture's pixel over it.
    CRect fill;
    if (!bmp || !WholePixelArea(CRect(x, y, x + bmp->Width(), y + bmp->Height()), fill))
        return false;
    if (fill.IsRectEmpty())
        return true;
    const auto* src = reinterpret_cast<const DWORD*>(bmp->Bits());
    DWORD source = 0;
    Gdiplus::Bitmap one(1, 1, 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(&source));
    return WriteThroughProbes(
        fill, [&](int px, int py) { return src[static_cast<size_t>(py - y) * bmp->Width() + (px - x)]; },
        [&](Gdiplus::Graphics& g, DWORD key) {
            source = key;
            g.DrawImage(&one, Gdiplus::Rect(0, 0, 1, 1), 0, 0, 1, 1, Gdiplus::UnitPixel);
        });
}

void SRenderTarget::FillSolidRect(const RECT& rc, COLORREF c) {
    if (!g_ || c == CR_INVALID)
        return;
    if (FillOpaqueRect(rc, c) || FillTranslucentRect(rc, c))
        return;
    Gdiplus::SolidBrush br(ToColor(c));
    auto old = g_->GetPixelOffsetMode();
    g_->SetPixelOffsetMode(Gdiplus::PixelOffsetModeNone);
    g_->FillRectangle(&br, ToRect(rc));
    g_->SetPixelOffsetMode(old);
}

void SRenderTarget::DrawRectangle(const RECT& rc, COLORREF c, int width) {
    if (!g_ || c == CR_INVALID)
        return;
    Gdiplus::Pen pen(ToColor(c), static_cast<Gdiplus::REAL>(width));
    pen.SetAlignment(Gdiplus::PenAlignmentInset);
    g_->DrawRectangle(&pen, ToRect(rc));
}

void SRenderTarget::FillRoundRect(const RECT& rc, POINT corner, COLORREF c) {
    if (!g_ || c == CR_INVALID)
        return;
    FillRoundShape(rc, corner, 0, c);
}

void SRenderTarget::DrawRoundRect(const RECT& rc, POINT corner, COLORREF c, double width) {
    if (!g_ || c == CR_INVALID || width <= 0)
        return;
    FillRoundShape(rc, corner, width, c);
}

// GDI+ under Wine fills paths without anti-aliasing, which leaves rounded
// corners stair-stepped. The corners are therefore drawn from a coverage
// mask computed here (4 x 4 samples a pixel); the straight parts are plain
// rectangles. A ring (border > 0) is the rounded rectangle less the one
// inset by the border, whose corners are smaller by as much.
void SRenderTarget::FillRoundShape(const RECT& rc, POINT corner, double border, COLORREF c) {
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return;
    const double rx = corner.x <= 0 ? 0.0 : std::min<double>(corner.x, w / 2.0);
    const double ry = corner.y <= 0 ? 0.0 : std::min<double>(corner.y, h / 2.0);
    const bool ring = border > 0;
    if (rx <= 0 || ry <= 0) {
        if (!ring) {
            FillSolidRect(rc, c);
            return;
        }
        const int b = std::min({static_cast<int>(border + 0.5), w, h});
        FillSolidRect(CRect(rc.left, rc.top, rc.right, rc.top + b), c);
        FillSolidRect(CRect(rc.left, rc.bottom - b, rc.right, rc.bottom), c);
        FillSolidRect(CRect(rc.left, rc.top + b, rc.left + b, rc.bottom - b), c);
        FillSolidRect(CRect(rc.right - b, rc.top + b, rc.right, rc.bottom - b), c);
        return;
    }
    // Whether a point (relative to rc) lies in the rounded rectangle inset by d.
    auto inside = [&](double x, double y, double d) {
        const double l = d, t = d, r = w - d, b = h - d;
        if (x < l || x > r || y < t || y > b)
            return false;
        const double ex = rx - d, ey = ry - d;
        if (ex <= 0 || ey <= 0)
            return true;
        const double cx = std::clamp(x, l + ex, r - ex), cy = std::clamp(y, t + ey, b - ey);
        const double dx = (x - cx) / ex, dy = (y - cy) / ey;
        return dx * dx + dy * dy <= 1.0;
    };
    constexpr int kSamples = 4;
    auto coverage = [&](int px, int py) {
        int n = 0;
        for (int sy = 0; sy < kSamples; ++sy)
            for (int sx = 0; sx < kSamples; ++sx) {
                const double x = px + (sx + 0.5) / kSamples, y = py + (sy + 0.5) / kSamples;
                if (inside(x, y, 0) && !(ring && inside(x, y, border)))
                    ++n;
            }
        return n / double(kSamples * kSamples);
    };
    // The rows that the corners reach: at the top and at the bottom.
    const int rows =
        std::max(static_cast<int>(std::ceil(ry)), ring ? static_cast<int>(std::ceil(border)) : 0);
    const int top = std::min(rows, h), bottom = std::min(rows, h - top);
    const int cols = std::min(static_cast<int>(std::ceil(rx)), w / 2);
    const BYTE ca = GetAValue(c), cr = GetRValue(c), cg = GetGValue(c), cb = GetBValue(c);
    // A mask of n columns from x0 and m rows from y0 (relative to rc). Between
    // the corners a row's coverage does not change along it, and below the
    // corners a column's coverage does not change down it.
    auto mask = [&](int x0, int n, int y0, int m, bool columnsOnly) {
        if (n <= 0 || m <= 0)
            return;
        SAutoRefPtr<SBitmap> bmp;
        bmp.Attach(SBitmap::Create(n, m));
        BYTE* bits = bmp->Bits();
        for (int j = 0; j < m; ++j) {
            const int y = columnsOnly ? h / 2 : y0 + j;
            const double flat = coverage(w / 2, y);
            for (int i = 0; i < n; ++i) {
                const int x = x0 + i;
                const double k = (x < cols || x >= w - cols) ? coverage(x, y) : flat;
                const double a = ca * k;
                BYTE* p = bits + (static_cast<size_t>(j) * n + i) * 4;
                p[0] = static_cast<BYTE>(std::lround(cb * a / 255.0));
                p[1] = static_cast<BYTE>(std::lround(cg * a / 255.0));
                p[2] = static_cast<BYTE>(std::lround(cr * a / 255.0));
                p[3] = static_cast<BYTE>(std::lround(a));
            }
        }
        auto old = g_->GetInterpolationMode();
        g_->SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
        if (!BlendPictureDirect(bmp, rc.left + x0, rc.top + y0))
            g_->DrawImage(bmp->GdipBitmap(), Gdiplus::Rect(rc.left + x0, rc.top + y0, n, m), 0, 0, n, m,
                          Gdiplus::UnitPixel);
        g_->SetInterpolationMode(old);
    };
    mask(0, w, 0, top, false);
    mask(0, w, h - bottom, bottom, false);
    const int midTop = top, midBottom = h - bottom;
    if (midBottom <= midTop)
        return;
    if (!ring) {
        FillSolidRect(CRect(rc.left, rc.top + midTop, rc.right, rc.top + midBottom), c);
        return;
    }
    const int b = std::min(static_cast<int>(std::ceil(border)), w / 2);
    mask(0, b, midTop, midBottom - midTop, true);
    mask(w - b, b, midTop, midBottom - midTop, true);
}

void SRenderTarget::DrawLine(POINT a, POINT b, COLORREF c, int width) {
    if (!g_ || c == CR_INVALID)
        return;
    Gdiplus::Pen pen(ToColor(c), static_cast<Gdiplus::REAL>(width));
    g_->DrawLine(&pen, static_cast<int>(a.x), static_cast<int>(a.y), static_cast<int>(b.x),
                 static_cast<int>(b.y));
}

void SRenderTarget::PushClipBox(const RECT& rc, bool shaped) {
    CRect box;
    if (clipBoxes_.empty()) {
        Gdiplus::Rect r;
        g_->GetClipBounds(&r);
        box = CRect(r.X, r.Y, r.X + r.Width, r.Y + r.Height);
    } else {
        box = clipBoxes_.back().box;
        shaped = shaped || clipBoxes_.back().shaped;
    }
    if (!box.IntersectRect(box, rc))
        box.SetRectEmpty();
    clipBoxes_.push_back(ClipBox{box, shaped});
}

void SRenderTarget::PushClipRect(const RECT& rc) {
    if (!g_)
        return;
    auto* saved = new Gdiplus::Region();
    g_->GetClip(saved);
    PushClipBox(rc, false);
    clipStack_.push_back(saved);
    g_->SetClip(ToRect(rc), Gdiplus::CombineModeIntersect);
}

void SRenderTarget::PushClipRoundRect(const RECT& rc, POINT corner) {
    if (!g_)
        return;
    auto* saved = new Gdiplus::Region();
    g_->GetClip(saved);
    PushClipBox(rc, true);
    clipStack_.push_back(saved);
    Gdiplus::GraphicsPath path;
    RoundRectPath(path, rc, corner);
    g_->SetClip(&path, Gdiplus::CombineModeIntersect);
}

void SRenderTarget::PushClipRegion(HRGN rgn) {
    if (!g_)
        return;
    auto* saved = new Gdiplus::Region();
    g_->GetClip(saved);
    RECT bounds{};
    ::GetRgnBox(rgn, &bounds);
    PushClipBox(bounds, true);
    clipStack_.push_back(saved);
    Gdiplus::Region r(rgn);
    g_->SetClip(&r, Gdiplus::CombineModeIntersect);
}

void SRenderTarget::PopClip() {
    if (!g_ || clipStack_.empty())
        return;
    auto* saved = static_cast<Gdiplus::Region*>(clipStack_.back());
    clipStack_.pop_back();
    clipBoxes_.pop_back();
    g_->SetClip(saved, Gdiplus::CombineModeReplace);
    delete saved;
}

CRect SRenderTarget::GetClipBox() const {
    if (!g_)
        return CRect();
    if (!clipBoxes_.empty())
        return clipBoxes_.back().box;
    Gdiplus::Rect r;
    g_->GetClipBounds(&r);
    return CRect(r.X, r.Y, r.X + r.Width, r.Y + r.Height);
}

namespace {
void DrawImagePart(Gdiplus::Graphics* g, Gdiplus::Bitmap* img, const RECT& dst, const RECT& src, BYTE alpha,
                   bool tile) {
    int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    int sw = src.right - src.left, sh = src.bottom - src.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
        return;
    Gdiplus::ImageAttributes attr;
    attr.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    if (alpha != 0xFF) {
        Gdiplus::ColorMatrix m = {{{1, 0, 0, 0, 0},
                                   {0, 1, 0, 0, 0},
                                   {0, 0, 1, 0, 0},
                                   {0, 0, 0, alpha / 255.0f, 0},
                                   {0, 0, 0, 0, 1}}};
        attr.SetColorMatrix(&m);
    }
    if (tile) {
        for (int y = dst.top; y < dst.bottom; y += sh) {
            for (int x = dst.left; x < dst.right; x += sw) {
                int w = std::min<int>(sw, dst.right - x), h = std::min<int>(sh, dst.bottom - y);
                g->DrawImage(img, Gdiplus::Rect(x, y, w, h), src.left, src.top, w, h, Gdiplus::UnitPixel,
                             &attr);
            }
        }
        return;
    }
    g->DrawImage(img, Gdiplus::Rect(dst.left, dst.top, dw, dh), src.left, src.top, sw, sh, Gdiplus::UnitPixel,
                 &attr);
}
}  // namespace

void SRenderTarget::DrawBitmap(const RECT& dst, SBitmap* bmp, int xSrc, int ySrc, BYTE alpha) {
    if (!g_ || !bmp)
        return;
    int w = std::min<int>(dst.right - dst.left, bmp->Width() - xSrc);
    int h = std::min<int>(dst.bottom - dst.top, bmp->Height() - ySrc);
    RECT d{dst.left, dst.top, dst.left + w, dst.top + h};
    RECT s{xSrc, ySrc, xSrc + w, ySrc + h};
    DrawImagePart(g_.get(), bmp->GdipBitmap(), d, s, alpha, false);
}

void SRenderTarget::DrawBitmapEx(const RECT& dst, SBitmap* bmp, const RECT& src, ExpandMode mode,
                                 BYTE alpha) {
    if (!g_ || !bmp)
        return;
    // The upper 16 bits carry the filter level of scaled drawing: 1 low,
    // 2 medium, 3 high; 0 leaves the renderer's own (high-quality) choice.
    int filter = static_cast<int>(static_cast<unsigned>(mode) >> 16);
    mode = static_cast<ExpandMode>(mode & 0xFFFF);
    if (filter > 0) {
        static const Gdiplus::InterpolationMode modes[] = {Gdiplus::InterpolationModeBilinear,
                                                           Gdiplus::InterpolationModeHighQualityBilinear,
                                                           Gdiplus::InterpolationModeHighQualityBicubic};
        g_->SetInterpolationMode(modes[std::min(filter, 3) - 1]);
    }
    struct RestoreFilter {
        Gdiplus::Graphics* g;
        bool on;
        ~RestoreFilter() {
            if (on)
                g->SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        }
    } restore{g_.get(), filter > 0};
    if (mode == EM_NULL) {
        // Own size, placed at the top-left corner and cut by the destination.
        int w = std::min<int>(dst.right - dst.left, src.right - src.left);
        int h = std::min<int>(dst.bottom - dst.top, src.bottom - src.top);
        RECT d{dst.left, dst.top, dst.left + w, dst.top + h};
        RECT s{src.left, src.top, src.left + w, src.top + h};
        DrawImagePart(g_.get(), bmp->GdipBitmap(), d, s, alpha, false);
        return;
    }
    DrawImagePart(g_.get(), bmp->GdipBitmap(), dst, src, alpha, mode == EM_TILE);
}

void SRenderTarget::DrawBitmap9Patch(const RECT& dst, SBitmap* bmp, const RECT& src, const RECT& m,
                                     ExpandMode mode, BYTE alpha) {
    if (!g_ || !bmp)
        return;
    int xs[4] = {src.left, src.left + m.left, src.right - m.right, src.right};
    int ys[4] = {src.top, src.top + m.top, src.bottom - m.bottom, src.bottom};
    int xd[4] = {dst.left, dst.left + m.left, dst.right - m.right, dst.right};
    int yd[4] = {dst.top, dst.top + m.top, dst.bottom - m.bottom, dst.bottom};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            RECT s{xs[col], ys[row], xs[col + 1], ys[row + 1]};
            RECT d{xd[col], yd[row], xd[col + 1], yd[row + 1]};
            bool middle = row == 1 || col == 1;
            DrawImagePart(g_.get(), bmp->GdipBitmap(), d, s, alpha, middle && mode == EM_TILE);
        }
    }
}

void SRenderTarget::DrawIconEx(int x, int y, HICON icon, int cx, int cy) {
    if (!g_ || !icon)
        return;
    ICONINFO ii{};
    if (!::GetIconInfo(icon, &ii))
        return;
    BITMAP bm{};
    ::GetObject(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof(bm), &bm);
    int w = bm.bmWidth, h = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
    if (ii.hbmColor)
        ::DeleteObject(ii.hbmColor);
    if (ii.hbmMask)
        ::DeleteObject(ii.hbmMask);
    if (w <= 0 || h <= 0)
        return;
    // Draw the icon into a 32-bit buffer of its own to keep its alpha.
    SRenderTarget tmp(w, h);
    HDC dc = tmp.GetDC();
    ::DrawIconEx(dc, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL);
    tmp.ReleaseDC(dc);
    SAutoRefPtr<SBitmap> b;
    b.Attach(SBitmap::Create(w, h, tmp.Bits()));
    RECT d{x, y, x + (cx ? cx : w), y + (cy ? cy : h)};
    RECT s{0, 0, w, h};
    DrawBitmapEx(d, b, s, EM_STRETCH);
}

namespace {
// The fields of a LOGFONT that choose a font, as a key (the face up to its end).
std::wstring FontKey(const LOGFONTW& lf) {
    const LONG numbers[] = {lf.lfHeight, lf.lfWidth, lf.lfEscapement, lf.lfOrientation, lf.lfWeight};
    const BYTE flags[] = {lf.lfItalic,       lf.lfUnderline,     lf.lfStrikeOut, lf.lfCharSet,
                          lf.lfOutPrecision, lf.lfClipPrecision, lf.lfQuality,   lf.lfPitchAndFamily};
    std::wstring key;
    for (LONG n : numbers)
        key += std::to_wstring(n) + L',';
    key.append(std::begin(flags), std::end(flags));
    key.append(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
    return key;
}

// The thread's GDI+ fonts, one per LOGFONT, kept for the thread's life: every
// render target of a window draws its texts with a handful of fonts, and
// making one costs about as much as drawing a line of text. Per thread, as a
// GDI+ object must not be used by two threads at once. GDI+ is never shut
// down, so the fonts stay valid.
struct ThreadFonts {
    std::map<std::wstring, Gdiplus::Font*> fonts;
    // Text sizes measured with those fonts: the layout asks for the size of
    // the same text several times while a window is built.
    struct Measured {
        Gdiplus::REAL width, height;
    };
    std::map<std::wstring, Measured> sizes;
};
constexpr size_t kMaxMeasuredSizes = 4096;

ThreadFonts& TheThreadFonts() {
    // Left to the end of the process: a thread's end must not free fonts
    // another piece of the toolkit could still hold.
    thread_local ThreadFonts* fonts = new ThreadFonts();
    return *fonts;
}

// Whether the face has a bold face of its own. Without one the system makes
// bold by thickening the regular glyphs, and GDI+ then lays such text out
// with too wide an advance (three pixels a character at 16 px under Wine),
// which reads as letter-spaced; the render target then strikes the regular
// glyphs twice instead. The answer is kept per face.
bool HasOwnBoldFace(const LOGFONTW& lf) {
    static std::mutex lock;
    static std::map<std::wstring, bool> known;
    std::lock_guard<std::mutex> hold(lock);
    auto it = known.find(lf.lfFaceName);
    if (it != known.end())
        return it->second;
    LOGFONTW bold = lf;
    bold.lfWeight = FW_BOLD;
    bold.lfHeight = -32;
    bool own = true;
    if (HFONT font = ::CreateFontIndirectW(&bold)) {
        HDC dc = FontDc();
        HGDIOBJ old = ::SelectObject(dc, font);
        // The weight class of the face the system picked (its "OS/2" table):
        // below semi-bold it is the regular face, thickened.
        BYTE weight[2] = {};
        constexpr DWORD kOs2Table = 0x322F534F;  // "OS/2"
        if (::GetFontData(dc, kOs2Table, 4, weight, 2) == 2)
            own = ((weight[0] << 8) | weight[1]) >= FW_SEMIBOLD;
        ::SelectObject(dc, old);
        ::DeleteObject(font);
    }
    known.emplace(lf.lfFaceName, own);
    return own;
}
}  // namespace

void SRenderTarget::SelectFont(const LOGFONTW& lf) {
    font_ = lf;
    gdipFont_ = nullptr;
    strikeTwice_ = lf.lfWeight >= FW_SEMIBOLD && !HasOwnBoldFace(lf);
}

Gdiplus::Font* SRenderTarget::CurrentFont() {
    if (!gdipFont_) {
        LOGFONTW use = font_;
        if (strikeTwice_)
            use.lfWeight = FW_NORMAL;
        Gdiplus::Font*& cached = TheThreadFonts().fonts[FontKey(use)];
        if (!cached) {
            auto font = std::make_unique<Gdiplus::Font>(FontDc(), &use);
            if (font->GetLastStatus() != Gdiplus::Ok) {
                // A failed creation may leave a freed font in the object (seen
                // under Wine for faces its font-family lookup misses): deleting
                // it would free that again, so the object is left behind.
                SLog(4, L"font face %s not usable, Tahoma instead", font_.lfFaceName);
                (void)font.release();
                LOGFONTW lf = use;
                wcscpy(lf.lfFaceName, L"Tahoma");
                font = std::make_unique<Gdiplus::Font>(FontDc(), &lf);
            }
            cached = font.release();
        }
        gdipFont_ = cached;
    }
    return gdipFont_;
}

namespace {
void FormatFromDt(Gdiplus::StringFormat& sf, UINT fmt) {
    sf.SetAlignment((fmt & DT_CENTER)  ? Gdiplus::StringAlignmentCenter
                    : (fmt & DT_RIGHT) ? Gdiplus::StringAlignmentFar
                                       : Gdiplus::StringAlignmentNear);
    sf.SetLineAlignment((fmt & DT_VCENTER)  ? Gdiplus::StringAlignmentCenter
                        : (fmt & DT_BOTTOM) ? Gdiplus::StringAlignmentFar
                                            : Gdiplus::StringAlignmentNear);
    INT flags = sf.GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces;
    if ((fmt & DT_SINGLELINE) || !(fmt & DT_WORDBREAK))
        flags |= Gdiplus::StringFormatFlagsNoWrap;
    sf.SetFormatFlags(flags);
    if (fmt & DT_END_ELLIPSIS)
        sf.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    if (fmt & DT_PATH_ELLIPSIS)
        sf.SetTrimming(Gdiplus::StringTrimmingEllipsisPath);
    sf.SetHotkeyPrefix((fmt & DT_NOPREFIX) ? Gdiplus::HotkeyPrefixNone : Gdiplus::HotkeyPrefixHide);
}
}  // namespace

void SRenderTarget::DrawText(const wchar_t* text, int len, RECT* rc, UINT fmt, BYTE alpha) {
    if (!g_ || !text || !rc)
        return;
    if (len < 0)
        len = static_cast<int>(wcslen(text));
    Gdiplus::StringFormat sf(Gdiplus::StringFormat::GenericTypographic());
    FormatFromDt(sf, fmt);
    if (fmt & DT_CALCRECT) {
        Gdiplus::RectF box;
        Gdiplus::REAL maxW = (fmt & DT_WORDBREAK) ? static_cast<Gdiplus::REAL>(rc->right - rc->left) : 1e6f;
        // Every target measures alike (same resolution, hints and no
        // transform): a text's size is measured once per font and format.
        std::wstring key = FontKey(font_) + L'|' + std::to_wstring(fmt) + L'|' +
                           std::to_wstring(static_cast<long long>(maxW)) + L'|' + std::wstring(text, len);
        auto& sizes = TheThreadFonts().sizes;
        auto known = sizes.find(key);
        if (known != sizes.end()) {
            box.Width = known->second.width;
            box.Height = known->second.height;
        } else {
            g_->MeasureString(text, len, CurrentFont(), Gdiplus::RectF(0, 0, maxW, 1e6f), &sf, &box);
            if (sizes.size() >= kMaxMeasuredSizes)
                sizes.clear();
            sizes.emplace(std::move(key), ThreadFonts::Measured{box.Width, box.Height});
        }
        rc->right = rc->left + static_cast<LONG>(std::ceil(box.Width + (strikeTwice_ ? BoldShift() : 0)));
        rc->bottom = rc->top + static_cast<LONG>(std::ceil(box.Height));
        return;
    }
    if (textColor_ == CR_INVALID)
        return;
    COLORREF c = textColor_;
    BYTE a = static_cast<BYTE>(GetAValue(c) * alpha / 255);
    Gdiplus::SolidBrush br(Gdiplus::Color(a, GetRValue(c), GetGValue(c), GetBValue(c)));
    Gdiplus::RectF box(static_cast<Gdiplus::REAL>(rc->left), static_cast<Gdiplus::REAL>(rc->top),
                       static_cast<Gdiplus::REAL>(rc->right - rc->left),
                       static_cast<Gdiplus::REAL>(rc->bottom - rc->top));
    g_->DrawString(text, len, CurrentFont(), box, &sf, &br);
    if (strikeTwice_) {
        // The second stroke, shifted right, makes the stems bold; the text
        // keeps the regular advance.
        box.X += BoldShift();
        g_->DrawString(text, len, CurrentFont(), box, &sf, &br);
    }
}

float SRenderTarget::BoldShift() const {
    return std::max(0.75f, std::abs(static_cast<float>(font_.lfHeight)) / 20.0f);
}

CSize SRenderTarget::MeasureText(const wchar_t* text, int len) {
    RECT rc{0, 0, 0, 0};
    DrawText(text, len, &rc, DT_SINGLELINE | DT_CALCRECT);
    return CSize(rc.right, rc.bottom);
}

void SRenderTarget::AlphaBlend(const RECT& dst, SRenderTarget* src, const RECT& srcRc, BYTE alpha) {
    if (!g_ || !src || !src->surface_)
        return;
    src->g_->Flush(Gdiplus::FlushIntentionSync);
    DrawImagePart(g_.get(), src->surface_.get(), dst, srcRc, alpha, false);
}

bool SaveRenderTargetPng(SRenderTarget& rt, const std::wstring& path) {
    if (!rt.Bits() || !EnsureGdiplus())
        return false;
    rt.PixelAt(0, 0);  // flush pending drawing
    UINT num = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&num, &size);
    std::vector<BYTE> buf(size);
    auto* enc = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buf.data());
    Gdiplus::GetImageEncoders(num, size, enc);
    const CLSID* png = nullptr;
    for (UINT i = 0; i < num; ++i)
        if (wcscmp(enc[i].MimeType, L"image/png") == 0)
            png = &enc[i].Clsid;
    if (!png)
        return false;
    Gdiplus::Bitmap out(rt.Width(), rt.Height(), rt.Width() * 4, PixelFormat32bppPARGB, rt.Bits());
    return out.Save(path.c_str(), png, nullptr) == Gdiplus::Ok;
}

}  // namespace SOUI
