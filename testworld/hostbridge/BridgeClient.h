#pragma once
// The Windows side's client of the host bridge (hostbridge.py beside this
// file, which documents the requests): one request line of tab-separated
// fields over a loopback connection, one answer line back.
#include <string>
#include <vector>

namespace hostbridge {

// The bridge's port from VELMORA_HOSTBRIDGE, or 0 when none is set.
unsigned short Port();

// The host path of a Windows path, through Wine's own conversion; "" when
// there is none.
std::string HostPath(const std::wstring& path);

// True when the text can travel as one field (no tab, CR or LF).
bool IsField(const std::string& text);

// Sends the fields and answers the bridge's line without its line end:
// "OK" or "ERR <reason>"; "ERR no bridge" when it cannot be reached and
// "ERR bad field" when a field holds a tab or line end.
std::string Ask(unsigned short port, const std::vector<std::string>& fields);

}  // namespace hostbridge
