#pragma once
// The test server started by the CTest fixture (testworld/apiserver): its ports,
// its CA files, and what it recorded. Control requests go over a plain socket,
// so they do not depend on the clients under test.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

struct ServerInfo {
    int httpPort = 0;
    int httpsPort = 0;
    std::string caFile;       // the authority that signed the server's certificate
    std::string otherCaFile;  // an authority that signed nothing the server shows
};

// Read once from VELMORA_NET_SERVER_DIR; fails the test when missing.
const ServerInfo& Server();
// "http://127.0.0.1:<port>" + path.
std::string HttpUrl(const std::string& path);
// "https://localhost:<port>" + path.
std::string HttpsUrl(const std::string& path);
// A path prefix no other test uses: "/<kind>/<test name>-<n>".
std::string UniquePath(const std::string& kind);

// Raw bytes of the last request the server got for this path (before '?').
std::string LastRequest(const std::string& path);
std::vector<std::string> AllRequests(const std::string& path);
// Body of a control answer (e.g. "/_stats?path=...").
std::string Control(const std::string& target);

// Byte i of every file the server serves.
uint8_t PatternByte(uint64_t i);
std::string PatternBytes(uint64_t start, uint64_t length);

// The header block (up to the empty line) and the body of a raw request.
std::string HeadOf(const std::string& raw);
std::string BodyOf(const std::string& raw);

// The download reports the server got at this path (a download-log host's
// "/logs/resource/downloadlogs"), as (download_mode, status) pairs in arrival
// order; ("?", -1) for one that does not parse.
std::vector<std::pair<std::string, int>> DownloadReports(const std::string& path);

}  // namespace nettest
