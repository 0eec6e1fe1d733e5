/*
 * Builds a one-line text for the calling thread's last error: the code in hex, then the system's
 * English message or a note on why there is none. The message comes from FormatMessageUtf8, which
 * also searches a module's table if MessageModule finds a suitable one loaded.
 */
#include <cstdio>
#include <cstring>

#include "diskbase/DiskBase.h"

namespace diskbase {
namespace {

constexpr size_t kErrorText = 256;
constexpr DWORD kEnglishUs = 0x0409;

// The module whose message table holds E's text, when it is already loaded.
// Modules are only looked up, never loaded for this.
HMODULE MessageModule(DWORD e) {
    // The facility sits in bits 16 to 28 of an HRESULT. 0x80070005 gives 7, which has no module
    // here, while a plain code such as 12007 gives 0 and is matched by its range.
    const DWORD facility = (e >> 16) & 0x1FFF;
    if (facility == 0 && e >= 12000 && e <= 12190)
        return ::GetModuleHandleA("wininet.dll");
    if (facility == 4)
        return ::GetModuleHandleA("vdsutil.dll");
    if (facility == 322)
        return ::GetModuleHandleA("wimgapi.dll");
    return nullptr;
}

}  // namespace

const char* GetLastErrorText() {
    thread_local char text[kErrorText];
    // Read first, because the module lookup and the formatting below can overwrite the last error.
    const DWORD e = ::GetLastError();
    const HMODULE module = MessageModule(e);

    int len = snprintf(text, sizeof(text), "[0x%08lX] ", e);
    // IGNORE_INSERTS leaves placeholders such as %1 in the text; no arguments are passed that
    // could fill them.
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (module)
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
    // The prefix takes 13 characters, which leaves 243 bytes for the message. Only the low 16 bits
    // are looked up, so 0x80070005 finds the text of error 5.
    int got = FormatMessageUtf8(flags, module, e & 0xFFFF, kEnglishUs, text + len,
                                static_cast<DWORD>(sizeof(text) - len), nullptr);
    const DWORD formatError = ::GetLastError();
    if (got <= 0)
        text[len] = '\0';  // a failed conversion may leave a partial, unterminated text
    size_t end = strlen(text);
    while (end > static_cast<size_t>(len) &&
           (text[end - 1] == '\r' || text[end - 1] == '\n' || text[end - 1] == ' '))
        text[--end] = '\0';

    if (got <= 0 || end == static_cast<size_t>(len)) {
        if (formatError == 0 || got > 0)
            snprintf(text, sizeof(text), "[0x%08lX] (No Windows Error String)", e);
        else if (formatError == ERROR_MR_MID_NOT_FOUND || formatError == ERROR_MUI_FILE_NOT_FOUND ||
                 formatError == ERROR_MUI_FILE_NOT_LOADED)
            snprintf(text, sizeof(text),
                     "[0x%08lX] (NB: This system was unable to provide an English error message)", e);
        else
            snprintf(text, sizeof(text), "[0x%08lX] (FormatMessage error code 0x%08lX)", e, formatError);
    }
    ::SetLastError(e);
    return text;
}

}  // namespace diskbase
