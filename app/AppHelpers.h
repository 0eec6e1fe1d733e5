#pragma once
// The executable's own helpers that need the HTTP client or answer the
// toolkit's string type; the plain Win32 ones live in Share/Win32Helpers.h.
#include <string>

#include "platform/soui/SoUiTypes.h"

namespace app_helpers {

// True when a plain GET of the probe page completes at the transport level
// (any HTTP status counts); false on any transport failure, including a
// connect that takes longer than 3000 ms. The page comes from the service
// settings ("probe_url").
bool IsInternetReachable();
// The same probe against a given address.
bool IsInternetReachable(const std::string& url);

// Folder of the running executable, without a trailing backslash.
SOUI::SStringW GetModuleDirectory();

// The toolkit string in the OEM code page, or in UTF-8.
SOUI::SStringA ToolkitStringToOem(const SOUI::SStringW& text);
SOUI::SStringA ToolkitStringToUtf8(const SOUI::SStringW& text);
// UTF-8 text to a toolkit string (cut at an embedded zero; malformed bytes become U+FFFD).
SOUI::SStringW Utf8ToToolkitString(const std::string& text);

}  // namespace app_helpers
