#pragma once
// Test aids of the promotions: one toolkit application, the UI thread's
// main-thread task window, an advertisement view over our node.dll with a
// host window that runs the 20002 status scripts (as the bottom bar does),
// and the API stand-in's record of promodeck's Open calls.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shipped/soui/SHostWnd.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/SWkeWebkit.h"

namespace accounttest {
class FakeAccountModule;
}

namespace promotest {

// The in-process account module behind the session (installed once).
accounttest::FakeAccountModule& Account();

// The toolkit, the web engine and the main-thread dispatcher window, once.
void SetUpUi();

// A host window with one web view, and a native host for its status records.
class AdView {
public:
    AdView();
    ~AdView();
    AdView(const AdView&) = delete;
    AdView& operator=(const AdView&) = delete;

    SOUI::SWkeWebkit* view = nullptr;
    HWND statusHost = nullptr;  // runs each 20002 record's script on the view
    int copyDataRecords = 0;    // 20002 records received
    // Loads the page and waits until it has loaded.
    bool Load(const std::wstring& url);
    // Scripts the engine ran on the view, in order.
    std::vector<std::wstring> Scripts() const;
    // Calls a page function as the page would ("adClick('a','b','c')").
    std::wstring Call(const char* line);

private:
    SOUI::SHostWnd host_;
};

// "http://127.0.0.1:<port>/Index/Ad/videoAd?<signed query>" (dev, theme and
// the extra parameters).
std::wstring VideoAdUrl(const std::map<std::string, std::string>& extra = {});

// The query parameters of every Open recorded at the API stand-in since the
// test began (promodeck records them there), in order.
std::vector<std::map<std::string, std::string>> RecordedOpens();
// Forgets what was recorded so far (a watermark).
void ForgetRecordedOpens();

// Waits (pumping messages) until pred holds.
using webtest::PumpFor;
using webtest::PumpUntil;

}  // namespace promotest
