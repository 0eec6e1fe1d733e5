#pragma once
// Drives the real program from a thread of its own, as a user at the screen
// would: the program's start-up runs on a UI thread the driver starts, and
// every look at a control or press of a button is a call handed to that
// thread through the main window (the way the program's own workers reach
// it). Waits are bounded: each names what it waits for and gives up after
// its time-out; the long waits of a flow at work give up only once the flow
// has stood still for their limit, so that a slow machine that keeps moving
// never fails them.
#include <chrono>
#include <functional>
#include <string>

#include "Share/WinApi.h"

namespace SOUI {
class SHostWnd;
class SHostDialog;
class SWindow;
}  // namespace SOUI

namespace e2e {

// What a running modal dialog shows.
struct DialogSeen {
    std::wstring layout;
    std::wstring title, confirm, cancel, body;
    // Every text the dialog shows, one a line.
    std::wstring texts;
    // The confirm button's text as the dialog showed itself, before any of
    // its timers ran (a count-down the dialog runs may be over by the time
    // the driver looks).
    std::wstring confirmAtOpening;
};

// Puts a window's content where a picture should show it (a scroll view
// scrolled to its end), on the UI thread, at the scale the window has.
using Arrangement = std::function<void(SOUI::SHostWnd&)>;

// What a flow shows of its progress (figures, statuses, the page), asked on
// the UI thread; a change tells that the flow moves.
using ProgressProbe = std::function<std::wstring(SOUI::SHostWnd&)>;

// On the UI thread: the first control of that name under root that shows
// (with all its parents), or null.
SOUI::SWindow* FindShown(SOUI::SWindow* root, const wchar_t* name);
// On the UI thread: the texts of the controls under root that show, one a
// line, in the order of the tree.
std::wstring ShownTexts(SOUI::SWindow* root);

class FlowDriver {
public:
    FlowDriver() = default;
    FlowDriver(const FlowDriver&) = delete;
    FlowDriver& operator=(const FlowDriver&) = delete;
    ~FlowDriver();

    // Starts the program's whole start-up on a new thread (it never returns:
    // the program ends the process at its shutdown) and waits for the main
    // window to show.
    bool StartProgram(std::chrono::seconds timeout);
    HWND MainWindow() const { return main_; }

    // Runs fn on the UI thread with the main window's host and waits for it
    // (30 s at most); false when the window is gone or did not answer.
    bool OnUi(const std::function<void(SOUI::SHostWnd&)>& fn) const;

    // Runs fn on the UI thread from its message queue, without waiting (fn
    // may run a modal dialog, whose loop runs inside it).
    void Post(const std::function<void()>& fn) const { Later(fn); }

    // Polls the condition on the UI thread (every 100 ms) until it holds or
    // the time-out passes; false on time-out.
    bool WaitFor(const std::function<bool(SOUI::SHostWnd&)>& condition, std::chrono::seconds timeout) const;
    // The same for the long waits of a flow at work: false only once neither
    // what `progress` reads (in the same look as the condition) nor the
    // program's records (its log, the tools' record) have changed for
    // `stall`, however long the flow takes while it moves.
    bool WaitWhileMoving(const std::function<bool(SOUI::SHostWnd&)>& condition, const ProgressProbe& progress,
                         std::chrono::seconds stall) const;

    // The selected page of a tab control of the main window, or -1.
    int TabPage(const wchar_t* tabName) const;
    bool WaitForPage(const wchar_t* tabName, int page, std::chrono::seconds timeout) const;
    // A control's text (empty when there is none); of the first one that
    // shows when several have the name.
    std::wstring Text(const wchar_t* name) const;
    bool IsEnabled(const wchar_t* name) const;
    // Fires the control's command event, as a click does, from the UI
    // thread's queue (a press may open a modal dialog, whose loop runs inside
    // it); false when there is no such visible, enabled control (the first
    // that shows counts when several have the name).
    bool Press(const wchar_t* name) const;
    // The same for the control of that name inside the named window (where
    // several windows hold a control of the name, as the error page's panels
    // do), and that control's text.
    bool PressIn(const wchar_t* parent, const wchar_t* name) const;
    std::wstring TextWithin(const wchar_t* parent, const wchar_t* name) const;

    // Waits for a modal dialog of the program to run and tells what it shows.
    bool WaitForDialog(DialogSeen* seen, std::chrono::seconds timeout) const;
    // Clicks a control of the running modal dialog (a button tells its
    // command, a check box turns over); when shotName is given, the dialog's
    // picture is saved first, and a dialog that does not show what a whole
    // render of it draws is not answered (false). When the click closes the dialog, waits (30 s
    // at most) until it has gone.
    bool AnswerDialog(const wchar_t* button, const std::wstring& shotName = L"", bool closes = true) const;
    bool DialogRunning() const;
    // Waits until the running dialog's control shows and is enabled.
    bool WaitForDialogControl(const wchar_t* name, std::chrono::seconds timeout) const;
    // On the UI thread (inside a WaitFor condition): whether a modal dialog
    // of the program runs.
    static bool DialogShown();
    // The running modal dialog's layout name, or empty.
    static std::wstring DialogLayout();
    // The running modal dialog's root window, or null.
    static SOUI::SWindow* DialogRoot();

    // Saves the main window's picture at 100 % and 150 % into the folder that
    // VELMORA_E2E_SHOTS names, as "<nn>-<name>-100.png" and "-150.png";
    // without the variable it saves nothing. False when a picture could not
    // be saved, or when the window does not show what a whole render of it
    // draws (a part that changed or moved was not painted again).
    // With `arrange`, the window is arranged first, and again at each scale.
    bool Shot(const std::wstring& name, const Arrangement& arrange = nullptr) const;
    // Polls `ready` on the UI thread until it answers 1 and then saves the
    // picture in that same call, so that the page cannot move on in between;
    // false when it answers -1, on the time-out or when a picture could not
    // be saved or the window is not shown as drawn whole (as Shot).
    // With a progress probe, the time-out is a stall limit (WaitWhileMoving).
    bool ShotWhen(const std::function<int(SOUI::SHostWnd&)>& ready, const std::wstring& name,
                  std::chrono::seconds timeout, const ProgressProbe& progress = nullptr) const;

private:
    // Runs fn on the UI thread from its message queue, without waiting.
    void Later(const std::function<void()>& fn) const;
    // WaitFor, and WaitWhileMoving when a probe is given.
    bool Poll(const std::function<bool(SOUI::SHostWnd&)>& condition, const ProgressProbe& progress,
              std::chrono::seconds limit) const;

    HWND main_ = nullptr;
};

// After a failed step: saves a picture of the whole screen, of the running
// dialog the driver stood on and of the main window (each as it is shown,
// at its scale) into the folder "failure" inside VELMORA_E2E_SHOTS, or
// beside the result file without it, as "<k>-screen.png", "<k>-dialog.png"
// and "<k>-main.png", and records where.
void SaveFailurePictures();

// Appends a line to the run's result file (VELMORA_E2E_RESULTS, a Windows
// path) at once, so that what the driver saw survives the program ending the
// process.
void Record(const std::string& line);

// Waits until the Windows tools' record (VELMORA_TOOLS_RECORD) holds a run
// that begins with these words (the tool and its first arguments, split at
// blanks); false after the time-out.
bool WaitForToolRun(const std::wstring& words, std::chrono::seconds timeout);

// Asks the API stand-in for each address listed, one a line, in the file that
// the variable names (the wrapper armed faults that these addresses clear);
// false when one was not answered. Without the variable it does nothing.
bool AskStandIn(const wchar_t* variable);

}  // namespace e2e
