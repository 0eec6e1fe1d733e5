// The program's column header: widths shared out by weight, padding per
// column, dividers and the cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shipped/soui/SSkin.h"
#include "tests/uikit/ListWidgetHost.h"
#include "uikit/SHeaderCtrlEx.h"

using namespace SOUI;
using uikittest::WidgetHost;

namespace {

// Builds a header 30 pixels high with one column per entry of widths. Attrs goes into the tag as
// it stands, so it has to be well-formed attribute text; an empty string adds nothing.
std::wstring HeaderXml(int width, const wchar_t* attrs, std::vector<const wchar_t*> widths) {
    std::wstring xml =
        L"<header2 name='hd' pos='0,0,@" + std::to_wstring(width) + L",@30' " + attrs + L"><items>";
    for (auto w : widths)
        xml += std::wstring(L"<item width='") + w + L"'>列</item>";
    return xml + L"</items></header2>";
}

// Reads the widths by item index, so a wrong share shows up at its own column when the vectors are
// compared.
std::vector<int> Widths(SHeaderCtrlEx* hd) {
    std::vector<int> w;
    for (int i = 0; i < hd->GetItemCount(); ++i)
        w.push_back(hd->GetItemWidth(i));
    return w;
}

TEST(HeaderCtrlEx, MatchParentSharesTheWidthByWeight) {
    // With sharing on, a column gets width * weight / sum of weights: for 600 and 100, 0, 300 that
    // is 600 * 100 / 400 = 150, then 0 and 450. What rounding leaves over goes to the first
    // column: three times 33 of 100 leaves 1, hence 34. Weights that add up to 0 cannot be divided
    // by, and the first column takes all 300. With the value 2 or without the attribute the widths
    // stay as written.
    struct Case {
        int width;
        const wchar_t* attrs;
        std::vector<const wchar_t*> widths;
        std::vector<int> want;
    } cases[] = {
        {600, L"matchParent='1'", {L"100", L"0", L"300"}, {150, 0, 450}},
        {100, L"matchParent='1'", {L"33", L"33", L"33"}, {34, 33, 33}},
        {100, L"matchParent='0x1'", {L"33", L"33", L"33"}, {34, 33, 33}},
        {600, L"matchParent='2'", {L"100", L"0", L"300"}, {100, 0, 300}},
        {600, L"", {L"100", L"0", L"300"}, {100, 0, 300}},
        {300, L"matchParent='1'", {L"0", L"0"}, {300, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_wstring(c.width) + L" " + c.attrs);
        WidgetHost host(HeaderXml(c.width, c.attrs, c.widths).c_str(), 700, 100);
        auto* hd = host.Get<SHeaderCtrlEx>(L"hd");
        ASSERT_NE(hd, nullptr);
        EXPECT_EQ(Widths(hd), c.want);
        // The flag is compared as a truth value, and both spellings of 1, decimal and hexadecimal,
        // have to turn it on.
        EXPECT_EQ(hd->IsFixWidth() != FALSE, c.attrs == std::wstring(L"matchParent='1'") ||
                                                 c.attrs == std::wstring(L"matchParent='0x1'"));
    }
}

TEST(HeaderCtrlEx, WidthsAreNumbersAsPixelsAndPaddingFollowsTheScale) {
    WidgetHost host(
        L"<header2 name='hd' pos='0,0,@300,@30'><items><item width='60dp' itemPadding='4,0,8'>a</item>"
        L"<item>b</item></items></header2>",
        400, 100, 150);
    auto* hd = host.Get<SHeaderCtrlEx>(L"hd");
    // At 150 % the 60dp stay 60 and do not become 90. The second column gives no width and gets
    // 50.
    EXPECT_EQ(Widths(hd), (std::vector<int>{60, 50}));
    // Padding does scale: 4 * 1.5 = 6 and 8 * 1.5 = 12. The fourth number is not given and counts
    // as 0.
    EXPECT_EQ(hd->GetItemPadding(0), CRect(6, 0, 12, 0));
    EXPECT_EQ(hd->GetItemPadding(1), CRect());
}

TEST(HeaderCtrlEx, MatchParentWithoutColumnsLeavesThemAlone) {
    WidgetHost host(L"<header2 name='hd' pos='0,0,@300,@30' matchParent='1'/>", 400, 100);
    auto* hd = host.Get<SHeaderCtrlEx>(L"hd");
    ASSERT_NE(hd, nullptr);
    // Called by hand to run the sharing with no column there: the weights add up to 0 and there is
    // no first column to take the rest.
    hd->OnSize(0, CSize(300, 30));
    EXPECT_EQ(hd->GetItemCount(), 0);
    // A column added later has no weight and keeps its width.
    hd->InsertItem(-1, L"x", 80);
    hd->OnSize(0, CSize(300, 30));
    EXPECT_EQ(hd->GetItemWidth(0), 80);
}

TEST(HeaderCtrlEx, DividersBetweenColumnsAndOptionallyAfterTheLast) {
    pugi::xml_document skins;
    skins.load_string(
        "<skin><colorrect name='test_hd_divider' normal='#FF0000' hover='#FF0000' "
        "pushdown='#FF0000' disable='#FF0000'/></skin>");
    // The skin has to be in the pool before a host is made, because the layout refers to it by
    // name.
    SSkinPoolMgr::Instance().GetUserSkinPool()->LoadSkins(skins.child("skin"));
    for (bool right : {false, true}) {
        SCOPED_TRACE(right);
        std::wstring attrs = L"colorBkgnd='#FFFFFF' dividerSkin='test_hd_divider' dividerRight='";
        attrs += right ? L"1'" : L"0'";
        WidgetHost host(HeaderXml(300, attrs.c_str(), {L"100", L"100", L"100"}).c_str(), 400, 100);
        SRenderTarget* page = host.Host().Render();
        // Row 15 is the middle of the 30 pixel high header. The alpha byte is masked off, so the
        // colour alone decides.
        auto red = [&](int x) { return (page->PixelAt(x, 15) & 0xFFFFFF) == 0xFF0000; };
        EXPECT_FALSE(red(0));    // no divider before the first column
        EXPECT_TRUE(red(100));   // the second column's leftmost pixel
        EXPECT_FALSE(red(101));  // one pixel wide
        EXPECT_TRUE(red(200));
        // The columns cover 0 to 99, 100 to 199 and 200 to 299, so 299 is the last pixel of the
        // last column and is red just when dividerRight is on.
        EXPECT_EQ(red(299), right);
    }
}

TEST(HeaderCtrlEx, NeverShowsTheResizeCursor) {
    WidgetHost host(HeaderXml(300, L"", {L"100", L"100"}).c_str(), 400, 100);
    auto* hd = host.Get<SHeaderCtrlEx>(L"hd");
    // A system cursor is shared: loading it again gives the same handle, so handles can be
    // compared and none is destroyed.
    HCURSOR resize = ::LoadCursorW(nullptr, IDC_SIZEWE);
    ::SetCursor(nullptr);
    hd->OnSetCursor(CPoint(100, 15));  // on the first column's right edge
    EXPECT_NE(::GetCursor(), resize);
    // The toolkit's own header does switch there.
    WidgetHost plain(
        L"<header name='hd' pos='0,0,@300,@30'><items><item width='100'>a</item><item "
        L"width='100'>b</item></items></header>",
        400, 100);
    // This is the counter-check: without it the test above would also pass if x 100 were no place
    // for the resize cursor at all.
    plain.Get<SHeaderCtrl>(L"hd")->OnSetCursor(CPoint(100, 15));
    EXPECT_EQ(::GetCursor(), resize);
}

}  // namespace
