#pragma once
// The toolkit application of the main-window tests: the program's resources,
// the themes "default" and "velmora", OLE, a settings provider the tests
// fill, and helpers that look at and answer the modal boxes the window opens.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frame/IAccountSettings.h"
#include "platform/soui/SApplication.h"
#include "platform/soui/SHostWnd.h"

namespace maintest {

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
