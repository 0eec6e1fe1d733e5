#include "frame/RunOnUiThread.h"

#include "log/QMLog.h"

bool RunOnUiThread(HWND window, const std::function<void()>& fn) {
    // The sender waits, so the copy may note on its stack that it was run.
    bool ran = false;
    auto* copy = new std::function<void()>([&ran, fn] {
        ran = true;
        fn();
    });
    ::SendMessageW(window, UM_RUN_ON_UI, reinterpret_cast<WPARAM>(copy), 0);
    if (!ran) {
        // Nobody received it, so nobody deleted it.
        QMLOG_WARN(L"UI-thread call not delivered, window: 0x{:X}", reinterpret_cast<uintptr_t>(window));
        delete copy;
    }
    return ran;
}
