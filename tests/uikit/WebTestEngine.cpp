#include "tests/uikit/WebTestEngine.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace webtest {

namespace {
HMODULE NodeModule() {
    static HMODULE m = ::LoadLibraryW((testsupport::ExeDir() / L"node.dll").c_str());
    return m;
}

template <class T>
T Export(const char* name) {
    FARPROC p = ::GetProcAddress(NodeModule(), name);
    if (!p)
        throw std::runtime_error(std::string("node.dll lacks ") + name);
    return reinterpret_cast<T>(reinterpret_cast<void*>(p));
}

std::filesystem::path StateDir() {
    const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
    if (!dir)
        throw std::runtime_error("VELMORA_NET_SERVER_DIR is not set (run through ctest)");
    return testsupport::FromHostPath(dir);
}

std::pair<int, int> Ports() {
    static std::pair<int, int> ports = [] {
        std::ifstream in(StateDir() / L"server.info");
        int a = 0, b = 0;
        in >> a >> b;
        if (!a)
            throw std::runtime_error("API stand-in info missing");
        return std::make_pair(a, b);
    }();
    return ports;
}

std::string Exchange(const std::string& request) {
    static bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<u_short>(HttpPort()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::closesocket(s);
        throw std::runtime_error("cannot reach the API stand-in");
    }
    ::send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string reply;
    char buffer[65536];
    for (int n; (n = ::recv(s, buffer, sizeof(buffer), 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(n));
    ::closesocket(s);
    size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}
}  // namespace

void UseNodeEngine() {
    ResetWkeTable();
    ASSERT_TRUE(LoadWkeLibraryFrom((testsupport::ExeDir() / L"node.dll").wstring(), nullptr));
}

const NodeTest& Node() {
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
                      Export<NodeTestViewCountFn>("nodeTestViewCount")};
    return t;
}

NodeViewInfo ViewInfo(wkeWebView view) {
    NodeViewInfo info{};
    Node().viewInfo(view, &info);
    return info;
}

int HttpPort() {
    return Ports().first;
}
int HttpsPort() {
    return Ports().second;
}
std::wstring HttpBase() {
    return L"http://127.0.0.1:" + std::to_wstring(HttpPort()) + L"/";
}
std::wstring HttpsBase() {
    return L"https://localhost:" + std::to_wstring(HttpsPort()) + L"/";
}
std::string CaFile() {
    return (StateDir() / L"ca.pem").string();
}
std::string OtherCaFile() {
    return (StateDir() / L"other-ca.pem").string();
}
std::string RecordedPaths() {
    return Exchange("GET /_paths HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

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
    DWORD end = ::GetTickCount() + ms;
    return PumpUntil([end] { return static_cast<int>(end - ::GetTickCount()) <= 0; }, ms + 1000);
}

}  // namespace webtest
