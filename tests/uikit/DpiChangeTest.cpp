// The program's dialogs and windows when Windows moves them to a monitor of
// another DPI (WM_DPICHANGED, as a per-monitor aware program gets it): the
// new scale, the suggested place, the size their layout has at that scale and
// the same drawing as when they are opened at that scale.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/CustomTextDlg.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SDlgTipChina.h"

namespace SOUI {
// Readable failures.
void PrintTo(const CPoint& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
void PrintTo(const CSize& s, std::ostream* os) {
    *os << s.cx << " x " << s.cy;
}
void PrintTo(const CRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ") " << r.Width() << " x " << r.Height();
}
}  // namespace SOUI

using namespace SOUI;
using uikittest::PostTask;

namespace {

constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED

struct Picture {
    CRect wnd;
    int scale = 0;
    int width = 0, height = 0;
    std::vector<BYTE> pixels;
};

Picture Take(SHostWnd& host) {
    Picture p;
    host.GetWindowRect(&p.wnd);
    p.scale = host.GetScale();
    SRenderTarget* rt = host.Render();
    p.width = rt->Width();
    p.height = rt->Height();
    p.pixels.assign(rt->Bits(), rt->Bits() + rt->Width() * rt->Height() * 4);
    return p;
}

// The rectangle Windows suggests: the window's, scaled in proportion, with
// its top-left corner where the new monitor puts it.
RECT Suggest(HWND h, int fromPercent, int toPercent, POINT at) {
    CRect rc;
    ::GetWindowRect(h, &rc);
    return RECT{at.x, at.y, at.x + ::MulDiv(rc.Width(), toPercent, fromPercent),
                at.y + ::MulDiv(rc.Height(), toPercent, fromPercent)};
}

void SendDpiChange(HWND h, int percent, const RECT& suggested) {
    const WORD dpi = static_cast<WORD>(96 * percent / 100);
    ::SendMessageW(h, kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// One of the program's modal dialogs, made afresh for each run: runs it over
// no owner, calls look with its host inside its modal loop, then ends it.
struct DialogCase {
    const char* name;
    std::function<void(std::function<void(SHostWnd&)> look)> run;
};

DialogCase TipBox() {
    return {"tip_box", [](std::function<void(SHostWnd&)> look) {
                // The start-up's notice of an incomplete installation.
                SDlgTipChina box(L"Velmora一键重装", L"检测到程序不完整，请重新下载安装！", L"",
                                 L"skin_tip_error", L"下载软件", L"取消");
                PostTask([&] {
                    look(box);
                    uikittest::FireCommandOf(box, L"btn_ok");
                });
                EXPECT_EQ(box.DoModal(nullptr), IDOK);
            }};
}

DialogCase MessageBox() {
    return {"message_box", [](std::function<void(SHostWnd&)> look) {
                // Its width follows its body: a side that wraps its content.
                CustomTextDlg dlg(L"提示", L"确定", L"取消", 320, 204);
                dlg.AddLine(L"检测到您的系统盘剩余空间不足 20GB，");
                dlg.AddLine(L"继续重装可能导致失败，是否继续？");
                CommonDialog* d = dlg.GetDialog();
                PostTask([&] {
                    look(*d);
                    uikittest::FireCommandOf(*d, L"btn_confirm");
                });
                EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
            }};
}

TEST(DpiChange, ProgramDialogsMoveToTheNewMonitorAtItsScaleAndBack) {
    uikittest::TheApp();
    for (const DialogCase& c : {TipBox(), MessageBox()}) {
        SCOPED_TRACE(c.name);
        const std::wstring name(c.name, c.name + strlen(c.name));
        // The dialog as it opens at 100 % and as it is laid out at 150 %.
        Picture at100, at150;
        c.run([&](SHostWnd& host) {
            at100 = Take(host);
            host.SetScale(150);
            at150 = Take(host);
        });
        ASSERT_EQ(at100.scale, 100);
        ASSERT_GT(at150.wnd.Width(), at100.wnd.Width());

        Picture moved, back;
        POINT there{at100.wnd.left + 700, at100.wnd.top + 40}, here{at100.wnd.left, at100.wnd.top};
        c.run([&](SHostWnd& host) {
            SendDpiChange(host.m_hWnd, 150, Suggest(host.m_hWnd, 100, 150, there));
            moved = Take(host);
            EXPECT_TRUE(SaveRenderTargetPng(*host.Render(), uikittest::PngPath(L"dpi_" + name + L"_150")));
            SendDpiChange(host.m_hWnd, 100, Suggest(host.m_hWnd, 150, 100, here));
            back = Take(host);
            EXPECT_TRUE(SaveRenderTargetPng(*host.Render(), uikittest::PngPath(L"dpi_" + name + L"_100")));
        });
        EXPECT_EQ(moved.scale, 150);
        EXPECT_EQ(moved.wnd.TopLeft(), CPoint(there));
        EXPECT_EQ(moved.wnd.Size(), at150.wnd.Size());
        EXPECT_EQ(moved.width, at150.width);
        EXPECT_EQ(moved.height, at150.height);
        EXPECT_TRUE(moved.pixels == at150.pixels) << "the drawing after the move is not the one at 150 %";

        EXPECT_EQ(back.scale, 100);
        EXPECT_EQ(back.wnd, at100.wnd);
        EXPECT_TRUE(back.pixels == at100.pixels) << "the drawing after the way back is not the one at 100 %";
    }
}

// The host-window base (the main window's): a window at its layout's size
// keeps that size at the new scale; one the display or the program sized
// otherwise takes the suggested rectangle as it is.
TEST(DpiChange, HostWindowBaseKeepsItsLayoutSizeOrTakesTheSuggestion) {
    uikittest::TheApp();
    {
        SDlgBaseWnd wnd(L"LAYOUT:TEST_THEMED");  // 320 x 240
        ASSERT_TRUE(wnd.Create(nullptr));
        RECT suggested{50, 60, 531, 421};  // 481 x 361: Windows' rounding
        SendDpiChange(wnd.m_hWnd, 150, suggested);
        CRect rc;
        wnd.GetWindowRect(&rc);
        EXPECT_EQ(wnd.GetScale(), 150);
        EXPECT_EQ(rc, CRect(50, 60, 50 + 480, 60 + 360));
        EXPECT_EQ(wnd.GetMinSize(), CSize(450, 300));
    }
    {
        SDlgBaseWnd wnd(L"LAYOUT:TEST_THEMED");
        ASSERT_TRUE(wnd.Create(nullptr));
        wnd.MoveWindow(30, 40, 500, 260);
        RECT suggested{20, 30, 20 + 625, 30 + 325};
        SendDpiChange(wnd.m_hWnd, 125, suggested);
        CRect rc;
        wnd.GetWindowRect(&rc);
        EXPECT_EQ(wnd.GetScale(), 125);
        EXPECT_EQ(rc, CRect(suggested));
        CRect probe = wnd.FindChildByName(L"probe")->GetWindowRect();
        EXPECT_EQ(probe.TopLeft(), CPoint(13, 13));  // 10 dp at 125 %
    }
}

}  // namespace
