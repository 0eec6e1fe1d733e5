/*
 * Connects the tests to the node.dll beside the test program and to the local test server.
 * UseNodeEngine fills the wke function table from that DLL, while Node resolves the test-only
 * exports from the same path. The address, certificate and path helpers read the shared nettest
 * server, and TrustStandIn turns two of those values into process-wide settings that last until
 * UntrustStandIn. The socket helpers work on loopback ports the system picks.
 */
#include "tests/uikit/WebTestEngine.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "net/DownloadServiceHosts.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/TestSupport.h"

namespace webtest {

namespace {
// Loaded on first use and not freed here, so pointers taken from it stay valid. A failed load is
// kept as well: the null handle is not retried.
HMODULE NodeModule() {
    static HMODULE m = ::LoadLibraryW((testsupport::ExeDir() / L"node.dll").c_str());
    return m;
}

// T must match the export's real signature, since nothing checks it. A missing export throws with
// its name instead of leaving a null pointer to be called later.
template <class T>
T Export(const char* name) {
    FARPROC p = ::GetProcAddress(NodeModule(), name);
    if (!p)
        throw std::runtime_error(std::string("node.dll lacks ") + name);
    return reinterpret_cast<T>(reinterpret_cast<void*>(p));
}

}  // namespace

// A failed ASSERT_TRUE returns from this function only; the caller goes on unless it checks for a
// fatal failure.
void UseNodeEngine() {
    ResetWkeTable();
    ASSERT_TRUE(LoadWkeLibraryFrom((testsupport::ExeDir() / L"node.dll").wstring(), nullptr));
}

const NodeTest& Node() {
    // Filled by position, so the order must be that of NodeTest's members. If an Export throws,
    // the static stays unset and the next call tries again.
    static NodeTest t{Export<NodeTestCallFunctionFn>("nodeTestCallFunction"),
                      Export<NodeTestIsBoundFn>("nodeTestIsBound"),
                      Export<NodeTestClearBindingsFn>("nodeTestClearBindings"),
                      Export<NodeTestScriptCountFn>("nodeTestScriptCount"),
                      Export<NodeTestGetScriptFn>("nodeTestGetScript"),
                      Export<NodeTestInputCountFn>("nodeTestInputCount"),
                      Export<NodeTestGetInputFn>("nodeTestGetInput"),
                      Export<NodeTestClearInputFn>("nodeTestClearInput"),
                      Export<NodeTestSetCursorTypeFn>("nodeTestSetCursorType"),
                      Export<NodeTestGetViewInfoFn>("nodeTestGetViewInfo"),
                      Export<NodeTestViewCountFn>("nodeTestViewCount"),
                      Export<NodeTestSetScreenDpiFn>("nodeTestSetScreenDpi")};
    return t;
}

NodeViewInfo ViewInfo(wkeWebView view) {
    NodeViewInfo info{};
    Node().viewInfo(view, &info);
    return info;
}

int HttpPort() {
    return nettest::Server().httpPort;
}
int HttpsPort() {
    return nettest::Server().httpsPort;
}
std::wstring HttpBase() {
    return L"http://127.0.0.1:" + std::to_wstring(HttpPort()) + L"/";
}
std::wstring HttpsBase() {
    return L"https://localhost:" + std::to_wstring(HttpsPort()) + L"/";
}
std::string CaFile() {
    return nettest::Server().caFile;
}
std::string OtherCaFile() {
    return nettest::Server().otherCaFile;
}
std::string RecordedPaths() {
    return nettest::Control("/_paths");
}

void TrustStandIn() {
    _putenv_s("VELMORA_NODE_CAINFO", CaFile().c_str());
    const std::wstring base = HttpsBase();
    // Narrowing character by character is enough because the base is plain ASCII.
    service_hosts::SetAppHost(std::string(base.begin(), base.end()));
}

void UntrustStandIn() {
    _putenv_s("VELMORA_NODE_CAINFO", "");
    service_hosts::SetAppHost("");
}

// Binding to port 0 makes the system assign a free port; its number is read back before the socket
// closes.
int ClosedPort() {
    static bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::closesocket(s);
    return ntohs(addr.sin_port);
}

// Takes a port as ClosedPort does but keeps the socket listening. Clients connect into the backlog
// and get no reply, since nothing calls accept.
SilentListener::SilentListener() {
    ClosedPort();  // starts Winsock
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::listen(s, 8);
    int len = sizeof(addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    socket_ = s;
    port_ = ntohs(addr.sin_port);
}

SilentListener::~SilentListener() {
    ::closesocket(static_cast<SOCKET>(socket_));
}

bool PumpFor(int ms) {
    // The signed difference stays right when the tick count wraps. PumpFor(100) ends through its
    // own condition, well before PumpUntil's limit of 1100 ms.
    DWORD end = ::GetTickCount() + ms;
    return PumpUntil([end] { return static_cast<int>(end - ::GetTickCount()) <= 0; }, ms + 1000);
}

}  // namespace webtest
