#pragma once
// Routines shared by the disk engine and the boot-record library: the engine's
// debug log line, the English text of a Windows error, a write that retries,
// and the UTF-8 conversions those need. All texts are narrow UTF-8.
//
// Everything lives in namespace diskbase: the utility library has helpers of
// the same names (FormatMessageUtf8 and friends) with their own contracts.
#include <cstdarg>
#include <functional>
#include <string>

#include "Share/WinApi.h"

namespace diskbase {

// Formats one line (printf style, UTF-8; output beyond 4092 bytes is cut),
// removes trailing white space, ends it with CR LF and passes it to
// OutputDebugStringW. A cut line goes out as its 4092 bytes, without CR LF.
// The line buffer is per thread.
void DiskLog(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// Receives every line DiskLog writes (UTF-8, as passed to the debugger output,
// CR LF included) in addition to the debugger output. Meant for tests; set a
// null sink to stop. The sink is called on the thread that logs.
using DiskLogSink = void (*)(const char* line, void* context);
void SetDiskLogSink(DiskLogSink sink, void* context);

// "[0x%08lX] " with the calling thread's last error, followed by the English
// system message for it (without trailing CR, LF and blanks), or a short note
// in parentheses when Windows has no text. The text lives in a per-thread
// buffer of 256 bytes that the next call on the same thread overwrites. The
// thread's last error is the same after the call.
const char* GetLastErrorText();

// How one try of a retried write ended: written, failed (try again after the
// pause), or failed so that no further try makes sense.
enum class WriteTry { Done, Failed, Abort };

// The one retry loop of the disk writes: up to attempts tries (0 counts as 1),
// 5 seconds apart, the pauses taken on Clock() (diskbase/DiskIo.h). With
// announce, "Retrying in 5 seconds..." is logged before each pause. True when
// a try reported Done.
bool RetryWrite(DWORD attempts, bool announce, const std::function<WriteTry(DWORD attempt)>& tryOnce);

// Writes size bytes at the handle's current file pointer through Devices(),
// making up to attempts tries (0 counts as 1), 5 seconds apart, moving the
// pointer back to where the first try began before each retry. No retry when
// that position cannot be read at the start. True only when one try wrote
// every byte; written (may be null) receives the count of the last try.
bool WriteFileWithRetry(HANDLE h, const void* buf, DWORD size, DWORD* written, DWORD attempts);

// A newly allocated UTF-16 copy of a UTF-8 text, freed by the caller with
// free(). Null for null; an allocated empty text for ""; null when the
// conversion fails. Invalid bytes become U+FFFD.
wchar_t* Utf8ToWideAlloc(const char* text);

// A wide text (up to its first zero character) as UTF-8, for log lines and
// names; empty when the text is empty or cannot be converted.
std::string WideToUtf8(const std::wstring& text);

// FormatMessageW into a wide buffer of size units, then the text converted to
// UTF-8 into buffer (size bytes). Returns the bytes stored including the
// terminating zero, or 0; the last error is that of FormatMessageW, or of the
// conversion when that failed. FORMAT_MESSAGE_ALLOCATE_BUFFER is refused
// (ERROR_INVALID_PARAMETER).
int FormatMessageUtf8(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, char* buffer,
                      DWORD size, va_list* args);

}  // namespace diskbase
