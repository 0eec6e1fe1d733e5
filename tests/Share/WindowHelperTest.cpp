/*
 * Drives the window helpers with real top-level windows and reads the outcome back through plain
 * Win32 calls. MakeWindow hands each window to a UniqueHwnd, which ends it with the test, and
 * RectOf supplies the screen position for the centring checks. The windows start hidden, because
 * their style lacks WS_VISIBLE, so the showing tests see a true change. The raising tests need a
 * desktop on which this process may take the foreground.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "Share/Handles.h"
#include "Share/WindowHelper.h"
#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"

namespace {

// A plain top-level window owned by the test thread.
handles::UniqueHwnd MakeWindow(const std::wstring& title, int x = 10, int y = 20, int w = 200, int h = 100) {
    return handles::UniqueHwnd(::CreateWindowExW(0, L"STATIC", title.c_str(), WS_OVERLAPPEDWINDOW, x, y, w, h,
                                                 nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr));
}

// The rectangle is zeroed first, so a failed query gives an empty one and not stray values.
RECT RectOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return r;
}

TEST(WindowHelper, CenterWindowInRect) {
    auto window = MakeWindow(L"center");
    ASSERT_TRUE(window);
    // The window is 200 x 100 and half of 401 is cut to 200. That puts the left edge at 100 + 200
    // - 100 = 200 and the top at 200 + 200 - 50 = 350.
    const RECT target{100, 200, 501, 601};  // 401 x 401: integer halves
    EXPECT_TRUE(CenterWindowInRect(window.get(), target, false, false));
    RECT r = RectOf(window.get());
    EXPECT_EQ(100 - 100 + 200, r.left);
    EXPECT_EQ(200 - 50 + 200, r.top);
    EXPECT_EQ(200, r.right - r.left);

    // Already there: nothing to do unless forced.
    EXPECT_FALSE(CenterWindowInRect(window.get(), target, false, false));
    // The last argument forces the move: the result is true although the position stays the same.
    EXPECT_TRUE(CenterWindowInRect(window.get(), target, false, true));
    EXPECT_EQ(r.left, RectOf(window.get()).left);
}

TEST(WindowHelper, CenterOnMonitorAndOnWindow) {
    auto window = MakeWindow(L"monitor");
    auto reference = MakeWindow(L"reference", 300, 300, 400, 300);
    ASSERT_TRUE(window && reference);
    // The expected place depends on the screen, so no numbers are given. The second call answering
    // false shows that the first one had put the window exactly where the helper wants it.
    EXPECT_TRUE(CenterWindowOnMonitor(window.get(), false, false));
    const RECT once = RectOf(window.get());
    EXPECT_FALSE(CenterWindowOnMonitor(window.get(), false, false));
    EXPECT_EQ(once.left, RectOf(window.get()).left);

    EXPECT_TRUE(CenterWindowOnWindow(window.get(), reference.get(), false, false));
    const RECT r = RectOf(window.get());
    // The reference window is 400 x 300 at (300, 300), so its centre is (500, 450) and the 200 x
    // 100 window belongs at (400, 400).
    EXPECT_EQ(300 - 100 + 200, r.left);
    EXPECT_EQ(300 - 50 + 150, r.top);
}

TEST(WindowHelper, TitlesAndClassNames) {
    auto window = MakeWindow(L"标题 title");
    ASSERT_TRUE(window);
    EXPECT_EQ(L"标题 title", GetWindowTitle(window.get()));
    EXPECT_EQ(L"标题 title", GetWindowTextByMessage(window.get(), 1000));
    EXPECT_EQ("\xB1\xEA\xCC\xE2 title", GetWindowTitleA(window.get()));  // code page 936
    // The class name comes back as the system registered it, "Static", not in the capitals used to
    // create the window.
    EXPECT_EQ(L"Static", GetWindowClassName(window.get()));
    EXPECT_EQ("Static", GetWindowClassNameA(window.get()));
    EXPECT_EQ(L"", GetWindowTitle(nullptr));
    EXPECT_EQ(L"", GetWindowClassName(nullptr));
    EXPECT_EQ(L"", GetWindowTextByMessage(nullptr, 100));
}

TEST(WindowHelper, GetWindowTextByMessageGivesUpOnABusyWindow) {
    // A window whose thread does not pump messages cannot answer in time.
    HWND window = nullptr;
    // Manual-reset events, both unset at the start. The first tells this thread that the handle
    // has been stored, the second keeps the owner thread blocked while the text is asked for.
    HANDLE created = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        auto w = MakeWindow(L"busy");
        window = w.get();
        ::SetEvent(created);
        ::WaitForSingleObject(release, INFINITE);
    });
    ::WaitForSingleObject(created, INFINITE);
    EXPECT_EQ(L"", GetWindowTextByMessage(window, 50));
    ::SetEvent(release);
    // The window is destroyed on its own thread as the lambda ends, which Win32 requires. The
    // events may be closed only after this join, since the thread still waits on one of them.
    owner.join();
    ::CloseHandle(created);
    ::CloseHandle(release);
}

TEST(WindowHelper, Parents) {
    auto parent = MakeWindow(L"parent");
    auto other = MakeWindow(L"other");
    HWND child = ::CreateWindowExW(0, L"STATIC", L"child", WS_CHILD, 0, 0, 10, 10, parent.get(), nullptr,
                                   nullptr, nullptr);
    ASSERT_TRUE(child);
    // The former parent is returned, as with SetParent.
    EXPECT_EQ(parent.get(), SetParentWindow(child, other.get()));
    EXPECT_EQ(other.get(), ::GetParent(child));
    SetParentIfChanged(child, parent.get());
    EXPECT_EQ(parent.get(), ::GetParent(child));
    // Asking for the parent it already has must leave the child in place.
    SetParentIfChanged(child, parent.get());
    EXPECT_EQ(parent.get(), ::GetParent(child));
}

TEST(WindowHelper, ShowingAndRaising) {
    auto window = MakeWindow(L"raise");
    ASSERT_TRUE(window);
    EXPECT_TRUE(ShowWindowZOrder(window.get(), HWND_TOP));
    EXPECT_TRUE(::IsWindowVisible(window.get()));

    // Both states have to hold at once, hidden and minimised, so that the next call has to undo
    // the two of them.
    MinimizeAndHideWindow(window.get());
    EXPECT_FALSE(::IsWindowVisible(window.get()));
    EXPECT_TRUE(::IsIconic(window.get()));

    EXPECT_TRUE(BringToFrontAndWait(window.get(), HWND_TOP, 2000));
    EXPECT_TRUE(::IsWindowVisible(window.get()));
    EXPECT_FALSE(::IsIconic(window.get()));
    EXPECT_EQ(window.get(), ::GetForegroundWindow());
}

TEST(WindowHelper, BringToFrontAndWaitEndsOnCancelOrTimeOut) {
    // A destroyed window never becomes the foreground window.
    HWND gone = MakeWindow(L"gone").get();
    // Set before the call, so the wait has to end through the flag. If the flag were ignored, the
    // 60000 limit would hold the test up.
    volatile uint8_t cancel = 1;
    EXPECT_FALSE(BringToFrontAndWait(gone, HWND_TOP, 60000, &cancel));
    cancel = 0;
    EXPECT_FALSE(BringToFrontAndWait(gone, HWND_TOP, 50, &cancel));
    // The cancel pointer may be left out, and a limit of 0 must still return.
    EXPECT_FALSE(BringToFrontAndWait(gone, HWND_TOP, 0));
}

TEST(WindowHelper, FindAndBringToFront) {
    // A unique title keeps windows of other programs or earlier runs from being found. The empty
    // class name means that the title alone decides.
    const std::wstring title = testsupport::UniqueName(L"find");
    EXPECT_FALSE(FindAndBringToFront(L"", title, 0));
    auto window = MakeWindow(title);
    ASSERT_TRUE(window);
    EXPECT_TRUE(FindAndBringToFront(L"", title, 0));
    EXPECT_TRUE(::IsWindowVisible(window.get()));
}

TEST(WindowHelper, IsInternetConnectedCopiesFlags) {
    // A marker value that shows whether the flags were written at all, even when there is no
    // connection.
    DWORD flags = 0xDEADBEEF;
    const bool connected = IsInternetConnected(&flags);
    EXPECT_NE(0xDEADBEEFu, flags);
    EXPECT_EQ(connected, IsInternetConnected());
}

}  // namespace
