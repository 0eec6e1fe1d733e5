#pragma once
// Test aids of the caption and bottom bars: a main-window stand-in on the
// window base that hosts both parts and records what reaches it, and a reader
// of the loading animation's pipe that keeps every line the program writes.
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FakeAccountModule.h"
#include "tests/support/TestSupport.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SDlgBaseWnd.h"

namespace parttest {

class RecordingMain : public SOUI::SDlgBaseWnd {
public:
    RecordingMain();
    ~RecordingMain() override;
    // Creates the window (hidden), loads both parts and attaches the handlers
    // (caption first), as the main window does.
    bool Build(SOUI::ISCtrlPartHandler* (*makeCaption)(RecordingMain&, SOUI::SCtrlPart*),
               SOUI::ISCtrlPartHandler* (*makeBottom)(RecordingMain&, SOUI::SCtrlPart*),
               const wchar_t* captionSrc = L"LAYOUTGLOBAL:part_main_caption",
               const wchar_t* bottomSrc = L"LAYOUTGLOBAL:part_main_bottom");
    SOUI::SCtrlPart* Caption() const { return caption_; }
    SOUI::SCtrlPart* Bottom() const { return bottom_; }

    BOOL ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r, DWORD id = 0) override;

    int startupDone = 0;
    int closeRequests = 0;
    std::vector<int> commands;

private:
    SOUI::SCtrlPart* caption_ = nullptr;
    SOUI::SCtrlPart* bottom_ = nullptr;
    SOUI::ISCtrlPartHandler* captionHandler_ = nullptr;
    SOUI::ISCtrlPartHandler* bottomHandler_ = nullptr;
};

// The recording browser stand-in in the prefix's system folder: every address
// the shell opens is written to a log, nothing is opened.
struct BrowserLog {
    BrowserLog();
    ~BrowserLog();
    size_t Lines();
    // The log once it has that many lines (or after 20 s).
    std::string WaitFor(size_t lines);
    testsupport::TempDir dir{L"part_browser"};
    std::filesystem::path log = dir / L"opened.txt";
};

// Points the service settings at the running API stand-in's copy.
void UseServerSettings();

// The process's fake account module with every answer back at its default.
accounttest::FakeAccountModule& ResetAccount();

// Connects to the loading animation's pipe as its helper would and keeps the
// lines. One reader for the whole test program (the pipe takes one client).
class LoadingLines {
public:
    static LoadingLines& Instance();
    // The lines received so far, and a mark to compare later runs against.
    std::vector<std::string> Since(size_t mark);
    size_t Mark();
    // Waits until the line has come after the mark.
    bool WaitFor(size_t mark, const std::string& line, int ms = 5000);

private:
    LoadingLines();
    void Read();
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::string partial_;
    void* pipe_ = nullptr;
    std::thread reader_;
};

}  // namespace parttest
