// Window and text helpers: scaling, clamping, scrolling an item of a list
// into view, the ellipsis edge cases, measurement, combo selection, edit
// text with its selection, drop-target registration order and bringing a
// window to the front.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <richedit.h>

#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SUiUtil.h"
#include "shipped/soui/SComboBase.h"
#include "shipped/soui/SDropTargetDispatcher.h"

using namespace SOUI;

namespace {

// Results go to the nearest integer, with halves rounded upwards: 7 at 125 is 8.75 and gives 9, 3
// at 50 is 1.5 and gives 2, but -3 at 50 is -1.5 and gives -1.
TEST(UiUtil, ScaleByPercentTable) {
    struct {
        int value, percent, want;
    } cases[] = {{320, 150, 480}, {7, 125, 9},  {0, 150, 0},   {100, 0, 0},
                 {3, 50, 2},      {-3, 50, -1}, {-7, 125, -9}, {1020, 100, 1020}};
    for (auto& c : cases)
        EXPECT_EQ(SUiUtil::ScaleByPercent(c.value, c.percent), c.want) << c.value << " at " << c.percent;
}

// Refused are the file: scheme in either case, also after leading blanks, and two leading slashes
// of either kind, mixed ones included. A single slash, a drive path, an empty string and a name
// that merely starts with "files" pass.
TEST(UiUtil, FileAndShareAddressesTable) {
    const struct {
        const wchar_t* url;
        bool refused;
    } cases[] = {
        {L"file:///C:/x.png", true},
        {L"FILE:C:\\x.png", true},
        {L"  file://host/x", true},
        {L"\\\\server\\share\\x.png", true},
        {L"//server/share/x.png", true},
        {L"\\/server/x", true},
        {L"https://api.example/x.png", false},
        {L"http://127.0.0.1/x", false},
        {L"C:\\x.png", false},
        {L"/x.png", false},
        {L"", false},
        {L"files.example/x", false},
    };
    // The address is printed on a failure, since the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(SUiUtil::IsFileOrShareAddress(c.url), c.refused)
            << testing::PrintToString(std::wstring(c.url));
}

// The rectangle is moved and keeps its size: {-10, -5, 20, 15} is 30 by 20 and becomes {0, 0, 30,
// 20}. One that cannot fit gives FALSE and stays as it was, for example a height of 100 in bounds
// 80 high.
TEST(UiUtil, ClampRectIntoTable) {
    RECT bounds{0, 0, 100, 80};
    struct {
        RECT in;
        BOOL ok;
        RECT out;
    } cases[] = {
        {{10, 10, 30, 30}, TRUE, {10, 10, 30, 30}},     // inside: unchanged
        {{-10, -5, 20, 15}, TRUE, {0, 0, 30, 20}},      // past left and top
        {{90, 70, 120, 100}, TRUE, {70, 50, 100, 80}},  // past right and bottom
        {{-10, 0, 110, 20}, FALSE, {-10, 0, 110, 20}},  // wider than the bounds: left alone
        {{0, -10, 10, 90}, FALSE, {0, -10, 10, 90}},    // taller
    };
    for (auto& c : cases) {
        // A copy, because the call changes the rectangle in place and the row is still needed for
        // the comparison.
        RECT rc = c.in;
        EXPECT_EQ(SUiUtil::ClampRectInto(&rc, &bounds), c.ok);
        EXPECT_TRUE(::EqualRect(&rc, &c.out))
            << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
    }
    RECT rc{0, 0, 1, 1};
    EXPECT_FALSE(SUiUtil::ClampRectInto(nullptr, &bounds));
    EXPECT_FALSE(SUiUtil::ClampRectInto(&rc, nullptr));
}

// A list of items 30 pixels high with a 2-pixel divider, 100 pixels visible.
class TestList : public SUiUtil::IItemPanel, public SUiUtil::IItemLocator {
public:
    // The step of 32 is the item height plus the divider, so the two methods below must stay in
    // line with it.
    int Item2Position(int i) const override { return i * 32; }
    int GetItemHeight(int) const override { return 30; }
    int GetDividerSize() const override { return 2; }
    // The list is its own locator, which lets one object answer for both interfaces.
    IItemLocator* GetItemLocator() override { return this; }
    int GetScrollPos(bool vertical) const override { return vertical ? scrollV : scrollH; }
    // The two directions differ in length and in scroll position, so a mix-up of them would show
    // in the horizontal row.
    int GetVisibleLength(bool vertical) const override { return vertical ? 100 : 60; }
    void SetScrollPos(bool vertical, int pos, bool) override {
        (vertical ? scrollV : scrollH) = pos;
        // Counts the calls and not the changes, so a needless scroll to the same position is
        // noticed as well.
        ++sets;
    }
    int scrollV = 0, scrollH = 0, sets = 0;
};

// An item is left alone when it lies wholly inside the visible part. Otherwise its start is
// scrolled to the top, or its end with the divider to the bottom: item 1 gives 32 - 68 = -36,
// which is raised to 0. Item 9 covers 288..318 against 200..300 and is therefore scrolled.
TEST(UiUtil, ScrollItemIntoViewTable) {
    struct {
        int scroll, index;
        bool vertical, top;
        int want, sets;
    } cases[] = {
        {0, 2, true, true, 0, 0},      // 64..94 inside 0..100: no scroll
        {0, 5, true, true, 160, 1},    // below, to the top
        {0, 5, true, false, 92, 1},    // below, to the bottom: 160 - (100 - 30 - 2)
        {200, 1, true, false, 0, 1},   // above, to the bottom: never below 0
        {200, 9, true, true, 288, 1},  // partly visible counts as hidden
        {0, 2, false, true, 64, 1},    // horizontal: 60 pixels visible
    };
    for (auto& c : cases) {
        // Each row takes a new list, so the count of scroll calls starts at 0.
        TestList list;
        (c.vertical ? list.scrollV : list.scrollH) = c.scroll;
        EXPECT_TRUE(SUiUtil::ScrollItemIntoView(&list, c.index, c.vertical, c.top));
        EXPECT_EQ(list.GetScrollPos(c.vertical), c.want) << c.index;
        EXPECT_EQ(list.sets, c.sets);
    }
    TestList list;
    EXPECT_FALSE(SUiUtil::ScrollItemIntoView(nullptr, 1, true, true));
    // A negative index is refused, like a missing panel.
    EXPECT_FALSE(SUiUtil::ScrollItemIntoView(&list, -1, true, true));
}

// The window belongs to no host. It supplies the font, the single-line setting and a text area 200
// pixels wide, which the helpers use when they get an empty rectangle.
class TextFit : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        w.SetAttribute(L"font", L"size:14");
        w.SetAttribute(L"multiLines", L"0");
        w.Move(CRect(0, 0, 200, 30));
    }
    // Limits are derived from measured widths with the same font, so the tests hold whatever the
    // font's exact metrics are.
    int Width(const std::wstring& s) { return SUiUtil::MeasureTextSize(&w, s).cx; }
    RECT Avail(int width) { return RECT{0, 0, width, 20}; }
    SWindow w;
};

TEST_F(TextFit, MiddleEllipsis) {
    std::wstring text = L"D:\\Images\\Windows10_x64_Professional.iso";
    int full = Width(text);
    // The text must be narrower than the space to stay whole, hence the one extra pixel. The file
    // name version below accepts an exact fit.
    EXPECT_EQ(SUiUtil::EllipsizeMiddle(text, &w, Avail(full + 1)), text);
    std::wstring exact = SUiUtil::EllipsizeMiddle(text, &w, Avail(full));  // exactly as wide: shortened
    EXPECT_NE(exact, text);
    EXPECT_NE(exact.find(L"..."), std::wstring::npos);
    std::wstring half = SUiUtil::EllipsizeMiddle(text, &w, Avail(full / 2));
    // Both ends survive, so the drive and the extension can still be read.
    EXPECT_EQ(half.substr(0, 3), L"D:\\");
    EXPECT_EQ(half.substr(half.size() - 3), L"iso");
    // The result may be up to 2 pixels wider than the space given.
    EXPECT_LE(Width(half), full / 2 + 2);
    // Where not even the three dots fit, the result is empty and not a clipped ellipsis.
    EXPECT_EQ(SUiUtil::EllipsizeMiddle(text, &w, Avail(Width(L"...") - 1)), L"");
    // An empty rectangle means the window's text area.
    EXPECT_EQ(SUiUtil::EllipsizeMiddle(L"短", &w, RECT{0, 0, 0, 0}), L"短");
}

TEST_F(TextFit, EndEllipsis) {
    std::wstring text = L"正在下载系统镜像文件";
    EXPECT_EQ(SUiUtil::EllipsizeEnd(text, &w, Avail(Width(text) + 1)), text);
    std::wstring cut = SUiUtil::EllipsizeEnd(text, &w, Avail(Width(text) / 2));
    EXPECT_EQ(cut.substr(cut.size() - 3), L"...");
    // Without its dots the result must be an unchanged beginning of the text.
    EXPECT_EQ(text.compare(0, cut.size() - 3, cut.substr(0, cut.size() - 3)), 0);
    EXPECT_LE(Width(cut), Width(text) / 2);
    // The smallest result is one character and the dots. One pixel less gives an empty string.
    EXPECT_EQ(SUiUtil::EllipsizeEnd(text, &w, Avail(Width(L"正...") - 1)), L"");
}

TEST_F(TextFit, FileNameEllipsis) {
    std::wstring name = L"cn_windows_10_business_editions.tar.gz";
    EXPECT_EQ(SUiUtil::EllipsizeFileName(name, &w, Avail(Width(name))), name);
    std::wstring cut = SUiUtil::EllipsizeFileName(name, &w, Avail(Width(name) / 2));
    // Guards the next line: with fewer than 7 characters size() - 7 would wrap around and substr
    // would throw. More than 7 also means that part of the name is left before the dots.
    ASSERT_GT(cut.size(), 7u);
    // Of ".tar.gz" just ".gz" is kept, with a space between it and the dots.
    EXPECT_EQ(cut.substr(cut.size() - 7), L"... .gz");  // the part from the last dot is kept
    EXPECT_EQ(cut[0], L'c');
    EXPECT_LE(Width(cut), Width(name) / 2);
    // The shortest form is one character, the dots and the extension. Below that width nothing is
    // returned.
    EXPECT_EQ(SUiUtil::EllipsizeFileName(name, &w, Avail(Width(L"c... .gz") - 1)), L"");
    // Without a dot: the end ellipsis over the text area (200 pixels).
    std::wstring plain(40, L'文');
    // The 50 pixels given are not used here: the result equals the end ellipsis over the window's
    // 200.
    std::wstring fallback = SUiUtil::EllipsizeFileName(plain, &w, Avail(50));
    EXPECT_EQ(fallback, SUiUtil::EllipsizeEnd(plain, &w, RECT{0, 0, 0, 0}));
    EXPECT_EQ(fallback.substr(fallback.size() - 3), L"...");
}

TEST_F(TextFit, MeasureAndCompactPath) {
    // No window or no text gives a zero size, so callers can measure without checking first.
    EXPECT_EQ(SUiUtil::MeasureTextSize(nullptr, L"x"), CSize());
    EXPECT_EQ(SUiUtil::MeasureTextSize(&w, L""), CSize());
    CSize one = SUiUtil::MeasureTextSize(&w, L"第一行");
    CSize two = SUiUtil::MeasureTextSize(&w, L"第一行\n第二行");
    EXPECT_GT(one.cx, 0);
    EXPECT_GE(two.cy, one.cy * 2 - 2);  // line breaks count, alignment bits do not matter
    // Measured while the window is still single-line. The same 60 characters are measured again
    // after multiLines is set, and then wrap at the window's width and grow in height.
    CSize bounded = SUiUtil::MeasureTextSizeEx(&w, std::wstring(60, L'宽'), false);
    w.SetAttribute(L"multiLines", L"1");
    CSize wrapped = SUiUtil::MeasureTextSizeEx(&w, std::wstring(60, L'宽'), false);
    EXPECT_LE(wrapped.cx, 200);
    EXPECT_GT(wrapped.cy, bounded.cy);
    std::wstring path = L"C:\\Users\\Public\\Downloads\\QMVelmoraReNew\\image\\cn_windows_11_consumer.iso";
    std::wstring compact = SUiUtil::CompactPath(&w, path);
    EXPECT_LT(compact.size(), path.size());
    EXPECT_NE(compact.find(L"..."), std::wstring::npos);
    // A path that already fits comes back unchanged.
    EXPECT_EQ(SUiUtil::CompactPath(&w, L"C:\\a.txt"), L"C:\\a.txt");
}

// Shares no base class with the toolkit's combo box, yet the helper accepts both: it works on
// whatever type offers the methods it calls. Here sel starts at -1, which is no item.
struct FakeCombo {
    std::vector<std::wstring> items;
    int sel = -1;
    int GetCount() const { return static_cast<int>(items.size()); }
    std::wstring GetLBText(int i) const { return items[i]; }
    void SetCurSel(int i) { sel = i; }
};

TEST(UiUtil, SelectComboItemByText) {
    FakeCombo combo{{L"Win10", L"Win11", L"Win11"}};
    EXPECT_TRUE(SUiUtil::SelectComboItemByText(&combo, L"Win11"));
    EXPECT_EQ(combo.sel, 1);
    // The comparison is case-sensitive, and a miss leaves the earlier selection in place.
    EXPECT_FALSE(SUiUtil::SelectComboItemByText(&combo, L"win11"));  // exact
    EXPECT_EQ(combo.sel, 1);
    // The cast gives the null pointer a type, without which the compiler could not choose the
    // combo type.
    EXPECT_FALSE(SUiUtil::SelectComboItemByText(static_cast<FakeCombo*>(nullptr), L"Win10"));
}

TEST(UiUtil, SelectComboItemByTextOnTheToolkitsComboBox) {
    uikittest::TheApp();
    SHostWnd host(L"LAYOUT:TEST_OWNER");
    ASSERT_TRUE(host.Create(nullptr));
    // Starts with item 0 selected, so the later index 1 can only come from the helper. "Win10"
    // appears at 1 and 3 to show which of two equal items wins.
    auto* combo = static_cast<SComboBase*>(host.GetRoot()->CreateChildren(
        L"<combobase name='c' size='150,26' curSel='0'><items><item text='Win7'/><item text='Win10'/>"
        L"<item text='Win11'/><item text='Win10'/></items></combobase>"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 4);
    EXPECT_TRUE(SUiUtil::SelectComboItemByText(combo, L"Win10"));
    EXPECT_EQ(combo->GetCurSel(), 1);  // the first equal item
    EXPECT_EQ(combo->GetComboText(), L"Win10");
    // "Win1" begins three of the items but equals none, so a search by prefix would wrongly
    // succeed here.
    EXPECT_FALSE(SUiUtil::SelectComboItemByText(combo, L"Win1"));
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_TRUE(SUiUtil::SelectComboItemByText(combo, L"Win11"));
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_FALSE(SUiUtil::SelectComboItemByText(static_cast<SComboBase*>(nullptr), L"Win11"));
}

// A host that records drop-target registrations.
struct DropHost : SHostWnd {
    DropHost() : SHostWnd(L"LAYOUT:TEST_OWNER") {}
    BOOL RegisterDragDrop(SWND swnd, IDropTarget*) override {
        // The name is stored in place of the number, which makes the expected order readable.
        order.push_back(SWindowFromSwnd(swnd)->GetName());
        // Fails for one chosen control. The starting value 0 matches no control, so at first every
        // registration succeeds.
        return swnd != failing;
    }
    std::vector<std::wstring> order;
    SWND failing = 0;
};

// Children are registered before their parent at each level and siblings in order: a1 and a2 come
// before a, and the root comes last.
TEST(UiUtil, DropTargetsSubtreesFirstThenTheWindow) {
    uikittest::TheApp();
    DropHost host;
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* top = host.GetRoot()->CreateChildren(
        L"<window name='a'><window name='a1'/><window name='a2'/></window><window name='b'/>");
    ASSERT_NE(top, nullptr);
    SWindow* root = host.GetRoot();
    // The root and the layout's two buttons get short names because the recorded order is compared
    // by name.
    root->SetName(L"root");
    root->FindChildByName(L"btn_tool")->SetName(L"t1");
    root->FindChildByName(L"btn_edge")->SetName(L"t2");
    EXPECT_TRUE(SUiUtil::RegisterDropTargetTree(root, nullptr));
    EXPECT_EQ(host.order, (std::vector<std::wstring>{L"t1", L"t2", L"a1", L"a2", L"a", L"b", L"root"}));
    // The root is the last to register, so its failure becomes the result of the whole call.
    host.failing = root->GetSwnd();
    EXPECT_FALSE(SUiUtil::RegisterDropTargetTree(root, nullptr));  // the last registration's result
}

// A drop target that counts the drags it is handed.
struct CountingTarget : IDropTarget {
    int enters = 0, drops = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IDropTarget) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The target lives on the test's stack, so the counts are constants and Release does not
    // delete anything.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        ++enters;
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        ++drops;
        *effect = DROPEFFECT_COPY;
        return S_OK;
    }
};

TEST(UiUtil, DropTargetsReachTheHostsDispatcher) {
    uikittest::TheApp();
    CountingTarget target;  // outlives the host, which keeps a reference
    SHostWnd host(L"LAYOUT:TEST_OWNER");
    ASSERT_TRUE(host.Create(nullptr, WS_POPUP, 0, 100, 100, 400, 300));
    host.ShowWindow(SW_SHOWNOACTIVATE);
    SWindow* box = host.GetRoot()->CreateChildren(
        L"<window name='box' pos='10,100,@200,@100'><window name='leaf' pos='0,0,@50,@50'/></window>");
    ASSERT_NE(box, nullptr);
    // The new controls need their places before the leaf's rectangle is read and before the
    // dispatcher can find it under a point.
    host.UpdateLayout();
    EXPECT_TRUE(SUiUtil::RegisterDropTargetTree(box, &target));
    auto* dispatcher = static_cast<SDropTargetDispatcher*>(host.GetDropTarget());
    EXPECT_EQ(dispatcher->GetTarget(box->GetSwnd()), &target);
    EXPECT_EQ(dispatcher->GetTarget(box->FindChildByName(L"leaf")->GetSwnd()), &target);
    // The root is the parent of the tree that was passed, and registering must not climb up to it.
    EXPECT_EQ(dispatcher->GetTarget(host.GetRoot()->GetSwnd()), nullptr);  // only the tree given
    // A drag over the leaf, in screen coordinates, is handed to the target.
    CPoint pt = box->FindChildByName(L"leaf")->GetWindowRect().CenterPoint();
    ::ClientToScreen(host.m_hWnd, &pt);
    DWORD effect = DROPEFFECT_COPY;
    // The data object can be null because the counting target does not look at it. The enter has
    // to come before the drop, as in a real drag.
    EXPECT_EQ(dispatcher->DragEnter(nullptr, 0, POINTL{pt.x, pt.y}, &effect), S_OK);
    EXPECT_EQ(dispatcher->Drop(nullptr, 0, POINTL{pt.x, pt.y}, &effect), S_OK);
    EXPECT_EQ(target.enters, 1);
    EXPECT_EQ(target.drops, 1);
    host.DestroyWindow();
}

TEST(UiUtil, SetTextKeepSelectionSetsTextTipAndSelection) {
    uikittest::TheApp();
    SHostWnd host(L"LAYOUT:TEST_OWNER");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* edit = host.GetRoot()->CreateChildren(L"<edit name='e'/>");
    ASSERT_NE(edit, nullptr);
    // Values that no selection has, so an EM_EXGETSEL that filled in nothing would be noticed.
    CHARRANGE sel{-5, -5};
    // The selection is restored only while the edit has the focus, so it is set before the first
    // call.
    edit->SetFocus();
    SUiUtil::SetTextKeepSelection(edit, L"abcdef");
    edit->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    EXPECT_EQ(sel.cpMin, 0);
    EXPECT_EQ(sel.cpMax, 6);  // an empty selection at 0 becomes the whole text
    // Selects "cd". The range must still be 2 to 4 after the longer text is set.
    CHARRANGE mid{2, 4};
    edit->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&mid));
    SUiUtil::SetTextKeepSelection(edit, L"abcdefgh");
    edit->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    EXPECT_EQ(sel.cpMin, 2);
    EXPECT_EQ(sel.cpMax, 4);
    EXPECT_EQ(edit->GetToolTipText(), L"abcdefgh");
    // Without the focus the selection is not restored: the edit leaves its caret after the new text.
    host.SetFocus(0);
    SUiUtil::SetTextKeepSelection(edit, L"新的文字");
    EXPECT_EQ(edit->GetWindowText(), L"新的文字");
    EXPECT_EQ(edit->GetToolTipText(), L"新的文字");
    edit->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    // The new text has 4 characters, so the caret stands at 4 with nothing selected, although 2 to
    // 4 was selected before.
    EXPECT_EQ(sel.cpMin, 4);
    EXPECT_EQ(sel.cpMax, 4);
    // The edit must still send its events after the calls, or its handlers would stay silent from
    // then on.
    EXPECT_FALSE(edit->GetEventSet()->isMuted());
}

TEST(UiUtil, BringToFrontRestoresAndShows) {
    HWND h = ::CreateWindowExW(0, L"STATIC", L"front", WS_POPUP, 10, 10, 100, 80, nullptr, nullptr, nullptr,
                               nullptr);
    ::ShowWindow(h, SW_SHOWMINNOACTIVE);
    // The window starts minimized, so the call has to restore it as well as raise it.
    EXPECT_TRUE(SUiUtil::BringToFront(h));
    EXPECT_FALSE(::IsIconic(h));
    EXPECT_TRUE(::IsWindowVisible(h));
    EXPECT_EQ(::GetForegroundWindow(), h);
    ::DestroyWindow(h);
    // TRUE therefore does not prove that a window was raised: a handle whose window is gone gives
    // it too.
    EXPECT_TRUE(SUiUtil::BringToFront(h));  // not a window: TRUE at once
}

}  // namespace
