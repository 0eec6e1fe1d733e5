// The star rating and the loading-text indicator with the icon font "Setup"
// that the program carries as resource 200 of type RESDATA.
#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "shipped/soui/SApplication.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SSkin.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SStarsRating.h"
#include "uikit/STextLoadAnimateControl.h"
#include "uikit/UiKitMediaWidgets.h"
#include "uishare/GdiplusImage.h"

using namespace SOUI;

namespace {

// A 16 x 16 five-pointed star skin of one colour, added to the UI definition's pool.
void AddStarSkin(const wchar_t* name, Gdiplus::ARGB colour) {
    // The bitmap starts out fully transparent, so only the star's own shape is visible when a
    // widget draws this skin.
    Gdiplus::Bitmap bmp(16, 16, PixelFormat32bppARGB);
    {
        // The inner scope destroys the Graphics before the bitmap is converted, so that all
        // drawing has reached the pixels by then.
        Gdiplus::Graphics g(&bmp);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.Clear(Gdiplus::Color(0, 0, 0, 0));
        Gdiplus::PointF pts[10];
        for (int i = 0; i < 10; ++i) {
            // Point 0 is straight up and each further point turns 36 degrees. With radius 7.8
            // around (8, 8.5), the first tip lands at (8, 0.7), just inside the 16 pixel square.
            double a = -3.14159265 / 2 + i * 3.14159265 / 5;
            // Even points are the tips and odd points the inner corners, which gives five of each.
            double r = (i % 2) ? 3.2 : 7.8;
            pts[i] = Gdiplus::PointF(static_cast<Gdiplus::REAL>(8 + r * cos(a)),
                                     static_cast<Gdiplus::REAL>(8.5 + r * sin(a)));
        }
        Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
        g.FillPolygon(&brush, pts, 10);
    }
    auto* skin = static_cast<SSkinImgList*>(uikittest::TheApp()->CreateSkinByName(L"imglist"));
    // A failed ASSERT returns from this helper only. The fixture's SetUp carries on and the test
    // is marked as failed.
    ASSERT_NE(skin, nullptr);
    ToolkitBitmap pic = GdiplusImageToBitmap(&bmp);
    skin->SetImage(pic);
    SSkinPoolMgr::Instance().GetUserSkinPool()->AddSkin(name, skin);
    skin->Release();
}

// The icon font from the program's resources, made usable by this process.
bool LoadSetupFont() {
    // The static initialiser runs once per process, so later calls return the first result, a
    // failure included, and the font is not added twice.
    static bool loaded = [] {
        HMODULE self = ::GetModuleHandleW(nullptr);
        HRSRC res = ::FindResourceW(self, MAKEINTRESOURCEW(200), L"RESDATA");
        HGLOBAL data = res ? ::LoadResource(self, res) : nullptr;
        if (!data)
            return false;
        // LockResource gives a pointer into the loaded module, which needs no unlocking or
        // freeing. The size has to come from the resource handle, not from the loaded data.
        return uikittest::TheApp()->AddFontFromMemory(::LockResource(data), ::SizeofResource(self, res)) !=
               nullptr;
    }();
    return loaded;
}

// GDI+ (under Wine at least) takes its list of fonts at its first font
// lookup, so the icon font is loaded before any test draws text, as the
// program's start-up does before it shows a window.
struct SetupFontEnvironment : ::testing::Environment {
    // The result is ignored here, so tests that don't need the font still run. The glyph drawing
    // test asserts it for itself.
    void SetUp() override { LoadSetupFont(); }
};
// This runs during static initialisation, before main starts the tests. GoogleTest takes ownership
// of the environment and deletes it, so nothing here may do so.
const auto* const g_fontEnvironment = ::testing::AddGlobalTestEnvironment(new SetupFontEnvironment);

// A file that can't be opened gives an empty string. Two unreadable renderings would therefore
// compare equal, and a test that expects them to differ would fail.
std::string FileBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// GoogleTest builds a new fixture for each test, so every test has its own host window, and the
// two star skins are registered before any layout names them.
struct WidgetHost : ::testing::Test {
    SHostWnd host;
    void SetUp() override {
        RegisterUiKitMediaWidgets(uikittest::TheApp());
        AddStarSkin(L"test_star1", 0xFFC8C8C8);
        AddStarSkin(L"test_star2", 0xFFFFB400);
        ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 200, 80), nullptr);
    }
    template <class T>
    T* Make(const wchar_t* xml) {
        SWindow* w = host.GetRoot()->CreateChildren(xml);
        // The class check is what makes the static_cast valid. Null means that nothing was created
        // or that the XML made another class, so callers test the result before using it.
        return w && w->IsClass(T::GetClassName()) ? static_cast<T*>(w) : nullptr;
    }
};

using StarsRating = WidgetHost;

// Five 16 pixel stars and four gaps of 4 make 80 + 16 = 96. The padding then adds 2 + 4 to the
// width and 3 + 5 to the height, giving 102 x 24. The second case also shows that a hexadecimal
// star count is accepted.
TEST_F(StarsRating, DesiredSizeCountsStarsGapsAndPadding) {
    struct Case {
        const wchar_t* xml;
        CSize size;
    } cases[] = {
        {L"<starsrating starFore=\"test_star1\" starNums=\"5\" starGap=\"4\"/>", {96, 16}},
        {L"<starsrating starFore=\"test_star1\" starNums=\"0x5\" starGap=\"4\" padding=\"2,3,4,5\"/>",
         {102, 24}},
        {L"<starsrating starFore=\"test_star1\"/>", {16, 16}},  // one star by default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        auto* w = Make<SStarsRating>(c.xml);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->GetDesiredSize(-1, -1), c.size);
    }
    // Without a star skin the base's size.
    auto* bare = Make<SStarsRating>(L"<starsrating starNums=\"5\"/>");
    EXPECT_EQ(bare->GetDesiredSize(-1, -1), SWindow().GetDesiredSize(-1, -1));
}

TEST_F(StarsRating, ThePointerMovesTheHighlight) {
    auto* w = Make<SStarsRating>(
        L"<starsrating pos=\"10,10\" size=\"wrap,wrap\" starFore=\"test_star1\" starChoose=\"test_star2\" "
        L"starNums=\"5\" starGap=\"4\" starChooseNums=\"5\"/>");
    ASSERT_NE(w, nullptr);
    // The widget has no position until the layout runs, and the pointer coordinates below are
    // built from its client rectangle.
    host.GetRoot()->UpdateChildrenPosition();
    CRect rc = w->GetClientRect();
    EXPECT_EQ(w->GetChooseNums(), 5);
    // One star and its gap take 16 + 4 = 20 pixels. Offset 43 is thus two whole steps and 3
    // pixels, which is inside star three.
    w->OnMouseMove(0, CPoint(rc.left + 2 * 20 + 3, rc.top + 5));  // over the third star
    EXPECT_EQ(w->GetChooseNums(), 3);
    w->OnMouseMove(0, CPoint(rc.left + 1, rc.top + 5));  // back over the first
    EXPECT_EQ(w->GetChooseNums(), 1);
    w->OnMouseMove(0, CPoint(rc.left + 17, rc.top + 5));  // the gap after the first belongs to it
    EXPECT_EQ(w->GetChooseNums(), 1);
    // Offset 110 is beyond the row's 96 pixels. The count stays at the 1 left by the previous
    // move, neither clamped to 5 nor cleared.
    w->OnMouseMove(0, CPoint(rc.left + 5 * 20 + 10, rc.top + 5));  // right of the last: unchanged
    EXPECT_EQ(w->GetChooseNums(), 1);
    // Offset 60 is exactly where the fourth step begins, so a star's left edge counts as its own
    // and not as the end of the gap before it.
    w->OnMouseMove(0, CPoint(rc.left + 3 * 20, rc.top + 5));  // the fourth
    EXPECT_EQ(w->GetChooseNums(), 4);
}

TEST_F(StarsRating, RendersAt100And150) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        // Removes the widget of the previous round, which would otherwise show at the same place
        // in the second picture.
        host.GetRoot()->DestroyAllChildren();
        auto* w = Make<SStarsRating>(
            L"<starsrating pos=\"10,10\" size=\"wrap,wrap\" starFore=\"test_star1\" "
            L"starChoose=\"test_star2\" "
            L"starNums=\"5\" starGap=\"4\" starChooseNums=\"3\"/>");
        ASSERT_NE(w, nullptr);
        host.GetRoot()->SetScale(scale);
        host.GetRoot()->UpdateChildrenPosition();
        // At 150 % a star is 16 * 1.5 = 24 pixels wide, so the row is 120 + 16 = 136 and not 96 *
        // 1.5 = 144.
        EXPECT_EQ(w->GetDesiredSize(-1, -1).cx,
                  scale == 100 ? 96 : 5 * 24 + 4 * 4);  // skins scale, gaps do not
        EXPECT_TRUE(souitest::RenderHostToPng(host, uikittest::PngPath(L"stars_" + std::to_wstring(scale))));
    }
    host.GetRoot()->SetScale(100);
}

using LoadText = WidgetHost;

TEST_F(LoadText, GlyphRangesWrapAndTheSetters) {
    // With 100 seconds between frames the real timer stays out of the way, and the direct OnTimer
    // calls alone decide which frame is shown.
    auto* w = Make<STextLoadAnimateControl>(
        L"<textloadanimate styleType=\"1\" changeTime=\"100000\" start=\"1\"/>");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsRunning());
    EXPECT_EQ(w->GetWindowText(TRUE), std::wstring(1, wchar_t(0xE052)).c_str());
    // The first glyph is already on show, so 121 steps reach the last of 122: 0xE052 + 121 =
    // 0xE0CB.
    for (int i = 0; i < 121; ++i)
        w->OnTimer(STextLoadAnimateControl::kFrameTimer);
    EXPECT_EQ(w->GetWindowText(TRUE).c_str()[0], 0xE0CB);  // the last of 122 frames
    w->OnTimer(STextLoadAnimateControl::kFrameTimer);
    EXPECT_EQ(w->GetWindowText(TRUE).c_str()[0], 0xE052);  // then the first
    w->OnTimer(42);                                        // another timer changes nothing
    EXPECT_EQ(w->GetWindowText(TRUE).c_str()[0], 0xE052);
    // Hidden, the frame stays.
    w->SetVisible(FALSE);
    w->OnTimer(STextLoadAnimateControl::kFrameTimer);
    EXPECT_EQ(w->GetWindowText(TRUE).c_str()[0], 0xE052);
    w->SetVisible(TRUE);

    // Only 1 selects the first range. The setter stores 2 for 3, 0 and -4 alike, whereas the
    // layout attribute further down keeps the 3 it was given.
    struct Case {
        int in, stored;
        wchar_t first, last;
    } cases[] = {
        {3, 2, 0xE100, 0xE176}, {1, 1, 0xE052, 0xE0CB}, {0, 2, 0xE100, 0xE176}, {-4, 2, 0xE100, 0xE176}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        w->SetStyleType(c.in);
        EXPECT_EQ(w->GetStyleType(), c.stored);
        EXPECT_EQ(w->GetFirstGlyph(), c.first);
        EXPECT_EQ(w->GetLastGlyph(), c.last);
        EXPECT_EQ(w->GetWindowText(TRUE).c_str()[0], c.first);  // running: back to the first
    }
    // Zero is replaced by 20, but 20 is no lower limit, since 18 is then stored unchanged.
    w->SetChangeTime(0);
    EXPECT_EQ(w->GetChangeTime(), 20);
    w->SetChangeTime(18);
    EXPECT_EQ(w->GetChangeTime(), 18);
    w->Stop();
    EXPECT_FALSE(w->IsRunning());

    // From the layout: styleType 3 selects the second range, changeTime 0 is kept.
    auto* v =
        Make<STextLoadAnimateControl>(L"<textloadanimate styleType=\"3\" changeTime=\"0\" start=\"false\"/>");
    EXPECT_EQ(v->GetStyleType(), 3);
    EXPECT_EQ(v->GetFirstGlyph(), 0xE100);
    EXPECT_EQ(v->GetChangeTime(), 0);
    EXPECT_FALSE(v->IsRunning());
}

TEST_F(LoadText, TheTimerAdvancesOnlyWhileShown) {
    auto* w =
        Make<STextLoadAnimateControl>(L"<textloadanimate styleType=\"2\" changeTime=\"20\" start=\"1\"/>");
    ASSERT_NE(w, nullptr);
    // The wait ends on new input or after 10 ms, so the loop neither spins nor sleeps through the
    // timer messages that PumpMessages has to dispatch.
    auto pumpFor = [](int ms) {
        DWORD end = ::GetTickCount() + ms;
        while (::GetTickCount() < end) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            uikittest::PumpMessages();
        }
    };
    // The first frame comes after a tick, however long a busy machine takes.
    const DWORD until = ::GetTickCount() + 30000;
    while (w->GetWindowText(TRUE).c_str()[0] == 0xE100 && ::GetTickCount() < until)
        pumpFor(20);
    wchar_t shown = w->GetWindowText(TRUE).c_str()[0];
    EXPECT_GT(shown, 0xE100);
    w->SetVisible(FALSE);
    // The glyph is read again after hiding, because frames may have passed since the last reading.
    // The 200 ms that follow would fit about ten ticks of 20 ms.
    shown = w->GetWindowText(TRUE).c_str()[0];
    pumpFor(200);
    EXPECT_EQ(w->GetWindowText(TRUE).c_str()[0], shown);
    // Not started: no frames.
    auto* idle = Make<STextLoadAnimateControl>(L"<textloadanimate start=\"0\"/>");
    pumpFor(100);
    // An indicator that was never started still shows a glyph, and without a styleType it is the
    // first of the second range.
    EXPECT_EQ(idle->GetWindowText(TRUE).c_str()[0], 0xE100);
}

TEST_F(LoadText, TheSetupFontDrawsADifferentGlyphPerFrame) {
    ASSERT_TRUE(LoadSetupFont());
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        host.GetRoot()->DestroyAllChildren();
        auto* w = Make<STextLoadAnimateControl>(
            L"<textloadanimate pos=\"10,10\" size=\"40,40\" font=\"face:Setup,size:18\" "
            L"colorText=\"#1e78d7\" "
            L"start=\"1\" changeTime=\"100000\"/>");
        ASSERT_NE(w, nullptr);
        host.GetRoot()->SetScale(scale);
        host.GetRoot()->UpdateChildrenPosition();
        std::wstring tag = std::to_wstring(scale);
        std::wstring first = uikittest::PngPath(L"loadtext_" + tag + L"_a");
        std::wstring later = uikittest::PngPath(L"loadtext_" + tag + L"_b");
        ASSERT_TRUE(souitest::RenderHostToPng(host, first));
        // Thirty steps go from 0xE100 to 0xE11E without wrapping, so the two pictures must show
        // different glyphs.
        for (int i = 0; i < 30; ++i)
            w->OnTimer(STextLoadAnimateControl::kFrameTimer);
        ASSERT_TRUE(souitest::RenderHostToPng(host, later));
        EXPECT_NE(FileBytes(first), FileBytes(later));
    }
    host.GetRoot()->SetScale(100);
}

}  // namespace
