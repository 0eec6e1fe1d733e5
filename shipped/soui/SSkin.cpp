/*
 * Draws widget states from image strips, nine-grid frames, colours, a computed shadow and
 * animation frames, and keeps these skins in pools keyed by name and scale. Attributes configure a
 * skin; image and animation skins only record their source then, and decode it when pixels, sizes
 * or delays are first needed. A pool asked for a scale it lacks makes a scaled copy of a skin it
 * has and stores it. The manager asks its pools from the last to the first. Pools own references
 * to their skins, and lookups hand out pointers without adding one.
 */
#include "shipped/soui/SSkin.h"

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "shipped/soui/SApplication.h"
#include "shipped/soui/SLayoutSize.h"
#include "shipped/soui/SPictureDecode.h"

namespace SOUI {

// Disabled wins over pushed, and pushed over hover. With eight or more pictures the checked states
// follow the first four, so checked and hovered gives 1 + 4 = 5. That sum is at most 7, so the
// fallback for short strips only ever meets unchecked indexes: with three pictures disabled
// becomes 0, with two pushed becomes 1.
int StateToIndex(DWORD state, int stateCount) {
    int idx = 0;
    if (state & WndState_Disable)
        idx = 3;
    else if (state & WndState_PushDown)
        idx = 2;
    else if (state & WndState_Hover)
        idx = 1;
    if ((state & WndState_Check) && stateCount >= 8)
        idx += 4;
    if (idx >= stateCount) {
        // Fewer images than states: disabled falls back to normal, pushed to hover.
        if (idx == 3 || stateCount <= 1)
            idx = 0;
        else
            idx = stateCount - 1;
    }
    return idx;
}

HRESULT ISkinObj::OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) {
    if (lname == L"scale") {
        int v = 0;
        // The Scale methods divide by this percentage, so zero must be refused along with negative
        // values.
        if (!ParseInt(value, v) || v <= 0)
            return E_INVALIDARG;
        scale_ = v;
        return S_FALSE;
    }
    return SObject::OnSetAttribute(lname, value, loading);
}

// ---- image list ----

HRESULT SSkinImgList::OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) {
    if (lname == L"src") {
        if (value.empty())
            return E_INVALIDARG;
        // Decoded when first drawn or measured (Image).
        img_ = nullptr;
        src_ = value;
        return S_OK;
    }
    int n = 0;
    if (lname == L"states") {
        if (!ParseInt(value, n) || n < 1)
            return E_INVALIDARG;
        states_ = n;
        return S_OK;
    }
    if (lname == L"vertical") {
        vertical_ = ParseBool(value);
        return S_OK;
    }
    if (lname == L"tile") {
        tile_ = ParseBool(value);
        return S_OK;
    }
    if (lname == L"autofit") {
        autoFit_ = ParseBool(value);
        return S_OK;
    }
    // Accepted without being stored; the base class does not see them.
    if (lname == L"filterlevel" || lname == L"alpha")
        return S_FALSE;
    return ISkinObj::OnSetAttribute(lname, value, loading);
}

SBitmap* SSkinImgList::Image() const {
    if (!src_.empty()) {
        // The source is cleared before the load, so a missing image is logged once and not looked
        // up again at every draw. Setting src again starts a new attempt. The local copy keeps the
        // name for the log.
        const SStringW src = src_;
        src_.clear();
        if (App())
            img_.Attach(App()->LoadImage(src));
        if (!img_)
            SLog(4, L"skin %s: image %s not found", name_.c_str(), src.c_str());
    }
    return img_;
}

CSize SSkinImgList::GetSkinSize() const {
    const SBitmap* img = Image();
    if (!img)
        return CSize();
    // The size of one state, not of the strip: a 120 x 20 image with 4 states side by side gives
    // 30 x 20. The division drops any remainder, and the attribute code keeps states at 1 or more.
    return vertical_ ? CSize(img->Width(), img->Height() / states_)
                     : CSize(img->Width() / states_, img->Height());
}

void SSkinImgList::DrawPart(SRenderTarget* rt, const RECT& dst, const RECT& src, BYTE alpha) {
    // The tile setting counts only when autofit is on; without autofit the mode is EM_NULL
    // whatever tile says.
    rt->DrawBitmapEx(dst, Image(), src, !autoFit_ ? EM_NULL : tile_ ? EM_TILE : EM_STRETCH, alpha);
}

void SSkinImgList::DrawByIndex(SRenderTarget* rt, const RECT& rc, int iState, BYTE alpha) {
    if (!rt || !Image())
        return;
    // An index outside the strip shows the first state, which keeps the source rectangle within
    // the image.
    if (iState < 0 || iState >= states_)
        iState = 0;
    CSize sz = GetSkinSize();
    CRect src(0, 0, sz.cx, sz.cy);
    if (vertical_)
        src.OffsetRect(0, sz.cy * iState);
    else
        src.OffsetRect(sz.cx * iState, 0);
    DrawPart(rt, rc, src, alpha);
}

namespace {

// The pixels of rc of a bitmap, as a bitmap of their own.
SBitmap* CopyPart(const SBitmap& from, const CRect& rc) {
    std::vector<BYTE> bits(static_cast<size_t>(rc.Width()) * rc.Height() * 4);
    // Rows are packed at 4 bytes a pixel with no padding. In a bitmap 120 wide, row 1 of a part
    // starting at left 30, top 0 begins at (1 * 120 + 30) * 4 = 600. Nothing is clipped, so rc
    // must lie inside the bitmap.
    for (int y = 0; y < rc.Height(); ++y)
        std::copy_n(from.Bits() + ((static_cast<size_t>(rc.top) + y) * from.Width() + rc.left) * 4,
                    static_cast<size_t>(rc.Width()) * 4,
                    bits.data() + static_cast<size_t>(y) * rc.Width() * 4);
    return SBitmap::Create(rc.Width(), rc.Height(), bits.data());
}

// Overwrites the pixels at (x, y) without blending. The part must fit entirely, since rows are
// copied with no bounds check.
void PutPart(SBitmap& into, const SBitmap& part, int x, int y) {
    for (int row = 0; row < part.Height(); ++row)
        std::copy_n(part.Bits() + static_cast<size_t>(row) * part.Width() * 4,
                    static_cast<size_t>(part.Width()) * 4,
                    into.Bits() + ((static_cast<size_t>(y) + row) * into.Width() + x) * 4);
}

}  // namespace

// Gives o the settings of this skin and a resized strip. Asking for the image decodes a pending
// source, so the copy holds pixels and needs no source of its own. If there is no image, o keeps
// the settings alone. SSkinImgFrame::Scale builds on this and adds its margins.
void SSkinImgList::CopyTo(SSkinImgList* o, int scale) const {
    o->name_ = name_;
    o->states_ = states_;
    o->vertical_ = vertical_;
    o->tile_ = tile_;
    o->autoFit_ = autoFit_;
    o->scale_ = scale;
    const SBitmap* img = Image();
    if (!img)
        return;
    // Each state's picture is scaled on its own: scaled as one strip, the
    // filter would blend the edge of a state with its neighbour's.
    const int factor = scale * 100 / scale_;
    // The factor is relative to the skin's own scale, not to 100: going from 200 to 150 gives 150
    // * 100 / 200 = 75.
    const CSize part = GetSkinSize();
    const CSize scaled(ScaleInt(part.cx, factor), ScaleInt(part.cy, factor));
    SAutoRefPtr<SBitmap> b;
    // The strip is an exact multiple of the scaled part, so GetSkinSize on the copy divides it
    // back without a remainder.
    b.Attach(SBitmap::Create(vertical_ ? scaled.cx : scaled.cx * states_,
                             vertical_ ? scaled.cy * states_ : scaled.cy));
    if (!b)
        return;
    for (int i = 0; i < states_; ++i) {
        const CPoint from = vertical_ ? CPoint(0, part.cy * i) : CPoint(part.cx * i, 0);
        SAutoRefPtr<SBitmap> piece, resized;
        piece.Attach(CopyPart(*img, CRect(from, part)));
        resized.Attach(piece ? piece->Scale(scaled.cx, scaled.cy) : nullptr);
        // A state that could not be resized stays transparent, as Create left it.
        if (resized)
            PutPart(*b, *resized, vertical_ ? 0 : scaled.cx * i, vertical_ ? scaled.cy * i : 0);
    }
    o->img_ = b;
}

ISkinObj* SSkinImgList::Scale(int scale) {
    // The reference from new passes to the caller; SSkinPool::GetSkin stores it without another
    // AddRef.
    auto* o = new SSkinImgList();
    CopyTo(o, scale);
    return o;
}

// ---- nine-grid frame ----

HRESULT SSkinImgFrame::OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) {
    if (lname == L"margin") {
        auto parts = SplitList(value);
        int n[4] = {0, 0, 0, 0};
        // One number serves all four sides. Two numbers are horizontal then vertical: 4 and 6 give
        // left and right 4, top and bottom 6. Everything else is left to ParseRect.
        if (parts.size() == 1 && ParseInt(parts[0], n[0])) {
            margin_.SetRect(n[0], n[0], n[0], n[0]);
            return S_OK;
        }
        if (parts.size() == 2 && ParseInt(parts[0], n[0]) && ParseInt(parts[1], n[1])) {
            margin_.SetRect(n[0], n[1], n[0], n[1]);
            return S_OK;
        }
        CRect r;
        if (!ParseRect(value, r))
            return E_INVALIDARG;
        margin_ = r;
        return S_OK;
    }
    int n = 0;
    // Each of these changes one side and leaves the other three, so it can refine an earlier
    // margin.
    if (lname == L"left" && ParseInt(value, n))
        return margin_.left = n, S_OK;
    if (lname == L"top" && ParseInt(value, n))
        return margin_.top = n, S_OK;
    if (lname == L"right" && ParseInt(value, n))
        return margin_.right = n, S_OK;
    if (lname == L"bottom" && ParseInt(value, n))
        return margin_.bottom = n, S_OK;
    return SSkinImgList::OnSetAttribute(lname, value, loading);
}

void SSkinImgFrame::DrawPart(SRenderTarget* rt, const RECT& dst, const RECT& src, BYTE alpha) {
    // Autofit is not consulted here: the middle of the frame is either tiled or stretched.
    rt->DrawBitmap9Patch(dst, Image(), src, margin_, tile_ ? EM_TILE : EM_STRETCH, alpha);
}

ISkinObj* SSkinImgFrame::Scale(int scale) {
    auto* o = new SSkinImgFrame();
    CopyTo(o, scale);
    // The margins take the same factor as the picture, otherwise the corners would be cut at the
    // wrong pixels of the resized image.
    int f = scale * 100 / scale_;
    o->margin_.SetRect(ScaleInt(margin_.left, f), ScaleInt(margin_.top, f), ScaleInt(margin_.right, f),
                       ScaleInt(margin_.bottom, f));
    return o;
}

// ---- colour rectangle ----

HRESULT SSkinColorRect::OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) {
    // The order matches the indexes StateToIndex gives for unchecked states, so a name's position
    // is its state.
    static const wchar_t* names[4] = {L"normal", L"hover", L"pushdown", L"disable"};
    for (int i = 0; i < 4; ++i) {
        if (lname == names[i] || lname == SStringW(L"color") + names[i]) {
            COLORREF c;
            if (!ParseColor(value, c))
                return E_INVALIDARG;
            colors_[i] = c;
            return S_OK;
        }
    }
    if (lname == L"border" || lname == L"colorborder") {
        COLORREF c;
        if (!ParseColor(value, c))
            return E_INVALIDARG;
        border_ = c;
        return S_OK;
    }
    // Starts at 1 because the normal state's border comes from the plain border attribute, which
    // also serves states without a border of their own.
    for (int i = 1; i < 4; ++i) {
        if (lname == SStringW(L"border") + names[i]) {
            COLORREF c;
            if (!ParseColor(value, c))
                return E_INVALIDARG;
            stateBorders_[i] = c;
            return S_OK;
        }
    }
    if (lname == L"borderwidth") {
        double w = _wtof(value.c_str());
        // Written as a negated test so that NaN is refused too, besides zero, negative numbers and
        // text that _wtof reads as 0.
        if (!(w > 0))
            return E_INVALIDARG;
        borderWidth_ = w;
        return S_OK;
    }
    if (lname == L"cornersize" || lname == L"round") {
        auto parts = SplitList(value);
        int x = 0, y = 0;
        if (parts.empty() || !ParseInt(parts[0], x))
            return E_INVALIDARG;
        // A single number gives corners with equal horizontal and vertical radii.
        y = x;
        if (parts.size() > 1 && !ParseInt(parts[1], y))
            return E_INVALIDARG;
        corner_ = CPoint(x, y);
        return S_OK;
    }
    return ISkinObj::OnSetAttribute(lname, value, loading);
}

void SSkinColorRect::DrawByIndex(SRenderTarget* rt, const RECT& rc, int iState, BYTE alpha) {
    if (!rt)
        return;
    // The mask folds checked indexes onto the four base colours: 5, checked and hovered, uses
    // colour 1. A state without a colour then takes the normal one.
    COLORREF c = colors_[iState & 3];
    if (c == CR_INVALID)
        c = colors_[0];
    // Only the alpha byte is scaled: a colour alpha of 200 drawn at 128 becomes 200 * 128 / 255 =
    // 100. CR_INVALID is left untouched so that it keeps its meaning.
    if (c != CR_INVALID && alpha != 0xFF)
        c = (c & 0x00FFFFFF) | (static_cast<DWORD>(GetAValue(c) * alpha / 255) << 24);
    const COLORREF frame = GetBorderColor(iState);
    if (corner_.x > 0 || corner_.y > 0) {
        rt->FillRoundRect(rc, corner_, c);
        if (frame != CR_INVALID)
            rt->DrawRoundRect(rc, corner_, frame, borderWidth_);
    } else {
        rt->FillSolidRect(rc, c);
        // Square frames need a whole pixel width, so 1.5 becomes 2 and 0.3 is raised to 1. Rounded
        // frames take the fraction as it is.
        if (frame != CR_INVALID)
            rt->DrawRectangle(rc, frame, std::max(1, static_cast<int>(borderWidth_ + 0.5)));
    }
}

COLORREF SSkinColorRect::GetBorderColor(int i) const {
    const COLORREF own = stateBorders_[i & 3];
    return own != CR_INVALID ? own : border_;
}

ISkinObj* SSkinColorRect::Scale(int scale) {
    auto* o = new SSkinColorRect();
    o->name_ = name_;
    memcpy(o->colors_, colors_, sizeof(colors_));
    o->border_ = border_;
    memcpy(o->stateBorders_, stateBorders_, sizeof(stateBorders_));
    int f = scale * 100 / scale_;
    // Kept fractional, so a width of 1 taken from scale 100 to 150 is 1.5; rounding waits until a
    // square frame is drawn.
    o->borderWidth_ = borderWidth_ * f / 100.0;
    o->corner_ = CPoint(ScaleInt(corner_.x, f), ScaleInt(corner_.y, f));
    o->scale_ = scale;
    return o;
}

// ---- shadow ----

HRESULT SSkinShadow::OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) {
    if (lname == L"color" || lname == L"normal") {
        COLORREF c;
        if (!ParseColor(value, c))
            return E_INVALIDARG;
        color_ = c;
        // The cached rims hold pixels computed from the old colour. A change of width or rounding
        // drops them for the same reason.
        rims_.clear();
        return S_OK;
    }
    if (lname == L"width" || lname == L"round") {
        int v = 0;
        if (!ParseInt(value, v) || v < 0)
            return E_INVALIDARG;
        (lname == L"width" ? width_ : round_) = v;
        rims_.clear();
        return S_OK;
    }
    return ISkinObj::OnSetAttribute(lname, value, loading);
}

int SSkinShadow::AlphaAt(int x, int y, int w, int h) const {
    const int full = GetAValue(color_);
    if (width_ <= 0)
        return full;
    // Distance from the pixel's centre to the rounded box (0 inside it).
    const double r = std::min<double>(round_, std::max(0, std::min(w, h) / 2 - width_));
    // Measured from the centre, so the absolute value folds four quadrants into one. qx and qy
    // tell how far the pixel lies past the centre of the corner arc; where only one is positive,
    // the distance is that to a straight edge. The radius was capped to fit the box: a 40 x 40
    // shadow of width 10 allows at most 20 - 10 = 10.
    const double cx = x + 0.5 - w / 2.0, cy = y + 0.5 - h / 2.0;
    const double qx = std::abs(cx) - (w / 2.0 - width_ - r);
    const double qy = std::abs(cy) - (h / 2.0 - width_ - r);
    const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0);
    const double d = std::max(std::sqrt(ox * ox + oy * oy) - r, 0.0);
    if (d >= width_)
        return 0;
    const double fall = 1.0 - d / width_;
    return static_cast<int>(full * fall * fall + 0.5);
}

// Finds the bitmaps for this size or computes them. The returned reference lasts only until the
// cache next changes, because erasing and appending move its elements.
const SSkinShadow::Rim& SSkinShadow::RimFor(int w, int h) {
    for (const Rim& rim : rims_)
        if (rim.w == w && rim.h == h)
            return rim;
    // Four sizes are kept at most; the one built first is dropped.
    if (rims_.size() >= 4)
        rims_.erase(rims_.begin());
    Rim rim;
    rim.w = w;
    rim.h = h;
    // Beyond k pixels from every edge both the falloff and the corner arcs have ended, so the
    // middle is one flat colour and needs no bitmap. With width 8 and round 4, k is 12: a 100 x 60
    // shadow gets two bands of 100 x 12, two of 12 x 36 and a flat middle of 76 x 36. The bands
    // must not overlap, or translucent pixels would be blended twice. When no middle remains, one
    // band covers everything.
    const int k = width_ + round_;
    std::vector<CRect> bands;
    if (w <= 2 * k || h <= 2 * k) {
        bands.emplace_back(0, 0, w, h);
    } else {
        bands.emplace_back(0, 0, w, k);
        bands.emplace_back(0, h - k, w, h);
        bands.emplace_back(0, k, k, h - k);
        bands.emplace_back(w - k, k, w, h - k);
    }
    for (const CRect& band : bands) {
        SAutoRefPtr<SBitmap> bmp;
        bmp.Attach(SBitmap::Create(band.Width(), band.Height()));
        if (!bmp)
            continue;
        BYTE* px = bmp->Bits();
        // x and y are positions in the whole shadow, while px simply walks the band's packed rows
        // in the same order.
        for (int y = band.top; y < band.bottom; ++y) {
            for (int x = band.left; x < band.right; ++x, px += 4) {
                const int a = AlphaAt(x, y, w, h);
                // Stored as blue, green, red, alpha, with the colours premultiplied as SBitmap
                // requires: a red of 200 at alpha 51 is stored as 40.
                px[0] = static_cast<BYTE>(GetBValue(color_) * a / 255);
                px[1] = static_cast<BYTE>(GetGValue(color_) * a / 255);
                px[2] = static_cast<BYTE>(GetRValue(color_) * a / 255);
                px[3] = static_cast<BYTE>(a);
            }
        }
        rim.bands.emplace_back(band, bmp);
    }
    rims_.push_back(std::move(rim));
    return rims_.back();
}

void SSkinShadow::DrawByIndex(SRenderTarget* rt, const RECT& rc0, int, BYTE alpha) {
    const CRect rc(rc0);
    if (!rt || rc.Width() <= 0 || rc.Height() <= 0)
        return;
    // The cached bitmaps hold the skin's own alpha; the caller's alpha is applied while drawing,
    // so a fade reuses them.
    const Rim& rim = RimFor(rc.Width(), rc.Height());
    for (const auto& [band, bmp] : rim.bands) {
        CRect dst = band;
        dst.OffsetRect(rc.left, rc.top);
        rt->DrawBitmap(dst, bmp, 0, 0, alpha);
    }
    // Four bands leave the middle open, and it is filled with the full alpha that AlphaAt gives
    // inside the box. A single band has already covered it.
    if (rim.bands.size() == 4) {
        const int k = width_ + round_;
        COLORREF c = color_;
        if (alpha != 0xFF)
            c = (c & 0x00FFFFFF) | (static_cast<DWORD>(GetAValue(c) * alpha / 255) << 24);
        rt->FillSolidRect(CRect(rc.left + k, rc.top + k, rc.right - k, rc.bottom - k), c);
    }
}

ISkinObj* SSkinShadow::Scale(int scale) {
    auto* o = new SSkinShadow();
    o->name_ = name_;
    o->color_ = color_;
    // Only the settings are scaled. The copy computes its own rims when first drawn, so the
    // falloff is calculated at the new size rather than resampled.
    const int f = scale * 100 / scale_;
    o->width_ = ScaleInt(width_, f);
    o->round_ = ScaleInt(round_, f);
    o->scale_ = scale;
    return o;
}

// ---- GIF ----

HRESULT SSkinGif::OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) {
    if (lname == L"src") {
        SStringW type, name;
        // Only the form of the id is checked here; a resource that does not exist is logged when
        // the frames are loaded.
        if (!SplitResId(value, type, name))
            return E_INVALIDARG;
        // Decoded when the frames are first asked for (Frames).
        frames_.clear();
        delays_.clear();
        src_ = value;
        return S_OK;
    }
    return ISkinObj::OnSetAttribute(lname, value, loading);
}

const std::vector<SAutoRefPtr<SBitmap>>& SSkinGif::Frames() const {
    if (!src_.empty()) {
        // As with the image list, the source is cleared before loading so that a failure is not
        // repeated on every call. The copy is needed for the lookup and the log.
        const SStringW src = src_;
        src_.clear();
        SStringW type, name;
        std::vector<BYTE> data;
        if (!App() || !SplitResId(src, type, name) || !App()->GetRawBuffer(type, name, data) ||
            !const_cast<SSkinGif*>(this)->LoadFromMemory(data.data(), data.size()))
            SLog(4, L"skin %s: animation %s not found", name_.c_str(), src.c_str());
    }
    return frames_;
}

BOOL SSkinGif::LoadFromMemory(const void* data, size_t size) {
    if (!EnsureGdiplus() || !data || !size)
        return FALSE;
    // Clearing src_ as well keeps a pending source from later replacing the frames loaded here.
    frames_.clear();
    delays_.clear();
    src_.clear();
    if (picture_decode::EveryPictureThroughGdiplus())
        return LoadThroughGdiplus(data, size);
    try {
        picture_decode::Animation animation;
        // GDI+ gets the bytes only when the decoder leaves them to it; a refused animation is not
        // offered a second time.
        switch (picture_decode::DecodeGif(data, size, animation)) {
            case picture_decode::Result::Decoded:
                ShowDecodedFrames(animation);
                return TRUE;
            case picture_decode::Result::Refused:
                return FALSE;
            case picture_decode::Result::LeftToGdiplus:
                break;
        }
    } catch (const std::bad_alloc&) {
        // Some frames may already be stored when memory runs out. Both lists are emptied so that
        // no partial animation remains and they stay equally long.
        frames_.clear();
        delays_.clear();
        SLog(4, L"animation of %zu bytes refused: out of memory", size);
        return FALSE;
    }
    return LoadThroughGdiplus(data, size);
}

void SSkinGif::ShowDecodedFrames(const picture_decode::Animation& animation) {
    const int w = animation.width, h = animation.height;
    for (size_t i = 0; i < animation.frames.size(); ++i) {
        // Drawn as GDI+ draws the frames it decodes itself.
        SAutoRefPtr<SBitmap> frame;
        frame.Attach(SBitmap::Create(w, h));
        // Both GDI+ bitmaps wrap existing memory without copying it: one the decoder's straight
        // alpha pixels, the other the premultiplied pixels of the new frame. Drawing the first
        // onto the second does the conversion.
        Gdiplus::Bitmap shown(w, h, w * 4, PixelFormat32bppARGB,
                              const_cast<BYTE*>(animation.frames[i].data()));
        Gdiplus::Bitmap target(w, h, w * 4, PixelFormat32bppPARGB, frame->Bits());
        Gdiplus::Graphics g(&target);
        g.DrawImage(&shown, 0, 0, w, h);
        frames_.push_back(frame);
        delays_.push_back(animation.delays[i] > 0 ? animation.delays[i] : 10);
    }
}

BOOL SSkinGif::LoadThroughGdiplus(const void* data, size_t size) {
    if (!EnsureGdiplus() || !data || !size)
        return FALSE;
    frames_.clear();
    delays_.clear();
    src_.clear();
    // The old frames are already gone at this point, so a refusal leaves the skin empty.
    if (!picture_decode::MayGoToGdiplus(data, size))
        return FALSE;
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!mem)
        return FALSE;
    memcpy(::GlobalLock(mem), data, size);
    ::GlobalUnlock(mem);
    IStream* stream = nullptr;
    // TRUE makes the stream own the memory and free it on its last Release. If creation fails, the
    // block still belongs to this method.
    if (FAILED(::CreateStreamOnHGlobal(mem, TRUE, &stream))) {
        ::GlobalFree(mem);
        return FALSE;
    }
    try {
        // GDI+ needs the stream for as long as the bitmap made from it lives. That bitmap is local
        // to this call, so it is gone before the stream is released, even when an exception is
        // thrown.
        ReadFramesThroughGdiplus(stream);
    } catch (const std::bad_alloc&) {
        frames_.clear();
        delays_.clear();
        SLog(4, L"animation of %zu bytes refused: out of memory", size);
    }
    stream->Release();
    return !frames_.empty();
}

void SSkinGif::ReadFramesThroughGdiplus(IStream* stream) {
    Gdiplus::Bitmap gif(stream);
    if (gif.GetLastStatus() != Gdiplus::Ok)
        return;
    GUID dim = Gdiplus::FrameDimensionTime;
    UINT count = gif.GetFrameCount(&dim);
    // An image that reports no frames in the time dimension is read as a single picture.
    if (count == 0)
        count = 1;
    // Checked with the frame count, before memory is taken for the frames.
    if (!picture_decode::FitsLimits(gif.GetWidth(), gif.GetHeight(), count)) {
        SLog(4, L"animation of %u x %u in %u frame(s) refused: past the limits", gif.GetWidth(),
             gif.GetHeight(), count);
        return;
    }
    std::vector<BYTE> delayBuf;
    // The property item is a header followed by its values, so it needs a raw buffer of the size
    // GDI+ reports.
    UINT propSize = gif.GetPropertyItemSize(PropertyTagFrameDelay);
    if (propSize) {
        delayBuf.resize(propSize);
        gif.GetPropertyItem(PropertyTagFrameDelay, propSize,
                            reinterpret_cast<Gdiplus::PropertyItem*>(delayBuf.data()));
    }
    int w = static_cast<int>(gif.GetWidth()), h = static_cast<int>(gif.GetHeight());
    for (UINT i = 0; i < count; ++i) {
        gif.SelectActiveFrame(&dim, i);
        SAutoRefPtr<SBitmap> frame;
        frame.Attach(SBitmap::Create(w, h));
        Gdiplus::Bitmap target(w, h, w * 4, PixelFormat32bppPARGB, frame->Bits());
        Gdiplus::Graphics g(&target);
        // Draws the frame selected above. The explicit size keeps it pixel for pixel; without it
        // GDI+ would scale by the resolution stored in the image.
        g.DrawImage(&gif, 0, 0, w, h);
        frames_.push_back(frame);
        int delay = 10;
        if (!delayBuf.empty()) {
            auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(delayBuf.data());
            // The length counts bytes and each delay takes 4. With 12 bytes, frames 0 to 2 have a
            // delay and frame 3 keeps the default.
            if (item->length >= (i + 1) * 4)
                delay = static_cast<int>(static_cast<UINT*>(item->value)[i]);
        }
        delays_.push_back(delay > 0 ? delay : 10);
    }
}

CSize SSkinGif::GetSkinSize() const {
    return Frames().empty() ? CSize() : frames_[0]->Size();
}

int SSkinGif::GetFrameDelay(int i) const {
    // Called to load a pending source, which fills delays_ together with the frames.
    Frames();
    return (i >= 0 && i < static_cast<int>(delays_.size())) ? delays_[i] : 10;
}

void SSkinGif::DrawByIndex(SRenderTarget* rt, const RECT& rc, int iFrame, BYTE alpha) {
    if (!rt || Frames().empty())
        return;
    if (iFrame < 0 || iFrame >= static_cast<int>(frames_.size()))
        iFrame = 0;
    SBitmap* f = frames_[iFrame];
    rt->DrawBitmapEx(rc, f, CRect(0, 0, f->Width(), f->Height()), EM_STRETCH, alpha);
}

ISkinObj* SSkinGif::Scale(int scale) {
    auto* o = new SSkinGif();
    o->name_ = name_;
    o->scale_ = scale;
    int f = scale * 100 / scale_;
    for (auto& fr : Frames()) {
        SAutoRefPtr<SBitmap> b;
        b.Attach(fr->Scale(ScaleInt(fr->Width(), f), ScaleInt(fr->Height(), f)));
        o->frames_.push_back(b);
    }
    // Must follow the loop, whose call to Frames may be what fills delays_.
    o->delays_ = delays_;
    return o;
}

// ---- pools ----

SSkinPool::~SSkinPool() {
    RemoveAll();
}

void SSkinPool::RemoveAll() {
    for (auto& [k, s] : skins_)
        s->Release();
    skins_.clear();
}

// Creates a skin for each child element and answers how many were handed to the pool. Elements of
// an unknown class and skins without a name are skipped.
int SSkinPool::LoadSkins(pugi::xml_node node) {
    int n = 0;
    if (!node || !App())
        return 0;
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        SStringW cls = Utf8ToW(c.name());
        ISkinObj* skin = App()->CreateSkinByName(cls);
        if (!skin) {
            SLog(4, L"unknown skin class %s", cls.c_str());
            continue;
        }
        skin->InitFromXml(c);
        if (skin->GetName().empty()) {
            skin->Release();
            continue;
        }
        AddSkin(skin->GetName(), skin);
        // AddSkin took its own reference, so the one from creation is given back.
        skin->Release();
        ++n;
    }
    return n;
}

void SSkinPool::AddSkin(const SStringW& name, ISkinObj* skin) {
    if (!skin)
        return;
    Key k{name, skin->GetScale()};
    auto it = skins_.find(k);
    // Taken before the old entry is released, so adding the same skin again cannot destroy it.
    skin->AddRef();
    if (it != skins_.end()) {
        it->second->Release();
        it->second = skin;
    } else {
        skins_[k] = skin;
    }
}

// The pointer answered is borrowed: it stays valid while the pool holds the skin, and a caller
// that keeps it longer needs its own reference.
ISkinObj* SSkinPool::GetSkin(const SStringW& name, int scale) {
    auto it = skins_.find(Key{name, scale});
    if (it != skins_.end())
        return it->second;
    // Scale the skin defined at another scale (100 first).
    ISkinObj* base = nullptr;
    auto b = skins_.find(Key{name, 100});
    if (b != skins_.end()) {
        base = b->second;
    } else {
        // There is no early exit, so the last match in the container's order becomes the base.
        for (auto& [k, s] : skins_)
            if (_wcsicmp(k.name.c_str(), name.c_str()) == 0)
                base = s;
    }
    if (!base)
        return nullptr;
    ISkinObj* scaled = base->Scale(scale);
    // Without a scaled copy the base is used at its own size, and nothing is cached.
    if (!scaled)
        return base;
    // The pool takes over the reference made by Scale, so there is no AddRef here.
    skins_[Key{name, scale}] = scaled;
    return scaled;
}

SSkinPoolMgr& SSkinPoolMgr::Instance() {
    static SSkinPoolMgr mgr;
    return mgr;
}

void SSkinPoolMgr::PushSkinPool(SSkinPool* pool) {
    if (pool)
        pools_.emplace_back(pool);
}

SSkinPool* SSkinPoolMgr::PopSkinPool(SSkinPool* pool) {
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it) {
        // Null takes the newest pool; otherwise the newest entry for the given pool is removed.
        if (!pool || it->get() == pool) {
            SSkinPool* p = *it;
            // The base of a reverse iterator lies one past its element, so it is advanced first to
            // erase the right entry.
            pools_.erase(std::next(it).base());
            return p;
        }
    }
    return nullptr;
}

SSkinPool* SSkinPoolMgr::GetUserSkinPool() {
    if (!user_) {
        user_.Attach(new SSkinPool());
        // Placed just above the built-in pool and below pushed ones. Since the built-in pool goes
        // to the very front, the order is built-in, user, pushed, whichever of the first two is
        // created first.
        pools_.insert(pools_.begin() + (builtin_ ? 1 : 0), user_);
    }
    return user_;
}

SSkinPool* SSkinPoolMgr::GetBuiltinSkinPool() {
    if (!builtin_) {
        builtin_.Attach(new SSkinPool());
        pools_.insert(pools_.begin(), builtin_);
    }
    return builtin_;
}

ISkinObj* SSkinPoolMgr::GetSkin(const SStringW& name, int scale) {
    // A newer pool wins as soon as it has the name at any scale, because it scales its own skin
    // before an older pool with the exact scale is asked.
    for (auto it = pools_.rbegin(); it != pools_.rend(); ++it) {
        ISkinObj* s = (*it)->GetSkin(name, scale);
        if (s)
            return s;
    }
    return nullptr;
}

void SSkinPoolMgr::Reset() {
    // The list and the two members each hold references, so all must be dropped; the next request
    // for the user or built-in pool then makes a new one.
    pools_.clear();
    user_ = nullptr;
    builtin_ = nullptr;
}

}  // namespace SOUI
