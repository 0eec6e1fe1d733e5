#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "Share/HandOverRecord.h"
#include "Share/Handles.h"
#include "frame/CSrvProduct.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StartProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kMainClass[] = L"MainClsQMDuvEzOdu";
constexpr wchar_t kTitle[] = L"Velmora一键重装";

// The program with everything beside it, copied into a folder of its own so
// that its log is the test's; the account module is the test fake when its
// stand-in is not built.
class ProgramCopy {
public:
    ProgramCopy() : dir_(L"prog") {
        fs::path bin = fs::weakly_canonical(testsupport::ExeDir() / L".." / L".." / L"bin");
        for (const auto& entry : fs::directory_iterator(bin))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), dir_ / entry.path().filename().wstring());
        if (!fs::exists(dir_ / L"accountmod.dll"))
            fs::copy_file(testsupport::ExeDir() / L"fakeaccount" / L"accountmod.dll",
                          dir_ / L"accountmod.dll");
    }
    fs::path Exe() const { return dir_ / L"QMVelmoraReNew.exe"; }
    std::string Log() const {
        std::ifstream in(dir_ / L"logs" / L"QMLog.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    testsupport::TempDir dir_;
};

class ProgramProcess {
public:
    ProgramProcess(const ProgramCopy& copy, const std::wstring& args) {
        std::wstring cmd = L"\"" + copy.Exe().wstring() + L"\" " + args;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        started_ = testsupport::StartProcess(nullptr, cmd.data(), FALSE, 0, nullptr, nullptr, &si, &pi);
        process_.reset(pi.hProcess);
        handles::UniqueHandle thread(pi.hThread);
        pid_ = pi.dwProcessId;
    }
    ~ProgramProcess() {
        if (process_ && WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0)
            TerminateProcess(process_.get(), 1);
    }
    bool Started() const { return started_ != FALSE; }
    DWORD Wait(DWORD ms) {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_.get(), &code);
        return code;
    }
    // The first visible top-level window of the process, or its window of the
    // class with the program's title.
    HWND WaitForWindow(const wchar_t* cls, DWORD ms) const {
        for (DWORD waited = 0; waited < ms; waited += 100) {
            struct Ctx {
                DWORD pid;
                const wchar_t* cls;
                HWND found;
            } ctx{pid_, cls, nullptr};
            EnumWindows(
                [](HWND w, LPARAM lp) -> BOOL {
                    auto* c = reinterpret_cast<Ctx*>(lp);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    wchar_t name[64] = {}, title[64] = {};
                    GetClassNameW(w, name, 64);
                    GetWindowTextW(w, title, 64);
                    // Every host window of the toolkit has the class: the main window has the title.
                    bool match = c->cls ? wcscmp(name, c->cls) == 0 && wcscmp(title, kTitle) == 0
                                        : IsWindowVisible(w) != FALSE;
                    if (pid == c->pid && match) {
                        c->found = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&ctx));
            if (ctx.found)
                return ctx.found;
            Sleep(100);
        }
        return nullptr;
    }

private:
    BOOL started_ = FALSE;
    DWORD pid_ = 0;
    handles::UniqueHandle process_;
};

// The product folder present (with config.ini) or absent for one test; what
// was there before comes back afterwards.
class ProductState {
public:
    explicit ProductState(bool present)
        : config_(CSrvProduct::GetConfigPath()), aside_(config_.wstring() + L".aside") {
        hadConfig_ = fs::exists(config_);
        if (hadConfig_)
            fs::rename(config_, aside_);
        if (present) {
            fs::create_directories(config_.parent_path());
            std::ofstream(config_) << "[App]\r\n";
        }
    }
    ~ProductState() {
        std::error_code ec;
        fs::remove(config_, ec);
        if (hadConfig_)
            fs::rename(aside_, config_, ec);
    }

private:
    fs::path config_, aside_;
    bool hadConfig_ = false;
};

TEST(FullStartTest, AFirstStartShowsTheMainWindowAndEndsWithZeroAfterClose) {
    ProductState product(true);
    ProgramCopy copy;
    ProgramProcess run(copy, L"");
    ASSERT_TRUE(run.Started());
    HWND main = run.WaitForWindow(kMainClass, 60000);
    ASSERT_NE(main, nullptr) << copy.Log();
    wchar_t title[64] = {};
    GetWindowTextW(main, title, 64);
    EXPECT_STREQ(title, kTitle);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.Wait(60000), 0u);
    std::string log = copy.Log();
    // The services are installed from the session, with the session's client
    // identity and the PC's machine code answering the network seams.
    size_t started = log.find("QMVelmoraReNew started"),
           services = log.find("services installed (client identity present, machine code present)"),
           session = log.find("account session ready"), window = log.find("main window created"),
           loop = log.find("message loop ended"), ends = log.find("QMVelmoraReNew ends");
    ASSERT_NE(ends, std::string::npos) << log;
    ASSERT_NE(services, std::string::npos) << log;
    EXPECT_LT(started, services);
    EXPECT_LT(services, session);
    EXPECT_LT(session, window);
    EXPECT_LT(window, loop);
    EXPECT_LT(loop, ends);
}

struct TipCase {
    const char* name;
    WPARAM key;
    bool asksShell;
};

class IncompleteInstallTest : public ::testing::TestWithParam<TipCase> {};

// Confirming asks the desktop shell for the download site. Whether Wine's
// desktop answers the shell's dispatch object depends on the session: the
// shell opens the page, or, when it cannot be asked, the user is told in a
// box of the program's own. Either way the program never opens the page with
// its own (elevated) shell: the browser stand-in started from its
// environment would log it.
TEST_P(IncompleteInstallTest, TheTipBoxOffersTheDownloadSite) {
    ProductState product(false);
    ProgramCopy copy;
    testsupport::TempDir dir(L"browser");
    fs::path browserLog = dir / L"browser.txt";
    SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", browserLog.c_str());
    ProgramProcess run(copy, L"");
    ASSERT_TRUE(run.Started());
    HWND box = run.WaitForWindow(nullptr, 60000);
    ASSERT_NE(box, nullptr) << copy.Log();
    PostMessageW(box, WM_KEYDOWN, GetParam().key, 0);
    HWND notice = nullptr;
    if (GetParam().asksShell) {
        // Until the notice shows or the program ends (the shell opened it).
        for (int i = 0; i < 600 && !notice && run.Wait(0) == STILL_ACTIVE; ++i) {
            notice = run.WaitForWindow(nullptr, 100);
            if (notice == box) {
                notice = nullptr;
                Sleep(100);
            }
        }
    }
    if (notice) {
        wchar_t text[512] = {};
        EnumChildWindows(
            notice,
            [](HWND child, LPARAM lp) -> BOOL {
                wchar_t* out = reinterpret_cast<wchar_t*>(lp);
                wchar_t piece[256] = {};
                GetWindowTextW(child, piece, 256);
                if (wcsstr(piece, L"无法打开"))
                    wcsncpy(out, piece, 511);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(text));
        EXPECT_NE(std::wstring(text).find(L"http"), std::wstring::npos) << "the notice names the address";
        PostMessageW(notice, WM_COMMAND, IDOK, 0);
    }
    EXPECT_EQ(run.Wait(60000), 0u);
    Sleep(500);  // a browser launcher would have been started, not waited for
    SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", nullptr);
    EXPECT_FALSE(fs::exists(browserLog)) << "opened by the program's own shell";
    const std::string log = copy.Log();
    const bool refused = log.find("the desktop shell did not open http") != std::string::npos;
    const bool opened = log.find("the desktop shell opened http") != std::string::npos;
    if (GetParam().asksShell) {
        EXPECT_NE(refused, opened) << log;
        EXPECT_EQ(notice != nullptr, refused) << "the user is told exactly when the shell refused\n" << log;
    } else {
        EXPECT_FALSE(refused || opened) << log;
    }
    EXPECT_EQ(log.find("main window created"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Answers, IncompleteInstallTest,
                         ::testing::Values(TipCase{"Confirm", VK_RETURN, true}, TipCase{"Cancel", 'N', false},
                                           TipCase{"Close", VK_ESCAPE, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stand-in for the running instance: the guard's mutex and a main window
// of its class and title that records the hand-over records it gets.
class RunningInstance {
public:
    RunningInstance() {
        mutex_.reset(CreateMutexW(nullptr, TRUE, L"MUTEX_QMVELMORARENEW"));
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kMainClass;
        RegisterClassW(&wc);
        window_ = CreateWindowExW(0, kMainClass, kTitle, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                  nullptr, wc.hInstance, nullptr);
        ChangeWindowMessageFilterEx(window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
        Records().clear();
    }
    ~RunningInstance() {
        DestroyWindow(window_);
        UnregisterClassW(kMainClass, GetModuleHandleW(nullptr));
    }
    bool Ready() const { return mutex_ && window_; }
    // Pumps this thread's messages until the process ends.
    DWORD PumpUntilExit(ProgramProcess& run) {
        for (int i = 0; i < 600; ++i) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            DWORD code = run.Wait(100);
            if (code != STILL_ACTIVE)
                return code;
        }
        return STILL_ACTIVE;
    }
    static std::vector<HandOverRecord>& Records() {
        static std::vector<HandOverRecord> records;
        return records;
    }

private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_COPYDATA) {
            auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
            if (cds->cbData == sizeof(HandOverRecord) && cds->dwData == 0) {
                HandOverRecord r;
                memcpy(&r, cds->lpData, sizeof(r));
                Records().push_back(r);
            }
            return TRUE;
        }
        return DefWindowProcW(w, m, wp, lp);
    }
    handles::UniqueHandle mutex_;
    HWND window_ = nullptr;
};

TEST(FullStartTest, ASecondStartHandsTheDeskCouponRequestOverOnceAndEndsWithZero) {
    ProductState product(true);
    ProgramCopy copy;
    RunningInstance first;
    ASSERT_TRUE(first.Ready());
    for (const auto& [args, records] : {std::pair{L"/action=deskcoupon", 1u}, std::pair{L"", 0u}}) {
        RunningInstance::Records().clear();
        ProgramProcess second(copy, args);
        ASSERT_TRUE(second.Started());
        EXPECT_EQ(first.PumpUntilExit(second), 0u) << WideToUtf8(args);
        ASSERT_EQ(RunningInstance::Records().size(), records) << WideToUtf8(args);
        if (records) {
            EXPECT_EQ(RunningInstance::Records()[0].command, 20004);
        }
    }
}

}  // namespace
