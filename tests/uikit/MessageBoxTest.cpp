// The generic message box: its width follows the body (+50) and never its
// height, hidden buttons, the body's place, and renderings at 100 % and 150 %.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/CustomTextDlg.h"
#include "uikit/SUiUtil.h"
#include "res/UiTables.h"

using namespace SOUI;
using uikittest::PostTask;

namespace {

struct BoxSeen {
    CRect box, shadow, content;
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
        seen.cancelVisible = d->FindChildByName(ControlNameTable.btn_cancel)->IsVisible();
        seen.confirmVisible = d->FindChildByName(ControlNameTable.btn_confirm)->IsVisible();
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

TEST(MessageBox, SizingTable) {
    uikittest::TheApp();
    const std::wstring longLine =
        L"当前磁盘空间不足，系统镜像无法完整下载，请清理磁盘或者更换其他分区以后再重新尝试一键重装操作";
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::wstring> lines;
        bool widened;
    } cases[] = {
        {"short lines keep the given width", 320, 204, {L"确定要退出吗？"}, false},
        {"no line: the given size", 300, 180, {}, false},
        {"a wide line widens the box to the text plus 50", 320, 204, {L"提示", longLine}, true},
        {"more lines than fit: the height stays",
         320,
         204,
         {L"一", L"二", L"三", L"四", L"五", L"六", L"七", L"八", L"九", L"十", L"十一"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CustomTextDlg dlg(L"提示", L"确定", L"取消", c.width, c.height);
        for (const auto& l : c.lines)
            dlg.AddLine(l);
        BoxSeen s = Look(dlg, L"btn_confirm", IDOK);
        int wantW = c.widened ? s.measured + 50 : c.width;
        EXPECT_EQ(s.box.Width(), wantW);
        EXPECT_EQ(s.box.Height(), c.height);
        EXPECT_EQ(s.shadow.Width(), wantW + 10);
        EXPECT_EQ(s.shadow.Height(), c.height + 10);
        EXPECT_EQ(dlg.GetWidth(), wantW);
        if (c.widened) {
            EXPECT_GT(wantW, c.width);
        }
        EXPECT_EQ(s.content.left - s.box.left, 30);
        EXPECT_EQ(s.content.top - s.box.top, 36);
    }
}

TEST(MessageBox, ButtonsTitleAndBodyPlace) {
    uikittest::TheApp();
    {
        CustomTextDlg dlg(L"提示", L"", L"", 320, 204);
        dlg.AddLine(L"只有关闭按钮").SetTextLeft(40);
        dlg.SetTextTop(50);
        BoxSeen s = Look(dlg, L"btn_close", IDCLOSE);
        EXPECT_FALSE(s.cancelVisible);
        EXPECT_FALSE(s.confirmVisible);
        EXPECT_EQ(s.content.left - s.box.left, 40);
        EXPECT_EQ(s.content.top - s.box.top, 50);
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

TEST(MessageBox, RendersWithChineseText) {
    uikittest::TheApp();
    CustomTextDlg dlg(L"提示", L"确定", L"取消", 320, 204);
    dlg.AddLine(L"检测到您的系统盘剩余空间不足 20GB，");
    dlg.AddLine(L"继续重装可能导致失败，是否继续？");
    BoxSeen s = Look(dlg, L"btn_confirm", IDOK, L"message_box");
    EXPECT_EQ(s.box.Height(), 204);
}

}  // namespace
