#include "tests/e2e/FlowDriver.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Share/CodePage.h"
#include "app/StartupSequence.h"
#include "frame/CSingleExe.h"
#include "frame/RunOnUiThread.h"
#include "net/HttpClient.h"
#include "shipped/node/NodeTestApi.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SRender.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/e2e/DialogOrder.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/ToolRuns.h"
#include "uikit/SWkeWebkit.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// How long one look at the UI thread may take.
constexpr UINT kUiCallMs = 30000;

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

SOUI::SHostWnd* HostOf(HWND hwnd) {
    auto* native = static_cast<SOUI::SNativeWnd*>(::GetPropW(hwnd, L"SOUI.SNativeWnd"));
    return dynamic_cast<SOUI::SHostWnd*>(native);
}

// The running modal dialog of the calling (UI) thread that the user faces
// (the one no other running dialog is owned by), or null.
SOUI::SHostDialog* RunningDialog() {
    HWND faced = FacedDialog(ThreadWindows(), [](HWND h) {
        auto* dialog = dynamic_cast<SOUI::SHostDialog*>(HostOf(h));
        return dialog != nullptr && dialog->IsModalRunning();
    });
    return faced ? dynamic_cast<SOUI::SHostDialog*>(HostOf(faced)) : nullptr;
}

std::wstring TextIn(SOUI::SHostWnd& host, const wchar_t* name) {
    SOUI::SWindow* w = FindShown(host.GetRoot(), name);
    if (w == nullptr)
        w = host.FindChildByName(name);
    return w ? std::wstring(w->GetWindowText().c_str()) : std::wstring();
}

std::atomic<int> g_shotNumber{0};

// The driver of the running flow, for the pictures of a failure.
std::atomic<const FlowDriver*> g_driver{nullptr};

// The confirm button's text of each dialog as it showed itself, by window.
std::mutex g_openingLock;
std::map<HWND, std::wstring> g_confirmAtOpening;

// On the UI thread, inside ShowWindow: a dialog about to show has run its
// WM_INITDIALOG and none of its timers yet.
LRESULT CALLBACK NoteOpenings(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == WM_SHOWWINDOW && sent->wParam) {
        if (auto* dialog = dynamic_cast<SOUI::SHostDialog*>(HostOf(sent->hwnd))) {
            SOUI::SWindow* confirm = dialog->FindChildByName(L"btn_confirm");
            std::lock_guard<std::mutex> hold(g_openingLock);
            g_confirmAtOpening[sent->hwnd] = confirm ? std::wstring(confirm->GetWindowText().c_str()) : L"";
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

std::wstring ConfirmAtOpening(HWND dialog) {
    std::lock_guard<std::mutex> hold(g_openingLock);
    const auto found = g_confirmAtOpening.find(dialog);
    return found == g_confirmAtOpening.end() ? std::wstring() : found->second;
}

// The bytes of the files in the folder and its subfolders.
uint64_t FolderBytes(const std::wstring& folder) {
    uint64_t bytes = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            bytes += FolderBytes(folder + L"\\" + name);
        else
            bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return bytes;
}

// How far the program's records have grown: its log (flushed line by line)
// and the tools' record. Work that shows nothing on the page (checks,
// preparation, tool runs) still writes them.
std::wstring RecordsGrowth() {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder = folder.substr(0, folder.find_last_of(L'\\'));
    uint64_t tools = 0;
    WIN32_FILE_ATTRIBUTE_DATA record{};
    const std::wstring toolsRecord = Environment(L"VELMORA_TOOLS_RECORD");
    if (!toolsRecord.empty() && ::GetFileAttributesExW(toolsRecord.c_str(), GetFileExInfoStandard, &record))
        tools = (static_cast<uint64_t>(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
    return std::to_wstring(FolderBytes(folder + L"\\logs")) + L"/" + std::to_wstring(tools);
}

// Puts the host at a scale. A dialog learns it as on a monitor of that DPI:
// WM_DPICHANGED with its rectangle scaled about its centre (what Windows
// suggests), so that a dialog that sizes itself (the login dialog, by its
// state) does so for the new scale; the main window takes the scale directly.
void ScaleTo(SOUI::SHostWnd& host, int scale) {
    const int from = host.GetScale();
    if (from == scale)
        return;
    if (dynamic_cast<SOUI::SHostDialog*>(&host) != nullptr && host.m_hWnd) {
        RECT rc{};
        ::GetWindowRect(host.m_hWnd, &rc);
        const int w = ::MulDiv(rc.right - rc.left, scale, from),
                  h = ::MulDiv(rc.bottom - rc.top, scale, from);
        const int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
        RECT suggested{cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h};
        const WORD dpi = static_cast<WORD>(96 * scale / 100);
        ::SendMessageW(host.m_hWnd, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                       reinterpret_cast<LPARAM>(&suggested));
        if (host.GetScale() == scale)
            return;
    }
    host.SetScale(scale);
}

// The web engine paints pages at the screen's DPI, and the display of the
// run stays at 96 DPI. For a picture at another scale the web views and the
// engine take the screen to be at that scale, as on a PC set to it, so that
// pages are painted at that scale instead of stretched from 100 %. 0 puts
// back the screen's own.
void SetWebScreenScale(int percent) {
    static const int own = SOUI::SWkeWebkit::GetDpiPercent();
    SOUI::SWkeWebkit::SetDpiPercent(percent > 0 ? percent : own);
    HMODULE node = ::GetModuleHandleW(L"node.dll");
    if (auto set = reinterpret_cast<NodeTestSetScreenDpiFn>(
            reinterpret_cast<void*>(node ? ::GetProcAddress(node, "nodeTestSetScreenDpi") : nullptr)))
        set(percent > 0 ? 96 * percent / 100 : 0);
}

// Whether the window shows what a whole render of it draws: the paints of
// the parts that changed, or moved in a new layout, since the window was
// last drawn whole left nothing stale. What waits for its paint is painted
// first, as Windows would before the user sees it.
bool ShowsAWholeRender(SOUI::SHostWnd& host, const std::wstring& name) {
    ::SendMessageW(host.m_hWnd, WM_PAINT, 0, 0);
    const RECT nothing{0, 0, 0, 0};
    SOUI::SRenderTarget* rt = host.Render(&nothing);
    auto pixels = [](SOUI::SRenderTarget* target) {
        const DWORD* p = reinterpret_cast<const DWORD*>(target->Bits());
        return std::vector<DWORD>(p, p + static_cast<size_t>(target->Width()) * target->Height());
    };
    const std::vector<DWORD> shown = pixels(rt);
    const int width = rt->Width();
    const std::vector<DWORD> whole = pixels(host.Render());
    if (shown == whole)
        return true;
    size_t differing = 0, first = whole.size();
    for (size_t i = 0; i < shown.size() && i < whole.size(); ++i)
        if (shown[i] != whole[i]) {
            ++differing;
            first = std::min(first, i);
        }
    std::printf("%s: the window shows %zu pixels other than a whole render draws, the first at %zu,%zu\n",
                WideToUtf8(name).c_str(), differing, first % width, first / width);
    std::fflush(stdout);
    return false;
}

// Saves the host's picture at 100 % and 150 % and puts the scale back;
// `arrange`, when given, runs at each scale before the picture.
bool SaveBothScales(SOUI::SHostWnd& host, const std::wstring& base, const Arrangement& arrange = nullptr) {
    const int scale = host.GetScale();
    bool ok = true;
    for (int s : {100, 150}) {
        SetWebScreenScale(s);
        ScaleTo(host, s);
        if (arrange) {
            host.UpdateLayout();
            arrange(host);
        }
        ok = souitest::RenderHostToPng(host, base + L"-" + std::to_wstring(s) + L".png") && ok;
    }
    SetWebScreenScale(0);
    ScaleTo(host, scale);
    return ok;
}

std::wstring NextShotBase(const std::wstring& name) {
    const std::wstring folder = Environment(L"VELMORA_E2E_SHOTS");
    if (folder.empty())
        return L"";
    wchar_t number[8] = {};
    swprintf(number, 8, L"%02d", ++g_shotNumber);
    return folder + L"\\" + number + L"-" + name;
}

}  // namespace

SOUI::SWindow* FindShown(SOUI::SWindow* root, const wchar_t* name) {
    if (root == nullptr || !root->IsVisible(TRUE))
        return nullptr;
    for (SOUI::SWindow* c = root->GetWindow(SOUI::GSW_FIRSTCHILD); c != nullptr;
         c = c->GetWindow(SOUI::GSW_NEXTSIBLING)) {
        if (!c->IsVisible(TRUE))
            continue;
        if (c->GetName() == name)
            return c;
        if (SOUI::SWindow* found = FindShown(c, name))
            return found;
    }
    return nullptr;
}

std::wstring ShownTexts(SOUI::SWindow* root) {
    std::wstring texts;
    if (root == nullptr || !root->IsVisible(TRUE))
        return texts;
    const std::wstring own = root->GetWindowText().c_str();
    if (!own.empty())
        texts = own + L"\n";
    for (SOUI::SWindow* c = root->GetWindow(SOUI::GSW_FIRSTCHILD); c != nullptr;
         c = c->GetWindow(SOUI::GSW_NEXTSIBLING))
        texts += ShownTexts(c);
    return texts;
}

FlowDriver::~FlowDriver() {
    const FlowDriver* self = this;
    g_driver.compare_exchange_strong(self, nullptr);
}

bool FlowDriver::StartProgram(std::chrono::seconds timeout) {
    g_driver = this;
    std::thread([] { startup::RunProgram(::GetModuleHandleW(nullptr), L""); }).detach();
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // Every host window of the program has the main window's class; the
        // main window is the one with the program's title.
        HWND w = nullptr;
        while ((w = ::FindWindowExW(nullptr, w, kSingleExeWindowClass, kSingleExeWindowTitle)) != nullptr) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(w)) {
                main_ = w;
                // Every dialog of the program runs on the main window's thread.
                return OnUi([](SOUI::SHostWnd&) {
                    static HHOOK hook =
                        ::SetWindowsHookExW(WH_CALLWNDPROC, NoteOpenings, nullptr, ::GetCurrentThreadId());
                    (void)hook;
                });
            }
        }
        ::Sleep(100);
    }
    return false;
}

bool FlowDriver::OnUi(const std::function<void(SOUI::SHostWnd&)>& fn) const {
    if (main_ == nullptr || !::IsWindow(main_))
        return false;
    // The call is sent with a time-out: a UI thread that does not answer
    // within it fails the step instead of hanging the run. A call that comes
    // too late finds itself abandoned and does nothing.
    struct Call {
        std::mutex lock;
        bool abandoned = false;
        bool found = false;
    };
    auto call = std::make_shared<Call>();
    HWND main = main_;
    const WPARAM job = QueueUiCall(main_, UM_RUN_ON_UI, [call, main, &fn] {
        std::lock_guard<std::mutex> hold(call->lock);
        if (call->abandoned)
            return;
        if (SOUI::SHostWnd* host = HostOf(main)) {
            call->found = true;
            fn(*host);
        }
    });
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(main_, UM_RUN_ON_UI, job, 0, SMTO_NORMAL, kUiCallMs, &result) == 0) {
        WithdrawUiCall(job);
        std::lock_guard<std::mutex> hold(call->lock);
        call->abandoned = true;
        return false;
    }
    WithdrawUiCall(job);  // not taken: the window is gone
    std::lock_guard<std::mutex> hold(call->lock);
    return call->found;
}

void FlowDriver::Later(const std::function<void()>& fn) const {
    // Posted, so that a press that opens a modal dialog (whose loop runs
    // inside the press) does not hold the driver.
    const WPARAM job = QueueUiCall(main_, UM_RUN_ON_UI, fn);
    if (!::PostMessageW(main_, UM_RUN_ON_UI, job, 0))
        WithdrawUiCall(job);
}

bool FlowDriver::WaitFor(const std::function<bool(SOUI::SHostWnd&)>& condition,
                         std::chrono::seconds timeout) const {
    return Poll(condition, nullptr, timeout);
}

bool FlowDriver::WaitWhileMoving(const std::function<bool(SOUI::SHostWnd&)>& condition,
                                 const ProgressProbe& progress, std::chrono::seconds stall) const {
    const ProgressProbe recordsOnly = [](SOUI::SHostWnd&) { return std::wstring(); };
    return Poll(condition, progress ? progress : recordsOnly, stall);
}

bool FlowDriver::Poll(const std::function<bool(SOUI::SHostWnd&)>& condition, const ProgressProbe& progress,
                      std::chrono::seconds limit) const {
    auto deadline = Clock::now() + limit;
    std::wstring seen;
    for (bool first = true;; first = false) {
        bool holds = false;
        std::wstring now;
        if (!OnUi([&](SOUI::SHostWnd& host) {
                holds = condition(host);
                if (progress && !holds)
                    now = progress(host);
            }))
            return false;
        if (holds)
            return true;
        if (progress) {
            now += L"|" + RecordsGrowth();
            // The flow moved: the limit counts from here.
            if (first || now != seen)
                deadline = Clock::now() + limit;
            seen = std::move(now);
        }
        if (Clock::now() >= deadline)
            return false;
        ::Sleep(100);
    }
}

int FlowDriver::TabPage(const wchar_t* tabName) const {
    int page = -1;
    OnUi([&](SOUI::SHostWnd& host) {
        if (auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(tabName)))
            page = tab->GetCurSel();
    });
    return page;
}

bool FlowDriver::WaitForPage(const wchar_t* tabName, int page, std::chrono::seconds timeout) const {
    return WaitFor(
        [&](SOUI::SHostWnd& host) {
            auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(tabName));
            return tab != nullptr && tab->GetCurSel() == page;
        },
        timeout);
}

std::wstring FlowDriver::Text(const wchar_t* name) const {
    std::wstring text;
    OnUi([&](SOUI::SHostWnd& host) { text = TextIn(host, name); });
    return text;
}

bool FlowDriver::IsEnabled(const wchar_t* name) const {
    bool enabled = false;
    OnUi([&](SOUI::SHostWnd& host) {
        if (SOUI::SWindow* w = host.FindChildByName(name))
            enabled = !w->IsDisabled(TRUE);
    });
    return enabled;
}

bool FlowDriver::Press(const wchar_t* name) const {
    return PressIn(nullptr, name);
}

namespace {

// The first shown control of that name, inside the named window when one is
// given.
SOUI::SWindow* FindIn(SOUI::SHostWnd& host, const std::wstring& parent, const std::wstring& name) {
    SOUI::SWindow* top = parent.empty() ? host.GetRoot() : host.FindChildByName(parent.c_str());
    return top ? FindShown(top, name.c_str()) : nullptr;
}

}  // namespace

bool FlowDriver::PressIn(const wchar_t* parent, const wchar_t* name) const {
    const std::wstring within = parent ? parent : L"";
    const std::wstring control = name;
    bool pressable = false;
    OnUi([&](SOUI::SHostWnd& host) {
        SOUI::SWindow* w = FindIn(host, within, control);
        pressable = w != nullptr && !w->IsDisabled(TRUE);
    });
    if (!pressable)
        return false;
    HWND main = main_;
    Later([main, within, control] {
        SOUI::SHostWnd* host = HostOf(main);
        if (SOUI::SWindow* w = host ? FindIn(*host, within, control) : nullptr)
            w->FireCommand();
    });
    return true;
}

std::wstring FlowDriver::TextWithin(const wchar_t* parent, const wchar_t* name) const {
    std::wstring text;
    OnUi([&](SOUI::SHostWnd& host) {
        if (SOUI::SWindow* w = FindIn(host, parent, name))
            text = w->GetWindowText().c_str();
    });
    return text;
}

bool FlowDriver::WaitForDialog(DialogSeen* seen, std::chrono::seconds timeout) const {
    return WaitFor(
        [&](SOUI::SHostWnd&) {
            SOUI::SHostDialog* dialog = RunningDialog();
            if (dialog == nullptr)
                return false;
            dialog->UpdateLayout();
            seen->layout = dialog->GetLayoutName().c_str();
            seen->title = TextIn(*dialog, L"text_title");
            seen->confirm = TextIn(*dialog, L"btn_confirm");
            seen->cancel = TextIn(*dialog, L"btn_cancel");
            seen->body = TextIn(*dialog, L"text_content");
            seen->texts = ShownTexts(dialog->GetRoot());
            seen->confirmAtOpening = ConfirmAtOpening(dialog->m_hWnd);
            return true;
        },
        timeout);
}

std::wstring FlowDriver::DialogLayout() {
    SOUI::SHostDialog* dialog = RunningDialog();
    return dialog ? std::wstring(dialog->GetLayoutName().c_str()) : std::wstring();
}

SOUI::SWindow* FlowDriver::DialogRoot() {
    SOUI::SHostDialog* dialog = RunningDialog();
    return dialog ? dialog->GetRoot() : nullptr;
}

bool FlowDriver::DialogShown() {
    return RunningDialog() != nullptr;
}

bool FlowDriver::DialogRunning() const {
    bool running = false;
    OnUi([&](SOUI::SHostWnd&) { running = RunningDialog() != nullptr; });
    return running;
}

bool FlowDriver::AnswerDialog(const wchar_t* button, const std::wstring& shotName, bool closes) const {
    HWND answered = nullptr;
    OnUi([&](SOUI::SHostWnd&) {
        SOUI::SHostDialog* dialog = RunningDialog();
        if (dialog == nullptr)
            return;
        if (!shotName.empty()) {
            const std::wstring base = NextShotBase(shotName);
            // The dialog shows as drawn whole, or it is not answered.
            if (!ShowsAWholeRender(*dialog, shotName))
                return;
            if (!base.empty())
                SaveBothScales(*dialog, base);
        }
        if (dialog->FindChildByName(button) != nullptr)
            answered = dialog->m_hWnd;
    });
    if (answered == nullptr)
        return false;
    const std::wstring control = button;
    Later([control, answered] {
        auto* dialog = dynamic_cast<SOUI::SHostDialog*>(HostOf(answered));
        // A click: a check box turns over before it tells its command.
        if (SOUI::SWindow* b = dialog ? dialog->FindChildByName(control.c_str()) : nullptr)
            b->OnClick();
    });
    if (!closes)
        return true;
    // The answered dialog goes before the next step looks for another one.
    return WaitFor(
        [answered](SOUI::SHostWnd&) {
            auto* dialog = dynamic_cast<SOUI::SHostDialog*>(HostOf(answered));
            return !::IsWindow(answered) || !::IsWindowVisible(answered) || dialog == nullptr ||
                   !dialog->IsModalRunning();
        },
        std::chrono::seconds(30));
}

bool FlowDriver::WaitForDialogControl(const wchar_t* name, std::chrono::seconds timeout) const {
    return WaitFor(
        [name](SOUI::SHostWnd&) {
            SOUI::SHostDialog* dialog = RunningDialog();
            SOUI::SWindow* w = dialog ? dialog->FindChildByName(name) : nullptr;
            return w != nullptr && w->IsVisible(TRUE) && !w->IsDisabled(TRUE);
        },
        timeout);
}

bool FlowDriver::Shot(const std::wstring& name, const Arrangement& arrange) const {
    const std::wstring base = NextShotBase(name);
    bool ok = false;
    OnUi([&](SOUI::SHostWnd& host) {
        if (arrange)
            arrange(host);
        ok = ShowsAWholeRender(host, name);
        ok = (base.empty() || SaveBothScales(host, base, arrange)) && ok;
    });
    return ok;
}

bool FlowDriver::ShotWhen(const std::function<int(SOUI::SHostWnd&)>& ready, const std::wstring& name,
                          std::chrono::seconds timeout, const ProgressProbe& progress) const {
    int answer = 0;
    bool saved = false;
    Poll(
        [&](SOUI::SHostWnd& host) {
            answer = ready(host);
            if (answer == 1) {
                const std::wstring base = NextShotBase(name);
                saved = ShowsAWholeRender(host, name);
                saved = (base.empty() || SaveBothScales(host, base)) && saved;
            }
            return answer != 0;
        },
        progress, timeout);
    return answer == 1 && saved;
}

namespace {

// The folder for the pictures of failures, made when missing; empty when the
// run names neither a picture folder nor a result file.
std::wstring FailureFolder() {
    std::wstring folder = Environment(L"VELMORA_E2E_SHOTS");
    if (folder.empty()) {
        const std::wstring results = Environment(L"VELMORA_E2E_RESULTS");
        const size_t slash = results.find_last_of(L'\\');
        if (slash == std::wstring::npos)
            return L"";
        folder = results.substr(0, slash);
    }
    folder += L"\\failure";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// The whole screen as it shows now (what the window manager stacked where),
// as an opaque picture.
bool SaveScreen(const std::wstring& path) {
    const int x = ::GetSystemMetrics(SM_XVIRTUALSCREEN), y = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int w = ::GetSystemMetrics(SM_CXVIRTUALSCREEN), h = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (w <= 0 || h <= 0)
        return false;
    SOUI::SRenderTarget rt(w, h);
    HDC screen = ::GetDC(nullptr);
    HDC dc = rt.GetDC();
    const BOOL copied = ::BitBlt(dc, 0, 0, w, h, screen, x, y, SRCCOPY | CAPTUREBLT);
    rt.ReleaseDC(dc);
    ::ReleaseDC(nullptr, screen);
    BYTE* bits = rt.Bits();
    for (size_t i = 0; bits != nullptr && i < static_cast<size_t>(w) * h; ++i)
        bits[i * 4 + 3] = 0xFF;
    return copied && SOUI::SaveRenderTargetPng(rt, path);
}

}  // namespace

void SaveFailurePictures() {
    // A UI thread that stopped answering is not asked again at later failures.
    static std::atomic<bool> uiAnswers{true};
    static std::atomic<int> failures{0};
    const std::wstring folder = FailureFolder();
    if (folder.empty())
        return;
    const std::wstring base = folder + L"\\" + std::to_wstring(++failures) + L"-";
    std::string saved = SaveScreen(base + L"screen.png") ? "screen" : "no screen";
    std::wstring dialogLayout;
    const FlowDriver* driver = g_driver.load();
    if (driver != nullptr && uiAnswers) {
        bool dialogSaved = false, mainSaved = false;
        auto save = [&](SOUI::SHostWnd& main) {
            if (SOUI::SHostDialog* dialog = RunningDialog()) {
                dialogLayout = dialog->GetLayoutName().c_str();
                dialogSaved = souitest::RenderHostToPng(*dialog, base + L"dialog.png");
            }
            mainSaved = souitest::RenderHostToPng(main, base + L"main.png");
        };
        DWORD uiThread = driver->MainWindow() ? ::GetWindowThreadProcessId(driver->MainWindow(), nullptr) : 0;
        if (uiThread == ::GetCurrentThreadId()) {
            if (SOUI::SHostWnd* main = HostOf(driver->MainWindow()))
                save(*main);
        } else if (!driver->OnUi(save)) {
            uiAnswers = false;
        }
        if (dialogSaved)
            saved += ", the dialog " + WideToUtf8(dialogLayout);
        if (mainSaved)
            saved += ", the main window";
    }
    Record("failure pictures (" + saved + "): " + WideToUtf8(base) + "*.png");
}

void Record(const std::string& line) {
    static std::mutex lock;
    const std::wstring path = Environment(L"VELMORA_E2E_RESULTS");
    if (path.empty())
        return;
    std::lock_guard<std::mutex> hold(lock);
    if (FILE* f = _wfopen(path.c_str(), L"ab")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

bool AskStandIn(const wchar_t* variable) {
    const std::wstring path = Environment(variable);
    if (path.empty())
        return true;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f)
        return false;
    bool ok = true;
    char text[2048];
    while (fgets(text, sizeof(text), f) != nullptr) {
        std::string address(text);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
            address.pop_back();
        if (address.empty())
            continue;
        async_http_client::HttpClient client(address);
        const async_http_client::HttpResult result = client.Get(nullptr, nullptr);
        ok = ok && result.HasResponse() && result.GetResponse().status == 200;
    }
    fclose(f);
    return ok;
}

bool WaitForToolRun(const std::wstring& words, std::chrono::seconds timeout) {
    const std::wstring path = Environment(L"VELMORA_TOOLS_RECORD");
    const testsupport::ToolRun wanted = testsupport::RunOf(words);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        for (const testsupport::ToolRun& run : testsupport::ReadToolRuns(path)) {
            if (run.size() >= wanted.size() && std::equal(wanted.begin(), wanted.end(), run.begin()))
                return true;
        }
        if (Clock::now() >= deadline)
            return false;
        ::Sleep(200);
    }
}

}  // namespace e2e
