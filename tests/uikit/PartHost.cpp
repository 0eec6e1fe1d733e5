#include "tests/uikit/PartHost.h"

#include <algorithm>
#include <fstream>

#include "frame/LoadingAnimClient.h"
#include "frame/MainThreadDispatcher.h"
#include "net/ServiceConfig.h"
#include "tests/support/TestSupport.h"
#include "uikit/CModalWndStack.h"
#include "uikit/SPartCaption.h"

namespace parttest {

RecordingMain::RecordingMain() : SDlgBaseWnd(L"LAYOUT:TEST_MAIN") {}

RecordingMain::~RecordingMain() {
    // The caption made this window the program's main window: undo that.
    if (CModalWndStack::Instance()->GetMainWindow() == m_hWnd) {
        // Done only while this window still holds the main role, so a window that took it over
        // later keeps it.
        CModalWndStack::Instance()->SetMainWindow(nullptr);
        CMainThreadDispatcher::Instance().SetWindow(nullptr);
    }
    CModalWndStack::Instance()->UnregisterTopWindow(m_hWnd);
    ClearMsgReceivers();
    // The handle is null if Build was not run or creation failed, and stale if the window was
    // destroyed earlier.
    if (m_hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    // The parts hold these raw pointers, so the handlers are freed after the window. Without a
    // factory they are null, which delete accepts.
    delete captionHandler_;
    delete bottomHandler_;
}

bool RecordingMain::Build(SOUI::ISCtrlPartHandler* (*makeCaption)(RecordingMain&, SOUI::SCtrlPart*),
                          SOUI::ISCtrlPartHandler* (*makeBottom)(RecordingMain&, SOUI::SCtrlPart*),
                          const wchar_t* captionSrc, const wchar_t* bottomSrc) {
    if (!Create(nullptr, WS_POPUP, 0, 40, 40, 0, 0))
        return false;
    caption_ = FindChildByName2<SOUI::SCtrlPart>(L"part_caption");
    bottom_ = FindChildByName2<SOUI::SCtrlPart>(L"part_bottom");
    // The window exists by now; on this failure the destructor destroys it.
    if (!caption_ || !bottom_)
        return false;
    if (makeCaption)
        captionHandler_ = makeCaption(*this, caption_);
    if (makeBottom)
        bottomHandler_ = makeBottom(*this, bottom_);
    // Sources come before the handlers because SetPartHandler runs the handler's OnInitDialog at
    // once, and that may look up the children loaded here.
    caption_->SetAttribute(L"src", captionSrc);
    bottom_->SetAttribute(L"src", bottomSrc);
    AddMsgReceiver(caption_);
    AddMsgReceiver(bottom_);
    if (captionHandler_)
        caption_->SetPartHandler(captionHandler_);
    if (bottomHandler_)
        bottom_->SetPartHandler(bottomHandler_);
    return true;
}

BOOL RecordingMain::ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r, DWORD id) {
    if (m == UM_STARTUP_DONE) {
        ++startupDone;
        r = 0;
        return TRUE;
    }
    // Counted and swallowed, so a close request leaves the window standing for further checks.
    if (m == WM_CLOSE) {
        ++closeRequests;
        r = 0;
        return TRUE;
    }
    // Recorded but not claimed: the base still gets the command and forwards it to the parts.
    if (m == WM_COMMAND)
        commands.push_back(LOWORD(w));
    return SDlgBaseWnd::ProcessWindowMessage(h, m, w, l, r, id);
}

namespace {
// A missing file yields an empty string, so a log not yet written counts as zero lines.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
}  // namespace

BrowserLog::BrowserLog() {
    wchar_t sys[MAX_PATH] = {};
    ::GetSystemDirectoryW(sys, MAX_PATH);
    ::CopyFileW((testsupport::ExeDir() / L"winebrowser.exe").c_str(),
                (std::wstring(sys) + L"\\winebrowser.exe").c_str(), FALSE);
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", log.c_str());
}

BrowserLog::~BrowserLog() {
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", nullptr);
}

size_t BrowserLog::Lines() {
    std::string text = ReadAll(log);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string BrowserLog::WaitFor(size_t lines) {
    // The signed difference keeps the deadline right when the tick count wraps: with end 0x10 and
    // now 0xFFFFFFF0, it is 32 ms.
    DWORD end = ::GetTickCount() + 20000;
    while (Lines() < lines && static_cast<int>(end - ::GetTickCount()) > 0)
        ::Sleep(50);
    ::Sleep(200);
    // The short pause above lets surplus lines arrive too, so a caller comparing the whole log
    // notices them. After a timeout this returns whatever is there.
    return ReadAll(log);
}

void UseServerSettings() {
    char dir[1024] = {};
    if (::GetEnvironmentVariableA("VELMORA_NET_SERVER_DIR", dir, sizeof(dir)))
        service_config::SetConfigPath((testsupport::FromHostPath(dir) / L"service.ini").wstring());
}

accounttest::FakeAccountModule& ResetAccount() {
    accounttest::FakeAccountModule& fake = accounttest::FakeAccountModule::Install();
    // Assigning over the installed object resets it in place, so references to it stay valid.
    fake = accounttest::FakeAccountModule();
    return fake;
}

LoadingLines& LoadingLines::Instance() {
    static LoadingLines lines;
    return lines;
}

LoadingLines::LoadingLines() {
    // The client makes the pipe, under a name of the run's own.
    const std::wstring name = CLoadingAnimClient::Instance().Options().pipeName;
    HANDLE pipe =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Without a pipe no reader starts: the list stays empty and WaitFor runs out its time.
    if (pipe == INVALID_HANDLE_VALUE)
        return;
    pipe_ = pipe;
    reader_ = std::thread([this] { Read(); });
    reader_.detach();
}

void LoadingLines::Read() {
    char buf[512];
    DWORD got = 0;
    while (::ReadFile(static_cast<HANDLE>(pipe_), buf, sizeof(buf), &got, nullptr) && got) {
        // Locked only after ReadFile returns, so a blocked read does not hold up Mark or Since.
        std::lock_guard<std::mutex> lock(mutex_);
        partial_.append(buf, got);
        size_t nl;
        // A chunk may end inside a line: "ab\ncd" stores "ab" and keeps "cd" until its newline
        // comes.
        while ((nl = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
    }
}

size_t LoadingLines::Mark() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

std::vector<std::string> LoadingLines::Since(size_t mark) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clamping the mark gives an empty result, not an invalid range, if it lies past the end.
    return std::vector<std::string>(
        lines_.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines_.size())), lines_.end());
}

bool LoadingLines::WaitFor(size_t mark, const std::string& line, int ms) {
    // Time is counted in sleeps of 20 ms: 5000 gives 251 looks, and 0 still gives one.
    for (int waited = 0; waited <= ms; waited += 20) {
        for (const std::string& l : Since(mark))
            if (l == line)
                return true;
        ::Sleep(20);
    }
    return false;
}

}  // namespace parttest
