// The generic message box: its width follows the body and never its height,
// the mark of its kind beside the body, the body placed in the middle of the
// box, hidden buttons, and renderings at 100 % and 150 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "shipped/soui/SImageWnd.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/CustomTextDlg.h"
#include "uikit/SUiUtil.h"
#include "res/UiTables.h"

using namespace SOUI;
using uikittest::PostTask;

namespace {

struct BoxSeen {
    CRect box, shadow, content, mark, confirmRect, cancelRect;
    std::wstring markSkin;
    int lineHeight = 0;
    int measured = 0;
    bool cancelVisible = true, confirmVisible = true;
    std::wstring title, confirm;
};

// Runs the box, looks at it after its initialisation and ends it with the given button.
BoxSeen Look(CustomTextDlg& dlg, const wchar_t* press, INT_PTR expect, const wchar_t* png = nullptr) {
    BoxSeen seen;
    CommonDialog* d = dlg.GetDialog();
    PostTask([&] {
        d->UpdateLayout();
        seen.box = d->FindChildByName(ControlNameTable.dlg_main)->GetWindowRect();
        seen.shadow = d->FindChildByName(ControlNameTable.wnd_shadow)->GetWindowRect();
        SWindow* content = d->FindChildByName(ControlNameTable.text_content);
        seen.content = content->GetWindowRect();
        seen.measured = SUiUtil::MeasureTextSize(content, dlg.GetBody()).cx;
        seen.lineHeight = SUiUtil::MeasureTextSize(content, L"提示").cy;
        auto* mark = dynamic_cast<SImageWnd*>(d->FindChildByName(ControlNameTable.img_tip));
        if (mark) {
            seen.mark = mark->GetWindowRect();
            seen.markSkin = mark->GetSkin() ? std::wstring(mark->GetSkin()->GetName().c_str()) : L"";
        }
        seen.cancelVisible = d->FindChildByName(ControlNameTable.btn_cancel)->IsVisible();
        seen.confirmVisible = d->FindChildByName(ControlNameTable.btn_confirm)->IsVisible();
        seen.confirmRect = d->FindChildByName(ControlNameTable.btn_confirm)->GetWindowRect();
        seen.cancelRect = d->FindChildByName(ControlNameTable.btn_cancel)->GetWindowRect();
        seen.title = d->FindChildByName(ControlNameTable.text_title)->GetWindowText();
        seen.confirm = d->FindChildByName(ControlNameTable.btn_confirm)->GetWindowText();
        if (png) {
            SaveRenderTargetPng(*d->Render(), uikittest::PngPath(std::wstring(png) + L"_100"));
            d->SetScale(150);  // the box wraps its content: it takes the new size
            SaveRenderTargetPng(*d->Render(), uikittest::PngPath(std::wstring(png) + L"_150"));
        }
        uikittest::FireCommandOf(*d, press);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), expect);
    return seen;
}

// The body starts 70 pixels from the left, right of its mark (24 from the
// left, 32 wide); a line that would come closer than 24 pixels to the right
// edge widens the box. The mark and the text stand as one block in the
// middle of the space between the caption (44 high) and the button row (58),
// a single line level with the mark's middle; a body taller than that space
// starts right under the caption and keeps the box's height.
TEST(MessageBox, SizingAndPlaceTable) {
    uikittest::TheApp();
    const std::wstring longLine =
        L"当前磁盘空间不足，系统镜像无法完整下载，请清理磁盘或者更换其他分区以后再重新尝试一键重装操作";
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::wstring> lines;
        bool widened, overfull;
    } cases[] = {
        {"one short line keeps the given width", 320, 204, {L"U盘[16.00GB]格式化成功！"}, false, false},
        {"no line: the given size", 300, 180, {}, false, false},
        {"a wide line widens the box to keep the right margin", 320, 204, {L"提示", longLine}, true, false},
        {"three lines in a taller box",
         320,
         245,
         {L"执行该操作将取消制作", L"", L"确定执行该操作吗?"},
         false,
         false},
        {"more lines than fit: the height stays",
         320,
         204,
         {L"一", L"二", L"三", L"四", L"五", L"六", L"七", L"八", L"九", L"十", L"十一"},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CustomTextDlg dlg(L"提示", L"确定", L"取消", c.width, c.height);
        for (const auto& l : c.lines)
            dlg.AddLine(l);
        BoxSeen s = Look(dlg, L"btn_confirm", IDOK);
        int wantW = c.widened ? 70 + s.measured + 24 : c.width;
        EXPECT_EQ(s.box.Width(), wantW);
        EXPECT_EQ(s.box.Height(), c.height);
        EXPECT_EQ(s.shadow.Width(), wantW + 10);
        EXPECT_EQ(s.shadow.Height(), c.height + 10);
        EXPECT_EQ(dlg.GetWidth(), wantW);
        if (c.widened) {
            EXPECT_GT(wantW, c.width);
        }
        EXPECT_EQ(s.content.left - s.box.left, 70);
        EXPECT_EQ(s.mark.left - s.box.left, 24);
        EXPECT_EQ(s.mark.Size(), CSize(32, 32));
        if (c.overfull) {
            EXPECT_EQ(s.content.top - s.box.top, 44);
            EXPECT_EQ(s.mark.top - s.box.top, 44);
            continue;
        }
        // The block of mark and text, centred between caption and buttons.
        const int lines = static_cast<int>(c.lines.size());
        const int textHeight = lines == 0 ? 0 : lines * s.lineHeight + (lines - 1) * 5;
        const int blockTop = std::min(s.mark.top, s.content.top);
        const int blockBottom = std::max<int>(s.mark.bottom, s.content.top + textHeight);
        EXPECT_NEAR(blockTop - (s.box.top + 44), (s.box.bottom - 58) - blockBottom, 1);
        if (lines == 1) {
            EXPECT_NEAR(s.content.top + s.lineHeight / 2, s.mark.CenterPoint().y, 1);
        } else if (lines > 1) {
            EXPECT_EQ(s.content.top, s.mark.top);
        }
    }
}

// The mark tells the box's kind: a question when it has both buttons, a
// notice when it has one, or the kind the caller names.
TEST(MessageBox, MarkOfTheKind) {
    uikittest::TheApp();
    struct Case {
        const wchar_t *confirm, *cancel;
        CustomTextDlg::Mark mark;
        const wchar_t* skin;
    } cases[] = {
        {L"确定", L"取消", CustomTextDlg::Mark::ByButtons, L"skin_ctd_mark_question"},
        {L"取消", L"确定", CustomTextDlg::Mark::ByButtons, L"skin_ctd_mark_question"},
        {L"确定", L"", CustomTextDlg::Mark::ByButtons, L"skin_ctd_mark_info"},
        {L"", L"", CustomTextDlg::Mark::ByButtons, L"skin_ctd_mark_info"},
        {L"确定", L"", CustomTextDlg::Mark::Error, L"skin_ctd_mark_error"},
        {L"确定", L"", CustomTextDlg::Mark::Success, L"skin_ctd_mark_success"},
        {L"确定", L"取消", CustomTextDlg::Mark::Info, L"skin_ctd_mark_info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mark) << " " << c.skin);
        CustomTextDlg dlg(L"提示", c.confirm, c.cancel, 320, 204);
        dlg.AddLine(L"一行");
        dlg.SetMark(c.mark);
        BoxSeen s = Look(dlg, L"btn_close", IDCLOSE);
        EXPECT_EQ(s.markSkin, c.skin);
    }
}

TEST(MessageBox, ButtonsTitleAndBodyPlace) {
    uikittest::TheApp();
    {
        // A text left moves the mark and the text with it; a text top lower
        // than the middle of the box moves the block down.
        CustomTextDlg dlg(L"提示", L"", L"", 320, 204);
        dlg.AddLine(L"只有关闭按钮").SetTextLeft(40);
        dlg.SetTextTop(90);
        BoxSeen s = Look(dlg, L"btn_close", IDCLOSE);
        EXPECT_FALSE(s.cancelVisible);
        EXPECT_FALSE(s.confirmVisible);
        EXPECT_EQ(s.content.left - s.box.left, 80);
        EXPECT_EQ(s.mark.left - s.box.left, 34);
        EXPECT_EQ(s.mark.top - s.box.top, 90);
    }
    {
        CustomTextDlg dlg(L"注意", L"继续", L"返回", 320, 204);
        dlg.AddLine(L"第一行").AddLine(L"第二行");
        EXPECT_EQ(dlg.GetBody(), L"第一行\n第二行\n");
        BoxSeen s = Look(dlg, L"btn_cancel", IDCANCEL);
        EXPECT_TRUE(s.cancelVisible);
        EXPECT_EQ(s.title, L"注意");
        EXPECT_EQ(s.confirm, L"继续");
    }
}

// The button row: the confirm button first and the cancel button 16 pixels
// right of it, the last one 24 pixels from the box's right edge; a lone
// button, whichever it is, stands in that right corner.
TEST(MessageBox, ButtonRowTable) {
    uikittest::TheApp();
    struct Case {
        const wchar_t *confirm, *cancel, *png;
    } cases[] = {
        {L"确定", L"取消", nullptr},
        {L"确定", L"", L"message_box_notice"},
        {L"", L"取消", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "confirm " << !!*c.confirm << ", cancel " << !!*c.cancel);
        CustomTextDlg dlg(L"提示", c.confirm, c.cancel, 320, 204);
        dlg.AddLine(L"U盘[16.00GB]格式化成功！");
        BoxSeen s = Look(dlg, L"btn_close", IDCLOSE, c.png);
        const CRect& last = *c.cancel ? s.cancelRect : s.confirmRect;
        EXPECT_EQ(s.box.right - last.right, 24);
        EXPECT_EQ(s.box.bottom - last.bottom, 16);
        EXPECT_EQ(last.Size(), CSize(76, 30));
        if (*c.confirm && *c.cancel) {
            EXPECT_EQ(s.cancelRect.left - s.confirmRect.right, 16);
            EXPECT_EQ(s.cancelRect.top, s.confirmRect.top);
        }
    }
}

// The alphas of the rendered box along its shadow's rim at mid-height, from
// the box's left edge outwards to the window's edge.
std::vector<int> RimAlphas(CommonDialog* d) {
    const CRect box = d->FindChildByName(ControlNameTable.dlg_main)->GetWindowRect();
    SRenderTarget* rt = d->Render();
    const int y = (box.top + box.bottom) / 2;
    std::vector<int> alphas;
    for (int x = box.left - 1; x >= 0; --x)
        alphas.push_back(static_cast<int>(rt->PixelAt(x, y) >> 24));
    return alphas;
}

// The shadow round the box is soft: from the box outwards across the whole
// frame its alpha falls step by step to nothing, at 100 % and at 150 %,
// rather than standing as a band of one alpha (a grey frame on a desktop).
TEST(MessageBox, ShadowFallsAwayAcrossItsRim) {
    uikittest::TheApp();
    CustomTextDlg dlg(L"提示", L"确定", L"取消", 320, 204);
    dlg.AddLine(L"执行该操作将取消制作U盘启动盘。");
    CommonDialog* d = dlg.GetDialog();
    std::vector<int> at100, at150;
    int rim100 = 0, rim150 = 0;
    PostTask([&] {
        d->UpdateLayout();
        auto rim = [&] {
            return d->FindChildByName(ControlNameTable.dlg_main)->GetWindowRect().left -
                   d->FindChildByName(ControlNameTable.wnd_shadow)->GetWindowRect().left;
        };
        at100 = RimAlphas(d);
        rim100 = rim();
        SaveRenderTargetPng(*d->Render(), uikittest::PngPath(L"message_box_shadow_100"));
        d->SetScale(150);
        at150 = RimAlphas(d);
        rim150 = rim();
        SaveRenderTargetPng(*d->Render(), uikittest::PngPath(L"message_box_shadow_150"));
        uikittest::FireCommandOf(*d, L"btn_confirm");
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    for (const auto& [alphas, rim, scale] :
         {std::tuple{at100, rim100, 100}, std::tuple{at150, rim150, 150}}) {
        SCOPED_TRACE(scale);
        ASSERT_NEAR(rim, 5 * scale / 100.0, 0.5);
        ASSERT_GE(alphas.size(), static_cast<size_t>(rim));
        EXPECT_GE(alphas[0], 0x20) << "the shadow next to the box";
        for (int i = 1; i < rim; ++i)
            EXPECT_LT(alphas[i], alphas[i - 1]) << ::testing::PrintToString(alphas);
        EXPECT_LE(alphas[rim - 1], alphas[0] / 6) << ::testing::PrintToString(alphas);
        for (size_t i = rim; i < alphas.size(); ++i)
            EXPECT_EQ(alphas[i], 0) << "outside the shadow";
    }
}

TEST(MessageBox, RendersWithChineseText) {
    uikittest::TheApp();
    CustomTextDlg dlg(L"提示", L"确定", L"取消", 320, 204);
    dlg.AddLine(L"检测到您的系统盘剩余空间不足 20GB，");
    dlg.AddLine(L"继续重装可能导致失败，是否继续？");
    BoxSeen s = Look(dlg, L"btn_confirm", IDOK, L"message_box");
    EXPECT_EQ(s.box.Height(), 204);
}

}  // namespace
