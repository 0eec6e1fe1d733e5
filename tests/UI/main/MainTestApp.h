#pragma once
// The toolkit application of the main-window tests: the program's resources,
// the themes "default" and "velmora", OLE, a settings provider the tests
// fill, and helpers that look at and answer the modal boxes the window opens.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frame/IAccountSettings.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SHostWnd.h"

class CMainDlg;

namespace maintest {

// The libraries and files the window's parts load from the program's folder.
inline constexpr const wchar_t* kFilesBesideProgram[] = {
    L"accountmod.dll", L"promodeck.dll", L"TvHotPlug.dll", L"node.dll", L"dk.dll", L"dk.ini", L"service.ini"};

// The shared main window, built on the first call with the fake account
// module installed. Its caption bar queues the program's start-up hand-over
// as it is built; the tests send the start-up message themselves, so the
// queued hand-over is taken off the queue (CaptionStartupQueued says whether
// there was one).
CMainDlg* MainWindow();
bool CaptionStartupQueued();
// Takes the caption bar's queued start-up messages for the window off this
// thread's queue; true when there was any.
bool TakeCaptionStartup(HWND w);

// The USB flow's work page: a download the flow's download page runs is let
// end first when the flow leaves that page (it moves the flow on by itself),
// then EndUsbMaking, then the flow's work tab on `page`. On the making page
// (2) the page's own start runs a making task with a body of the tests: with
// makingFinished one that shows the finished panel and ends (waited for),
// else one that waits until EndUsbMaking releases it, so the page is making
// until then.
void PlaceUsbFlow(int page, bool makingFinished = false);
// Releases such a making task, waits until the page's making task has ended
// (serving what it sends to this thread) and gives the page its own task
// body back. Waits bounded; a task that does not end fails the test.
void EndUsbMaking();

SOUI::SApplication* TheApp();
std::wstring PngPath(const std::wstring& name);
void PumpMessages();
// Runs fn from the thread's message queue (inside whatever loop pulls it).
void PostTask(std::function<void()> fn);

// Settings served to the program while a test runs.
class FakeSettings : public IAccountSettingsProvider {
public:
    std::wstring GetValue(const std::wstring& key) const override;
    std::map<std::wstring, std::wstring> values;
};
FakeSettings& Settings();

// What a modal box showed.
struct BoxSeen {
    std::wstring layout;
    std::wstring title, confirm, cancel, body;
    // The skin of the box's mark ("img_tip"), empty when it has none.
    std::wstring mark;
    bool cancelVisible = false;
    int width = 0, height = 0;
};

// The host object of the topmost running modal dialog, or null.
SOUI::SHostDialog* TopDialog();

// Answers every modal box that opens during the callable with the button
// given by `press` (called with what the box shows; it answers a control
// name), and records what each showed.
std::vector<BoxSeen> AnswerBoxes(const std::function<void()>& action,
                                 const std::function<std::wstring(const BoxSeen&)>& press);
// As above, pressing the confirm button (or the close button when it has none).
std::vector<BoxSeen> ConfirmBoxes(const std::function<void()>& action);

}  // namespace maintest
