// Services of the toolkit that controls and widgets rely on: accelerators and
// the dialog-code query, frame ticks, own events, the render factory, the
// host's blend animation, the cursor loader and the drop-target registry.
#include <gtest/gtest.h>
#include <oleidl.h>

#include <string>
#include <vector>

#include "shipped/soui/SAccelerator.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SRegion.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/shipped/soui/SouiTestApp.h"

using namespace SOUI;

namespace {

// Dispatches what is queued and returns at once when the queue is empty, so a caller waiting for
// timer work has to loop, with a short sleep between rounds.
void Pump() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// Each text is turned into a code and the code back into a text. The third column is therefore the
// normal spelling, not the input: "escape" comes back as "Esc". Code 0 stands for a text that
// names no usable key, and it formats to an empty text.
TEST(Accelerators, TextsBecomeCodes) {
    struct Case {
        const wchar_t* text;
        DWORD code;
        const wchar_t* formatted;
    };
    // MAKELONG puts the key in the low word and the modifier flags in the high word. Letter case
    // and spaces around the parts do not matter. A modifier without a key, two keys, an unknown
    // modifier or an unknown function key spoils the whole text.
    const Case cases[] = {
        {L"Esc", VK_ESCAPE, L"Esc"},
        {L"escape", VK_ESCAPE, L"Esc"},
        {L"Enter", VK_RETURN, L"Enter"},
        {L"N", 'N', L"N"},
        {L"n", 'N', L"N"},
        {L"ctrl+S", MAKELONG('S', ACCEL_CTRL), L"Ctrl+S"},
        {L" Ctrl + Shift + del ", MAKELONG(VK_DELETE, ACCEL_CTRL | ACCEL_SHIFT), L"Ctrl+Shift+Del"},
        {L"alt+F4", MAKELONG(VK_F4, ACCEL_ALT), L"Alt+F4"},
        {L"F12", VK_F12, L"F12"},
        {L"", 0, L""},
        {L"ctrl+", 0, L""},
        {L"ctrl", 0, L""},
        {L"F25", 0, L""},
        {L"N+M", 0, L""},
        {L"Hyper+Q", 0, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DWORD code = CAccelerator::TranslateAccelKey(c.text);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(CAccelerator::FormatAccelKey(code), c.formatted);
    }
}

TEST(Accelerators, EscAndEnterReachTheirButtons) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:MISC_PAGE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    std::vector<int> commands;
    for (const wchar_t* name : {L"btn_ok", L"btn_no"})
        host.FindChildByName(name)->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
            // The sender's id is kept, so the list shows both which button answered and in what
            // order.
            commands.push_back(e->idFrom);
            return true;
        });
    ::SendMessageW(host, WM_KEYDOWN, VK_RETURN, 0);
    ::SendMessageW(host, WM_KEYDOWN, VK_ESCAPE, 0);
    ::SendMessageW(host, WM_KEYDOWN, 'N', 0);  // no button has N
    // Two entries for three keys: the 'N' added nothing.
    EXPECT_EQ(commands, (std::vector<int>{IDOK, IDCANCEL}));
    // Buttons on a page that is not shown do not take their keys.
    auto* tab = host.FindChildByName2<STabCtrl>(L"tab");
    // Page 1 hides the page that holds the buttons, so the next Esc must not add a third command.
    ASSERT_TRUE(tab->SetCurSel(1));
    ::SendMessageW(host, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(commands.size(), 2u);
    // Back to the first page, so that in the next step only the disabled state can stop the key.
    ASSERT_TRUE(tab->SetCurSel(0));
    // A disabled button neither.
    host.FindChildByName(L"btn_no")->EnableWindow(FALSE);
    ::SendMessageW(host, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(commands.size(), 2u);
    // A changed accelerator replaces the old one.
    SWindow* ok = host.FindChildByName(L"btn_ok");
    // S_FALSE is a success code too: the attribute is taken. What it changed is shown by the keys
    // sent next.
    EXPECT_EQ(ok->SetAttribute(L"accel", L"ctrl+k"), S_FALSE);
    ::SendMessageW(host, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(commands.size(), 2u);
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    // A sent WM_KEYDOWN does not change the key state, so Ctrl is put into this thread's key table
    // by hand; the high bit 0x80 means held down.
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    ::SendMessageW(host, WM_KEYDOWN, 'K', 0);
    // Ctrl is released again, or later tests on this thread would see it held.
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    // The third command comes from Ctrl+K; the plain Enter before it no longer counts.
    EXPECT_EQ(commands, (std::vector<int>{IDOK, IDCANCEL, IDOK}));
}

// A focused window that reports a dialog code.
struct KeyWindow : SWindow {
    UINT code = 0;
    std::vector<WPARAM> keys;
    // Without this the window could not take the focus, and the keys sent to the host would not be
    // routed to it.
    KeyWindow() { focusable_ = TRUE; }
    UINT OnGetDlgCode() const override { return code; }
    // Every key message is marked handled, but only key-down messages are recorded, so one press
    // leaves one entry.
    LRESULT OnKeyEvent(UINT msg, WPARAM key, LPARAM, BOOL& handled) override {
        if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN)
            keys.push_back(key);
        handled = TRUE;
        return 0;
    }
};

// Keys are sent to the host while kw has the focus. Whether kw or the OK button reacts shows who
// was asked first.
TEST(Accelerators, TheDialogCodeDecidesWhoGetsAKeyFirst) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:MISC_PAGE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    int commands = 0;
    host.FindChildByName(L"btn_ok")->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return ++commands, true; });
    auto* kw = new KeyWindow();
    host.GetRoot()->InsertChild(kw);
    kw->SetFocus();
    struct Case {
        UINT code;
        UINT msg;
        WPARAM key;
        bool window;  // the window gets it (else the accelerators, then the window)
    };
    // The flags do not cover each other: SC_WANTARROWS takes the arrow but leaves Enter to the
    // accelerators, and SC_WANTALLKEYS does not take a WM_SYSKEYDOWN, for which SC_WANTSYSKEY is
    // needed.
    const Case cases[] = {
        {0, WM_KEYDOWN, VK_RETURN, false},
        {SC_WANTALLKEYS, WM_KEYDOWN, VK_RETURN, true},
        {SC_WANTRETURN, WM_KEYDOWN, VK_RETURN, true},
        {SC_WANTARROWS | SC_WANTSYSKEY, WM_KEYDOWN, VK_RETURN, false},
        {SC_WANTARROWS | SC_WANTSYSKEY, WM_KEYDOWN, VK_LEFT, true},
        {SC_WANTARROWS | SC_WANTSYSKEY, WM_SYSKEYDOWN, 'X', true},
        {SC_WANTALLKEYS, WM_SYSKEYDOWN, 'X', false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.key));
        // One window serves all rows: its code is swapped and its record emptied, while commands
        // runs on and is compared with its value before the send.
        kw->code = c.code;
        kw->keys.clear();
        int before = commands;
        ::SendMessageW(host, c.msg, c.key, 0);
        EXPECT_EQ(kw->keys.size(), c.window ? 1u : 0u);
        // Of the keys sent here only Enter belongs to the OK button, so the command count is
        // checked for those rows alone.
        if (!c.window && c.key == VK_RETURN) {
            EXPECT_EQ(commands, before + 1);
        }
    }
    // A key no accelerator has still reaches a window that does not ask for it first.
    kw->code = 0;
    kw->keys.clear();
    ::SendMessageW(host, WM_KEYDOWN, 'Q', 0);
    EXPECT_EQ(kw->keys, (std::vector<WPARAM>{'Q'}));
}

// Counts frames and can run an extra action inside one, which lets a test change the registrations
// while the host is going through them.
struct Counter : ITimelineHandler {
    int n = 0;
    std::function<void()> also;
    void OnNextFrame() override {
        ++n;
        if (also)
            also();
    }
};

TEST(FrameTicks, TheHostCallsRegisteredHandlers) {
    souitest::TheApp();
    SHostWnd host;
    ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 100, 100), nullptr);
    Counter a, b;
    // The result tells whether the registration was taken: the same handler a second time is
    // refused.
    EXPECT_TRUE(host.RegisterTimelineHandler(&a));
    EXPECT_FALSE(host.RegisterTimelineHandler(&a));
    EXPECT_TRUE(host.RegisterTimelineHandler(&b));
    // A handler that unregisters another during a frame: that one is not called.
    a.also = [&] { host.UnregisterTimelineHandler(&b); };
    // No messages have been pumped yet, so this direct call is the only frame so far. The handler
    // a was registered first, so it runs first and takes b out before its turn.
    host.OnNextFrame();
    EXPECT_EQ(a.n, 1);
    EXPECT_EQ(b.n, 0);
    a.also = nullptr;
    // The host's own timer ticks every 10 ms, or as often as a busy machine
    // lets it: five ticks come, however long they take.
    DWORD until = ::GetTickCount() + 30000;
    // The limit of 30 seconds only ends the wait if the timer never ticks; normally the count ends
    // it.
    while (a.n < 5 && ::GetTickCount() < until) {
        // The timer's messages are delivered only while this thread pumps.
        Pump();
        ::Sleep(5);
    }
    EXPECT_GE(a.n, 5);
    EXPECT_TRUE(host.UnregisterTimelineHandler(&a));
    EXPECT_FALSE(host.UnregisterTimelineHandler(&a));
    // The count is kept because the timer may have ticked more than five times; a frame after the
    // removal must leave it as it is.
    int n = a.n;
    host.OnNextFrame();
    EXPECT_EQ(a.n, n);
}

// An event type defined outside the toolkit. It gives only an id, a name and its own data; GetID
// and GetName come from the template.
class EventOwn : public TplEventArgs<EventOwn> {
public:
    // The event set is asked and cleared by this number, so it must differ from the other ids in
    // the same set.
    enum { EventID = 32071499 };
    static const wchar_t* EventName() { return L"on_own_test"; }
    using TplEventArgs::TplEventArgs;
    int code = 0;
};

TEST(OwnEvents, TemplateEventsAreAnnouncedAndDelivered) {
    souitest::TheApp();
    SWindow w;
    w.GetEventSet()->addEvent(EVENTID(EventOwn), EventOwn::EventName());
    EXPECT_TRUE(w.GetEventSet()->isEventPresent(32071499));
    // The set reports only events that were announced to it, and a plain SWindow does not announce
    // EVT_CMD.
    EXPECT_FALSE(w.GetEventSet()->isEventPresent(EVT_CMD));
    int got = 0;
    // The name is written in capitals here and in small letters in EventName, so the lookup has to
    // ignore case. A result other than 0 means the subscription was made.
    EXPECT_NE(w.GetEventSet()->subscribeEvent(L"ON_OWN_TEST",
                                              [&](EventArgs* e) {
                                                  // The cast holds because the only event fired under
                                                  // this name is an EventOwn.
                                                  got = static_cast<EventOwn*>(e)->code;
                                                  return true;
                                              }),
              0);
    EventOwn e(&w);
    e.code = 7;
    EXPECT_EQ(e.GetID(), 32071499);
    EXPECT_STREQ(e.GetName(), L"on_own_test");
    // The handler runs inside this call, so got can be read right after it.
    w.FireEvent(e);
    EXPECT_EQ(got, 7);
    w.GetEventSet()->removeEvent(EVENTID(EventOwn));
    EXPECT_FALSE(w.GetEventSet()->isEventPresent(32071499));
}

// Counts the language changes it hears.
struct LangWindow : SWindow {
    int changes = 0;
    // The base handling still runs, so apart from the count the window behaves like a plain
    // SWindow.
    void OnLanguageChanged() override {
        ++changes;
        SWindow::OnLanguageChanged();
    }
};

TEST(OwnEvents, TheLanguageMessageReachesTheWholeSubtree) {
    souitest::TheApp();
    LangWindow root;
    auto* child = new LangWindow();
    auto* grandChild = new LangWindow();
    root.InsertChild(child);
    child->InsertChild(grandChild);
    BOOL handled = FALSE;
    // The message goes straight to the window object, with no host around it. The flag starts as
    // FALSE, so a TRUE has to come from the handling.
    root.SSendMessage(UM_SETLANGUAGE, 0, 0, &handled);
    EXPECT_TRUE(handled);
    // One change each for root, child and grandchild.
    EXPECT_EQ(root.changes + child->changes + grandChild->changes, 3);
}

TEST(RenderFactory, MakesTargetsBitmapsAndRegions) {
    IRenderFactory* f = souitest::TheApp()->GetRenderFactory();
    ASSERT_NE(f, nullptr);
    auto rt = f->CreateRenderTarget(20, 10);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->Width(), 20);
    // A size that cannot be made gives null, not an empty object; the bitmap of width 0 below does
    // the same.
    EXPECT_EQ(f->CreateRenderTarget(-1, 5), nullptr);
    // Pixels are 0xAARRGGBB and run row by row, so the second value is the one at x 1, y 0.
    DWORD px[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80000000};
    SAutoRefPtr<SBitmap> b;
    b.Attach(f->CreateBitmap(2, 2, px));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b->PixelAt(1, 0), 0xFF00FF00u);
    EXPECT_EQ(f->CreateBitmap(0, 3), nullptr);
    SAutoRefPtr<SRegion> r;
    r.Attach(f->CreateRegion());
    ASSERT_NE(r.get(), nullptr);
    EXPECT_TRUE(r->IsEmpty());
    r->CombineRect(CRect(0, 0, 10, 10), RGN_OR);
    r->CombineRect(CRect(5, 5, 20, 20), RGN_OR);
    // Cutting the corner does not shrink the box: the first square still touches x 0 below the cut
    // and y 0 to the right of it. The point (2,2) lies in the cut, (8,2) in what is left.
    r->CombineRect(CRect(0, 0, 6, 6), RGN_DIFF);
    EXPECT_EQ(r->GetRgnBox(), CRect(0, 0, 20, 20));
    EXPECT_FALSE(r->PtInRegion(CPoint(2, 2)));
    EXPECT_TRUE(r->PtInRegion(CPoint(8, 2)));
    // A rounded clip from a region: a corner pixel stays untouched.
    rt->Clear(0);
    SAutoRefPtr<SRegion> round;
    round.Attach(f->CreateRegion());
    round->CombineRoundRect(CRect(0, 0, 20, 10), CPoint(5, 5), RGN_COPY);
    rt->PushClipRegion(round->GetRegion());
    // The rectangle covers the whole target, so only the clip can keep (0,0) at 0. RGBA takes red
    // first, while PixelAt answers 0xAARRGGBB, so full red reads back as 0xFFFF0000.
    rt->FillSolidRect(CRect(0, 0, 20, 10), RGBA(255, 0, 0, 255));
    rt->PopClip();
    EXPECT_EQ(rt->PixelAt(0, 0), 0u);
    EXPECT_EQ(rt->PixelAt(10, 5), 0xFFFF0000u);
}

TEST(BlendAnimation, CanRunAtAnyTimeInAndOut) {
    souitest::TheApp();
    SHostWnd host;
    ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 100, 100), nullptr);
    // A fade ends after its steps, each a tick of the host's timer: however
    // long a busy machine takes to run them.
    auto waitFade = [&] {
        DWORD until = ::GetTickCount() + 30000;
        // IsFadingIn is true during a fade-out as well, which is why the hiding case below can
        // wait with the same loop.
        while (host.IsFadingIn() && ::GetTickCount() < until) {
            Pump();
            ::Sleep(5);
        }
    };
    ::ShowWindow(host, SW_SHOWNA);
    // Whatever fade the first show starts is run to its end, so the next one starts from a settled
    // window.
    waitFade();
    EXPECT_FALSE(host.IsFadingIn());
    // Long after the first show, a blend runs again and ends opaque.
    DWORD start = ::GetTickCount();
    EXPECT_TRUE(host.AnimateHostWindow(80, AW_BLEND));
    EXPECT_TRUE(host.IsFadingIn());
    BYTE alpha = 0;
    DWORD flags = 0;
    // Read before any message is pumped, so the fade is still at its start. The call succeeds only
    // on a window whose layered attributes have been set.
    EXPECT_TRUE(::GetLayeredWindowAttributes(host, nullptr, &alpha, &flags));
    EXPECT_LT(alpha, 255);
    waitFade();
    EXPECT_FALSE(host.IsFadingIn());
    // 80 ms were asked for; 60 are enough here because the tick count moves in coarse steps. There
    // is no upper bound, as a busy machine may need longer.
    EXPECT_GE(::GetTickCount() - start, 60u);
    // The layered style belongs to the fade and has to be gone once the window is opaque.
    EXPECT_FALSE(host.GetExStyle() & WS_EX_LAYERED);
    // Blending out hides the window at the end.
    EXPECT_TRUE(host.AnimateHostWindow(80, AW_BLEND | AW_HIDE));
    // The call only starts the fade, so the window is still on screen here.
    EXPECT_TRUE(::IsWindowVisible(host));
    waitFade();
    EXPECT_FALSE(::IsWindowVisible(host));
    EXPECT_FALSE(host.GetExStyle() & WS_EX_LAYERED);
    // And in again from hidden.
    EXPECT_TRUE(host.AnimateHostWindow(80, AW_BLEND));
    // Showing works the other way round: the window is visible at once and then fades in.
    EXPECT_TRUE(::IsWindowVisible(host));
    waitFade();
    EXPECT_FALSE(host.IsFadingIn());
}

TEST(CursorLoader, SystemIdsNamesAndUnknownNames) {
    SApplication* app = souitest::TheApp();
    // System cursors are shared: loading one again gives the same handle, so handles can be
    // compared, and they must not be destroyed.
    HCURSOR hand = ::LoadCursorW(nullptr, IDC_HAND);
    EXPECT_EQ(app->LoadCursor(IDC_HAND), hand);
    EXPECT_EQ(app->LoadCursor(L"hand"), hand);
    EXPECT_EQ(app->LoadCursor(L"SizeWE"), ::LoadCursorW(nullptr, IDC_SIZEWE));
    // An unknown name and a null pointer both give null, not a default arrow.
    EXPECT_EQ(app->LoadCursor(L"no_such_cursor"), nullptr);
    EXPECT_EQ(app->LoadCursor(nullptr), nullptr);
}

TEST(CursorLoader, CursorFilesBecomeCursors) {
    // A 1 x 1 .cur file: directory, one entry (hot spot 0,0), a 1-bit DIB.
    std::vector<BYTE> cur = {0, 0, 2, 0, 1, 0, 1, 1, 2, 0, 0, 0, 0, 0, 56, 0, 0, 0, 22, 0, 0, 0};
    // Bytes not listed are zero.
    BYTE dib[56] = {40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0};
    cur.insert(cur.end(), dib, dib + 56);
    // This cursor is created from the data and not shared, so the test has to destroy it.
    HCURSOR c = SCursorCache::FromCurFile(cur.data(), cur.size());
    EXPECT_NE(c, nullptr);
    if (c)
        ::DestroyCursor(c);
    // Ten bytes end inside the 22-byte directory, before the entry is complete.
    EXPECT_EQ(SCursorCache::FromCurFile(cur.data(), 10), nullptr);
    // The file is 22 + 56 = 78 bytes long, so 200 lies outside it and the loader has to answer
    // null instead of reading there.
    cur[18] = 200;  // image offset past the end
    EXPECT_EQ(SCursorCache::FromCurFile(cur.data(), cur.size()), nullptr);
}

// A drop target that records what reaches it.
struct RecordingTarget : IDropTarget {
    std::vector<std::string> log;
    // The first reference is the test's own. Comparing the count with 1 shows whether the host
    // holds the target.
    LONG refs = 1;
    // No interface is offered, not even IUnknown, so the host has to use the pointer as it was
    // registered.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Only counts: the targets live on the test's stack and must not delete themselves.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // The copy effect differs from DROPEFFECT_NONE, so the caller can tell that a target answered.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* e) override {
        log.push_back("enter");
        *e = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* e) override {
        log.push_back("over");
        *e = DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override {
        log.push_back("leave");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject*, DWORD, POINTL, DWORD* e) override {
        log.push_back("drop");
        *e = DROPEFFECT_COPY;
        return S_OK;
    }
};

// The host's drop target is called directly, in the order a drag would use, with a null data
// object, as the recording targets do not look at it.
TEST(DropTargets, TheHostHandsDragsToTheWindowUnderThePointer) {
    souitest::TheApp();
    SHostWnd host;
    ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 0, 0, 200, 100), nullptr);
    // The left window covers x 0 to 100 and the right one x 100 to 200, so the x of a point picks
    // the window. The inner child gets no target of its own.
    SWindow* left =
        host.GetRoot()->CreateChildren(L"<window pos='0,0,@100,@100'><window pos='10,10,@20,@20'/></window>");
    SWindow* right = host.GetRoot()->CreateChildren(L"<window pos='100,0,@100,@100'/>");
    // The windows are found by their rectangles, which the layout sets, so it has to run before
    // the first drag.
    host.UpdateLayout();
    RecordingTarget a, b;
    EXPECT_TRUE(host.RegisterDragDrop(left->GetSwnd(), &a));
    EXPECT_TRUE(host.RegisterDragDrop(right->GetSwnd(), &b));
    // One reference is the test's, the other the host's.
    EXPECT_EQ(a.refs, 2);
    // A null target is refused and leaves the earlier registration in place: b still gets its
    // drags below.
    EXPECT_FALSE(host.RegisterDragDrop(right->GetSwnd(), nullptr));
    // IDropTarget takes screen points, while the layout above is in client ones.
    auto at = [&](int x, int y) {
        POINT p{x, y};
        ::ClientToScreen(host, &p);
        return POINTL{p.x, p.y};
    };
    IDropTarget* d = host.GetDropTarget();
    DWORD effect = 0;
    // Over the child of the left window: the left window's target takes it.
    d->DragEnter(nullptr, 0, at(15, 15), &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
    d->DragOver(0, at(50, 50), &effect);
    // Moving from left to right gives a its leave and b its enter, with no over for b in the same
    // move. The drop then ends the drag without a leave.
    d->DragOver(0, at(150, 50), &effect);
    d->Drop(nullptr, 0, at(150, 50), &effect);
    EXPECT_EQ(a.log, (std::vector<std::string>{"enter", "over", "leave"}));
    EXPECT_EQ(b.log, (std::vector<std::string>{"enter", "drop"}));
    // A revoked window takes nothing more; its reference is given back.
    EXPECT_TRUE(host.RevokeDragDrop(left->GetSwnd()));
    EXPECT_EQ(a.refs, 1);
    // The variable is not reset before the call, so the host itself has to write DROPEFFECT_NONE.
    d->DragEnter(nullptr, 0, at(15, 15), &effect);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    d->DragLeave();
    EXPECT_EQ(a.log.size(), 3u);
    // A destroyed window's target is let go.
    host.GetRoot()->DestroyChild(right);
    // The count is read only after one more drag over the old place, so the reference may be given
    // back at the destruction or during this drag.
    d->DragEnter(nullptr, 0, at(150, 50), &effect);
    d->DragLeave();
    EXPECT_EQ(b.refs, 1);
}

}  // namespace

namespace {

// A host without a layout resource, built from a layout text.
struct TextHost : SHostWnd {
    // A member, so the parsed nodes live as long as the host built from them.
    pugi::xml_document doc;
    // False when the text does not parse, in which case the host is not touched, or when the host
    // does not accept it.
    bool Build(const char* xml) { return doc.load_string(xml) && InitFromXml(doc.child("SOUI")); }
};

CRect WindowRectOf(HWND h) {
    CRect rc;
    ::GetWindowRect(h, &rc);
    return rc;
}

TEST(HostFitToContent, WrappingSidesTakeTheTreesSizeAndKeepTheCorner) {
    souitest::TheApp();
    // The tree wants 5 + 200 + 5 = 210 by 5 + 80 + 40 + 5 = 130: the wider child sets the width,
    // and the heights add up. The opening SOUI tag is left out, as each case puts its own in
    // front.
    const char* tree =
        "<root layout='vbox' padding='5,5,5,5'><window size='200,80'/><window size='120,40'/></root></SOUI>";
    struct Case {
        const char* what;
        const char* host;
        // A side given as -1 takes the tree's size; a fixed or absent one keeps the 50 or 60 the
        // window was created with.
        CSize want;
    } cases[] = {
        {"both sides wrap", "<SOUI width='-1' height='-1'>", CSize(210, 130)},
        {"only the height wraps: the width stays", "<SOUI width='300' height='-1'>", CSize(50, 130)},
        {"only the width wraps: the height stays", "<SOUI size='-1,300'>", CSize(210, 60)},
        {"neither wraps: nothing moves", "<SOUI width='300' height='300'>", CSize(50, 60)},
        {"no size at all", "<SOUI>", CSize(50, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextHost host;
        ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 10, 20, 50, 60), nullptr);
        ASSERT_TRUE(host.Build((std::string(c.host) + tree).c_str()));
        host.FitToContent();
        CRect rc = WindowRectOf(host.m_hWnd);
        EXPECT_EQ(rc.TopLeft(), CPoint(10, 20));
        EXPECT_EQ(rc.Size(), c.want);
        EXPECT_EQ(host.GetRoot()->GetWindowRect().Size(), c.want);  // laid out at the new size
        host.DestroyWindow();
    }
}

TEST(HostFitToContent, ARescaledWrappingHostTakesTheTreesNewSize) {
    souitest::TheApp();
    TextHost host;
    ASSERT_NE(host.Create(nullptr, WS_POPUP, 0, 100, 100, 50, 60), nullptr);
    ASSERT_TRUE(
        host.Build("<SOUI width='-1' height='-1'><root layout='vbox' padding='5,5,5,5'><window "
                   "size='200,80'/></root></SOUI>"));
    host.FitToContent();
    // One child only: 200 + 10 by 80 + 10.
    EXPECT_EQ(WindowRectOf(host.m_hWnd).Size(), CSize(210, 90));
    // Changing the scale fits the host again by itself, so there is no second FitToContent.
    host.SetScale(150);
    // 5 at 150 percent is 7.5, so the rounding is left to ScaleInt. It is done for each side and
    // then doubled, as scaling 10 in one go would give 15.
    int pad = ScaleInt(5, 150) * 2;
    EXPECT_EQ(WindowRectOf(host.m_hWnd).Size(), CSize(300 + pad, 120 + pad));
    host.DestroyWindow();
}

}  // namespace
