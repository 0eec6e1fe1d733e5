/*
 * Runs a thread that lists the top-level windows about every 20 ms, keeps the title and text of
 * each new visible dialog of one process, and posts IDOK to it. Callers get copies of that list
 * under the mutex the thread writes it with.
 */
#include "tests/app/BoxAnswerer.h"

#include <algorithm>

namespace apptest {

BoxAnswerer::BoxAnswerer(DWORD processId) : pid_(processId) {
    thread_ = std::thread([this] {
        while (!stop_) {
            Sweep();
            Sleep(20);
        }
    });
}

BoxAnswerer::~BoxAnswerer() {
    // Set before the join, which would otherwise wait for ever on the loop.
    stop_ = true;
    thread_.join();
}

void BoxAnswerer::Sweep() {
    struct Ctx {
        BoxAnswerer* self;
        std::vector<HWND> found;
    } ctx{this, {}};
    EnumWindows(
        [](HWND wnd, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<Ctx*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(wnd, &pid);
            wchar_t cls[64] = {};
            GetClassNameW(wnd, cls, 64);
            // A box is visible once its texts are set.
            if (pid == c->self->pid_ && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(wnd))
                c->found.push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    for (HWND wnd : ctx.found) {
        std::lock_guard<std::mutex> guard(lock_);
        // A box may still be visible in the sweep after its IDOK was posted; the kept handle stops
        // it being recorded twice.
        if (std::find(answered_.begin(), answered_.end(), wnd) != answered_.end())
            continue;
        SeenBox box;
        wchar_t buf[1024] = {};
        GetWindowTextW(wnd, buf, 1024);
        box.title = buf;
        buf[0] = 0;
        GetDlgItemTextW(wnd, 0xFFFF, buf, 1024);
        box.text = buf;
        seen_.push_back(box);
        answered_.push_back(wnd);
        PostMessageW(wnd, WM_COMMAND, IDOK, 0);
    }
}

std::vector<SeenBox> BoxAnswerer::Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
}

bool BoxAnswerer::WaitFor(size_t count, DWORD timeoutMs) {
    // Counts sleeps, not clock time: 45 ms gives checks at 0, 20, 40 and 60.
    for (DWORD waited = 0;; waited += 20) {
        if (Seen().size() >= count)
            return true;
        if (waited >= timeoutMs)
            return false;
        Sleep(20);
    }
}

}  // namespace apptest
