/*
 * Checks the single-instance guard within one process, where several CSingleExe objects with the
 * same mutex name play several program starts. IsFirstInstance creates the named mutex; if another
 * holder is found, it answers false and, unless activation is off, looks for the window by class
 * and title for up to the wait time and restores it. Release, Uninit and destruction each give the
 * mutex up. Names are made unique for each use, so neither other tests nor an installed program
 * can answer in their place. The last test covers the command line check for the coupon request.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/CSingleExe.h"
#include "tests/support/TestSupport.h"

namespace {

// Points the guard at a window class nobody registers and waits for none.
void MakeQuiet(CSingleExe& g) {
    // Keeps a guard that finds another instance from touching a real window. The zero wait matters
    // as well, since the default of 120000 ms would hold the test for two minutes.
    g.SetWindowClass(testsupport::UniqueName(L"NoSuchClass"));
    g.SetWaitTime(0);
}

// A minimised top-level window standing in for the running instance's main window.
class RunningWindow {
public:
    // Title and class both carry the unique name, so a search by either can't hit another window.
    // The window starts minimised because losing that state is how the tests see that it was
    // activated.
    RunningWindow() : cls(testsupport::UniqueName(L"VelmoraMainCls")), title(L"Velmora一键重装 " + cls) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = cls.c_str();
        ::RegisterClassW(&wc);
        hwnd = ::CreateWindowW(cls.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                               nullptr, wc.hInstance, nullptr);
        ::ShowWindow(hwnd, SW_MINIMIZE);
    }
    // The window goes first, as a class can't be unregistered while a window of it still exists.
    ~RunningWindow() {
        ::DestroyWindow(hwnd);
        ::UnregisterClassW(cls.c_str(), ::GetModuleHandleW(nullptr));
    }
    // Has to stay declared above title: members are initialised in declaration order, and the
    // title is built from this name.
    std::wstring cls;
    std::wstring title;
    HWND hwnd = nullptr;
};

}  // namespace

// Each setting is first moved off its default, so the checks show what the reset restores: 5 goes
// back to 120000 and activation is on again. No mutex was ever asked for, so the handle is null
// throughout.
TEST(CSingleExe, ResetState) {
    CSingleExe g(L"m", L"c", L"t");
    g.SetWaitTime(5);
    g.SetActivateExisting(false);
    g.Reset();
    EXPECT_EQ(g.GetMutexName(), L"");
    EXPECT_EQ(g.GetWindowClass(), L"");
    EXPECT_EQ(g.GetWindowTitle(), L"t");  // the reset keeps the title
    EXPECT_EQ(g.GetWaitTime(), 120000);
    EXPECT_TRUE(g.IsActivateExisting());
    EXPECT_EQ(g.GetMutexHandle(), nullptr);
}

TEST(CSingleExe, FirstInstanceHoldsTheMutexUntilReleased) {
    const std::wstring name = testsupport::UniqueName(L"VelmoraSingle");
    CSingleExe first(name, L"", L"");
    EXPECT_TRUE(first.IsFirstInstance());
    EXPECT_NE(first.GetMutexHandle(), nullptr);
    // The named mutex exists while any handle to it is open. Without closing its own first, the
    // guard would find the name taken and report itself as a second instance.
    EXPECT_TRUE(first.IsFirstInstance());  // its own earlier handle was let go first
    {
        // The unknown class and the zero wait leave this guard with nothing to activate. It still
        // keeps a handle to the mutex, so the block must end before first.Release(), or the name
        // would live on and the third guard wouldn't be first.
        CSingleExe second(name, testsupport::UniqueName(L"NoSuchClass"), L"");
        second.SetWaitTime(0);
        EXPECT_FALSE(second.IsFirstInstance());
        EXPECT_NE(second.GetMutexHandle(), nullptr);  // the existing mutex stays held
    }
    EXPECT_TRUE(first.Release());
    EXPECT_EQ(first.GetMutexHandle(), nullptr);
    CSingleExe third(name, L"", L"");
    EXPECT_TRUE(third.IsFirstInstance());
    EXPECT_TRUE(third.Uninit());
    EXPECT_EQ(third.GetMutexHandle(), nullptr);
}

TEST(CSingleExe, DestructionLetsTheNextInstanceIn) {
    const std::wstring name = testsupport::UniqueName(L"VelmoraSingle");
    {
        CSingleExe g(name, L"", L"");
        ASSERT_TRUE(g.IsFirstInstance());
    }
    // Only the destructor ran in between, so a true answer here shows that it closed the last
    // handle and the name vanished with it.
    CSingleExe again(name, L"", L"");
    EXPECT_TRUE(again.IsFirstInstance());
}

// A mutex this process may not open (as one of another session or an elevated
// instance) counts as a running instance.
TEST(CSingleExe, AccessDeniedCountsAsRunningInstance) {
    const std::wstring name = testsupport::UniqueName(L"VelmoraLocked");
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ACL acl;
    ASSERT_TRUE(::InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE));  // empty DACL: nobody gets access
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    // The creator's own handle works despite the empty DACL, because access is checked when an
    // existing object is opened. Keeping it open keeps the locked name in existence for the rest
    // of the test.
    handles::UniqueHandle locked(::CreateMutexW(&sa, FALSE, name.c_str()));
    ASSERT_TRUE(locked);
    // Confirm the system denies the open the guard makes.
    ::SetLastError(0);
    HANDLE probe = ::CreateMutexW(nullptr, FALSE, name.c_str());
    // Read before CloseHandle, which could overwrite the thread's last error.
    const DWORD probeErr = ::GetLastError();
    if (probe)
        ::CloseHandle(probe);
    ASSERT_EQ(probe, nullptr);
    ASSERT_EQ(probeErr, static_cast<DWORD>(ERROR_ACCESS_DENIED));

    RunningWindow running;
    ASSERT_NE(running.hwnd, nullptr);
    ASSERT_TRUE(::IsIconic(running.hwnd));
    CSingleExe g(name, running.cls, running.title);
    // Gives the search a bound of three seconds in case the window isn't found at once.
    g.SetWaitTime(3000);
    EXPECT_FALSE(g.IsFirstInstance());
    // The refused open yields no handle, so the false answer above rests on the error code alone.
    EXPECT_EQ(g.GetMutexHandle(), nullptr);
    EXPECT_FALSE(::IsIconic(running.hwnd));  // the running instance was brought back
}

// Any other failure is logged and the process goes on as the first instance.
TEST(CSingleExe, OtherCreationFailureGoesOnAsFirstInstance) {
    const std::wstring name = testsupport::UniqueName(L"VelmoraEvent");
    // Named events and mutexes share one namespace, so a mutex can't be created under a name that
    // an event already holds. That gives a failure which is neither "already exists" nor "access
    // denied".
    handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(event);
    CSingleExe g(name, L"", L"");
    // Only matters if the guard wrongly takes itself for a second instance: the test then fails at
    // once instead of waiting for a window.
    MakeQuiet(g);
    EXPECT_TRUE(g.IsFirstInstance());
    EXPECT_EQ(g.GetMutexHandle(), nullptr);
}

TEST(CSingleExe, SecondInstanceBringsMinimisedWindowBack) {
    RunningWindow running;
    HWND w = running.hwnd;
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(::IsIconic(w));

    const std::wstring name = testsupport::UniqueName(L"VelmoraSingle");
    CSingleExe first(name, running.cls, running.title);
    ASSERT_TRUE(first.IsFirstInstance());
    CSingleExe second(name, running.cls, running.title);
    second.SetWaitTime(3000);
    EXPECT_FALSE(second.IsFirstInstance());
    EXPECT_FALSE(::IsIconic(w));
    EXPECT_TRUE(::IsWindowVisible(w));

    // With activation off, nothing is touched.
    ::ShowWindow(w, SW_MINIMIZE);
    CSingleExe quiet(name, running.cls, running.title);
    quiet.SetActivateExisting(false);
    // Switching activation off changes only what happens to the window. The answer is still false,
    // as the first guard holds the mutex.
    EXPECT_FALSE(quiet.IsFirstInstance());
    EXPECT_TRUE(::IsIconic(w));
}

TEST(IsDeskCouponAction, OnlyTheExactValueAsksForTheCoupon) {
    // The switch name matches in any case, but its value must be exactly "deskcoupon", with or
    // without quotes. Both are compared whole, so "/actions" and "deskcoupon2" fail, while other
    // switches ahead of a valid one do no harm.
    const struct {
        const wchar_t* line;
        bool asks;
    } cases[] = {
        {LR"("C:\V\QMVelmoraReNew.exe" /action=deskcoupon)", true},
        {LR"(C:\V\QMVelmoraReNew.exe /ACTION=deskcoupon)", true},
        {LR"(C:\V\QMVelmoraReNew.exe /action="deskcoupon")", true},
        {LR"(C:\V\QMVelmoraReNew.exe /x=1 /Action = deskcoupon /action=deskcoupon)", true},
        {LR"(C:\V\QMVelmoraReNew.exe /action=DeskCoupon)", false},
        {LR"(C:\V\QMVelmoraReNew.exe /actions=deskcoupon)", false},
        {LR"(C:\V\QMVelmoraReNew.exe /action=deskcoupon2)", false},
        {LR"(C:\V\QMVelmoraReNew.exe)", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        // The index is the distance of c from the start of the array, counted from 0. This needs c
        // to be a reference, as a copy would have an unrelated address.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(IsDeskCouponAction(c.line), c.asks);
    }
}
