#pragma once
// Answers the message boxes of one process (this one by default) from a
// thread of its own: every top-level dialog window of that process is closed
// as it appears, and its title and text are kept. Under the null graphics
// driver a box would otherwise wait for ever.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

struct SeenBox {
    std::wstring title;
    std::wstring text;
};

class BoxAnswerer {
public:
    explicit BoxAnswerer(DWORD processId = GetCurrentProcessId());
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;
    std::vector<SeenBox> Seen();
    // Waits up to timeoutMs for at least count boxes.
    bool WaitFor(size_t count, DWORD timeoutMs);

private:
    void Sweep();
    DWORD pid_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<SeenBox> seen_;
    std::vector<HWND> answered_;
    std::thread thread_;
};

}  // namespace apptest
