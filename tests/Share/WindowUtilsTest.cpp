/*
 * Checks finding, waiting for and raising windows, with window classes registered by the tests
 * themselves. Class names come from UniqueName, because a class stays registered after its test
 * and a second registration under the same name would fail. The waiting test creates its window on
 * another thread, and that thread also has to destroy it.
 */
#include "Share/WindowUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Share/Handles.h"
#include "tests/support/TestSupport.h"

namespace {

// Returns 0 on failure. The name is needed only during the call, so a temporary string will do.
ATOM RegisterTestClass(const std::wstring& name) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = name.c_str();
    return ::RegisterClassW(&wc);
}

// The window is created hidden and belongs to the calling thread; the caller has to destroy it.
HWND CreateTestWindow(const std::wstring& className, const std::wstring& title) {
    return ::CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                             nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

TEST(WindowUtils, FindsByClassByTitleOrBoth) {
    const std::wstring cls = testsupport::UniqueName(L"VelFindCls");
    const std::wstring title = testsupport::UniqueName(L"窗口标题");
    ASSERT_NE(RegisterTestClass(cls), 0);
    handles::UniqueHwnd window(CreateTestWindow(cls, title));
    ASSERT_TRUE(window);

    EXPECT_EQ(FindWindowByNames(cls, L""), window.get());
    EXPECT_EQ(FindWindowByNames(L"", title), window.get());
    EXPECT_EQ(FindWindowByNames(cls, title), window.get());
    EXPECT_EQ(FindWindowByNames(cls, L"other title"), nullptr);
    // Two empty names act as two null pointers, which match any top-level window.
    EXPECT_EQ(FindWindowByNames(L"", L""), ::FindWindowW(nullptr, nullptr));
}

TEST(WindowUtils, WaitForWindowSeesALateWindow) {
    const std::wstring cls = testsupport::UniqueName(L"VelWaitCls");
    ASSERT_NE(RegisterTestClass(cls), 0);
    std::atomic<DWORD> ownerThread{0};
    std::thread owner([&] {
        ::Sleep(250);
        HWND w = CreateTestWindow(cls, L"late");
        // Stored after the window exists, so a non-zero id also means that the thread has a
        // message queue able to take WM_QUIT.
        ownerThread = ::GetCurrentThreadId();
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0)
            ::DispatchMessageW(&msg);
        ::DestroyWindow(w);
    });
    const HWND found = WaitForWindow(cls, L"", 5000);
    // The wait above may return between the creation of the window and the storing of the id, so
    // the id is awaited separately.
    while (ownerThread == 0)
        ::Sleep(10);
    ::PostThreadMessageW(ownerThread, WM_QUIT, 0, 0);
    owner.join();
    // Checked only after the join: leaving the test earlier would destroy a joinable std::thread
    // and end the program.
    ASSERT_NE(found, nullptr);
}

TEST(WindowUtils, WaitForWindowTimesOut) {
    const std::wstring missing = testsupport::UniqueName(L"VelNoSuchCls");
    EXPECT_EQ(WaitForWindow(missing, L"", 0), nullptr);
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(WaitForWindow(missing, L"", 300), nullptr);
    // Unsigned subtraction stays right when the tick count wraps to 0.
    EXPECT_GE(::GetTickCount() - start, 300u);
}

TEST(WindowUtils, BringWindowToFrontRestoresAMinimisedWindow) {
    const std::wstring cls = testsupport::UniqueName(L"VelFrontCls");
    ASSERT_NE(RegisterTestClass(cls), 0);
    handles::UniqueHwnd window(CreateTestWindow(cls, L"front"));
    ASSERT_TRUE(window);
    ::ShowWindow(window.get(), SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(window.get()));

    EXPECT_NE(BringWindowToFront(window.get()), FALSE);
    EXPECT_FALSE(::IsIconic(window.get()));
    EXPECT_TRUE(::IsWindowVisible(window.get()));
    EXPECT_EQ(::GetForegroundWindow(), window.get());
}

TEST(WindowUtils, SixtyFourBitProcessIsNotWow64) {
    // Holds only when the tests are built as a 64-bit program.
    EXPECT_FALSE(IsWow64());
}

}  // namespace
