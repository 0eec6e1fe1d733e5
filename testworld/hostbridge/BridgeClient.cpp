/*
 * Carries one request to a bridge on the same machine and brings one line back. Port supplies the
 * number Ask takes, and the functions share no state. Ask checks the fields before it opens a
 * socket, sends the joined line, then reads up to the first line feed. The failures it detects
 * come back as text beginning with ERR.
 */
#include "testworld/hostbridge/BridgeClient.h"

#include <cwchar>

#include "Share/WinApi.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace hostbridge {

unsigned short Port() {
    wchar_t text[16] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VELMORA_HOSTBRIDGE", text, 16);
    // When the value does not fit, the call returns the size it needs, so 16 or more means the
    // buffer holds no usable text.
    if (n == 0 || n >= 16)
        return 0;
    const unsigned long port = wcstoul(text, nullptr, 10);
    return port > 0 && port < 65536 ? static_cast<unsigned short>(port) : 0;
}

std::string HostPath(const std::wstring& path) {
    using ToUnixFn = char*(__cdecl*)(const wchar_t*);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32");
    // Only Wine's kernel32 exports this function; on real Windows the lookup gives null and the
    // result is empty.
    auto toUnix = kernel != nullptr ? reinterpret_cast<ToUnixFn>(reinterpret_cast<void*>(
                                          ::GetProcAddress(kernel, "wine_get_unix_file_name")))
                                    : nullptr;
    if (toUnix == nullptr)
        return {};
    char* unixPath = toUnix(path.c_str());
    if (unixPath == nullptr)
        return {};
    // Copied first, because the converted path is a process heap block that is freed next.
    std::string out(unixPath);
    ::HeapFree(::GetProcessHeap(), 0, unixPath);
    return out;
}

bool IsField(const std::string& text) {
    return text.find_first_of("\t\r\n") == std::string::npos;
}

std::string Ask(unsigned short port, const std::vector<std::string>& fields) {
    std::string request;
    for (const std::string& field : fields) {
        if (!IsField(field))
            return "ERR bad field";
        request += (request.empty() ? "" : "\t") + field;
    }
    request += "\n";
    WSADATA wsa;
    // Port 0 is tested before WSAStartup, so this early return owes no WSACleanup.
    if (port == 0 || ::WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return "ERR no bridge";
    std::string answer;
    bool reached = false;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0 &&
            ::send(s, request.data(), static_cast<int>(request.size()), 0) ==
                static_cast<int>(request.size())) {
            reached = true;
            char buffer[256];
            int n = 0;
            // TCP may deliver the line in pieces, so reading goes on until a line feed, a close or
            // an error.
            while (answer.find('\n') == std::string::npos && (n = ::recv(s, buffer, sizeof(buffer), 0)) > 0)
                answer.append(buffer, n);
        }
        ::closesocket(s);
    }
    ::WSACleanup();
    if (!reached)
        return "ERR no bridge";
    const size_t end = answer.find('\n');
    if (end == std::string::npos)
        return "ERR no answer";
    // For "OK\r\n" end is 3, which leaves "OK\r"; the carriage return then goes too.
    answer.resize(end);
    if (!answer.empty() && answer.back() == '\r')
        answer.pop_back();
    return answer;
}

}  // namespace hostbridge
