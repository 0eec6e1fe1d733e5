#pragma once
// Web engine helpers of the UI kit's tests: our node.dll loaded into the
// program's table, its test exports, and the API stand-in's addresses.
#include <cstdint>
#include <string>

#include "shipped/node/NodeTestApi.h"
#include "uikit/WkeApi.h"

namespace webtest {

// Fills the table from node.dll beside the test program (again on every call).
void UseNodeEngine();
// The test exports of node.dll.
struct NodeTest {
    NodeTestCallFunctionFn call;
    NodeTestIsBoundFn isBound;
    NodeTestClearBindingsFn clearBindings;
    NodeTestScriptCountFn scriptCount;
    NodeTestGetScriptFn getScript;
    NodeTestInputCountFn inputCount;
    NodeTestGetInputFn getInput;
    NodeTestClearInputFn clearInput;
    NodeTestSetCursorTypeFn setCursor;
    NodeTestGetViewInfoFn viewInfo;
    NodeTestViewCountFn viewCount;
    NodeTestSetScreenDpiFn setScreenDpi;
};
const NodeTest& Node();
NodeViewInfo ViewInfo(wkeWebView view);

// The API stand-in (its state folder comes from VELMORA_NET_SERVER_DIR).
int HttpPort();
int HttpsPort();
std::wstring HttpBase();   // "http://127.0.0.1:<port>/"
std::wstring HttpsBase();  // "https://localhost:<port>/"
std::string CaFile();
std::string OtherCaFile();
// Paths the stand-in answered, one a line.
std::string RecordedPaths();
// The stand-in's HTTPS host (localhost) counts as one of the makers' hosts
// (as the application host the program set) and the engine trusts its
// certificate: its pages get answers from the native functions. Undone by
// UntrustStandIn.
void TrustStandIn();
void UntrustStandIn();
// A loopback port that nothing listens on.
int ClosedPort();
// A loopback listener that accepts nothing: a load from it never ends.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/"; }

private:
    uintptr_t socket_ = 0;
    int port_ = 0;
};

// Runs this thread's messages until pred() holds or the time is up.
template <class Pred>
bool PumpUntil(Pred pred, int ms = 15000);
bool PumpFor(int ms);

}  // namespace webtest

#include <windows.h>
namespace webtest {
template <class Pred>
bool PumpUntil(Pred pred, int ms) {
    DWORD end = ::GetTickCount() + ms;
    while (!pred()) {
        if (static_cast<int>(end - ::GetTickCount()) <= 0)
            return false;
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
        if (pred())
            return true;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}
}  // namespace webtest
