/*
 * Exercises the app_helpers functions: the reachability probe against loopback servers, the
 * program folder lookup, and the conversions between toolkit strings, OEM and UTF-8. Each server
 * binds a free port in its constructor and serves one connection on its own thread, while the test
 * passes its address to the probe. Teardown closes the listener first to release a waiting accept,
 * then joins the thread, so no socket work outlives the object.
 */
#include <gtest/gtest.h>

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "UI/common/AppHelpers.h"
#include "tests/support/TestSupport.h"

namespace {

// A one-shot loopback listener that answers any request with the given status line.
class TinyHttpServer {
public:
    explicit TinyHttpServer(std::string statusLine) : status_(std::move(statusLine)) {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname below reads back the number
        // chosen.
        addr.sin_port = 0;
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(listener_, 1);
        int len = sizeof(addr);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET)
                return;
            char buf[4096];
            std::string req;
            // The request can arrive in pieces, so they are gathered until the blank line that
            // ends the headers. Closing with unread bytes could reset the connection and cost the
            // client the answer.
            while (req.find("\r\n\r\n") == std::string::npos) {
                const int n = recv(c, buf, sizeof(buf), 0);
                if (n <= 0)
                    break;
                req.append(buf, size_t(n));
            }
            const std::string answer = status_ + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno";
            send(c, answer.data(), int(answer.size()), 0);
            shutdown(c, SD_SEND);
            closesocket(c);
        });
    }
    ~TinyHttpServer() {
        // A thread still in accept gets INVALID_SOCKET from this and returns; without it the join
        // would hang when no client came.
        closesocket(listener_);
        if (thread_.joinable())
            thread_.join();
        WSACleanup();
    }
    int port() const { return port_; }

private:
    std::string status_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
};

// A loopback listener that takes one connection, reads the request and then
// says nothing until it is closed.
class StallingServer {
public:
    StallingServer() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(listener_, 1);
        int len = sizeof(addr);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            client_ = accept(listener_, nullptr, nullptr);
            char buf[4096];
            while (client_ != INVALID_SOCKET && recv(client_, buf, sizeof(buf), 0) > 0) {
            }
        });
    }
    ~StallingServer() { Close(); }
    // Ends the connection: a probe still waiting gets its answer now.
    void Close() {
        // listener_ doubles as the closed mark, so the destructor does nothing after a test has
        // called Close itself.
        if (listener_ == INVALID_SOCKET)
            return;
        closesocket(listener_);
        listener_ = INVALID_SOCKET;
        // Shutdown wakes the thread's recv but keeps the handle valid; closesocket waits until
        // after the join, so the thread does not read from a closed or reused handle.
        if (client_ != INVALID_SOCKET)
            shutdown(client_, SD_BOTH);
        if (thread_.joinable())
            thread_.join();
        if (client_ != INVALID_SOCKET)
            closesocket(client_);
        WSACleanup();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<SOCKET> client_{INVALID_SOCKET};
    int port_ = 0;
    std::thread thread_;
};

// A loopback listener that answers one request with a page without an end:
// it sends 16 KiB a millisecond until the reader goes away or the server is
// closed.
class EndlessPageServer {
public:
    EndlessPageServer() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(listener_, 1);
        int len = sizeof(addr);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            SOCKET c = accept(listener_, nullptr, nullptr);
            if (c == INVALID_SOCKET)
                return;
            char buf[4096];
            recv(c, buf, sizeof(buf), 0);
            // No Content-Length is given, so only the end of the connection would end the body,
            // and the reader has to stop by itself.
            const std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            send(c, head.data(), int(head.size()), 0);
            const std::string chunk(16384, 'x');
            // send fails once the reader has closed its end, which ends the loop; stop_ covers a
            // reader still taking data at teardown.
            while (!stop_ && send(c, chunk.data(), int(chunk.size()), 0) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            closesocket(c);
        });
    }
    ~EndlessPageServer() {
        stop_ = true;
        closesocket(listener_);
        if (thread_.joinable())
            thread_.join();
        WSACleanup();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    SOCKET listener_ = INVALID_SOCKET;
    std::atomic<bool> stop_{false};
    int port_ = 0;
    std::thread thread_;
};

// Binds a socket without listening to learn a free port, then releases it, so that a connection to
// the returned port finds no listener.
int ClosedLoopbackPort() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    int len = sizeof(addr);
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    closesocket(s);  // nothing listens there any more
    WSACleanup();
    return port;
}

}  // namespace

// Error statuses count too: 404 and 500 still prove that a server answered. Each status gets a
// fresh server because one accepts only a single connection.
TEST(InternetProbe, AnyHttpStatusCountsAsReachable) {
    for (const char* status :
         {"HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found", "HTTP/1.1 500 Internal Server Error"}) {
        TinyHttpServer server(status);
        EXPECT_TRUE(
            app_helpers::IsInternetReachable("http://127.0.0.1:" + std::to_string(server.port()) + "/"))
            << status;
    }
}

// A page that never ends is read only to the cap: the server has answered,
// so the network counts as reachable, and the page is not kept.
TEST(InternetProbe, AnEndlessPageEndsAtTheCapAndCountsAsReachable) {
    EndlessPageServer server;
    EXPECT_TRUE(app_helpers::IsInternetReachable(server.Url()));
}

TEST(InternetProbe, TransportFailureIsUnreachable) {
    EXPECT_FALSE(
        app_helpers::IsInternetReachable("http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/"));
    EXPECT_FALSE(app_helpers::IsInternetReachable("not a url"));
}

TEST(InternetProbe, AnEmptyAddressIsAFailedProbe) {
    // Starts as true so that a call that threw, leaving it unassigned, would fail the last check
    // as well.
    bool reachable = true;
    EXPECT_NO_THROW(reachable = app_helpers::IsInternetReachable(std::string()));
    EXPECT_FALSE(reachable);
}

// A server that accepts and then stalls: the probe gives up at its limit, or
// at once when its owner cancels. Each wait below is a bound that only a
// probe without a limit (or without a cancel) exceeds.
TEST(InternetProbe, AStallingServerFailsTheProbeAtItsLimit) {
    StallingServer server;
    auto probe =
        std::async(std::launch::async, [&] { return app_helpers::IsInternetReachable(server.Url()); });
    // The result is taken before Close, since closing would itself end the probe and hide a
    // missing limit.
    const bool ended = probe.wait_for(std::chrono::milliseconds(app_helpers::kProbeTimeoutMs + 20000)) ==
                       std::future_status::ready;
    // Close must come before get: a probe without a limit would otherwise block get, and the
    // future's destructor, for good.
    server.Close();
    EXPECT_TRUE(ended) << "the probe waits for ever on a silent server";
    EXPECT_FALSE(probe.get());
}

TEST(InternetProbe, ACancelEndsTheProbe) {
    StallingServer server;
    std::atomic<bool> cancel{false};
    auto probe = std::async(std::launch::async, [&] {
        return app_helpers::IsInternetReachable(server.Url(), [&cancel] { return cancel.load(); });
    });
    // Gives the probe time to connect and start waiting, so the cancel meets a request under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
    // Half the limit keeps a plain timeout from passing as a cancel: with a limit of T ms this
    // wait ends near 300 + T/2, which is before T when T exceeds 600.
    const bool ended = probe.wait_for(std::chrono::milliseconds(app_helpers::kProbeTimeoutMs / 2)) ==
                       std::future_status::ready;
    server.Close();
    EXPECT_TRUE(ended) << "the cancel did not end the probe";
    EXPECT_FALSE(probe.get());
}

TEST(ModuleDirectory, IsTheProgramFolderWithoutTrailingBackslash) {
    const SOUI::SStringW dir = app_helpers::GetModuleDirectory();
    ASSERT_FALSE(dir.IsEmpty());
    EXPECT_NE(dir.back(), L'\\');
    EXPECT_EQ(std::filesystem::path(dir.c_str()), testsupport::ExeDir());
}

TEST(ToolkitStrings, ConvertThroughOemAndUtf8) {
    // One ASCII letter and three Chinese characters: 1 + 3 * 2 = 7 bytes in code page 936, 1 + 3 *
    // 3 = 10 in UTF-8.
    const SOUI::SStringW text = L"U盘启动";
    // Code page 936 is the OEM code page here.
    EXPECT_EQ(app_helpers::ToolkitStringToOem(text), std::string("U\xC5\xCC\xC6\xF4\xB6\xAF"));
    EXPECT_EQ(app_helpers::ToolkitStringToUtf8(text), std::string("U\xE7\x9B\x98\xE5\x90\xAF\xE5\x8A\xA8"));
    EXPECT_EQ(app_helpers::Utf8ToToolkitString("U\xE7\x9B\x98\xE5\x90\xAF\xE5\x8A\xA8"), text);
    // The explicit length of 5 carries the NUL into the string; the result ends there, as ab, and
    // cd is dropped.
    EXPECT_EQ(app_helpers::Utf8ToToolkitString(std::string("ab\0cd", 5)), SOUI::SStringW(L"ab"));
    // 0xFF cannot occur in UTF-8, so it becomes the replacement character U+FFFD instead of
    // failing the conversion.
    EXPECT_EQ(app_helpers::Utf8ToToolkitString("\xFF"), SOUI::SStringW(L"\xFFFD"));
    EXPECT_TRUE(app_helpers::ToolkitStringToOem(L"").empty());
    EXPECT_TRUE(app_helpers::Utf8ToToolkitString("").IsEmpty());
}
