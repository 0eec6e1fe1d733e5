// Events reaching subscribers and event maps; modal host dialogs with their
// owner disabled, ending with the pressed button's code, nested dialogs
// unwinding in order, and calls sent from a worker inside a nested loop.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "shipped/soui/SHostWnd.h"
#include "tests/shipped/soui/SouiTestApp.h"

using namespace SOUI;

namespace {

// Drives the SOUI toolkit's events and messages, from subscribers on a bare SWindow up to host
// windows with a live message queue. DoModal blocks its caller, so the modal tests act from
// inside: SampleDlg posts its onInit callable to itself, the nested loop runs it, and it clicks,
// ends or opens further dialogs. Results are gathered in locals and checked once DoModal has
// returned. Tests that create a host window call souitest::TheApp first.
TEST(EventSet, SubscribersByIdAndNameUntilHandled) {
    SWindow w;
    std::vector<int> calls;
    w.SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        calls.push_back(1);
        return false;
    });
    w.GetEventSet()->subscribeEvent(L"ON_COMMAND", [&](EventArgs*) {
        calls.push_back(2);
        return true;
    });
    int late = w.SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        calls.push_back(3);
        return true;
    });
    w.SubscribeEvent(EVT_MOUSE_HOVER, [&](EventArgs*) {
        calls.push_back(9);
        return true;
    });
    EventCmd e(&w);
    EXPECT_TRUE(w.FireEvent(e));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));  // the handled one stops the walk
    EXPECT_EQ(e.handled, 1);
    EXPECT_EQ(w.GetEventSet()->subscribeEvent(L"on_no_such_event", [](EventArgs*) { return true; }), 0);
    calls.clear();
    w.GetEventSet()->setMutedState(true);
    EventCmd muted(&w);
    EXPECT_FALSE(w.FireEvent(muted));
    EXPECT_TRUE(calls.empty());
    w.GetEventSet()->setMutedState(false);
    EXPECT_TRUE(w.GetEventSet()->unsubscribeEvent(late));
    EXPECT_EQ(EventIdFromName(L"on_tab_sel_changed"), 11001);
    EXPECT_EQ(EventIdFromName(L"on_state_changed"), 8106);
}

TEST(EventSet, StateChangesFireTheStateEvent) {
    SWindow w;
    // Values that no event here delivers, so an old state of 0 below proves the handler wrote it.
    DWORD oldState = 99, newState = 99;
    int fired = 0;
    w.SubscribeEvent(EventSwndStateChanged::EventID, [&](EventArgs* a) {
        auto* e = static_cast<EventSwndStateChanged*>(a);
        oldState = e->dwOldState;
        newState = e->dwNewState;
        ++fired;
        return true;
    });
    w.SetCheck(TRUE);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(oldState, 0u);
    EXPECT_EQ(newState, static_cast<DWORD>(WndState_Check));
    w.SetCheck(TRUE);  // no change, no event
    EXPECT_EQ(fired, 1);
    // Disabling a window is a state change too, so the same subscription counts a second event.
    w.EnableWindow(FALSE);
    EXPECT_TRUE(w.IsDisabled());
    EXPECT_EQ(fired, 2);
}

// A dialog whose event map claims one name and one id and counts the rest.
class SampleDlg : public SHostDialog {
public:
    SampleDlg() : SHostDialog(L"LAYOUT:DLG_SAMPLE") {}
    // Run from a posted message once the modal loop is going, not during WM_INITDIALOG, so it may
    // click, call EndDialog or start another DoModal.
    std::function<void()> onInit;
    int otherClicks = 0;
    int ends = 0;
    // Counts the call and passes it on; without the base call the modal loop would not end. Tests
    // use the count to see that a button press also arrives through this override.
    void EndDialog(INT_PTR code) override {
        ++ends;
        SHostDialog::EndDialog(code);
    }
    // A command no entry claims, such as the one from btn_ok, goes on to SHostDialog, which ends
    // the dialog with that button's code.
    EVENT_MAP_BEGIN()
    EVENT_ID_COMMAND(77, OnOther)
    EVENT_NAME_HANDLER(L"txt_title", EVT_MOUSE_HOVER, OnHover)
    EVENT_MAP_END()
    BEGIN_MSG_MAP_EX(SampleDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MESSAGE_HANDLER_EX(WM_APP + 50, OnRunPosted)
    CHAIN_MSG_MAP(SHostDialog)
    END_MSG_MAP()

private:
    void OnOther() { ++otherClicks; }
    void OnHover(EventArgs*) {}
    // Posted work runs once the nested loop is going.
    LRESULT OnRunPosted(UINT, WPARAM, LPARAM l) {
        // The message owns the callable: the poster allocates a copy, and this handler runs it
        // once and deletes it.
        auto* f = reinterpret_cast<std::function<void()>*>(l);
        (*f)();
        delete f;
        return 0;
    }
    BOOL OnInitDialog(HWND, LPARAM) {
        if (onInit) {
            // Posts a copy, so the callable stays valid even if onInit is reassigned before the
            // message is handled.
            auto f = onInit;
            ::PostMessageW(m_hWnd, WM_APP + 50, 0, reinterpret_cast<LPARAM>(new std::function<void()>(f)));
        }
        // Marks the message as not handled, so the chained SHostDialog map still gets
        // WM_INITDIALOG.
        SetMsgHandled(FALSE);
        return TRUE;
    }
};

// Clicks a control of a host by posting the mouse messages at its centre.
void PostClick(SHostWnd& host, const wchar_t* name) {
    SWindow* w = host.FindChildByName(name);
    // A fatal assertion leaves only this helper; the calling test goes on and would find its
    // dialog still open.
    ASSERT_NE(w, nullptr);
    // The control's rectangle is already in the host's client coordinates, which is what the mouse
    // messages carry. They are posted, so two calls in a row queue two complete clicks that the
    // loop handles in order.
    CPoint c = w->GetWindowRect().CenterPoint();
    ::PostMessageW(host.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
    ::PostMessageW(host.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    ::PostMessageW(host.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
}

// A visible top-level owner for the dialogs.
struct Owner {
    SHostWnd host{L"LAYOUT:TEST_POS"};
    Owner() {
        host.Create(nullptr);
        host.ShowWindow(SW_SHOW);
    }
};

TEST(HostDialog, EndsWithPressedButtonAndOwnerDisabledMeanwhile) {
    souitest::TheApp();
    struct Case {
        const wchar_t* button;
        INT_PTR code;
    } cases[] = {{L"btn_ok", IDOK}, {L"btn_cancel", IDCANCEL}};
    for (auto& c : cases) {
        Owner owner;
        SampleDlg dlg;
        // Starts as true, so the check below also fails if the callback never ran.
        bool ownerEnabledInside = true;
        CPoint dlgCentre, ownerCentre;
        dlg.onInit = [&] {
            ownerEnabledInside = ::IsWindowEnabled(owner.host.m_hWnd) != FALSE;
            CRect a, b;
            ::GetWindowRect(dlg.m_hWnd, &a);
            ::GetWindowRect(owner.host.m_hWnd, &b);
            dlgCentre = a.CenterPoint();
            ownerCentre = b.CenterPoint();
            PostClick(dlg, L"btn_other");  // claimed by the event map: the dialog stays
            PostClick(dlg, c.button);
        };
        // Blocks until the second click ends the dialog, so every value captured in onInit is set
        // by the next line.
        INT_PTR r = dlg.DoModal(owner.host.m_hWnd);
        EXPECT_EQ(r, c.code);
        EXPECT_FALSE(ownerEnabledInside);
        // CenterPoint halves with integer division, so a window 101 pixels wide starting at 0 has
        // its centre at 50. Odd sizes can therefore put the two centres one pixel apart.
        EXPECT_NEAR(dlgCentre.x, ownerCentre.x, 1);  // centred on its owner
        EXPECT_NEAR(dlgCentre.y, ownerCentre.y, 1);
        EXPECT_TRUE(::IsWindowEnabled(owner.host.m_hWnd));
        EXPECT_EQ(dlg.otherClicks, 1);
        EXPECT_EQ(dlg.ends, 1);  // the toolkit's ending went through the virtual EndDialog
        EXPECT_FALSE(::IsWindow(dlg.m_hWnd));
    }
}

TEST(HostDialog, RunsAgainAndPassesQuitOn) {
    souitest::TheApp();
    SampleDlg dlg;
    for (INT_PTR code : {INT_PTR(5), INT_PTR(6)}) {
        // The code is captured by value. The callable is replaced before each run, so the one
        // dialog object ends first with 5 and then with 6.
        dlg.onInit = [&dlg, code] { dlg.EndDialog(code); };
        EXPECT_EQ(dlg.DoModal(nullptr), code);
        // Looked up after DoModal has returned, so the dialog's controls still have to be
        // reachable once its window is gone.
        EXPECT_EQ(dlg.FindChildByName(L"btn_ok")->GetWindowText(TRUE), L"确定");  // the tree was rebuilt
    }
    // A WM_QUIT that arrives inside the modal loop ends it and stays for the outer loop.
    dlg.onInit = [] { ::PostQuitMessage(9); };
    // Nothing called EndDialog, so the loop supplies IDCANCEL as the result.
    EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
    MSG m;
    // PM_REMOVE takes the quit message off the queue; left there, it would end the next message
    // loop on this thread at once.
    ASSERT_TRUE(::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 9u);
}

TEST(HostDialog, NestedDialogsUnwindInOrderAndWorkerCallsRunInside) {
    souitest::TheApp();
    Owner owner;
    // A window that runs callables sent to it, like the main window's UI-thread hand-over.
    struct Runner : SHostWnd {
        BOOL ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r, DWORD id = 0) override {
            // The callable travels in wParam, and the receiver deletes it after the call.
            if (m == WM_APP + 6) {
                auto* f = reinterpret_cast<std::function<void()>*>(w);
                (*f)();
                delete f;
                r = 0;
                return TRUE;
            }
            return SHostWnd::ProcessWindowMessage(h, m, w, l, r, id);
        }
    } runner;
    // A message-only window is never shown but still receives sent messages, which is all the
    // worker needs.
    ASSERT_NE(runner.Create(HWND_MESSAGE), nullptr);

    std::vector<std::string> order;
    SampleDlg outer, inner;
    std::thread worker;
    bool ranOnUiThread = false;
    DWORD uiThread = ::GetCurrentThreadId();
    inner.onInit = [&] {
        order.push_back("inner shown");
        EXPECT_FALSE(::IsWindowEnabled(outer.m_hWnd));
        // The worker is started from inside the inner dialog's loop, so its call can only be
        // served while both modal loops are on the stack.
        worker = std::thread([&] {
            auto* f = new std::function<void()>([&] {
                // SendMessage to a window of another thread runs that window's procedure on the
                // thread that created it. The lambda therefore runs on the UI thread, and only
                // that thread touches order.
                ranOnUiThread = ::GetCurrentThreadId() == uiThread && inner.IsModalRunning();
                order.push_back("worker call");
                inner.EndDialog(42);
            });
            ::SendMessageW(runner.m_hWnd, WM_APP + 6, reinterpret_cast<WPARAM>(f), 0);
        });
    };
    outer.onInit = [&] {
        order.push_back("outer shown");
        // Called from the outer dialog's posted callable, which stays on the stack until the inner
        // dialog has ended. That is why the outer one cannot finish first.
        INT_PTR r = inner.DoModal(outer.m_hWnd);
        order.push_back("inner returned " + std::to_string(r));
        EXPECT_TRUE(::IsWindowEnabled(outer.m_hWnd));
        // IDCLOSE is 8, the number expected in the last entry of the order.
        outer.EndDialog(IDCLOSE);
    };
    INT_PTR r = outer.DoModal(owner.host.m_hWnd);
    // The thread is assigned inside the inner callback, so it can be joined only because both
    // dialogs have run by now.
    worker.join();
    order.push_back("outer returned " + std::to_string(r));
    EXPECT_TRUE(ranOnUiThread);
    EXPECT_EQ(order, (std::vector<std::string>{"outer shown", "inner shown", "worker call",
                                               "inner returned 42", "outer returned 8"}));
    EXPECT_TRUE(::IsWindowEnabled(owner.host.m_hWnd));
}

TEST(HostWindow, MessageOnlyHostGetsCopyDataAndTimers) {
    souitest::TheApp();
    struct Wnd2Msg : SHostWnd {
        std::string got;
        int ticks = 0;
        BEGIN_MSG_MAP_EX(Wnd2Msg)
        MSG_WM_COPYDATA(OnCopyData)
        MSG_WM_TIMER(OnTimer)
        CHAIN_MSG_MAP(SHostWnd)
        END_MSG_MAP()
        BOOL OnCopyData(HWND, PCOPYDATASTRUCT cds) {
            // The sender passes five bytes without a terminator, so the length has to come from
            // cbData. The data is copied because the pointer is valid only while the message is
            // being handled.
            got.assign(static_cast<const char*>(cds->lpData), cds->cbData);
            return TRUE;
        }
        void OnTimer(UINT_PTR id) {
            // Timers with another id are left to SHostWnd through the chained map.
            if (id != 60) {
                SetMsgHandled(FALSE);
                return;
            }
            ++ticks;
            // Stops the timer before a second tick can come; the quit message then ends Run, which
            // returns its code of 5.
            KillTimer(60);
            ::PostQuitMessage(5);
        }
    } w;
    ASSERT_NE(w.Create(HWND_MESSAGE), nullptr);
    EXPECT_EQ(::GetParent(w.m_hWnd), nullptr);
    COPYDATASTRUCT cds{0, 5, const_cast<char*>("hello")};
    EXPECT_EQ(::SendMessageW(w.m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), TRUE);
    EXPECT_EQ(w.got, "hello");
    w.SetTimer(60, 1);
    EXPECT_EQ(SApplication::getSingleton().GetMsgLoop()->Run(), 5);
    EXPECT_EQ(w.ticks, 1);
}

TEST(MessageLoop, FiltersRunFromLastAddedAndCanConsume) {
    struct F : IMessageFilter {
        std::vector<int>* log;
        int id;
        bool eat;
        BOOL PreTranslateMessage(MSG*) override {
            log->push_back(id);
            return eat;
        }
    };
    std::vector<int> log;
    // The empty braces zero every field, so a lets messages through; only b is set to consume
    // them.
    F a{}, b{};
    a.log = b.log = &log;
    a.id = 1;
    b.id = 2;
    b.eat = true;
    SMessageLoop loop;
    loop.AddMessageFilter(&a);
    // Added last and therefore asked first. It consumes the message, so a is never reached and the
    // log holds only 2.
    loop.AddMessageFilter(&b);
    MSG m{};
    EXPECT_TRUE(loop.PreTranslateMessage(&m));
    EXPECT_EQ(log, (std::vector<int>{2}));
    loop.RemoveMessageFilter(&b);
    EXPECT_FALSE(loop.PreTranslateMessage(&m));
    // The log was not cleared: the 2 is from the first call, and the 1 is from a, now the only
    // filter.
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

}  // namespace

namespace {

// A host whose event map takes commands by name, lets one pass on, and a
// parent window that sees its children's events first.
struct MapHost : SHostWnd {
    MapHost() : SHostWnd(L"LAYOUT:DLG_SAMPLE") {}
    std::vector<std::string> log;
    // The name entry and the id entry for EVT_CMD both match btn_cancel, so one click can run two
    // handlers if the first passes the event on.
    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_NAME_HANDLER(L"btn_cancel", EVT_CMD, OnCancelPassOn)
    EVENT_ID_HANDLER(2, EVT_CMD, OnCancelById)
    EVENT_MAP_END()
    void OnOk() { log.push_back("ok by name"); }
    void OnCancelPassOn(EventArgs* e) {
        log.push_back("cancel by name, passed on");
        // Clearing handled lets the map go on to its next match; otherwise OnCancelById would not
        // run.
        e->handled = 0;
    }
    void OnCancelById(EventArgs*) { log.push_back("cancel by id"); }
};

TEST(EventMap, MatchesByNameAndIdAndHonoursHandled) {
    souitest::TheApp();
    MapHost host;
    ASSERT_NE(host.Create(nullptr), nullptr);
    EXPECT_TRUE(host.FindChildByName(L"btn_ok")->FireCommand());
    EXPECT_TRUE(host.FindChildByName(L"btn_cancel")->FireCommand());
    EXPECT_FALSE(host.FindChildByName(L"btn_other")->FireCommand());  // nobody takes it
    EXPECT_EQ(host.log,
              (std::vector<std::string>{"ok by name", "cancel by name, passed on", "cancel by id"}));
    // A subscriber that claims the event keeps it from the host's map.
    host.log.clear();
    // Subscribers are asked before the host's map, so returning true ends the event here.
    host.FindChildByName(L"btn_ok")->SubscribeEvent(EVT_CMD, [](EventArgs*) { return true; });
    host.FindChildByName(L"btn_ok")->FireCommand();
    EXPECT_TRUE(host.log.empty());
    // An ancestor's HandleChildEvent sees events before the host.
    struct Parent : SWindow {
        int seen = 0;
        BOOL HandleChildEvent(EventArgs* e) override {
            // The comma expression counts the command and then claims it; other events go on up.
            return e->GetID() == EVT_CMD ? (++seen, TRUE) : FALSE;
        }
    };
    auto* p = new Parent();
    host.GetRoot()->InsertChild(p);
    // It has the same name as a button in the host's map, so a log that stays empty proves the
    // parent stopped the event before the map could match it.
    SWindow* child = p->CreateChildren(L"<button name=\"btn_cancel\"/>");
    ASSERT_NE(child, nullptr);
    child->FireCommand();
    EXPECT_EQ(p->seen, 1);
    EXPECT_TRUE(host.log.empty());
}

TEST(WindowMessages, CheckBoxTogglesAndSendMessageReachesTheWindow) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    SWindow* chk = host.GetRoot()->CreateChildren(L"<check name=\"chk\" pos=\"0,0,@40,@20\">x</check>");
    ASSERT_NE(chk, nullptr);
    // Lays out the new check box, so its rectangle is set before the centre is taken from it
    // below.
    host.UpdateLayout();
    int changes = 0;
    chk->SubscribeEvent(EVT_STATECHANGED, [&](EventArgs* a) {
        // The event fires for other state bits as well, so only changes of the check bit are
        // counted.
        if (static_cast<EventSwndStateChanged*>(a)->CheckState(WndState_Check))
            ++changes;
        return false;
    });
    CPoint c = chk->GetWindowRect().CenterPoint();
    for (int i = 0; i < 2; ++i) {
        ::SendMessageW(host.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
        ::SendMessageW(host.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
        // The first click checks the box and the second clears it again, which makes two changes
        // in all.
        EXPECT_EQ(chk->IsChecked(), i == 0);
    }
    EXPECT_EQ(changes, 2);
    struct Receiver : SWindow {
        BOOL ProcessSwndMessage(UINT m, WPARAM w, LPARAM, LRESULT& r) override {
            // FALSE leaves the message to SWindow's own handling; the UM_SETSCALE call below
            // depends on this.
            if (m != WM_USER + 7)
                return FALSE;
            r = static_cast<LRESULT>(w) * 2;
            return TRUE;
        }
    } rcv;
    BOOL handled = FALSE;
    // 21 is doubled to 42, so the result came back through the reference parameter.
    EXPECT_EQ(rcv.SSendMessage(WM_USER + 7, 21, 0, &handled), 42);
    EXPECT_TRUE(handled);
    rcv.SSendMessage(WM_USER + 8, 0, 0, &handled);
    // handled was TRUE after the previous call, so finding it FALSE shows that it is written for
    // unhandled messages too.
    EXPECT_FALSE(handled);
    rcv.SSendMessage(UM_SETSCALE, 150, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(rcv.GetScale(), 150);
    // Returns the value that was stored before, which is 0 for a new window.
    EXPECT_EQ(rcv.SetUserData(5), 0u);
    EXPECT_EQ(rcv.GetUserData(), 5u);
}

}  // namespace
