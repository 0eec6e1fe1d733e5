#pragma once
// The executable's own helpers that need the HTTP client or answer the
// toolkit's string type; the plain Win32 ones live in Share/Win32Helpers.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "shipped/soui/SoUiTypes.h"

namespace app_helpers {

// True when a plain GET of the probe page completes at the transport level
// (any HTTP status counts); false on any transport failure, including a
// connect that takes longer than 3000 ms and a transfer that has not ended
// 10 s after that. The page comes from the service settings ("probe_url");
// an empty or malformed address is a failed probe. Once `cancelled` answers
// true (asked every 50 ms on a thread of its own), the probe ends as failed.
// The page itself is neither kept nor read past its first kProbeReplyCap
// bytes: a reply that brings more ends there and counts as reachable.
bool IsInternetReachable(const std::function<bool()>& cancelled = {});
// The same probe against a given address.
bool IsInternetReachable(const std::string& url, const std::function<bool()>& cancelled = {});
// The connect time-out and the whole probe's limit, in milliseconds.
inline constexpr int64_t kProbeConnectTimeoutMs = 3000;
inline constexpr int64_t kProbeTimeoutMs = kProbeConnectTimeoutMs + 10000;
inline constexpr size_t kProbeReplyCap = 64 * 1024;

// Folder of the running executable, without a trailing backslash.
SOUI::SStringW GetModuleDirectory();

// The toolkit string in the OEM code page, or in UTF-8.
// The next two have no caller in the program: kept as a named interface.
SOUI::SStringA ToolkitStringToOem(const SOUI::SStringW& text);
SOUI::SStringA ToolkitStringToUtf8(const SOUI::SStringW& text);
// UTF-8 text to a toolkit string (cut at an embedded zero; malformed bytes become U+FFFD).
// No caller in the program: kept as a named interface.
SOUI::SStringW Utf8ToToolkitString(const std::string& text);

}  // namespace app_helpers
