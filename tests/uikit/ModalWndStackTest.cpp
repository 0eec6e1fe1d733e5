// The modal window stack on its own: pushing disables the registered top
// windows, popping unwinds the dialogs above (topmost first) and enables the
// top windows when the last dialog leaves, and the top owner skips hidden,
// minimised and not-yet-created windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uikit/CModalWndStack.h"

namespace {

HWND MakeWindow(bool visible) {
    HWND h = ::CreateWindowExW(0, L"STATIC", L"top", WS_POPUP | (visible ? WS_VISIBLE : 0), 10, 10, 100, 80,
                               nullptr, nullptr, nullptr, nullptr);
    return h;
}

// A dialog as the stack sees it, recording how it was ended.
struct FakeDlg : IDlgRecall {
    HWND hwnd = nullptr;
    std::vector<std::string>* log = nullptr;
    std::string name;
    int EndByStack() override {
        if (log)
            log->push_back(name);
        CModalWndStack::Instance()->Pop(this);  // its own end pops it again
        return kEndByStack;
    }
    HWND GetDlgHwnd() override { return hwnd; }
};

class ModalWndStack : public ::testing::Test {
protected:
    void TearDown() override {
        CModalWndStack* s = CModalWndStack::Instance();
        EXPECT_TRUE(s->IsEmpty());
        for (HWND w : std::vector<HWND>(s->GetTopWindows()))
            s->UnregisterTopWindow(w);
        s->SetMainWindow(nullptr);
        for (HWND w : made)
            ::DestroyWindow(w);
    }
    HWND Window(bool visible) {
        made.push_back(MakeWindow(visible));
        return made.back();
    }
    std::vector<HWND> made;
};

TEST_F(ModalWndStack, PopOfTheLowestEndsTheOthersTopmostFirstAndEnablesTopWindows) {
    CModalWndStack* s = CModalWndStack::Instance();
    HWND main = Window(true);
    s->RegisterTopWindow(main, true);
    s->RegisterTopWindow(main, true);  // once only
    EXPECT_EQ(s->GetTopWindows().size(), 1u);
    std::vector<std::string> log;
    FakeDlg a, b, c;
    a.name = "a", b.name = "b", c.name = "c";
    for (FakeDlg* d : {&a, &b, &c}) {
        d->hwnd = Window(true);
        d->log = &log;
        EXPECT_EQ(s->Push(d), 101);
    }
    EXPECT_FALSE(::IsWindowEnabled(main));
    EXPECT_EQ(s->GetCount(), 3);
    EXPECT_EQ(s->Pop(&a), 100);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b"}));
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_TRUE(::IsWindowEnabled(main));
    EXPECT_EQ(s->Pop(&b), 100);  // no longer there: nothing changes
    EXPECT_EQ(s->CloseAll(), 100);
}

TEST_F(ModalWndStack, GoneWindowsAreRemovedUnendedAndModeOneKeepsTheRest) {
    CModalWndStack* s = CModalWndStack::Instance();
    std::vector<std::string> log;
    FakeDlg a, b, c;
    a.name = "a", b.name = "b", c.name = "c";
    a.hwnd = Window(true);
    b.hwnd = nullptr;  // not created yet
    c.hwnd = Window(true);
    for (FakeDlg* d : {&a, &b, &c}) {
        d->log = &log;
        s->Push(d);
    }
    EXPECT_EQ(s->PopWithMode(&b, 1), 100);
    EXPECT_EQ(s->GetCount(), 2);
    EXPECT_TRUE(log.empty());
    ::DestroyWindow(c.hwnd);
    s->Pop(&a);
    EXPECT_TRUE(log.empty());  // c's window is gone: removed without an end
    EXPECT_TRUE(s->IsEmpty());
}

TEST_F(ModalWndStack, RegisteringWhileADialogRunsDisablesAtOnceAndUnregisterEnables) {
    CModalWndStack* s = CModalWndStack::Instance();
    FakeDlg a;
    a.hwnd = Window(true);
    s->Push(&a);
    HWND late = Window(true);
    HWND front = Window(true);
    s->RegisterTopWindow(late, true);
    s->RegisterTopWindow(front, false);
    EXPECT_FALSE(::IsWindowEnabled(late));
    EXPECT_EQ(s->GetTopWindows().front(), front);
    s->UnregisterTopWindow(late);
    EXPECT_TRUE(::IsWindowEnabled(late));
    s->EnableTopWindows(true);
    EXPECT_TRUE(::IsWindowEnabled(front));
    s->EnableTopWindows(false);
    EXPECT_FALSE(::IsWindowEnabled(front));
    s->Pop(&a);
    EXPECT_TRUE(::IsWindowEnabled(front));
}

TEST_F(ModalWndStack, TopOwnerTable) {
    CModalWndStack* s = CModalWndStack::Instance();
    HWND desktop = ::GetDesktopWindow();
    HWND main = Window(true);
    HWND top1 = Window(true), top2 = Window(true);
    FakeDlg lower, hidden, minimised, unborn;
    lower.hwnd = Window(true);
    hidden.hwnd = Window(false);
    minimised.hwnd = Window(true);
    ::ShowWindow(minimised.hwnd, SW_MINIMIZE);
    unborn.hwnd = nullptr;

    EXPECT_EQ(s->GetTopOwner(), desktop);  // nothing at all
    s->SetMainWindow(main);
    EXPECT_EQ(s->GetTopOwner(), main);
    ::ShowWindow(main, SW_MINIMIZE);
    EXPECT_EQ(s->GetTopOwner(), desktop);  // a minimised main window does not count
    s->RegisterTopWindow(top1, true);
    s->RegisterTopWindow(top2, true);
    EXPECT_EQ(s->GetTopOwner(), top2);  // last registered first
    ::ShowWindow(top2, SW_HIDE);
    EXPECT_EQ(s->GetTopOwner(), top1);
    for (FakeDlg* d : {&lower, &hidden, &minimised, &unborn})
        s->Push(d);
    EXPECT_EQ(s->GetTopOwner(), lower.hwnd);  // the hidden, minimised and unborn ones are passed over
    EXPECT_EQ(s->CloseAll(), 101);
    EXPECT_TRUE(s->IsEmpty());
}

}  // namespace
