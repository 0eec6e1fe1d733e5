// A second instance of the program for the hand-over tests: the start-up's
// single-instance check and desktop-coupon request, nothing else.
// Exit codes: 0 done, 2 no running instance was found (this was the first), 3
// the running instance's window did not appear.
#include "Share/WindowUtils.h"
#include "frame/CSingleExe.h"

int main() {
    const bool forCoupon = IsDeskCouponAction();
    CSingleExe guard(kSingleExeMutexName, kSingleExeWindowClass, kSingleExeWindowTitle);
    guard.SetWaitTime(kSingleExeStartupWaitMs);
    if (guard.IsFirstInstance())
        return 2;
    if (forCoupon) {
        HWND window = WaitForWindow(guard.GetWindowClass(), guard.GetWindowTitle(),
                                    static_cast<uint32_t>(guard.GetWaitTime()));
        if (!window)
            return 3;
        ActivateRunningInstance(window);
    }
    return 0;
}
