#include "tests/e2e/DialogOrder.h"

#include <algorithm>

namespace e2e {
namespace {

// How many of `dialogs` own `w`, following its owners to the top (a mask
// between two dialogs is passed through). A chain longer than the windows
// there are is a loop, and stops there.
int OwningDialogs(HWND w, const std::vector<HWND>& dialogs, size_t windows) {
    int count = 0;
    HWND owner = ::GetWindow(w, GW_OWNER);
    for (size_t steps = 0; owner != nullptr && steps <= windows; ++steps) {
        if (std::find(dialogs.begin(), dialogs.end(), owner) != dialogs.end())
            ++count;
        owner = ::GetWindow(owner, GW_OWNER);
    }
    return count;
}

}  // namespace

HWND FacedDialog(const std::vector<HWND>& windows, const std::function<bool(HWND)>& isRunningDialog) {
    std::vector<HWND> dialogs;
    for (HWND w : windows)
        if (::IsWindowVisible(w) && isRunningDialog(w))
            dialogs.push_back(w);
    HWND faced = nullptr;
    int facedDepth = -1;
    bool facedEnabled = false;
    // Top first: a later window replaces the one found only when it is
    // deeper, or as deep and enabled where the other is not.
    for (HWND w : dialogs) {
        const int depth = OwningDialogs(w, dialogs, windows.size());
        const bool enabled = ::IsWindowEnabled(w) != FALSE;
        if (depth > facedDepth || (depth == facedDepth && enabled && !facedEnabled)) {
            faced = w;
            facedDepth = depth;
            facedEnabled = enabled;
        }
    }
    return faced;
}

std::vector<HWND> ThreadWindows() {
    std::vector<HWND> windows;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

}  // namespace e2e
