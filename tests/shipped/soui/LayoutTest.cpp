// Layouts from the program's resources, laid out to the rectangles the
// position grammar, boxes and grid define, at 100 % and 150 %.
#include <gtest/gtest.h>

#include "shipped/soui/SHostWnd.h"
#include "tests/shipped/soui/SouiTestApp.h"

using namespace SOUI;

namespace {

// The rectangle expected for one named window, in the host's client pixels, at each of the two
// scales.
struct Expect {
    const wchar_t* name;
    CRect at100, at150;
};

// The 150 % values are not the 100 % ones times 1.5, because sizes are rounded before windows are
// placed. v2 is 75 wide and centred in 18 to 312: (312 - 18 - 75) / 2 gives 109, so it starts at
// 127, not 128. The grid is 240 wide; less the gap of 15, each column gets 112, so g2 ends at 584
// and one pixel stays unused.
const Expect kRects[] = {
    {L"w_full", {10, 10, 390, 51}, {15, 15, 585, 77}},
    {L"w_center", {200, 39, 220, 59}, {300, 59, 330, 89}},
    {L"w_below", {10, 59, 60, 69}, {15, 89, 90, 104}},
    {L"w_right", {60, 59, 388, 252}, {90, 89, 582, 378}},
    {L"w_offset", {180, 140, 220, 160}, {270, 210, 330, 240}},
    {L"w_size", {15, 15, 45, 55}, {23, 23, 68, 83}},
    {L"w_pct", {200, 10, 390, 20}, {300, 15, 585, 30}},
    {L"box", {10, 190, 210, 290}, {15, 285, 315, 435}},
    {L"v1", {12, 192, 208, 212}, {18, 288, 312, 318}},
    {L"v2", {85, 217, 135, 247}, {127, 326, 202, 371}},
    {L"v3", {12, 252, 208, 288}, {18, 379, 312, 432}},
    {L"grid", {230, 190, 390, 250}, {345, 285, 585, 375}},
    {L"g1", {230, 190, 305, 210}, {345, 285, 457, 315}},
    {L"g2", {315, 190, 390, 210}, {472, 285, 584, 315}},
    {L"g3", {230, 214, 390, 234}, {345, 321, 584, 351}},
};

// Rectangles are compared as text so that a failed check prints the four edges.
std::string Str(const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The parameter is the scale in percent. SetUp makes sure that the application exists before a
// test builds its host.
class LayoutTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { souitest::TheApp(); }
};

TEST_P(LayoutTest, ResourceLayoutMatchesGrammar) {
    int scale = GetParam();
    SHostWnd host(L"LAYOUT:TEST_POS");
    // Set before Create, so the window is created and laid out at this scale from the start; the
    // next test covers a change afterwards.
    host.SetScale(scale);
    ASSERT_NE(host.Create(nullptr), nullptr);
    CRect rc;
    host.GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), scale == 100 ? 400 : 600);
    EXPECT_EQ(rc.Height(), scale == 100 ? 300 : 450);
    for (const Expect& e : kRects) {
        SWindow* w = host.FindChildByName(e.name);
        ASSERT_NE(w, nullptr) << e.name;
        CRect want = scale == 100 ? e.at100 : e.at150;
        EXPECT_EQ(Str(w->GetWindowRect()), Str(want))
            << "window " << std::string(e.name, e.name + wcslen(e.name));
    }
}

TEST_P(LayoutTest, RescalesOnDpiChange) {
    // Start at 100 % and move to the other scale through WM_DPICHANGED.
    struct DpiHost : SHostWnd, SDpiHandler<DpiHost> {
        DpiHost() : SHostWnd(L"LAYOUT:TEST_POS") {}
        BOOL ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r, DWORD id = 0) override {
            if (SDpiHandler<DpiHost>::ProcessWindowMessage(h, m, w, l, r, id))
                return TRUE;
            return SHostWnd::ProcessWindowMessage(h, m, w, l, r, id);
        }
    } host;
    ASSERT_NE(host.Create(nullptr), nullptr);
    int scale = GetParam();
    // The suggested window is 400 x 300 at 100 % and 600 x 450 at 150 %. The message carries the
    // DPI in both halves of wParam, 96 * 150 / 100 = 144 for the larger scale.
    RECT suggested{0, 0, 4 * scale, 3 * scale};
    ::SendMessageW(host.m_hWnd, 0x02E0, MAKEWPARAM(96 * scale / 100, 96 * scale / 100),
                   reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(host.GetScale(), scale);
    for (const Expect& e : kRects) {
        CRect want = scale == 100 ? e.at100 : e.at150;
        // With the parameter 100 the message brings no change, and the layout has to come out the
        // same as before.
        EXPECT_EQ(Str(host.FindChildByName(e.name)->GetWindowRect()), Str(want));
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, LayoutTest, ::testing::Values(100, 150));

TEST(LayoutGrammar, PosItemsParseAndRefuse) {
    // The minus flag is kept apart from the value so that "-0" differs from "0". After a prefix
    // the sign belongs to the value instead: "[-12" has no flag and the value -12.
    struct Case {
        const wchar_t* text;
        bool ok;
        PosItem::Type type;
        bool minus;
        double value;
    } cases[] = {
        {L"0", true, PosItem::PIT_NORMAL, false, 0},     {L"-0", true, PosItem::PIT_NORMAL, true, 0},
        {L"|0", true, PosItem::PIT_CENTER, false, 0},    {L"[-12", true, PosItem::PIT_PREV_NEAR, false, -12},
        {L"{0", true, PosItem::PIT_PREV_FAR, false, 0},  {L"]3", true, PosItem::PIT_NEXT_NEAR, false, 3},
        {L"}4", true, PosItem::PIT_NEXT_FAR, false, 4},  {L"@30", true, PosItem::PIT_SIZE, false, 30},
        {L"50%", true, PosItem::PIT_PERCENT, false, 50}, {L"-38", true, PosItem::PIT_NORMAL, true, 38},
        {L"10px", true, PosItem::PIT_NORMAL, false, 10}, {L"x", false, PosItem::PIT_NULL, false, 0},
        {L"--5", false, PosItem::PIT_NULL, false, 0},    {L"", false, PosItem::PIT_NULL, false, 0},
        {L"5em", false, PosItem::PIT_NULL, false, 0},
    };
    for (auto& c : cases) {
        PosItem p;
        bool ok = PosItem::Parse(c.text, p);
        EXPECT_EQ(ok, c.ok) << std::string(c.text, c.text + wcslen(c.text));
        // A refused text has no fields worth checking, and a wrong result has already been
        // reported above.
        if (!ok || !c.ok)
            continue;
        EXPECT_EQ(p.type, c.type);
        EXPECT_EQ(p.minus, c.minus);
        EXPECT_DOUBLE_EQ(p.value.value, c.value);
    }
}

TEST(LayoutGrammar, UnitsScaleExceptPixels) {
    // A number without a unit takes this global default, so it is set here rather than left to
    // whatever ran before.
    SetDefaultUnit(unit_dp);
    SLayoutSize s;
    ASSERT_TRUE(SLayoutSize::Parse(L"10", s));
    EXPECT_EQ(s.ToPixel(150), 15);
    ASSERT_TRUE(SLayoutSize::Parse(L"10px", s));
    EXPECT_EQ(s.ToPixel(150), 10);
    ASSERT_TRUE(SLayoutSize::Parse(L"5sp", s));
    EXPECT_EQ(s.ToPixel(150), 8);  // 7.5 rounds away from zero
    ASSERT_TRUE(SLayoutSize::Parse(L"-5dip", s));
    EXPECT_EQ(s.ToPixel(150), -8);
    EXPECT_FALSE(SLayoutSize::Parse(L"5pt", s));
}

TEST(LayoutAttributes, ResultCodesAndRelayoutAfterChange) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:TEST_POS");
    ASSERT_NE(host.Create(nullptr), nullptr);
    SWindow* w = host.FindChildByName(L"w_size");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->SetAttribute(L"POS", L"1,2,@3,@4"), S_OK);  // names ignore case
    // A position needs two or four items, as far as the cases here show: three are refused, and
    // the value set just before stays in force for the rectangle checked below.
    EXPECT_EQ(w->SetAttribute(L"pos", L"1,2,3"), E_INVALIDARG);
    EXPECT_EQ(w->SetAttribute(L"no_such_attribute", L"1"), E_FAIL);
    EXPECT_EQ(w->SetAttribute(L"tip", L"hello"), S_FALSE);
    host.UpdateLayout();
    // The parent's content starts at (10, 10), so 1,2 with the size 3 x 4 becomes 11, 12 to 14,
    // 16.
    EXPECT_EQ(Str(w->GetWindowRect()), Str(CRect(11, 12, 14, 16)));
    // A hidden window with display="0" leaves the box; the next one moves up.
    SWindow* v1 = host.FindChildByName(L"v1");
    // Both steps belong together: the window must be hidden and also have display="0" to give up
    // its place. v2 then moves from 217 to 192, where v1 began.
    v1->SetAttribute(L"display", L"0");
    v1->SetVisible(FALSE, TRUE);
    host.UpdateLayout();
    EXPECT_EQ(host.FindChildByName(L"v2")->GetWindowRect().top, 192);
}

TEST(WindowTree, LookupStylesDefaultsAndNamedIds) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:TEST_POS");
    ASSERT_NE(host.Create(nullptr), nullptr);
    EXPECT_EQ(host.FindChildByName(L"w_full")->GetID(), 65536);  // from the named-id table
    EXPECT_EQ(host.FindChildByID(65537), host.FindChildByName(L"w_size"));
    EXPECT_EQ(host.FindChildByName(L"v2", 1), nullptr);  // one level: only the root's children
    EXPECT_NE(host.FindChildByName(L"v2", 2), nullptr);
    EXPECT_NE(host.FindChildByName2<SVBox>(L"box"), nullptr);
    EXPECT_NE(host.FindChildByName2<SWindow>(L"box"), nullptr);  // class test along the base chain
    std::wstring logged;
    // The sink writes into a local string through a reference, so it is taken out again right
    // after the one call that should log.
    SetLogSink([&](int, const wchar_t*, const std::wstring& l) { logged = l; });
    EXPECT_EQ(host.FindChildByName2<SButton>(L"box"), nullptr);
    SetLogSink(nullptr);
    EXPECT_EQ(logged,
              L"FindChildByName2 Failed, no window of class [button] with name of [box] was found within "
              L"[-1] levels");
    SWindow* t = host.FindChildByName(L"t_styled");
    EXPECT_EQ(t->GetWindowText(), L"示例对话框");          // @string/ reference
    EXPECT_EQ(t->GetTextColor(), RGBA(0xFF, 0, 0, 0xFF));  // class="cls_title"
    EXPECT_EQ(host.FindChildByName(L"b_default")->GetTextColor(), RGBA(0xFF, 0xFF, 0xFF, 0xFF));  // objattr
    // Children from XML text.
    SWindow* made =
        host.GetRoot()->CreateChildren(L"<window name=\"x1\" pos=\"1,1,@2,@2\"/><text name=\"x2\">t</text>");
    // Of several top-level elements the last one made is returned, here x2; x1 is in the tree as
    // well and is found by name.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetName(), L"x2");
    EXPECT_TRUE(made->IsClass(L"text"));
    EXPECT_NE(host.FindChildByName(L"x1"), nullptr);
}

}  // namespace
