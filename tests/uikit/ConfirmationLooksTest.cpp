// The confirmations look as one: a caption with the title 16 pixels from the
// box's left edge and 11 from its top, nothing drawn before it, in #333333
// (the reinstall confirmation keeps its black); the confirm button first and
// the cancel button right of it on one row; and one secondary style, that of
// the reinstall confirmation's cancel button: white with a blue frame and
// blue text. Each layout is loaded as the program loads it, at 100 % and
// 150 %, and rendered.
#include <gtest/gtest.h>

#include <string>

#include "res/UiTables.h"
#include "shipped/soui/SSkin.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SDlgBaseWnd.h"

using namespace SOUI;

namespace {

struct Confirmation {
    const char* what;
    const wchar_t* layout;
    const wchar_t *box, *title, *confirm, *cancel;
    const wchar_t* shownFirst;  // a panel hidden until the dialog fills it, or null
    COLORREF titleColor;
};

// What one secondary button looks like: its frame skin's colours and
// borders in each state, and its text in the normal and disabled states.
struct SecondaryLook {
    COLORREF fill[4] = {}, border[4] = {};
    COLORREF text = 0, textDisabled = 0;
    bool colorRect = false;
};

SecondaryLook LookOf(SWindow* button) {
    SecondaryLook look;
    auto* skin = dynamic_cast<SSkinColorRect*>(button->GetBkgndSkin());
    look.colorRect = skin != nullptr;
    for (int i = 0; skin && i < 4; ++i) {
        look.fill[i] = skin->GetColor(i);
        look.border[i] = skin->GetBorderColor(i);
    }
    const bool wasDisabled = button->IsDisabled();
    button->EnableWindow(TRUE);
    look.text = button->GetTextColor();
    button->EnableWindow(FALSE);
    look.textDisabled = button->GetTextColor();
    button->EnableWindow(!wasDisabled);
    return look;
}

const COLORREF kGreyTitle = RGBA(0x33, 0x33, 0x33, 0xFF);
const COLORREF kBlackTitle = RGBA(0x00, 0x00, 0x00, 0xFF);

// The reinstall confirmation's cancel button, the one secondary style.
SecondaryLook ReferenceLook() {
    SDlgBaseWnd wnd(ResourcePathTable.LAYOUT.XML_DLG_PROTOCOL);
    EXPECT_TRUE(wnd.Create(nullptr));
    return LookOf(wnd.FindChildByName(L"btn_cancel"));
}

TEST(ConfirmationLooks, OneCaptionOneOrderOneSecondaryStyle) {
    uikittest::TheApp();
    const SecondaryLook ref = ReferenceLook();
    ASSERT_TRUE(ref.colorRect);
    EXPECT_EQ(ref.text, RGBA(0x4d, 0xa8, 0xf7, 0xFF));
    // Built here, not at start-up: the resource table is another unit's global.
    const Confirmation confirmations[] = {
        {"message box", ResourcePathTable.LAYOUT.XML_DLG_CUSTOM_TEXT, L"dlg_main", L"text_title",
         L"btn_confirm", L"btn_cancel", nullptr, kGreyTitle},
        {"tip box", ResourcePathTable.LAYOUTGLOBAL.XML_TIP, L"wnd_bkgnd", L"title_name", L"btn_ok", L"btn_no",
         nullptr, kGreyTitle},
        {"boot-menu dialog", ResourcePathTable.LAYOUT.XML_DLG_BCD_MENU, L"wnd_bkgnd", L"title_name",
         L"btn_confirm", L"btn_cancel", nullptr, kGreyTitle},
        {"image chooser", ResourcePathTable.LAYOUT.XML_DLG_SELECT_SYSTEM, L"dlg_main", L"text_title",
         L"btn_confirm", L"btn_cancel", L"wnd_bottom", kGreyTitle},
        {"reinstall confirmation", ResourcePathTable.LAYOUT.XML_DLG_PROTOCOL, L"dlg_main", L"text_title",
         L"btn_confirm", L"btn_cancel", nullptr, kBlackTitle},
    };
    for (const Confirmation& c : confirmations) {
        SCOPED_TRACE(c.what);
        SDlgBaseWnd wnd(c.layout);
        ASSERT_TRUE(wnd.Create(nullptr));
        if (c.shownFirst)
            wnd.FindChildByName(c.shownFirst)->SetVisible(TRUE);
        SWindow* box = wnd.FindChildByName(c.box);
        SWindow* title = wnd.FindChildByName(c.title);
        SWindow* confirm = wnd.FindChildByName(c.confirm);
        SWindow* cancel = wnd.FindChildByName(c.cancel);
        ASSERT_TRUE(box && title && confirm && cancel);
        EXPECT_EQ(title->GetFontDesc().size, 14);
        EXPECT_EQ(title->GetTextColor(), c.titleColor);

        const SecondaryLook look = LookOf(cancel);
        ASSERT_TRUE(look.colorRect);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(look.fill[i], ref.fill[i]) << "state " << i;
            EXPECT_EQ(look.border[i], ref.border[i]) << "state " << i;
        }
        EXPECT_EQ(look.text, ref.text);
        EXPECT_EQ(look.textDisabled, ref.textDisabled);

        for (int scale : {100, 150}) {
            SCOPED_TRACE(scale);
            wnd.SetScale(scale);
            wnd.UpdateLayout();
            const CRect b = box->GetWindowRect(), t = title->GetWindowRect();
            const CRect ok = confirm->GetWindowRect(), no = cancel->GetWindowRect();
            EXPECT_NEAR(t.left - b.left, 16 * scale / 100.0, 1);
            EXPECT_NEAR(t.top - b.top, 11 * scale / 100.0, 1);
            // The confirm button first, then the cancel button on the same row.
            EXPECT_LT(ok.right, no.left);
            EXPECT_EQ(ok.top, no.top);
            EXPECT_EQ(ok.Height(), no.Height());
            EXPECT_EQ(ok.Width(), no.Width());

            SRenderTarget* rt = wnd.Render();
            ASSERT_TRUE(rt);
            // No logo: the caption is bare from the box's left edge (past its
            // rounded corner) to the title.
            const int captionBottom = b.top + 40 * scale / 100;
            int drawn = 0;
            for (int y = b.top + 2; y < captionBottom - 2; ++y)
                for (int x = b.left + 10 * scale / 100; x < t.left - 1; ++x)
                    drawn += (rt->PixelAt(x, y) & 0xFFFFFF) != 0xFFFFFF;
            EXPECT_EQ(drawn, 0) << "something drawn before the title";
            const std::string layout(c.what);
            std::wstring name(layout.begin(), layout.end());
            for (wchar_t& ch : name)
                if (ch == L' ' || ch == L'-')
                    ch = L'_';
            EXPECT_TRUE(SaveRenderTargetPng(
                *rt, uikittest::PngPath(L"looks_" + name + L"_" + std::to_wstring(scale))));
        }
    }
}

}  // namespace
