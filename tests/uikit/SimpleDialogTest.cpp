// Simple dialogs: the buttons' paths and codes, every timer reaching
// OnTimer, the dialog base's initialisation skipped by a non-zero OnInitDialog,
// and workers handing callables to the dialog's thread (answered false when
// the dialog's window does not exist); the same messages sent by another
// process are ignored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Share/Handles.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/CModalWndStack.h"
#include "uikit/EasyDlgBase.h"
#include "res/UiTables.h"
#include "tests/support/StartProcess.h"

using uikittest::PostTask;

namespace {

// A dialog that logs its callbacks and answers what the test sets. Timer ids go to a list of their
// own, so they can't disturb the order checked in the log.
class ProbeDlg : public EasyDlgBase {
public:
    ProbeDlg() : EasyDlgBase(ResourcePathTable.LAYOUT.XML_DLG_CUSTOM_TEXT) {}
    int OnInitDialog(SOUI::SDlgBase*, HWND, int64_t) override {
        ++inits;
        // Posted, not called, so the test's code runs after this function has returned and the
        // initialisation that depends on its result is over.
        if (onInit)
            PostTask(onInit);
        return initResult;
    }
    int OnClose() override {
        log.push_back("close");
        return 0;
    }
    int OnConfirm() override {
        log.push_back("confirm");
        return confirmResult;
    }
    int OnCancel() override {
        log.push_back("cancel");
        return cancelResult;
    }
    void OnTimer(uint64_t id) override { timers.push_back(id); }
    int64_t OnCreate(LPCREATESTRUCT) override {
        log.push_back("create");
        return 0;
    }
    void OnDestroy() override { log.push_back("destroy"); }

    std::function<void()> onInit;
    // The defaults let a dialog initialise fully and end on confirm or cancel. Zero in
    // confirmResult or cancelResult keeps it open.
    int initResult = 0, confirmResult = 1, cancelResult = 1, inits = 0;
    std::vector<std::string> log;
    std::vector<uint64_t> timers;
};

void Press(ProbeDlg& d, const wchar_t* name) {
    uikittest::FireCommandOf(*d.GetDialog(), name);
}

TEST(SimpleDialog, ButtonPaths) {
    uikittest::TheApp();
    // The codes are IDOK, IDCANCEL and IDCLOSE. Confirm and cancel each pass through close as
    // well, and the close button goes there directly.
    struct Case {
        const wchar_t* button;
        INT_PTR code;
        std::vector<std::string> log;
    } cases[] = {
        {L"btn_confirm", 1, {"create", "confirm", "close", "destroy"}},
        {L"btn_cancel", 2, {"create", "cancel", "close", "destroy"}},
        {L"btn_close", 8, {"create", "close", "destroy"}},  // whatever close answers
    };
    for (const Case& c : cases) {
        ProbeDlg d;
        d.onInit = [&] { Press(d, c.button); };
        EXPECT_EQ(d.DoModal(nullptr), c.code);
        EXPECT_EQ(d.log, c.log);
    }
}

TEST(SimpleDialog, ConfirmOrCancelAnsweringZeroKeepsTheDialogOpen) {
    uikittest::TheApp();
    ProbeDlg d;
    d.confirmResult = 0;
    d.cancelResult = 0;
    bool openAfter = false;
    d.onInit = [&] {
        Press(d, L"btn_confirm");
        Press(d, L"btn_cancel");
        // Looks from a later task, so that an end wrongly begun by either button would have had
        // time to show.
        PostTask([&] {
            openAfter = ::IsWindow(d.GetDialog()->m_hWnd) && d.GetDialog()->IsModalRunning();
            Press(d, L"btn_close");
        });
    };
    EXPECT_EQ(d.DoModal(nullptr), IDCLOSE);
    EXPECT_TRUE(openAfter);
    // The single "close" belongs to the close button: the refused confirm and cancel did not get
    // that far.
    EXPECT_EQ(d.log, (std::vector<std::string>{"create", "confirm", "cancel", "close", "destroy"}));
}

TEST(SimpleDialog, EveryTimerReachesOnTimerAndTheBaseStillFollowsItsMask) {
    uikittest::TheApp();
    uikittest::OwnerWnd owner;
    ProbeDlg d;
    d.onInit = [&] {
        // Both timer messages are sent directly instead of waiting for real ones. The owner moves
        // between them, so the mask timer finds a new position to follow.
        HWND h = d.GetDialog()->m_hWnd;
        ::SendMessageW(h, WM_TIMER, 1001, 0);
        ::MoveWindow(owner.hwnd, 120, 90, 400, 300, TRUE);
        ::SendMessageW(h, WM_TIMER, SOUI::SDlgBase::kMaskTimer, 0);
        d.GetDialog()->EndDialog(IDOK);
    };
    EXPECT_EQ(d.DoModal(owner.hwnd), IDOK);
    EXPECT_EQ(d.timers, (std::vector<uint64_t>{1001, SOUI::SDlgBase::kMaskTimer}));
    EXPECT_EQ(owner.queries, 2);  // the mask was laid and followed the owner
}

TEST(SimpleDialog, NonZeroInitSkipsTheBaseInitialisation) {
    uikittest::TheApp();
    for (int initResult : {0, 1}) {
        ProbeDlg d;
        d.initResult = initResult;
        bool maskTimerArmed = false;
        d.onInit = [&] {
            // KillTimer succeeds only if the timer exists, which makes it a probe for whether the
            // base initialisation ran.
            maskTimerArmed = ::KillTimer(d.GetDialog()->m_hWnd, SOUI::SDlgBase::kMaskTimer) != FALSE;
            d.GetDialog()->EndDialog(IDOK);
        };
        d.DoModal(nullptr);
        EXPECT_EQ(maskTimerArmed, initResult == 0);
    }
}

TEST(SimpleDialog, WorkerCallsRunInsideTheModalLoop) {
    uikittest::TheApp();
    ProbeDlg d;
    std::thread worker;
    DWORD uiThread = ::GetCurrentThreadId();
    bool taskOnUi = false, taskRan = false, textRan = false, ended = false;
    std::string received;
    d.onInit = [&] {
        // Started from inside the run, when the window exists; earlier calls would be answered
        // false.
        worker = std::thread([&] {
            taskRan = d.SendUiTask(
                [&] { taskOnUi = ::GetCurrentThreadId() == uiThread && d.GetDialog()->IsInModalLoop(); });
            // The explicit length carries the NUL into the string: two characters of 3 bytes each,
            // the NUL, and two more give 6 + 1 + 6 = 13.
            textRan =
                d.SendUiText(std::string("前半\0后半", 13), [&](const std::string& s) { received = s; });
            // Ending the dialog comes last, as both calls above need its window.
            ended = d.SendUiTask([&] { d.GetDialog()->EndDialog(IDOK); });
        });
    };
    EXPECT_EQ(d.DoModal(nullptr), IDOK);
    // The worker writes the flags checked below, so it must finish before they are read.
    // Destroying a thread still joinable would also end the program.
    worker.join();
    EXPECT_TRUE(taskRan && textRan && ended);
    EXPECT_TRUE(taskOnUi);
    EXPECT_EQ(received, "前半");  // cut at the NUL
}

TEST(SimpleDialog, CallsToADialogWithoutWindowAnswerFalseAndFreeTheRecord) {
    uikittest::TheApp();
    ProbeDlg d;
    // Each callable holds a copy of this pointer, so the use count tells whether any record
    // outlived its call.
    auto witness = std::make_shared<int>(0);
    bool ran = false;
    // Before the run created the window, and after it ended.
    for (int round = 0; round < 2; ++round) {
        // Starts as true, so a false at the end must come from the calls themselves.
        bool ok = true;
        std::thread([&] {
            ok = d.SendUiTask([&ran, witness] { ran = true; });
            // The text call is made only if the task call answered false; a true from either one
            // stays and fails the check.
            ok = ok || d.SendUiText("x", [&ran, witness](const std::string&) { ran = true; });
        }).join();
        EXPECT_FALSE(ok);
        EXPECT_FALSE(ran);
        EXPECT_EQ(witness.use_count(), 1);  // the records and their copies are gone
        // Round 0 tests the dialog before this run, and round 1 tests it after the run has ended.
        d.onInit = [&] { d.GetDialog()->EndDialog(IDOK); };
        d.DoModal(nullptr);
    }
}

// Sends the message to the window from a second process; its exit code (0
// when the window took the message).
DWORD SendFromAnotherProcess(HWND window, UINT message, WPARAM wParam) {
    const std::wstring exe = (testsupport::ExeDir() / L"message_sender.exe").wstring();
    // The handle and numbers travel as decimal text. The path is quoted because it may contain
    // spaces.
    std::wstring cmd = L"\"" + exe + L"\" " + std::to_wstring(reinterpret_cast<uintptr_t>(window)) + L" " +
                       std::to_wstring(message) + L" " + std::to_wstring(wParam);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer, not a
    // constant.
    if (!testsupport::StartProcess(exe.c_str(), cmd.data(), FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "CreateProcessW failed " << ::GetLastError();
        return 99;
    }
    handles::UniqueHandle process(pi.hProcess);
    ::CloseHandle(pi.hThread);
    // Codes 97 to 99 mark failures on this side: 99 for no start, 98 for no end within 30 s, 97
    // for an exit code that could not be read.
    if (::WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 98);
        return 98;
    }
    DWORD code = 97;
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

TEST(SimpleDialog, CallMessagesFromAnotherProcessAreIgnored) {
    uikittest::TheApp();
    ProbeDlg d;
    // Records in this process that the dialog never queued: a sender that
    // learnt their addresses must not get them run (or freed).
    bool strayTaskRan = false, strayTextRan = false;
    // Built on the heap like a queued record, since the dialog frees those it runs.
    auto* strayTask = new UiTaskMsg{[&] { strayTaskRan = true; }};
    auto* strayText = new UiTextMsg("x", [&](const std::string&) { strayTextRan = true; });
    std::thread worker;
    std::vector<DWORD> senders;
    bool ranAfter = false;
    d.onInit = [&] {
        HWND h = d.GetDialog()->m_hWnd;
        // The senders are waited for on a worker because the dialog's thread must keep pumping to
        // receive their messages. The handle is captured by value, as it is a local of onInit,
        // which returns before the worker is done.
        worker = std::thread([&, h] {
            senders.push_back(
                SendFromAnotherProcess(h, UM_DLG_RUN_TASK, reinterpret_cast<WPARAM>(strayTask)));
            senders.push_back(
                SendFromAnotherProcess(h, UM_DLG_RUN_TEXT, reinterpret_cast<WPARAM>(strayText)));
            // Garbage: an address nothing lives at, and a small number.
            for (WPARAM forged : {WPARAM{0x0000DEAD0000BEEF}, WPARAM{1}}) {
                // Each value is tried as both kinds of record; reading through either of them
                // would crash the test.
                senders.push_back(SendFromAnotherProcess(h, UM_DLG_RUN_TASK, forged));
                senders.push_back(SendFromAnotherProcess(h, UM_DLG_RUN_TEXT, forged));
            }
            // The dialog still runs and takes its own calls.
            ranAfter = d.SendUiTask([&] { d.GetDialog()->EndDialog(IDOK); });
        });
    };
    EXPECT_EQ(d.DoModal(nullptr), IDOK);
    worker.join();
    // Two stray records and two forged values sent as two messages each make 2 + 2 * 2 = 6
    // senders.
    EXPECT_EQ(senders, std::vector<DWORD>(6, 0));  // each message reached the window
    EXPECT_FALSE(strayTaskRan);
    EXPECT_FALSE(strayTextRan);
    EXPECT_TRUE(ranAfter);
    // EndDialog skips OnClose, so a normal run ended this way logs no "close".
    EXPECT_EQ(d.log, (std::vector<std::string>{"create", "destroy"}));
    // An ignored record still belongs to the test, which must free it. If it ran, a second delete
    // here would corrupt the heap.
    if (!strayTaskRan)
        delete strayTask;  // else the dialog freed it
    if (!strayTextRan)
        delete strayText;
}

}  // namespace
