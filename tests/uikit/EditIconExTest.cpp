// The edit field with an editing state (edit2) and the scaled, aspect-fit
// icon control (iconex).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shipped/soui/SAccelerator.h"
#include "tests/uikit/ListWidgetHost.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SCtrlEditEx.h"
#include "uikit/SCtrlIConEx.h"

using namespace SOUI;
using uikittest::WidgetHost;

namespace {

// The field covers x 10 to 210 and y 10 to 40, so the label at y 60 lies wholly outside it. Red
// cue, black text and green disabled text on white each leave a different mark in the red and
// green channels, which is how InkOf tells them apart.
const wchar_t kEditPage[] =
    L"<window pos='0,0,-0,-0' colorBkgnd='#FFFFFF'>"
    L"<edit2 name='ed' pos='10,10,@200,@30' accel='esc' cueText='搜索镜像' cueColor='#FF0000' "
    L"colorText='#000000' colorTextDisable='#00FF00' colorBkgnd='#FFFFFF'/>"
    L"<text name='label' pos='10,60,@200,@30' text='a label that takes no focus'/></window>";

// The members are initialised in the order they are declared, so host has to stay above ed, whose
// initialiser looks the control up in it.
struct EditFixture : ::testing::Test {
    WidgetHost host{kEditPage, 300, 120};
    SCtrlEditEx* ed = host.Get<SCtrlEditEx>(L"ed");
    std::vector<bool> states;
    void SetUp() override {
        ASSERT_NE(ed, nullptr);
        ed->SubscribeEvent(SEvtEditStateChanged::EventID, [this](EventArgs* e) {
            // The cast holds because the subscription is for this event's ID alone. States
            // collects the changes in order, so a repeated or missing notice shows as well as a
            // wrong one.
            states.push_back(static_cast<SEvtEditStateChanged*>(e)->editing);
            return false;
        });
    }
    // A press as the host's message loop sees it, then its dispatch.
    void PressAt(CPoint pt) {
        // The message is built by hand because a sent one would go straight to the window
        // procedure, past the loop's filters that end the editing.
        MSG m{host.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y), 0, {}};
        // False means that no filter swallowed the press: the part clicked on still gets it, even
        // when the same press ends the editing.
        EXPECT_FALSE(host.Host().GetMsgLoop()->PreTranslateMessage(&m));
        ::DispatchMessageW(&m);
        uikittest::Mouse(host.Hwnd(), WM_LBUTTONUP, pt);
    }
};

TEST_F(EditFixture, AClickOutsideEndsEditingAlsoOnAPartWithoutFocus) {
    ed->SetFocus();
    EXPECT_TRUE(ed->IsEditing());
    EXPECT_TRUE(ed->GetState() & WndState_Check);
    PressAt(ed->GetWindowRect().CenterPoint());  // inside: editing goes on
    EXPECT_TRUE(ed->IsEditing());
    PressAt(host.Get<SWindow>(L"label")->GetWindowRect().CenterPoint());
    EXPECT_FALSE(ed->IsEditing());
    EXPECT_FALSE(ed->IsFocused());
    EXPECT_FALSE(ed->GetState() & WndState_Check);
    // Two entries also show that the press inside the field raised no notice of its own.
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    // The filter left the loop with the editing.
    size_t filters = host.Host().GetMsgLoop()->FilterCount();
    // The count taken before this line includes whatever filters the loop has anyway, so the test
    // compares against it and not against zero.
    ed->SetFocus();
    EXPECT_EQ(host.Host().GetMsgLoop()->FilterCount(), filters + 1);
    ed->KillFocus();
    EXPECT_EQ(host.Host().GetMsgLoop()->FilterCount(), filters);
}

TEST_F(EditFixture, TheAcceleratorEndsEditingOnlyWhileEditing) {
    auto* mgr = static_cast<SAcceleratorMgr*>(ed->GetContainer()->GetAcceleratorMgr());
    DWORD esc = CAccelerator::TranslateAccelKey(L"esc");
    EXPECT_EQ(ed->GetAccel(), esc);
    EXPECT_FALSE(mgr->ProcessAccelerator(CAccelerator(esc)));  // not registered before editing
    ed->SetFocus();
    // True means that the key was consumed. Handling it ends the editing, which in turn
    // unregisters the accelerator, so the same key is refused further down.
    EXPECT_TRUE(mgr->ProcessAccelerator(CAccelerator(esc)));
    EXPECT_FALSE(ed->IsEditing());
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_FALSE(mgr->ProcessAccelerator(CAccelerator(esc)));  // unregistered again
    // S_FALSE and S_OK are both success codes, so the exact values are compared: SUCCEEDED could
    // not tell the two attributes apart.
    EXPECT_EQ(ed->SetAttribute(SStringW(L"accel"), SStringW(L"ctrl+s")), S_FALSE);
    EXPECT_EQ(ed->SetAttribute(SStringW(L"colorTextDisable"), SStringW(L"#00FF00")), S_OK);
}

// The lowest green and red channels of the field's pixels.
struct Ink {
    // Both start at the channel's maximum, so a blank white field leaves them at 255.
    int minGreen = 255, minRed = 255;
};
// Renders the page and keeps the darkest value of each channel. On white, red ink gives green 0
// and red 255, green ink gives red 0 and green 255, and black gives 0 for both. The 2 pixels left
// out on each side keep the field's edge out of the result.
Ink InkOf(WidgetHost& host, SWindow* w) {
    SRenderTarget* page = host.Host().Render();
    CRect rc = w->GetWindowRect();
    Ink ink;
    for (int y = rc.top + 2; y < rc.bottom - 2; ++y)
        for (int x = rc.left + 2; x < rc.right - 2; ++x) {
            DWORD p = page->PixelAt(x, y) & 0xFFFFFF;
            ink.minGreen = std::min<int>(ink.minGreen, (p >> 8) & 0xFF);
            ink.minRed = std::min<int>(ink.minRed, (p >> 16) & 0xFF);
        }
    return ink;
}

TEST_F(EditFixture, ADisabledFieldFadesItsCueAndUsesTheDisabledTextColour) {
    // Red cue on white: full opacity leaves green near 0, 70 % about 0x4C.
    EXPECT_LT(InkOf(host, ed).minGreen, 0x20);
    ed->EnableWindow(FALSE, TRUE);
    Ink faded = InkOf(host, ed);
    // The band leaves room around 0x4C (30 % of 255). A cue at full strength would fall below it,
    // one at 50 % (0x7F) above it.
    EXPECT_GE(faded.minGreen, 0x40);
    EXPECT_LE(faded.minGreen, 0x60);
    EXPECT_EQ(ed->GetCueColor(), RGBA(0xFF, 0, 0, 0xFF));  // only for that painting
    ed->SetWindowText(L"abc");
    EXPECT_LT(InkOf(host, ed).minRed, 0x40);  // green text: red channel low
    // High green next to low red rules out black text and a leftover red cue, since either would
    // pull green towards 0.
    EXPECT_GT(InkOf(host, ed).minGreen, 0x80);
    ed->EnableWindow(TRUE, TRUE);
    Ink normal = InkOf(host, ed);
    EXPECT_LT(normal.minGreen, 0x40);  // black again
    EXPECT_LT(normal.minRed, 0x40);
}

// Makes an icon of any shape for the tests. Its picture is left undefined, as only the size
// matters. CreateIconIndirect copies both bitmaps, so they are deleted here, while the icon
// belongs to the caller, who has to destroy it.
HICON MakeIcon(int w, int h) {
    HDC dc = ::GetDC(nullptr);
    HBITMAP color = ::CreateCompatibleBitmap(dc, w, h);
    HBITMAP mask = ::CreateBitmap(w, h, 1, 1, nullptr);
    ::ReleaseDC(nullptr, dc);
    ICONINFO ii{TRUE, 0, 0, mask, color};
    HICON icon = ::CreateIconIndirect(&ii);
    ::DeleteObject(color);
    ::DeleteObject(mask);
    return icon;
}

TEST(IconEx, Src2LoadsAtTheScaledSizeAndReloadsOnScaleChange) {
    // The last argument is the scale: 32 at 150 % makes the 48 pixels expected below, and 64 after
    // the change to 200 %.
    WidgetHost host(L"<iconex name='ic' pos='10,10' src2='ICON_LOGO:32'/>", 200, 200, 150);
    auto* ic = host.Get<SCtrlIConEx>(L"ic");
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->GetIconName(), L"ICON_LOGO");
    EXPECT_EQ(ic->GetBaseSize(), 32);
    ASSERT_NE(ic->GetIcon(), nullptr);
    EXPECT_EQ(SIconWnd::IconSize(ic->GetIcon()), CSize(48, 48));
    EXPECT_EQ(ic->GetBitmapSize(), CSize(48, 48));
    EXPECT_EQ(ic->GetWindowRect().Size(), CSize(48, 48));  // desired size: the icon's
    host.Host().SetScale(200);
    EXPECT_EQ(SIconWnd::IconSize(ic->GetIcon()), CSize(64, 64));
    // Without a size: the icon's own width stands for the current scale.
    EXPECT_EQ(ic->SetAttribute(SStringW(L"src2"), SStringW(L"ICON_LOGO")), S_FALSE);
    // The base size is worked back from the pixels: at 200 % an icon 48 pixels wide would stand
    // for 24.
    EXPECT_EQ(ic->GetBaseSize(), SIconWnd::IconSize(ic->GetIcon()).cx * 100 / 200);
}

TEST(IconEx, AnOutsideIconIsFittedAndNeverDestroyed) {
    HICON wide = MakeIcon(64, 32);
    ASSERT_NE(wide, nullptr);
    {
        // The inner block ends the host and its control before the icon is looked at again.
        WidgetHost host(L"<iconex name='ic' pos='0,0,@40,@40' src2='ICON_LOGO:32'/>", 100, 100);
        auto* ic = host.Get<SCtrlIConEx>(L"ic");
        ic->SetIcon(wide);
        EXPECT_TRUE(ic->GetIconName().empty());
        EXPECT_EQ(ic->GetBitmapSize(), CSize(64, 32));
        // 64 x 32 in 40 x 40: the width is the tighter side, so the factor is 40 / 64 and the
        // height becomes 20. Centring leaves (40 - 20) / 2 = 10 pixels above.
        EXPECT_EQ(ic->GetIconDrawRect(), CRect(0, 10, 40, 30));
        host.Host().SetScale(150);  // nothing to reload
        EXPECT_EQ(ic->GetIcon(), wide);
    }
    // GetIconInfo fails on a destroyed icon. On success it hands out new bitmaps that the caller
    // has to delete.
    ICONINFO ii{};
    ASSERT_TRUE(::GetIconInfo(wide, &ii));  // still alive after the control went
    ::DeleteObject(ii.hbmColor);
    ::DeleteObject(ii.hbmMask);
    ::DestroyIcon(wide);
}

}  // namespace
