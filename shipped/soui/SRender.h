#pragma once
// Drawing over GDI+: bitmaps of premultiplied 32-bit pixels, font
// descriptions, and the render target every window paints into.
#include <functional>
#include <memory>
#include <vector>

#include "shipped/soui/SoUiTypes.h"

namespace Gdiplus {
class Graphics;
class Bitmap;
class Font;
}  // namespace Gdiplus

namespace SOUI {

// Starts GDI+ once for the process (the application does it too).
bool EnsureGdiplus();

// How a bitmap fills a larger rectangle.
enum ExpandMode { EM_NULL = 0, EM_STRETCH = 1, EM_TILE = 2 };

class SBitmap : public TObjRefImpl<IObjRef> {
public:
    // A bitmap of w x h premultiplied BGRA pixels (copied from bits when given,
    // else transparent). Answers a fresh object the caller owns.
    static SBitmap* Create(int w, int h, const void* bits = nullptr);
    // Decodes any image GDI+ reads (PNG, BMP, GIF's first frame, JPEG); null on
    // failure and for a picture past the limits of SPictureDecode.h (logged).
    // The PNGs libpng reads skip GDI+'s decoders.
    static SBitmap* LoadFromMemory(const void* data, size_t size);
    // The same through GDI+ alone (with the same limits), the header measured
    // before GDI+ sees the bytes (picture_decode::MayGoToGdiplus).
    static SBitmap* LoadThroughGdiplus(const void* data, size_t size);
    // w x h pixels of straight (not premultiplied) alpha, premultiplied as
    // GDI+ does it for the pictures it decodes.
    static SBitmap* FromStraightPixels(int w, int h, const BYTE* bgra);

    int Width() const { return w_; }
    int Height() const { return h_; }
    CSize Size() const { return CSize(w_, h_); }
    BYTE* Bits() { return bits_.data(); }
    const BYTE* Bits() const { return bits_.data(); }
    DWORD PixelAt(int x, int y) const;  // premultiplied 0xAARRGGBB
    // A copy resized with high-quality scaling.
    SBitmap* Scale(int w, int h) const;
    // A GDI+ view over the pixels (valid while this bitmap lives).
    Gdiplus::Bitmap* GdipBitmap();

private:
    SBitmap() = default;
    ~SBitmap() override;
    int w_ = 0, h_ = 0;
    std::vector<BYTE> bits_;
    Gdiplus::Bitmap* view_ = nullptr;
};
using IBitmap = SBitmap;

// "face:Setup,size:14,bold:1,italic:1,underline:1,strike:1,adding:2"; missing
// fields come from the default font.
struct SFontDesc {
    SStringW face;
    int size = 12;  // pixels at 100 %
    bool bold = false, italic = false, underline = false, strike = false;
    static SFontDesc Parse(const SStringW& text, const SFontDesc& base);
    LOGFONTW ToLogFont(int scale) const;
};

class SRenderTarget {
public:
    SRenderTarget(int w, int h);
    ~SRenderTarget();
    SRenderTarget(const SRenderTarget&) = delete;
    SRenderTarget& operator=(const SRenderTarget&) = delete;

    void Resize(int w, int h);
    int Width() const { return w_; }
    int Height() const { return h_; }
    BYTE* Bits() { return bits_; }
    DWORD PixelAt(int x, int y) const;  // premultiplied 0xAARRGGBB
    HBITMAP GetHBitmap() const { return dib_; }
    Gdiplus::Graphics* Graphics() { return g_.get(); }

    // A GDI device context on the same pixels (for the web view and GDI
    // drawing). Pixels GDI writes keep alpha 0 unless fixed by the caller.
    HDC GetDC();
    void ReleaseDC(HDC dc);

    void Clear(COLORREF c = 0);
    void FillSolidRect(const RECT& rc, COLORREF c);
    void DrawRectangle(const RECT& rc, COLORREF c, int width = 1);
    // Rounded shapes have anti-aliased corners; a rounded border lies inside rc.
    void FillRoundRect(const RECT& rc, POINT corner, COLORREF c);
    void DrawRoundRect(const RECT& rc, POINT corner, COLORREF c, double width = 1);
    void DrawLine(POINT a, POINT b, COLORREF c, int width = 1);

    // Clips nest: each push intersects with the current clip; pop restores.
    void PushClipRect(const RECT& rc);
    void PushClipRoundRect(const RECT& rc, POINT corner);
    void PushClipRegion(HRGN rgn);
    void PopClip();
    CRect GetClipBox() const;

    void DrawBitmap(const RECT& dst, SBitmap* bmp, int xSrc, int ySrc, BYTE alpha = 0xFF);
    // mode may carry a filter level (1 low .. 3 high) in its upper 16 bits.
    void DrawBitmapEx(const RECT& dst, SBitmap* bmp, const RECT& src, ExpandMode mode, BYTE alpha = 0xFF);
    // Nine-grid: the margins of src keep their size, the middle expands.
    void DrawBitmap9Patch(const RECT& dst, SBitmap* bmp, const RECT& src, const RECT& margin, ExpandMode mode,
                          BYTE alpha = 0xFF);
    void DrawIconEx(int x, int y, HICON icon, int cx, int cy);

    void SelectFont(const LOGFONTW& lf);
    const LOGFONTW& GetFont() const { return font_; }
    void SetTextColor(COLORREF c) { textColor_ = c; }
    COLORREF GetTextColor() const { return textColor_; }
    // DrawText with the DT_ flags (DT_LEFT/CENTER/RIGHT, DT_TOP/VCENTER/BOTTOM,
    // DT_SINGLELINE, DT_WORDBREAK, DT_END_ELLIPSIS, DT_CALCRECT). With
    // DT_CALCRECT nothing is drawn and rc gets the size the text needs.
    void DrawText(const wchar_t* text, int len, RECT* rc, UINT format, BYTE alpha = 0xFF);
    CSize MeasureText(const wchar_t* text, int len = -1);

    // Blends a rectangle of another target into this one with a constant opacity.
    void AlphaBlend(const RECT& dst, SRenderTarget* src, const RECT& srcRc, BYTE alpha);

    // Whether fills and shapes over whole pixels are written here rather than
    // drawn by GDI+ (on unless a comparison turns it off): the pixels are the same.
    static void SetDirectWrites(bool on);

private:
    Gdiplus::Font* CurrentFont();
    // A rounded rectangle (border 0) or the ring of that width inside its edge,
    // with anti-aliased corners.
    void FillRoundShape(const RECT& rc, POINT corner, double border, COLORREF c);
    int w_ = 0, h_ = 0;
    HBITMAP dib_ = nullptr;
    BYTE* bits_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ oldBmp_ = nullptr;
    int dcUsers_ = 0;
    std::unique_ptr<Gdiplus::Bitmap> surface_;
    std::unique_ptr<Gdiplus::Graphics> g_;
    std::vector<void*> clipStack_;  // saved Gdiplus::Region objects
    // The bounds of each pushed clip, the last one the current clip's: asking
    // GDI+ for a region's bounds costs a rasterisation of the region under Wine.
    struct ClipBox {
        CRect box;
        bool shaped;  // this clip or one under it is not a rectangle: box only bounds it
    };
    std::vector<ClipBox> clipBoxes_;
    void PushClipBox(const RECT& rc, bool shaped);
    // Writes an opaque fill of rc straight into the pixels where the clip is
    // a rectangle; false (nothing done) where it is not, or c is not opaque.
    bool FillOpaqueRect(const RECT& rc, COLORREF c);
    // The same for a translucent colour: GDI+ gives each distinct pixel value
    // under rc its result once, on a pixel of its own; false (nothing done)
    // where the clip is not a rectangle or the pixels hold too many values.
    bool FillTranslucentRect(const RECT& rc, COLORREF c);
    // Draws bmp unscaled at (x, y) as GDI+ draws it, the same way; false
    // (nothing done) where the clip is not a rectangle or too many pairs of
    // picture and target values meet.
    bool BlendPictureDirect(SBitmap* bmp, int x, int y);
    // The shared part of both: every pixel of area gets what GDI+'s draw gives
    // a lone pixel of that value (draw is called with the pixel's key).
    bool WriteThroughProbes(const CRect& area, const std::function<DWORD(int, int)>& keyAt,
                            const std::function<void(Gdiplus::Graphics&, DWORD)>& draw);
    // The part of rc inside the current clip box and the picture; false when
    // the clip is not a rectangle.
    bool WholePixelArea(const RECT& rc, CRect& fill) const;
    LOGFONTW font_{};
    // The font of font_, from the thread's font cache (not owned).
    Gdiplus::Font* gdipFont_ = nullptr;
    // Bold asked of a face without a bold face: regular glyphs struck twice.
    bool strikeTwice_ = false;
    float BoldShift() const;
    COLORREF textColor_ = RGBA(0, 0, 0, 255);
};
using IRenderTarget = SRenderTarget;

// Saves a render target as a PNG file (un-premultiplied). False on failure.
bool SaveRenderTargetPng(SRenderTarget& rt, const std::wstring& path);

}  // namespace SOUI
