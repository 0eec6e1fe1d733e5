// The modal dialog base: end codes of the buttons, stacked dialogs unwound by
// the modal stack, the owner chosen by DoModalOnTop, and the mask over the
// owner (its rectangle for each kind of owner, its corners, following a
// moved owner, and the owner given back afterwards).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/CModalWndStack.h"
#include "uikit/SDlgBase.h"
#include "uikit/SDlgBaseWnd.h"

using namespace SOUI;
using uikittest::OwnerWnd;
using uikittest::PostTask;

namespace {

// A dialog that a test can steer from inside its own modal run. DoModal blocks its caller, so
// whatever has to happen while the dialog is open is put into onInit beforehand. The name and the
// shared log record the order in which several dialogs are ended.
class TestDlg : public SDlgBase {
public:
    explicit TestDlg(const char* n = "", std::vector<std::string>* l = nullptr,
                     const wchar_t* layout = L"LAYOUT:TEST_DLG")
        : SDlgBase(layout), name(n), log(l) {
        // The task is posted and not called here, so it runs from the message loop after
        // WM_INITDIALOG has been handled. A task may therefore end the dialog or start another
        // modal run over it.
        SetMsgHandler(WM_INITDIALOG, [this](SDlgBase*, WPARAM, LPARAM) {
            if (onInit)
                PostTask(onInit);
            return 0;
        });
    }
    // Writes the log entry before passing the call on. Ending one dialog can end others inside the
    // base call, so an entry written afterwards would put the dialog that started it last. The
    // modal stack's own calls arrive here too, which is how code 100 gets into the log.
    void EndDialog(INT_PTR code) override {
        if (log)
            log->push_back(name + ":" + std::to_string(code));
        SDlgBase::EndDialog(code);
    }
    std::function<void()> onInit;
    std::string name;
    // Not owned and may be null, in which case nothing is recorded. Several dialogs can share one
    // log, and it has to outlive them.
    std::vector<std::string>* log;
};

class DlgBase : public ::testing::Test {
protected:
    void SetUp() override { uikittest::TheApp(); }
    // The modal stack is one object shared by all tests, so whatever a test registered would reach
    // the next one. The owner windows are locals of the test body and are already gone here; only
    // their handles are left to remove.
    void TearDown() override {
        CModalWndStack* s = CModalWndStack::Instance();
        EXPECT_TRUE(s->IsEmpty());
        // Walks a copy, because UnregisterTopWindow changes the list that GetTopWindows hands out.
        for (HWND w : std::vector<HWND>(s->GetTopWindows()))
            s->UnregisterTopWindow(w);
        s->SetMainWindow(nullptr);
    }
};

TEST_F(DlgBase, ButtonsEndWithTheirCodes) {
    struct {
        const wchar_t* button;
        INT_PTR code;
    } cases[] = {{L"b_ok", 1}, {L"b_cancel", 2}, {L"b_close", 8}};
    for (auto& c : cases) {
        TestDlg dlg;
        // The button is pressed from inside the run, since DoModal does not return until the
        // dialog has ended.
        dlg.onInit = [&] { uikittest::FireCommandOf(dlg, c.button); };
        EXPECT_EQ(dlg.DoModal(nullptr), c.code) << c.button;
        EXPECT_FALSE(::IsWindow(dlg.m_hWnd));
    }
}

TEST_F(DlgBase, EndingTheLowestOfThreeEndsTheOthersTopmostFirst) {
    OwnerWnd main;
    CModalWndStack* s = CModalWndStack::Instance();
    s->RegisterTopWindow(main.hwnd, true);
    s->SetMainWindow(main.hwnd);
    std::vector<std::string> log;
    TestDlg a("a", &log), b("b", &log), c("c", &log);
    INT_PTR rb = 0, rc = 0;
    bool mainDisabledInside = false, aGivenBack = false;
    int countInside = 0;
    // Runs in the innermost of three nested DoModal calls: a over main, b over a, c over b. Ending
    // a, the lowest, has to bring down c and b as well, or a's run could not return while theirs
    // were still going.
    c.onInit = [&] {
        mainDisabledInside = !::IsWindowEnabled(main.hwnd);
        countInside = s->GetCount();
        a.EndDialog(IDOK);
    };
    b.onInit = [&] {
        rc = c.DoModal(b.m_hWnd);
        log.push_back("c returned");
    };
    a.onInit = [&] {
        rb = b.DoModal(a.m_hWnd);
        log.push_back("b returned");
        // Read after b's run has returned but still inside a's, so it shows that a got its input
        // and the foreground back from b although a itself has been ended.
        aGivenBack = ::IsWindowEnabled(a.m_hWnd) && ::GetForegroundWindow() == a.m_hWnd;
    };
    INT_PTR ra = a.DoModal(main.hwnd);
    EXPECT_EQ(ra, IDOK);
    // 100 is the code the stack gives to dialogs it ends itself; only a keeps the code it was
    // ended with.
    EXPECT_EQ(rb, 100);
    EXPECT_EQ(rc, 100);
    EXPECT_EQ(countInside, 3);
    EXPECT_TRUE(mainDisabledInside);
    EXPECT_TRUE(aGivenBack);  // also when its dialog was ended by the stack
    // a is logged first because the call starts there; the stack then ends c before b, topmost
    // first. The DoModal calls return in the same order, c's inside b's task and b's inside a's.
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "c:100", "b:100", "c returned", "b returned"}));
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_TRUE(::IsWindowEnabled(main.hwnd));
    EXPECT_EQ(::GetForegroundWindow(), main.hwnd);
}

TEST_F(DlgBase, DoModalOnTopOwnerTable) {
    CModalWndStack* s = CModalWndStack::Instance();
    struct Case {
        const char* what;
        bool registerHidden, registerVisible, mainMinimised;
    } cases[] = {
        {"nothing registered: the desktop, no mask", false, false, false},
        {"only hidden windows: the last registered, no mask", true, false, false},
        {"a visible registered window: it, with a mask", true, true, false},
        {"a minimised main window: the last registered, masked at its rectangle", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four windows exist in each row and are new each time. The rows differ only in which
        // of them are registered or set as main window, so a wrong choice of owner shows up as the
        // wrong handle.
        OwnerWnd hidden1(false), hidden2(false), visible, main;
        if (c.registerHidden) {
            s->RegisterTopWindow(hidden1.hwnd, true);
            // Two hidden windows are registered so that the last one can be told from the first.
            s->RegisterTopWindow(hidden2.hwnd, true);
        }
        if (c.registerVisible)
            s->RegisterTopWindow(visible.hwnd, true);
        if (c.mainMinimised) {
            ::ShowWindow(main.hwnd, SW_MINIMIZE);
            s->SetMainWindow(main.hwnd);
            s->RegisterTopWindow(main.hwnd, true);
        }
        TestDlg dlg;
        HWND dlgOwner = nullptr;
        HWND maskOwner = nullptr;
        CRect maskRect;
        // The owners are read while the dialog is open, because its windows are gone once the run
        // returns. When there is a mask, it stands between the dialog and the chosen window, so
        // that window is the mask's owner and not the dialog's.
        dlg.onInit = [&] {
            dlgOwner = ::GetWindow(dlg.m_hWnd, GW_OWNER);
            if (SDlgBaseWnd* mask = dlg.GetMaskWnd()) {
                maskOwner = ::GetWindow(mask->m_hWnd, GW_OWNER);
                mask->GetWindowRect(&maskRect);
            }
            dlg.EndDialog(IDOK);
        };
        EXPECT_EQ(dlg.DoModalOnTop(), IDOK);
        // Visible has to be asked first: the third row registers the hidden windows as well and
        // would otherwise be checked as a hidden one.
        if (c.registerVisible) {
            EXPECT_EQ(maskOwner, visible.hwnd);
        } else if (c.mainMinimised) {
            CRect rc;
            ::GetWindowRect(main.hwnd, &rc);
            rc.InflateRect(7, 7);
            EXPECT_EQ(maskOwner, main.hwnd);
            EXPECT_EQ(maskRect, rc);
        } else if (c.registerHidden) {
            EXPECT_EQ(dlgOwner, hidden2.hwnd);
            EXPECT_EQ(maskOwner, nullptr);
        } else {
            EXPECT_EQ(maskOwner, nullptr);
            EXPECT_NE(dlgOwner, hidden2.hwnd);
        }
        // Clears the stack before this row's windows are destroyed at the end of the pass; the
        // next row would otherwise start with dead handles registered.
        for (HWND w : std::vector<HWND>(s->GetTopWindows()))
            s->UnregisterTopWindow(w);
        s->SetMainWindow(nullptr);
    }
}

// What a masked run looked like from inside.
struct MaskSeen {
    bool hasMask = false;
    CRect rect;
    HWND dlgOwner = nullptr;
    HWND maskHwnd = nullptr, maskOwner = nullptr;
    // Both start as true, so the checks that expect false fail unless the run really saw the
    // windows disabled.
    bool ownerEnabled = true, maskEnabled = true;
    DWORD cornerAlpha = 0, middleAlpha = 0;
};

// Runs a dialog over the given owner, notes what it sees from inside and ends it at once. The
// mask's fields keep their defaults when there is no mask. The handles are returned after the
// windows have closed and serve only for comparison.
MaskSeen RunOver(HWND owner) {
    TestDlg dlg;
    MaskSeen seen;
    dlg.onInit = [&] {
        seen.dlgOwner = ::GetWindow(dlg.m_hWnd, GW_OWNER);
        if (SDlgBaseWnd* mask = dlg.GetMaskWnd()) {
            seen.hasMask = true;
            seen.maskHwnd = mask->m_hWnd;
            seen.maskOwner = ::GetWindow(mask->m_hWnd, GW_OWNER);
            mask->GetWindowRect(&seen.rect);
            seen.ownerEnabled = ::IsWindowEnabled(owner) != FALSE;
            seen.maskEnabled = ::IsWindowEnabled(mask->m_hWnd) != FALSE;
            SRenderTarget* rt = mask->Render();
            // Alpha is the top byte of a pixel. A plain owner's mask reaches 7 pixels past it on
            // each side, so (7, 7) is the owner's own corner pixel and shows whether the mask is
            // rounded there.
            seen.cornerAlpha = rt->PixelAt(7, 7) >> 24;
            seen.middleAlpha = rt->PixelAt(rt->Width() / 2, rt->Height() / 2) >> 24;
        }
        dlg.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(owner), IDCANCEL);
    return seen;
}

TEST_F(DlgBase, MaskTable) {
    auto rectOf = [](HWND h) {
        CRect rc;
        ::GetWindowRect(h, &rc);
        return rc;
    };
    EXPECT_FALSE(RunOver(nullptr).hasMask);
    EXPECT_FALSE(RunOver(::GetDesktopWindow()).hasMask);
    {
        OwnerWnd hidden(false);
        MaskSeen s = RunOver(hidden.hwnd);
        EXPECT_FALSE(s.hasMask);
        EXPECT_EQ(s.dlgOwner, hidden.hwnd);  // the dialog runs over it directly
        // A hidden owner gets no mask, so it is not even asked about its shape.
        EXPECT_EQ(hidden.queries, 0);
    }
    {
        OwnerWnd minimised;
        ::ShowWindow(minimised.hwnd, SW_MINIMIZE);
        CRect want = rectOf(minimised.hwnd);
        want.InflateRect(7, 7);
        MaskSeen s = RunOver(minimised.hwnd);
        EXPECT_TRUE(s.hasMask);
        EXPECT_EQ(s.rect, want);
    }
    {
        OwnerWnd plain;
        CRect want = rectOf(plain.hwnd);
        want.InflateRect(7, 7);
        MaskSeen s = RunOver(plain.hwnd);
        ASSERT_TRUE(s.hasMask);
        EXPECT_EQ(s.rect, want);
        EXPECT_FALSE(s.ownerEnabled);
        EXPECT_FALSE(s.maskEnabled);
        EXPECT_EQ(s.dlgOwner, s.maskHwnd);  // the dialog stands on the mask
        EXPECT_EQ(s.maskOwner, plain.hwnd);
        EXPECT_EQ(s.middleAlpha, 0x88u);  // the global theme's mask colour
        EXPECT_EQ(s.cornerAlpha, 0x88u);  // square corners
        EXPECT_TRUE(::IsWindowEnabled(plain.hwnd));
        EXPECT_EQ(::GetForegroundWindow(), plain.hwnd);
    }
    {
        // A layered owner that gives no answer is masked at its exact rectangle, without the 7
        // pixels an ordinary window gets. It is asked once in the run.
        OwnerWnd layered(true, WS_EX_LAYERED);
        MaskSeen s = RunOver(layered.hwnd);
        EXPECT_EQ(s.rect, rectOf(layered.hwnd));
        EXPECT_EQ(layered.queries, 1);
    }
    {
        OwnerWnd answersPlain;
        answersPlain.answer = true;  // answered without margins: its own rectangle
        EXPECT_EQ(RunOver(answersPlain.hwnd).rect, rectOf(answersPlain.hwnd));
    }
    {
        OwnerWnd shaped;
        shaped.answer = true;
        shaped.info.hasMargins = true;
        shaped.info.leftMargin = 3;
        shaped.info.topMargin = 4;
        shaped.info.rightMargin = 5;
        shaped.info.bottomMargin = 6;
        shaped.info.cornerX = 20;
        shaped.info.cornerY = 20;
        CRect want = rectOf(shaped.hwnd);
        // Each side grows by the margin the owner answered with: 3 left, 4 top, 5 right, 6 bottom,
        // so the mask is 8 wider and 10 higher than the window. These take the place of the 7
        // pixels.
        want.InflateRect(3, 4, 5, 6);
        MaskSeen s = RunOver(shaped.hwnd);
        EXPECT_EQ(s.rect, want);
        EXPECT_EQ(s.cornerAlpha, 0u);  // rounded by the owner's corners
    }
}

TEST_F(DlgBase, MaskFollowsAMovedOwnerOnTheNextTick) {
    OwnerWnd owner;
    TestDlg dlg;
    CRect before, after, want;
    dlg.onInit = [&] {
        dlg.GetMaskWnd()->GetWindowRect(&before);
        ::MoveWindow(owner.hwnd, 150, 120, 500, 320, TRUE);
        ::GetWindowRect(owner.hwnd, &want);
        want.InflateRect(7, 7);
        ::SendMessageW(dlg.m_hWnd, WM_TIMER, SDlgBase::kMaskTimer, 0);
        dlg.GetMaskWnd()->GetWindowRect(&after);
        dlg.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(owner.hwnd), IDOK);
    // Makes sure the move changed something; had the owner already stood there, the next check
    // would pass without the mask following.
    EXPECT_NE(before, want);
    EXPECT_EQ(after, want);
}

TEST_F(DlgBase, ARunWithoutAWindowLeavesTheStackAndEnablesTheTopWindows) {
    OwnerWnd main;
    CModalWndStack::Instance()->RegisterTopWindow(main.hwnd, true);
    // No layout has this name, so no window is created and DoModal returns -1. The run must still
    // take itself off the stack and enable the owner again, or the program would be left with a
    // window that takes no input.
    TestDlg dlg("", nullptr, L"LAYOUT:NO_SUCH_LAYOUT");
    EXPECT_EQ(dlg.DoModal(main.hwnd), -1);
    EXPECT_TRUE(CModalWndStack::Instance()->IsEmpty());
    EXPECT_TRUE(::IsWindowEnabled(main.hwnd));
}

}  // namespace

// The mask goes the moment its dialog is ended, before the dialog's window is
// taken down (on a display that takes a while; the mask must not outlive it).
TEST_F(DlgBase, TheMaskGoesAsItsDialogEnds) {
    OwnerWnd owner;
    TestDlg dlg;
    HWND mask = nullptr;
    // The second flag starts as true, so the test fails if the task never reaches the point where
    // it is read.
    bool shownWhileRunning = false, shownAfterEnd = true;
    dlg.onInit = [&] {
        if (SDlgBaseWnd* m = dlg.GetMaskWnd()) {
            mask = m->m_hWnd;
            shownWhileRunning = ::IsWindowVisible(mask) != FALSE;
        }
        dlg.EndDialog(IDOK);
        // Read in the same task, right after EndDialog and before DoModal has returned, so a mask
        // that went only with the dialog's window would still be seen here.
        shownAfterEnd = mask && ::IsWindowVisible(mask);
    };
    EXPECT_EQ(dlg.DoModal(owner.hwnd), IDOK);
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_FALSE(shownAfterEnd);
    // After the run the mask's window is destroyed and not just hidden.
    EXPECT_FALSE(::IsWindow(mask));
    EXPECT_TRUE(::IsWindowEnabled(owner.hwnd));
}
