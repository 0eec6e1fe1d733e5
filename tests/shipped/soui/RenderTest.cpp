// What the render target and the skins draw, checked on pixels, and the
// sample dialog rendered to a PNG file with its Chinese text.
#include <gtest/gtest.h>

#include <objidl.h>

#include <gdiplus.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SLayoutSize.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/shipped/soui/SouiTestApp.h"
#include "tests/support/TestSupport.h"

using namespace SOUI;

namespace {

// Un-premultiplied channels of a pixel are not needed: opaque pixels are exact.
DWORD Px(SRenderTarget& rt, int x, int y) {
    return rt.PixelAt(x, y);
}
constexpr DWORD ARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    return (DWORD(a) << 24) | (DWORD(r) << 16) | (DWORD(g) << 8) | b;
}

// Counts pixels inside rc that differ from the given colour.
int CountOther(SRenderTarget& rt, const CRect& rc, DWORD colour) {
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            if (Px(rt, x, y) != colour)
                ++n;
    return n;
}

TEST(RenderTarget, FillClipAndRoundedCorners) {
    SRenderTarget rt(40, 40);
    rt.Clear(0);
    rt.PushClipRect(CRect(10, 10, 30, 30));
    rt.FillSolidRect(CRect(0, 0, 40, 40), RGBA(255, 0, 0, 255));
    rt.PopClip();
    EXPECT_EQ(Px(rt, 15, 15), ARGB(255, 255, 0, 0));
    EXPECT_EQ(Px(rt, 5, 5), 0u);                        // outside the clip
    rt.FillSolidRect(CRect(0, 0, 40, 40), CR_INVALID);  // "no colour" draws nothing
    EXPECT_EQ(Px(rt, 5, 5), 0u);
    rt.Clear(0);
    rt.FillRoundRect(CRect(0, 0, 40, 40), CPoint(10, 10), RGBA(0, 0, 255, 255));
    EXPECT_EQ(Px(rt, 20, 20), ARGB(255, 0, 0, 255));
    EXPECT_EQ(Px(rt, 0, 0), 0u);  // the corner is cut
    // A half-transparent fill stays premultiplied.
    rt.Clear(0);
    rt.FillSolidRect(CRect(0, 0, 4, 4), RGBA(255, 255, 255, 128));
    EXPECT_EQ(Px(rt, 1, 1) >> 24, 128u);
}

// A pill, a rounded panel and a rounded border: their corners are smooth
// (partly covered pixels along the arcs), the shapes are mirror-symmetric and
// their covered area is the true one.
// Sets every pixel of the target (premultiplied), by pixel index.
void SetPixels(SRenderTarget& rt, const std::function<DWORD(int)>& at) {
    rt.Clear(0);
    rt.Graphics()->Flush(Gdiplus::FlushIntentionSync);
    auto* px = reinterpret_cast<DWORD*>(rt.Bits());
    for (int i = 0; i < rt.Width() * rt.Height(); ++i)
        px[i] = at(i);
}

// Fills and clears where the clip is a rectangle (or none) are written
// straight into the pixels (a translucent fill takes GDI+'s result for each
// value under it from one pixel of its own): they leave what GDI+ leaves when
// it draws them itself, on a twin target, under every kind of clip, over a
// plain background and over one of more values than that takes.
TEST(RenderTarget, DirectFillsAndClearsMatchWhatGdiplusDraws) {
    struct Case {
        const char* name;
        std::function<void(SRenderTarget&)> clip;
        int pops;
    };
    const std::vector<Case> cases = {
        {"no clip", [](SRenderTarget&) {}, 0},
        {"a rectangle", [](SRenderTarget& rt) { rt.PushClipRect(CRect(5, 7, 33, 29)); }, 1},
        {"nested rectangles",
         [](SRenderTarget& rt) {
             rt.PushClipRect(CRect(5, 7, 33, 29));
             rt.PushClipRect(CRect(20, 0, 60, 25));
         },
         2},
        {"rectangles that do not meet",
         [](SRenderTarget& rt) {
             rt.PushClipRect(CRect(0, 0, 10, 10));
             rt.PushClipRect(CRect(20, 20, 30, 30));
         },
         2},
        {"a rounded rectangle",
         [](SRenderTarget& rt) { rt.PushClipRoundRect(CRect(3, 3, 37, 37), CPoint(8, 8)); }, 1},
        {"a rectangle in a rounded one",
         [](SRenderTarget& rt) {
             rt.PushClipRoundRect(CRect(3, 3, 37, 37), CPoint(8, 8));
             rt.PushClipRect(CRect(0, 0, 20, 40));
         },
         2},
    };
    struct Colours {
        const char* name;
        COLORREF fill, back;
        bool manyValuesUnder;  // every pixel under the fills a value of its own
    };
    const std::vector<Colours> colours = {
        {"opaque", RGBA(0x12, 0x84, 0xF5, 0xFF), RGBA(0xFA, 0x30, 0x07, 0xFF), false},
        {"translucent", RGBA(0x12, 0x84, 0xF5, 0x80), RGBA(0x00, 0x00, 0x00, 0x18), false},
        {"translucent over many values", RGBA(0x12, 0x84, 0xF5, 0x80), RGBA(0xFA, 0x30, 0x07, 0x01), true},
    };
    auto gdip = [](COLORREF c) {
        return Gdiplus::Color(GetAValue(c), GetRValue(c), GetGValue(c), GetBValue(c));
    };
    for (const Colours& k : colours) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            SRenderTarget direct(40, 40), drawn(40, 40);
            for (SRenderTarget* rt : {&direct, &drawn})
                SetPixels(*rt, [&k](int i) {  // premultiplied: alpha over each channel
                    return k.manyValuesUnder ? (0xFFu << 24) | (i * 2654435761u & 0x00FFFFFFu)
                           : (i / 40 >= 2 && i / 40 < 38 && i % 40 >= 2 && i % 40 < 38) ? 0x80102030u
                                                                                        : 0u;
                });
            c.clip(direct);
            c.clip(drawn);
            // Partly outside the target, and a second one over the first.
            direct.FillSolidRect(CRect(-5, 10, 25, 60), k.fill);
            direct.FillSolidRect(CRect(15, 0, 30, 20), k.back);
            Gdiplus::Graphics* g = drawn.Graphics();
            g->SetPixelOffsetMode(Gdiplus::PixelOffsetModeNone);
            Gdiplus::SolidBrush first(gdip(k.fill)), second(gdip(k.back));
            g->FillRectangle(&first, Gdiplus::Rect(-5, 10, 30, 50));
            g->FillRectangle(&second, Gdiplus::Rect(15, 0, 15, 20));
            g->SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            for (int i = 0; i < c.pops; ++i) {
                direct.PopClip();
                drawn.PopClip();
            }
            int differ = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    differ += Px(direct, x, y) != Px(drawn, x, y);
            EXPECT_EQ(differ, 0);
            // Clears, unclipped, to an opaque colour and to nothing.
            for (COLORREF colour : {RGBA(0xFA, 0x30, 0x07, 0xFF), COLORREF(0)}) {
                direct.Clear(colour);
                drawn.Graphics()->Clear(gdip(colour));
                EXPECT_EQ(CountOther(direct, CRect(0, 0, 40, 40), Px(drawn, 0, 0)), 0);
                EXPECT_EQ(CountOther(drawn, CRect(0, 0, 40, 40), Px(drawn, 0, 0)), 0);
            }
        }
    }
}

TEST(RenderTarget, RoundedShapesHaveSmoothCorners) {
    const double pi = 3.14159265358979;
    struct Case {
        const char* name;
        CRect rc;
        int radius, border;
        double area;
    };
    const Case cases[] = {
        {"pill", CRect(0, 0, 60, 24), 12, 0, 60 * 24 - (4 - pi) * 144},
        {"panel", CRect(0, 0, 50, 40), 8, 0, 50 * 40 - (4 - pi) * 64},
        {"border", CRect(0, 0, 50, 40), 8, 1, (50 * 40 - (4 - pi) * 64) - (48 * 38 - (4 - pi) * 49)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SRenderTarget rt(c.rc.Width(), c.rc.Height());
        rt.Clear(0);
        if (c.border)
            rt.DrawRoundRect(c.rc, CPoint(c.radius, c.radius), RGBA(0, 0, 255, 255), c.border);
        else
            rt.FillRoundRect(c.rc, CPoint(c.radius, c.radius), RGBA(0, 0, 255, 255));
        const int w = c.rc.Width(), h = c.rc.Height();
        int partial = 0;
        double area = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const DWORD a = Px(rt, x, y) >> 24;
                area += a / 255.0;
                if (x < c.radius && y < c.radius && a > 0 && a < 255)
                    ++partial;
                EXPECT_EQ(a, Px(rt, w - 1 - x, y) >> 24) << x << "," << y;
                EXPECT_EQ(a, Px(rt, x, h - 1 - y) >> 24) << x << "," << y;
            }
        EXPECT_GE(partial, c.radius / 2) << "the corner's arc is stair-stepped";
        EXPECT_NEAR(area, c.area, c.area * 0.02);
        EXPECT_EQ(Px(rt, 0, 0), 0u);
        EXPECT_EQ(Px(rt, w / 2, 0), ARGB(255, 0, 0, 255));
        EXPECT_EQ(Px(rt, w / 2, h / 2) >> 24, c.border ? 0u : 255u);
    }
}

// Bold asked of a face that has no bold face of its own (the Chinese face the
// tests load): the text keeps the regular spacing (not letter-spaced) and is
// drawn with more ink than the regular weight.
// Rounded shapes blend their corner masks straight into the pixels (GDI+
// asked once for each pair of mask and target values): the same pixels as
// GDI+ drawing the masks itself, opaque and translucent, over a plain
// background and over one of more values than that takes, clipped or not.
TEST(RenderTarget, RoundedShapesWrittenDirectlyMatchWhatGdiplusDraws) {
    struct Background {
        const char* name;
        std::function<DWORD(int)> at;  // premultiplied, by pixel index
    };
    const std::vector<Background> backgrounds = {
        {"cleared", [](int) { return 0u; }},
        {"a panel", [](int i) { return (i / 48) % 7 < 4 ? 0xFFF7F9FCu : 0x80102030u; }},
        {"many values", [](int i) { return (0xFFu << 24) | (i * 2654435761u & 0x00FFFFFFu); }},
    };
    struct Shape {
        const char* name;
        COLORREF colour;
        int border;
        bool clipped;
    };
    const std::vector<Shape> shapes = {
        {"opaque panel", RGBA(0x2F, 0x7B, 0xF5, 0xFF), 0, false},
        {"translucent panel", RGBA(0x2F, 0x7B, 0xF5, 0xB0), 0, false},
        {"opaque border", RGBA(0xE6, 0xA2, 0x3C, 0xFF), 1, false},
        {"translucent border, clipped", RGBA(0xE6, 0xA2, 0x3C, 0x60), 2, true},
    };
    for (const Background& b : backgrounds) {
        for (const Shape& sh : shapes) {
            SCOPED_TRACE(std::string(b.name) + ", " + sh.name);
            SRenderTarget direct(48, 40), drawn(48, 40);
            for (SRenderTarget* rt : {&direct, &drawn}) {
                SetPixels(*rt, b.at);
                if (sh.clipped)
                    rt->PushClipRect(CRect(0, 5, 30, 40));
            }
            auto draw = [&sh](SRenderTarget& rt) {
                const CRect rc(3, 2, 45, 37);
                if (sh.border)
                    rt.DrawRoundRect(rc, CPoint(9, 9), sh.colour, sh.border);
                else
                    rt.FillRoundRect(rc, CPoint(9, 9), sh.colour);
            };
            draw(direct);
            SRenderTarget::SetDirectWrites(false);
            draw(drawn);
            SRenderTarget::SetDirectWrites(true);
            int differ = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 48; ++x)
                    differ += Px(direct, x, y) != Px(drawn, x, y);
            EXPECT_EQ(differ, 0);
        }
    }
}

TEST(RenderTarget, BoldWithoutABoldFaceKeepsTheRegularSpacing) {
    souitest::TheApp();
    SRenderTarget rt(300, 40);
    auto select = [&](bool bold) {
        SFontDesc d;
        d.face = L"WenQuanYi Micro Hei";
        d.size = 16;
        d.bold = bold;
        rt.SelectFont(d.ToLogFont(100));
    };
    auto width = [&](bool bold) {
        select(bold);
        return rt.MeasureText(L"系统镜像", 4).cx;
    };
    auto ink = [&](bool bold) {
        select(bold);
        rt.Clear(0);
        rt.SetTextColor(RGBA(0, 0, 0, 255));
        CRect rc(0, 0, 300, 40);
        rt.DrawText(L"系统镜像", 4, &rc, DT_SINGLELINE | DT_LEFT | DT_TOP);
        double sum = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 300; ++x)
                sum += (Px(rt, x, y) >> 24) / 255.0;
        return sum;
    };
    const LONG regular = width(false), bold = width(true);
    EXPECT_GE(regular, 60);
    EXPECT_LE(bold, regular + 2) << "bold text is laid out wider than the regular text";
    EXPECT_GT(ink(true), ink(false) * 1.15) << "bold text is not drawn bolder";
}

TEST(RenderTarget, LinesAndRegionClips) {
    SRenderTarget rt(20, 20);
    rt.Clear(0);
    rt.DrawLine(CPoint(0, 10), CPoint(20, 10), RGBA(0, 0, 0, 255), 2);
    EXPECT_EQ(Px(rt, 10, 10) >> 24, 255u);
    EXPECT_EQ(Px(rt, 10, 2), 0u);
    rt.Clear(0);
    HRGN a = ::CreateRectRgn(0, 0, 5, 5), b = ::CreateRectRgn(15, 15, 20, 20),
         both = ::CreateRectRgn(0, 0, 0, 0);
    ::CombineRgn(both, a, b, RGN_OR);
    rt.PushClipRegion(both);
    rt.PushClipRect(CRect(0, 0, 3, 20));  // nested clips intersect
    rt.FillSolidRect(CRect(0, 0, 20, 20), RGBA(9, 9, 9, 255));
    rt.PopClip();
    EXPECT_EQ(Px(rt, 1, 1), ARGB(255, 9, 9, 9));
    EXPECT_EQ(Px(rt, 4, 4), 0u);
    EXPECT_EQ(Px(rt, 17, 17), 0u);
    rt.FillSolidRect(CRect(0, 0, 20, 20), RGBA(9, 9, 9, 255));
    rt.PopClip();
    EXPECT_EQ(Px(rt, 17, 17), ARGB(255, 9, 9, 9));
    EXPECT_EQ(Px(rt, 10, 10), 0u);
    for (HRGN r : {a, b, both})
        ::DeleteObject(r);
}

TEST(RenderTarget, BitmapExpandModesAndAlpha) {
    // A 2x2 bitmap: red, green / blue, white (premultiplied BGRA).
    const BYTE px[] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    SAutoRefPtr<SBitmap> bmp;
    bmp.Attach(SBitmap::Create(2, 2, px));
    SRenderTarget rt(8, 8);
    rt.Clear(0);
    rt.DrawBitmapEx(CRect(0, 0, 8, 8), bmp, CRect(0, 0, 2, 2), EM_NULL);
    EXPECT_EQ(Px(rt, 0, 0), ARGB(255, 255, 0, 0));
    EXPECT_EQ(Px(rt, 3, 3), 0u);  // own size only
    rt.Clear(0);
    rt.DrawBitmapEx(CRect(0, 0, 8, 8), bmp, CRect(0, 0, 2, 2), EM_TILE);
    EXPECT_EQ(Px(rt, 2, 0), ARGB(255, 255, 0, 0));
    EXPECT_EQ(Px(rt, 3, 3), ARGB(255, 255, 255, 255));
    rt.Clear(0);
    rt.DrawBitmapEx(CRect(0, 0, 8, 8), bmp, CRect(0, 0, 2, 2), EM_STRETCH);
    // Stretching interpolates: the corners keep their colour's dominant channel.
    DWORD tl = Px(rt, 0, 0), br = Px(rt, 7, 7);
    EXPECT_GT((tl >> 16) & 0xFF, 0xC0u);
    EXPECT_LT((tl >> 8) & 0xFF, 0x40u);
    EXPECT_GT(br & 0xFF, 0xC0u);
    EXPECT_GT((br >> 8) & 0xFF, 0xC0u);
    rt.Clear(0);
    rt.DrawBitmap(CRect(0, 0, 2, 2), bmp, 0, 0, 128);
    DWORD p = Px(rt, 0, 0);
    EXPECT_NEAR(static_cast<int>(p >> 24), 128, 2);
}

TEST(RenderTarget, TextMeasureAndCalcRectDrawNothing) {
    souitest::TheApp();
    SRenderTarget rt(200, 40);
    rt.Clear(0);
    SFontDesc d;
    d.face = L"WenQuanYi Micro Hei";
    d.size = 16;
    rt.SelectFont(d.ToLogFont(100));
    rt.SetTextColor(RGBA(0, 0, 0, 255));
    CSize one = rt.MeasureText(L"中文");
    CSize two = rt.MeasureText(L"中文中文");
    EXPECT_GT(one.cx, 10);
    EXPECT_NEAR(two.cx, 2 * one.cx, 3);
    RECT rc{0, 0, 200, 40};
    rt.DrawText(L"中文", -1, &rc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(CountOther(rt, CRect(0, 0, 200, 40), 0u), 0);  // calculate-only
    EXPECT_NEAR(rc.right, one.cx, 1);
    RECT box{0, 0, 200, 40};
    rt.DrawText(L"中文", -1, &box, DT_SINGLELINE | DT_VCENTER);
    EXPECT_GT(CountOther(rt, CRect(0, 0, 200, 40), 0u), 20);
    // A DC for GDI drawing on the same pixels.
    HDC dc = rt.GetDC();
    RECT r{150, 0, 160, 10};
    ::FillRect(dc, &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    rt.ReleaseDC(dc);
    EXPECT_EQ(Px(rt, 155, 5) & 0x00FFFFFF, 0x00FFFFFFu);
}

TEST(RenderTarget, IconsLayersAndRoundedWindows) {
    souitest::TheApp();
    SRenderTarget rt(32, 32);
    rt.Clear(0);
    HICON icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    ASSERT_NE(icon, nullptr);
    rt.DrawIconEx(0, 0, icon, 32, 32);
    EXPECT_GT(CountOther(rt, CRect(0, 0, 32, 32), 0u), 50);
    // A layer blended at half opacity.
    SRenderTarget layer(8, 8);
    layer.Clear(RGBA(0, 255, 0, 255));
    rt.Clear(0);
    rt.AlphaBlend(CRect(0, 0, 8, 8), &layer, CRect(0, 0, 8, 8), 128);
    EXPECT_NEAR(static_cast<int>(Px(rt, 4, 4) >> 24), 128, 2);
    EXPECT_EQ(Px(rt, 10, 10), 0u);
    // A window with "round" cuts its corners.
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    SWindow* w = host.FindChildByName(L"btn_other");
    EXPECT_EQ(w->SetAttribute(L"round", L"10,10"), S_OK);
    EXPECT_EQ(w->SetAttribute(L"round", L"a"), E_INVALIDARG);
    SRenderTarget* out = host.Render();
    CRect r = w->GetWindowRect();
    EXPECT_EQ(Px(*out, r.left, r.top), 0xFFFFFFFFu);  // the white root shows through the corner
    EXPECT_EQ(Px(*out, r.left + 20, r.top + 15), ARGB(255, 0, 255, 0));
}

TEST(Skins, ImageListStatesAndScaledCopies) {
    souitest::TheApp();
    ISkinObj* dots = GETSKIN(L"skin_dots", 100);
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->GetStates(), 4);
    EXPECT_EQ(dots->GetSkinSize(), CSize(8, 8));
    struct Case {
        DWORD state;
        DWORD colour;
    } cases[] = {{WndState_Normal, ARGB(255, 255, 0, 0)},
                 {WndState_Hover, ARGB(255, 0, 255, 0)},
                 {WndState_PushDown | WndState_Hover, ARGB(255, 0, 0, 255)},
                 {WndState_Disable, ARGB(255, 128, 128, 128)}};
    SRenderTarget rt(8, 8);
    for (auto& c : cases) {
        rt.Clear(0);
        dots->DrawByState(&rt, CRect(0, 0, 8, 8), c.state);
        EXPECT_EQ(Px(rt, 4, 4), c.colour) << c.state;
    }
    ISkinObj* big = GETSKIN(L"skin_dots", 150);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, dots);
    EXPECT_EQ(big->GetSkinSize(), CSize(12, 12));
    EXPECT_EQ(GETSKIN(L"skin_dots", 150), big);  // kept per scale
    EXPECT_EQ(GETSKIN(L"no_such_skin", 100), nullptr);
    auto* rect = dynamic_cast<SSkinColorRect*>(GETSKIN(L"skin_btn", 100));
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->GetColor(1), RGBA(0x30, 0x90, 0xFF, 0xFF));
}

// An image list scaled to a scale it has no picture for shows each state
// alone: no edge of a state takes colour from the state beside it (a strip
// scaled as a whole would show a seam at every state's edge).
TEST(Skins, ScaledImageListStatesKeepToThemselves) {
    souitest::TheApp();
    const DWORD colours[] = {ARGB(255, 255, 0, 0), ARGB(255, 0, 255, 0), ARGB(255, 0, 0, 255),
                             ARGB(255, 128, 128, 128)};
    for (int scale : {125, 150, 200}) {
        SCOPED_TRACE(scale);
        ISkinObj* scaled = GETSKIN(L"skin_dots", scale);
        ASSERT_NE(scaled, nullptr);
        const CSize size = scaled->GetSkinSize();
        EXPECT_EQ(size, CSize(ScaleInt(8, scale), ScaleInt(8, scale)));
        SRenderTarget rt(size.cx, size.cy);
        for (int state = 0; state < 4; ++state) {
            rt.Clear(0);
            scaled->DrawByIndex(&rt, CRect(CPoint(0, 0), size), state);
            EXPECT_EQ(CountOther(rt, CRect(CPoint(0, 0), size), colours[state]), 0) << "state " << state;
        }
    }
}

// A colour rectangle's frame may change with the state (hovered, pressed,
// disabled), falling back to the common frame colour, and has its width.
TEST(Skins, ColourRectangleFramesFollowTheState) {
    souitest::TheApp();
    pugi::xml_document doc;
    doc.load_string(
        "<colorrect name=\"t\" normal=\"#FFFFFF\" border=\"#EEEEEE\" borderHover=\"#4DA8F7\" "
        "borderPushdown=\"#4DA8F7\" borderWidth=\"2\" round=\"6\"/>");
    SAutoRefPtr<SSkinColorRect> skin;
    skin.Attach(new SSkinColorRect());
    skin->InitFromXml(doc.first_child());
    EXPECT_EQ(skin->GetBorderColor(0), RGBA(0xEE, 0xEE, 0xEE, 0xFF));
    EXPECT_EQ(skin->GetBorderColor(1), RGBA(0x4D, 0xA8, 0xF7, 0xFF));
    EXPECT_EQ(skin->GetBorderColor(2), RGBA(0x4D, 0xA8, 0xF7, 0xFF));
    EXPECT_EQ(skin->GetBorderColor(3), RGBA(0xEE, 0xEE, 0xEE, 0xFF));
    const struct {
        DWORD state;
        DWORD frame;
    } cases[] = {{WndState_Normal, ARGB(255, 0xEE, 0xEE, 0xEE)},
                 {WndState_Hover, ARGB(255, 0x4D, 0xA8, 0xF7)},
                 {WndState_PushDown | WndState_Hover, ARGB(255, 0x4D, 0xA8, 0xF7)}};
    SRenderTarget rt(40, 30);
    for (const auto& c : cases) {
        rt.Clear(0);
        skin->DrawByState(&rt, CRect(0, 0, 40, 30), c.state);
        // Both pixels of the two-pixel frame, then the white inside.
        EXPECT_EQ(Px(rt, 20, 0), c.frame) << c.state;
        EXPECT_EQ(Px(rt, 20, 1), c.frame) << c.state;
        EXPECT_EQ(Px(rt, 0, 15), c.frame) << c.state;
        EXPECT_EQ(Px(rt, 20, 2), ARGB(255, 255, 255, 255)) << c.state;
    }
}

TEST(Styles, ThemeStyleTakesFirstBlockOfTheTheme) {
    souitest::TheApp();
    pugi::xml_document doc;
    doc.load_string("<themeStyle src=\"UIDEFGLOBAL:THEME_STYLE\"/>");
    SAutoRefPtr<SStylePool> pool;
    pool.Attach(new SStylePool());
    EXPECT_EQ(pool->InitFromThemeStyle(doc.first_child(), L"velmora"), 0);
    EXPECT_STREQ(pool->GetStyle(L"c").attribute("colorText").value(), "#222222");
    SAutoRefPtr<SStylePool> none;
    none.Attach(new SStylePool());
    none->InitFromThemeStyle(doc.first_child(), L"default");
    EXPECT_TRUE(none->IsEmpty());
    EXPECT_EQ(none->InitFromThemeStyle(pugi::xml_node(), L"velmora"), -1);
    // A pushed pool wins over the global one while it stays pushed.
    SStylePoolMgr::Instance().PushStylePool(pool);
    SWindow w;
    pugi::xml_document wd;
    wd.load_string("<window class=\"c\"/>");
    w.InitFromXml(wd.first_child());
    EXPECT_EQ(w.GetTextColor(), RGBA(0x22, 0x22, 0x22, 0xFF));
    EXPECT_EQ(SStylePoolMgr::Instance().PopStylePool(pool), pool.get());
    EXPECT_FALSE(SStylePoolMgr::Instance().GetStyle(L"c"));
}

TEST(Translation, TextsFollowTheHostContext) {
    SApplication* app = souitest::TheApp();
    pugi::xml_document lang;
    lang.load_string(
        "<language name=\"en\"><context name=\"LAYOUT:DLG_SAMPLE\"><item src=\"取消\" "
        "dst=\"Cancel\"/></context>"
        "<context name=\"\"><item src=\"确定\" dst=\"OK\"/></context></language>");
    auto tr = std::make_shared<STranslator>();
    ASSERT_TRUE(tr->Load(lang.first_child()));
    app->GetTranslatorMgr().InstallTranslator(tr);
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    EXPECT_EQ(host.FindChildByName(L"btn_cancel")->GetWindowText(), L"Cancel");
    EXPECT_EQ(host.FindChildByName(L"btn_ok")->GetWindowText(), L"OK");
    EXPECT_EQ(host.FindChildByName(L"btn_ok")->GetWindowText(TRUE), L"确定");
    EXPECT_EQ(app->TrText(L"取消", L"other"), L"取消");
    EXPECT_TRUE(app->GetTranslatorMgr().UninstallTranslator(L"en"));
}

TEST(RenderToPng, SampleDialogShowsChineseText) {
    souitest::TheApp();
    testsupport::TempDir dir(L"soui");
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    std::wstring png = (dir / L"dlg_sample.png").wstring();
    ASSERT_TRUE(souitest::RenderHostToPng(host, png));
    EXPECT_GT(std::filesystem::file_size(png), 500u);
    SRenderTarget& rt = *host.GetRenderTarget();
    // The title line holds dark-red glyph pixels over the white background.
    CRect title = host.FindChildByName(L"txt_title")->GetWindowRect();
    int ink = 0;
    for (int y = title.top; y < title.bottom; ++y)
        for (int x = title.left; x < title.right; ++x) {
            DWORD p = Px(rt, x, y);
            if (((p >> 16) & 0xFF) > 0x80 && (p & 0xFF) < 0x60)
                ++ink;
        }
    EXPECT_GT(ink, 100);
    // The buttons carry their skin colour.
    CPoint ok = host.FindChildByName(L"btn_ok")->GetWindowRect().TopLeft();
    EXPECT_EQ(Px(rt, ok.x + 2, ok.y + 2), ARGB(255, 0x20, 0x80, 0xF0));
    // Keep a copy for people to look at.
    std::filesystem::path keep = testsupport::ExeDir() / L"soui_dlg_sample.png";
    std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(souitest::RenderLayoutToPng(
        L"LAYOUT:DLG_SAMPLE", (testsupport::ExeDir() / L"soui_dlg_sample_150.png").wstring(), 150));
}

}  // namespace

// A repaint of part of the host draws that part only: the rest of the picture
// stands as it was, and the part comes out as a whole repaint draws it. A new
// layout draws everything again, whatever part was asked for.
TEST(HostPaint, APartialRepaintDrawsItsRectangleOnlyAndAsAWholeOneWould) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    SRenderTarget* rt = host.Render();
    ASSERT_NE(rt, nullptr);
    SWindow* block = host.FindChildByName(L"btn_other");
    SWindow* title = host.FindChildByName(L"txt_title");
    ASSERT_NE(block, nullptr);
    ASSERT_NE(title, nullptr);
    const CRect changed = block->GetWindowRect();
    const CPoint in = changed.CenterPoint(), away = title->GetWindowRect().CenterPoint();
    ASSERT_FALSE(changed.PtInRect(away));
    auto* pixels = reinterpret_cast<DWORD*>(rt->Bits());
    auto at = [&](CPoint p) -> DWORD& { return pixels[static_cast<size_t>(p.y) * rt->Width() + p.x]; };
    const DWORD awayBefore = Px(*rt, away.x, away.y);
    constexpr DWORD kMarker = ARGB(255, 0x12, 0x34, 0x56);
    at(away) = kMarker;

    block->SetAttribute(L"colorBkgnd", L"#0000FF");
    EXPECT_EQ(host.Render(&changed), rt);
    EXPECT_EQ(Px(*rt, in.x, in.y), ARGB(255, 0, 0, 255));
    EXPECT_EQ(Px(*rt, away.x, away.y), kMarker);  // not drawn again

    at(away) = awayBefore;
    const std::vector<DWORD> partial(pixels, pixels + static_cast<size_t>(rt->Width()) * rt->Height());
    host.Render();
    EXPECT_TRUE(partial == std::vector<DWORD>(pixels, pixels + partial.size()));

    // A new layout that moves nothing draws no more than the rectangle.
    at(away) = kMarker;
    host.RequestRelayout();
    host.Render(&changed);
    EXPECT_EQ(Px(*rt, away.x, away.y), kMarker);
}

std::vector<DWORD> Pixels(SRenderTarget& rt) {
    const DWORD* p = reinterpret_cast<const DWORD*>(rt.Bits());
    return std::vector<DWORD>(p, p + static_cast<size_t>(rt.Width()) * rt.Height());
}

// A marker in the picture at the title's centre, away from every change the
// tests make: it stays unless the title is drawn again.
class TitleMark {
public:
    TitleMark(SHostWnd& host, SRenderTarget& rt) {
        const CPoint at = host.FindChildByName(L"txt_title")->GetWindowRect().CenterPoint();
        pixel_ = reinterpret_cast<DWORD*>(rt.Bits()) + static_cast<size_t>(at.y) * rt.Width() + at.x;
        before_ = *pixel_;
        *pixel_ = kMarker;
    }
    bool Stays() const { return *pixel_ == kMarker; }
    // The picture as drawn, to compare with a whole render.
    void Undo() { *pixel_ = before_; }

private:
    static constexpr DWORD kMarker = ARGB(255, 0x12, 0x34, 0x56);
    DWORD* pixel_ = nullptr;
    DWORD before_ = 0;
};

// Changes that move, add or take away windows without invalidating anything
// themselves: a repaint of a corner draws them where they were and where
// they are, as a whole repaint would; a pixel away from them is not drawn.
TEST(HostPaint, WindowsANewLayoutMovesAreDrawnWhereTheyWereAndWhereTheyAre) {
    souitest::TheApp();
    struct Case {
        const char* what;
        std::function<void(SHostWnd&)> change;
        // Windows after a moved one in their parent's drawing order are drawn
        // again as well: the title then is too.
        bool titleStays = true;
    };
    const std::vector<Case> cases = {
        {"hidden without an update",
         [](SHostWnd& h) { h.FindChildByName(L"btn_other")->SetVisible(FALSE, FALSE); }},
        {"destroyed", [](SHostWnd& h) { h.GetRoot()->DestroyChild(h.FindChildByName(L"btn_cancel")); }},
        {"created",
         [](SHostWnd& h) {
             h.GetRoot()->CreateChildren(L"<window pos=\"60,-36,@40,@30\" colorBkgnd=\"#FF00FF\"/>");
         }},
        {"placed elsewhere",
         [](SHostWnd& h) { h.FindChildByName(L"btn_other")->SetAttribute(L"pos", L"50,-36,@40,@30"); }},
        {"drawn above its sibling",
         [](SHostWnd& h) {
             SWindow* other = h.FindChildByName(L"btn_other");
             other->SetAttribute(L"pos", L"-190,-36,@40,@30");  // over btn_ok
             h.Render();
             h.GetRoot()->RemoveChild(other);
             h.GetRoot()->InsertChild(other, ICWND_FIRST);  // now below it
             h.RequestRelayout();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SHostWnd host(L"LAYOUT:DLG_SAMPLE");
        ASSERT_NE(host.Create(nullptr), nullptr);
        SRenderTarget* rt = host.Render();
        TitleMark mark(host, *rt);
        c.change(host);
        const CRect corner(0, 0, 1, 1);
        host.Render(&corner);
        if (c.titleStays) {
            EXPECT_TRUE(mark.Stays());
        }
        mark.Undo();
        const std::vector<DWORD> partial = Pixels(*rt);
        host.Render();
        EXPECT_TRUE(partial == Pixels(*rt));
    }
}

// The same through Windows' paint: a layout request invalidates nothing by
// itself; the paint it asks for draws what moved, and only that.
TEST(HostPaint, ALayoutRequestPaintsWhatMovedOnly) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    ::ShowWindow(host.m_hWnd, SW_SHOWNA);
    ::UpdateWindow(host.m_hWnd);
    auto pump = [] {
        MSG msg;
        for (int i = 0; i < 20; ++i) {
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                ::DispatchMessageW(&msg);
            ::Sleep(5);
        }
    };
    pump();
    SRenderTarget* rt = host.Render();
    TitleMark mark(host, *rt);
    SWindow* other = host.FindChildByName(L"btn_other");
    const CPoint wasAt = other->GetWindowRect().CenterPoint();
    other->SetVisible(FALSE, FALSE);
    pump();
    EXPECT_TRUE(mark.Stays());
    EXPECT_EQ(Px(*rt, wasAt.x, wasAt.y), ARGB(255, 255, 255, 255));  // the background again
    mark.Undo();
    const std::vector<DWORD> painted = Pixels(*rt);
    host.Render();
    EXPECT_TRUE(painted == Pixels(*rt));
    host.DestroyWindow();
}
