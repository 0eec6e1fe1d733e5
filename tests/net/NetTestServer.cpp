/*
 * Locates the running test server and lets a test read back what that server recorded. The ports
 * are loaded once, on first use, and both the URL builders and the socket exchange take them from
 * there. A test makes a path of its own, lets the client under test request it, then asks for the
 * same path through Control, which sends one GET and strips the reply's header. The request lists
 * and download reports are built on that answer.
 */
#include "tests/net/NetTestServer.h"

#include "Share/RandomText.h"
#include "Share/WinApi.h"
#include "tests/support/TestSupport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace nettest {

namespace {
ServerInfo LoadInfo() {
    ServerInfo info;
    const char* dir = std::getenv("VELMORA_NET_SERVER_DIR");
    if (!dir)
        throw std::runtime_error("VELMORA_NET_SERVER_DIR is not set (run through ctest)");
    std::filesystem::path base = testsupport::FromHostPath(dir);
    std::ifstream in(base / L"server.info");
    in >> info.httpPort >> info.httpsPort;
    // A file that cannot be opened, or that does not begin with a number, leaves httpPort at 0, so
    // one check covers both.
    if (!info.httpPort)
        throw std::runtime_error("test server info missing");
    info.caFile = (base / L"ca.pem").string();
    info.otherCaFile = (base / L"other-ca.pem").string();
    return info;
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
    addr.sin_port = htons(static_cast<u_short>(Server().httpPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::closesocket(s);
        throw std::runtime_error("cannot reach the test server");
    }
    ::send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string reply;
    char buffer[65536];
    // Control asks for "Connection: close", so the server's close marks the end of the reply and
    // recv gives 0. An error gives a negative count and also ends the loop, and the bytes received
    // so far are returned.
    for (;;) {
        int n = ::recv(s, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::closesocket(s);
    return reply;
}
}  // namespace

const ServerInfo& Server() {
    // If LoadInfo throws, the static stays uninitialised and the next call tries again.
    static const ServerInfo info = LoadInfo();
    return info;
}

std::string HttpUrl(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(Server().httpPort) + path;
}

std::string HttpsUrl(const std::string& path) {
    return "https://localhost:" + std::to_string(Server().httpsPort) + path;
}

std::string UniquePath(const std::string& kind) {
    static std::atomic<int> counter{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
    // Parameterized tests have a '/' in their names; replacing it keeps the name one segment of
    // the path.
    for (char& c : name)
        if (c == '/')
            c = '_';
    // Wine hands a process id out again once its process has ended, so the id
    // alone does not keep a second run of a test program against the same
    // server apart from the first (ctest --repeat, a rerun by hand): a number
    // drawn once per run does.
    static const std::string run = std::to_string(RandomNumber(0));
    return "/" + kind + "/" + name + "-" + std::to_string(::GetCurrentProcessId()) + "-" + run + "-" +
           std::to_string(++counter);
}

std::string Control(const std::string& target) {
    std::string reply =
        Exchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

namespace {
// The path as a query value: the server decodes it once.
std::string QueryValue(const std::string& path) {
    // A '%' already in the path must survive that decoding: "/a%20b" goes out as "/a%2520b" and is
    // read as "/a%20b" again.
    std::string out;
    for (char c : path)
        out += (c == '%') ? std::string("%25") : std::string(1, c);
    return out;
}
}  // namespace

std::string LastRequest(const std::string& path) {
    return Control("/_last?path=" + QueryValue(path));
}

std::vector<std::string> AllRequests(const std::string& path) {
    std::string all = Control("/_all?path=" + QueryValue(path));
    std::vector<std::string> out;
    size_t pos = 0;
    // Each record is an 8-byte big-endian length followed by that many bytes, so a length of 5
    // moves pos on by 13. An empty answer gives an empty list.
    while (pos + 8 <= all.size()) {
        uint64_t n = 0;
        for (int i = 0; i < 8; ++i)
            n = (n << 8) | static_cast<uint8_t>(all[pos + i]);
        out.push_back(all.substr(pos + 8, n));
        pos += 8 + n;
    }
    return out;
}

// The second term keeps neighbouring 256-byte blocks different, since k * 31 alone repeats every
// 256 bytes. For i = 300 the sum is 9300 + 7 = 9307, whose low byte is 91.
uint8_t PatternByte(uint64_t i) {
    const uint64_t k = i % 1048573;
    return static_cast<uint8_t>((k * 31 + (k >> 8) * 7) & 0xFF);
}

std::string PatternBytes(uint64_t start, uint64_t length) {
    std::string out(length, '\0');
    for (uint64_t i = 0; i < length; ++i)
        out[i] = static_cast<char>(PatternByte(start + i));
    return out;
}

std::string HeadOf(const std::string& raw) {
    size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? raw : raw.substr(0, end + 4);
}

std::string BodyOf(const std::string& raw) {
    size_t end = raw.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : raw.substr(end + 4);
}

std::vector<std::pair<std::string, int>> DownloadReports(const std::string& path) {
    std::vector<std::pair<std::string, int>> reports;
    for (const std::string& raw : AllRequests(path)) {
        // "data" is itself JSON text inside a JSON string, hence the two parses. A report that
        // throws still takes its place in the list, and since -1 can also be a real status, the
        // "?" is what marks it.
        try {
            const auto body = nlohmann::json::parse(BodyOf(raw));
            const auto data = nlohmann::json::parse(body["data"].get<std::string>());
            reports.emplace_back(data["download_mode"].get<std::string>(),
                                 std::stoi(data["status"].get<std::string>()));
        } catch (const std::exception&) {
            reports.emplace_back("?", -1);
        }
    }
    return reports;
}

}  // namespace nettest
