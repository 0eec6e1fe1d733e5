// The list controls built from XML: attributes give the expected states and
// rectangles at 100 % and 150 %; refused values are refused and change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "shipped/soui/SAdapterView.h"
#include "shipped/soui/SComboBase.h"
#include "shipped/soui/SControls.h"
#include "shipped/soui/SEdit.h"
#include "shipped/soui/SHeaderCtrl.h"
#include "shipped/soui/SListBox.h"
#include "shipped/soui/STileView.h"
#include "tests/shipped/soui/ListHost.h"

using namespace SOUI;
using souitest::ListHost;

namespace {

// Scales each edge by itself instead of the left edge and the width: with rounding, the two ways
// can differ by a pixel. Edges 10 and 210 become 15 and 315 at 150 %.
CRect Scaled(int l, int t, int r, int b, int scale) {
    return CRect(ScaleInt(l, scale), ScaleInt(t, scale), ScaleInt(r, scale), ScaleInt(b, scale));
}

struct LayoutCase {
    const char* what;
    const wchar_t* xml;
    // Left empty where the size depends on the text and its font; the rectangle check is then
    // skipped and the case's own function judges the size.
    CRect rect;  // of the window named "w", at 100 %
    // Gets the scale so that it can work out its expected pixels with ScaleInt, as the attributes
    // in the XML are given for 100 %.
    std::function<void(SWindow*, int scale)> check;
};

const LayoutCase kCases[] = {
    {"edit: cue text, read-only, multi-line",
     L"<edit name='w' pos='10,10,@200,@30' cueText='Type here' "
     L"cueColor='#FF0000' multiLines='1' readOnly='1' text='abc'/>",
     CRect(10, 10, 210, 40),
     [](SWindow* w, int) {
         // The cast is unchecked, here and in the other cases: it holds because the element name
         // in the case's XML decides the class.
         auto* e = static_cast<SEdit*>(w);
         EXPECT_EQ(e->GetCueText(), L"Type here");
         // A colour given with six digits is opaque, so alpha comes out as 255.
         EXPECT_EQ(e->GetCueColor(), RGBA(255, 0, 0, 255));
         EXPECT_TRUE(e->GetReadOnly());
         EXPECT_TRUE(e->IsMultiLines());
         EXPECT_EQ(e->GetWindowText(), L"abc");
     }},
    {"edit: auto-fit grows with its text and wraps at maxWidth",
     L"<edit name='w' pos='0,0' autoFitSize='1' multiLines='1' wordWrap='1' maxWidth='80' padding='0' "
     L"text='one two three four five six seven'/>",
     CRect(),
     [](SWindow* w, int scale) {
         CRect rc = w->GetWindowRect();
         // Only bounds are checked, since where the words break depends on the font. Being higher
         // than 30 shows that the text did wrap.
         EXPECT_LE(rc.Width(), ScaleInt(80, scale));
         EXPECT_GT(rc.Height(), ScaleInt(30, scale));  // several lines
     }},
    {"listbox: item height, items and selection",
     L"<listbox name='w' pos='0,0,@120,@100' itemHeight='24' curSel='1' hotTrack='1' "
     L"colorItemSelBkgnd='#112233'><items><item text='a'/><item text='b' data='7'/><item "
     L"text='c'/></items></listbox>",
     CRect(0, 0, 120, 100),
     [](SWindow* w, int scale) {
         auto* l = static_cast<SListBox*>(w);
         EXPECT_EQ(l->GetCount(), 3);
         EXPECT_EQ(l->GetCurSel(), 1);
         EXPECT_EQ(l->GetItemData(1), 7);
         EXPECT_EQ(l->GetItemHeight(), ScaleInt(24, scale));
         EXPECT_EQ(l->GetItemRect(2).top, 2 * ScaleInt(24, scale));
         // Three rows of 24 make 72, less than the height of 100, so no bar appears.
         EXPECT_FALSE(l->HasScrollBar(TRUE));
     }},
    {"listbox: more items than fit scroll vertically",
     L"<listbox name='w' pos='0,0,@100,@50' itemHeight='20'><items><item text='1'/><item text='2'/><item "
     L"text='3'/><item text='4'/></items></listbox>",
     CRect(0, 0, 100, 50),
     [](SWindow* w, int scale) {
         auto* l = static_cast<SListBox*>(w);
         EXPECT_TRUE(l->HasScrollBar(TRUE));
         // The last position is the content less the window: 80 - 50 = 30 at 100 % and 120 - 75 =
         // 45 at 150 %.
         EXPECT_EQ(l->GetScrollMaxPos(TRUE), 4 * ScaleInt(20, scale) - ScaleInt(50, scale));
     }},
    {"header: items with widths, sort and visibility",
     L"<header name='w' pos='0,0,-0,@24' fixWidth='1' itemSwapEnable='0'><items><item width='80' "
     L"sortFlag='1'>Name</item><item width='120' userData='9'>Size</item><item width='40' "
     L"visible='0'>Hidden</item></items></header>",
     CRect(0, 0, 300, 24),
     [](SWindow* w, int scale) {
         auto* h = static_cast<SHeaderCtrl*>(w);
         ASSERT_EQ(h->GetItemCount(), 3);
         // The hidden third column keeps its width of 40 but adds nothing to the total, which is
         // 200 at 100 %.
         EXPECT_EQ(h->GetTotalWidth(), ScaleInt(80, scale) + ScaleInt(120, scale));
         EXPECT_EQ(h->GetItemPtr(0)->stFlag, ST_UP);
         EXPECT_EQ(h->GetItemPtr(1)->lParam, 9);
         EXPECT_FALSE(h->IsItemVisible(2));
         EXPECT_TRUE(h->IsFixWidth());
         EXPECT_EQ(h->GetItemRect(1).left, ScaleInt(80, scale));
     }},
    {"combobase: drop list with items, selection and drop height",
     L"<combobase name='w' pos='5,5,@150,@26' curSel='2' dropHeight='50' canWheel='0'><liststyle "
     L"itemHeight='20'/><items><item text='x'/><item text='y'/><item text='z'/></items></combobase>",
     CRect(5, 5, 155, 31),
     [](SWindow* w, int scale) {
         auto* c = static_cast<SComboBase*>(w);
         EXPECT_EQ(c->GetCount(), 3);
         EXPECT_EQ(c->GetCurSel(), 2);
         EXPECT_EQ(c->GetComboText(), L"z");
         EXPECT_TRUE(c->IsDropList());
         EXPECT_FALSE(c->GetCanWheel());
         EXPECT_EQ(c->GetListBox()->GetItemHeight(), ScaleInt(20, scale));
         // A combo box that only drops a list has no edit field, so callers must expect null here.
         EXPECT_EQ(c->GetEditCtrl(), nullptr);
     }},
    {"combobase: edit field",
     L"<combobase name='w' pos='0,0,@150,@26' dropDown='0' curSel='0'><items><item "
     L"text='first'/></items></combobase>",
     CRect(0, 0, 150, 26),
     [](SWindow* w, int) {
         auto* c = static_cast<SComboBase*>(w);
         ASSERT_NE(c->GetEditCtrl(), nullptr);
         EXPECT_EQ(c->GetEditCtrl()->GetWindowText(), L"first");
         CRect text;
         c->GetTextRect(&text);
         // The edit fills just the text area, leaving the rest of the box to the button.
         EXPECT_EQ(c->GetEditCtrl()->GetWindowRect(), text);
     }},
    {"scrollview: a view larger than the window shows both bars",
     L"<scrollview name='w' pos='0,0,@200,@100' viewSize='400,600' sbWidth='10'><window name='in' "
     L"pos='0,0,@50,@50'/></scrollview>",
     CRect(0, 0, 200, 100),
     [](SWindow* w, int scale) {
         auto* v = static_cast<SScrollView*>(w);
         EXPECT_TRUE(v->HasScrollBar(TRUE));
         EXPECT_TRUE(v->HasScrollBar(FALSE));
         EXPECT_EQ(v->GetViewSize(), CSize(ScaleInt(400, scale), ScaleInt(600, scale)));
         // The vertical bar is taken out of the client area: 200 - 10 = 190 at 100 %, 300 - 15 =
         // 285 at 150 %.
         EXPECT_EQ(v->GetClientRect().right, ScaleInt(200, scale) - ScaleInt(10, scale));
         // Scrolled, the children move with the view.
         v->SetViewOrigin(CPoint(0, 30));
         // The view origin is in real pixels, so the child moves by 30 at both scales and the
         // value is not scaled.
         EXPECT_EQ(v->FindChildByName(L"in")->GetWindowRect().top, -30);
     }},
    {"div: the vertical bar only when shown", L"<div name='w' pos='0,0,@100,@100' sbWidth='8'/>",
     CRect(0, 0, 100, 100),
     [](SWindow* w, int scale) {
         auto* p = static_cast<SPanel*>(w);
         EXPECT_EQ(p->GetClientRect().Width(), ScaleInt(100, scale));
         p->SetScrollRange(TRUE, 0, 299);
         // Only the page is marked as valid in the mask, so the zeros for the range and position
         // are not taken over and the range set above stays.
         SCROLLINFO si{sizeof(si), SIF_PAGE, 0, 0, 100, 0, 0};
         p->SetScrollInfo(si, TRUE);
         p->ShowScrollBar(SB_VERT, TRUE);
         EXPECT_EQ(p->GetClientRect().Width(), ScaleInt(100, scale) - ScaleInt(8, scale));
         p->SetScrollPos(TRUE, 500);
         // The range's end is inclusive: 0 to 299 are 300 steps, and with a page of 100 the last
         // position is 200. The 500 asked for is cut to that.
         EXPECT_EQ(p->GetScrollPos(TRUE), 200);  // range end + 1 - page
     }},
    {"text: multi-line with a line gap",
     L"<text name='w' pos='0,0' multiLines='1' interHeight='5'>one\ntwo\nthree</text>", CRect(),
     [](SWindow* w, int scale) {
         auto* t = static_cast<SStatic*>(w);
         EXPECT_EQ(t->GetInterHeight(), ScaleInt(5, scale));
         // A target of one pixel is enough, as it only measures text, in the control's own font at
         // this scale.
         SRenderTarget rt(1, 1);
         rt.SelectFont(t->GetFontDesc().ToLogFont(scale));
         int line = rt.MeasureText(L"Ag", 2).cy;
         // The gap comes between lines only, so three lines have two gaps and none after the last.
         EXPECT_EQ(t->GetWindowRect().Height(), 3 * line + 2 * ScaleInt(5, scale));
     }},
    {"text: a multi-line text wraps at its maxWidth, the padding included",
     L"<text name='w' pos='0,0' multiLines='1' maxWidth='120' padding='10,0,10,0'>alpha beta gamma delta "
     L"epsilon zeta eta theta iota kappa</text>",
     CRect(),
     [](SWindow* w, int scale) {
         auto* t = static_cast<SStatic*>(w);
         EXPECT_EQ(t->GetMaxWidth(), ScaleInt(120, scale));
         SRenderTarget rt(1, 1);
         rt.SelectFont(t->GetFontDesc().ToLogFont(scale));
         int line = rt.MeasureText(L"Ag", 2).cy;
         EXPECT_LE(t->GetWindowRect().Width(), ScaleInt(120, scale));
         // The lower bound catches a text that wraps far too early, for instance by counting the
         // padding more than once.
         EXPECT_GT(t->GetWindowRect().Width(), ScaleInt(120, scale) / 2);
         EXPECT_GE(t->GetWindowRect().Height(), 3 * line);  // wrapped onto several lines
     }},
    {"text: a short text keeps its own width under maxWidth",
     L"<text name='w' pos='0,0' multiLines='1' maxWidth='400'>ok</text>", CRect(),
     [](SWindow* w, int scale) {
         SRenderTarget rt(1, 1);
         rt.SelectFont(w->GetFontDesc().ToLogFont(scale));
         CSize one = rt.MeasureText(L"ok", 2);
         // Compared with a small tolerance; what matters is that the text does not stretch to the
         // 400 it is allowed.
         EXPECT_LE(std::abs(w->GetWindowRect().Width() - one.cx), 2);
         EXPECT_LE(w->GetWindowRect().Height(), one.cy + 2);
     }},
    {"text: a single line is cut at maxWidth",
     L"<text name='w' pos='0,0' maxWidth='60'>a single line far wider than sixty pixels</text>", CRect(),
     [](SWindow* w, int scale) {
         // The width is exactly the limit and the height stays that of one line: without
         // multiLines the text is cut, not wrapped.
         EXPECT_EQ(w->GetWindowRect().Width(), ScaleInt(60, scale));
         SRenderTarget rt(1, 1);
         rt.SelectFont(w->GetFontDesc().ToLogFont(scale));
         EXPECT_LE(w->GetWindowRect().Height(), rt.MeasureText(L"Ag", 2).cy + 2);
     }},
};

TEST(ListControlsLayout, AttributesGiveStatesAndRectanglesAtBothScales) {
    for (const auto& c : kCases) {
        for (int scale : {100, 150}) {
            // The table shares its assertions, so the trace is what tells which case failed and at
            // which scale.
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(scale));
            // A new host for each case and scale, so no state carries over. Its size grows with
            // the scale too: the header stretched to the right edge is expected to be 300 wide at
            // 100 % and 450 at 150 %.
            ListHost host(c.xml, 300, 200, scale);
            SWindow* w = host.Find(L"w");
            // A missing window ends the whole test, not just this case, because the checks below
            // would use a null pointer.
            ASSERT_NE(w, nullptr);
            if (!c.rect.IsRectEmpty()) {
                EXPECT_EQ(w->GetWindowRect(),
                          Scaled(c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, scale));
            }
            c.check(w, scale);
        }
    }
}

// One attribute value that the control must refuse: not a number, out of range, not a colour, or
// the name of a skin that does not exist.
struct RefusedCase {
    const wchar_t* xml;
    const wchar_t* attr;
    const wchar_t* value;
};

const RefusedCase kRefused[] = {
    {L"<listbox name='w'/>", L"itemHeight", L"abc"},
    {L"<listbox name='w'/>", L"itemHeight", L"0"},
    {L"<listbox name='w'/>", L"curSel", L"-5"},
    {L"<listbox name='w'/>", L"colorItemSelBkgnd", L"blue-ish"},
    {L"<listbox name='w'/>", L"itemSkin", L"no_such_skin"},
    {L"<edit name='w'/>", L"cueColor", L"nope"},
    {L"<edit name='w'/>", L"maxWidth", L"wide"},
    {L"<combobase name='w'/>", L"dropHeight", L"tall"},
    {L"<combobase name='w'/>", L"curSel", L"x"},
    {L"<combobase name='w'/>", L"animateTime", L"-1"},
    {L"<combobase name='w'/>", L"btnSkin", L"no_such_skin"},
    {L"<header name='w'/>", L"sortSkin", L"no_such_skin"},
    {L"<scrollview name='w'/>", L"viewSize", L"100"},
    {L"<scrollview name='w'/>", L"viewSize", L"a,b"},
    {L"<div name='w'/>", L"sbWidth", L"-3"},
    {L"<div name='w'/>", L"scrollSpeed", L"0"},
    {L"<tileview name='w'/>", L"marginSize", L"-1"},
    {L"<text name='w'/>", L"interHeight", L"q"},
    {L"<text name='w'/>", L"maxWidth", L"-3"},
    {L"<text name='w'/>", L"maxWidth", L"wide"},
};

TEST(ListControlsLayout, RefusedValuesAreRefusedAndChangeNothing) {
    for (const auto& c : kRefused) {
        SCOPED_TRACE(std::wstring(c.attr) + L"=" + c.value);
        ListHost host(c.xml, 200, 100);
        SWindow* w = host.Find(L"w");
        ASSERT_NE(w, nullptr);
        // The exact code matters: an attribute the control does not know, or one it accepts, must
        // not pass for a refused value.
        EXPECT_EQ(w->SetAttribute(c.attr, c.value), E_INVALIDARG);
    }
    // And the value before stays.
    ListHost host(L"<listbox name='w' itemHeight='30'/>", 200, 100);
    auto* l = host.Get<SListBox>(L"w");
    // The result is ignored on purpose, as the loop above has checked it; here only the height
    // kept from the XML counts.
    l->SetAttribute(L"itemHeight", L"zz");
    EXPECT_EQ(l->GetItemHeight(), 30);
}

TEST(ListControlsLayout, ScaleMessageRescalesControlsAndTheirLists) {
    ListHost host(
        L"<combobase name='w' pos='0,0,@100,@24'><liststyle itemHeight='20'/></combobase><header "
        L"name='h' pos='0,30,-0,@20'><items><item width='100'>A</item></items></header>",
        300, 100);
    auto* c = host.Get<SComboBase>(L"w");
    auto* h = host.Get<SHeaderCtrl>(L"h");
    // Sent to the root alone, so the controls get the new scale only if the message is handed down
    // the tree.
    host.Host().GetRoot()->SSendMessage(UM_SETSCALE, 200);
    // The list is closed at this moment and must be rescaled all the same, or it would open with
    // rows of 20 instead of 40.
    EXPECT_EQ(c->GetListBox()->GetItemHeight(), 40);
    // The column width is worked out anew from the 100 in the XML: 100 * 200 / 100 = 200.
    EXPECT_EQ(h->GetItemWidth(0), 200);
}

}  // namespace
