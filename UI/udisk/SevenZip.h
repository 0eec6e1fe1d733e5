#pragma once
// Extraction with the console 7-Zip ("7z.exe" in the program's own folder,
// started by its full path and never searched for), and the hand-off of a
// text and a callable from a worker to the UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Share/WinApi.h"

namespace SevenZip {

// Called with the percent (0 to 100); answers true to go on reading, false to
// stop. May be empty.
using ProgressCallback = std::function<bool(int32_t)>;

// The command line of an extraction: 7z.exe x "archive" -o"folder" -bsp1 -y
// followed by `extraSwitches` as they are (the caller supplies any leading
// space). 7-Zip splits its command line by its own rule, so the paths stand in
// plain quotes (command_line::QuoteForSevenZip); empty when a path holds a
// quote, which 7-Zip cannot be given.
std::wstring BuildExtractCommandLine(std::wstring_view archive, std::wstring_view outFolder,
                                     std::wstring_view extraSwitches);

// The 7-Zip the extraction starts: "7z.exe" in the running program's folder.
std::wstring ProgramPath();

// What Extract answers when 7-Zip still ran at its limit
// (tool_wait::ImageToolLimitMs): it is left to finish on its own and what it
// writes is not to be used. 7-Zip's own codes are all below it.
inline constexpr uint32_t kStillRunning = WAIT_TIMEOUT;

// Runs the extraction with ProgramPath and blocks until 7-Zip has ended, at
// most its limit (then kStillRunning). The
// callback runs on the caller's thread; when it answers false the reading
// stops but 7-Zip is left to finish. Answers 7-Zip's exit code, or the Win32
// error when it could not be started (ERROR_FILE_NOT_FOUND, logged, when there
// is no 7z.exe beside the program: no other one is looked for;
// ERROR_INVALID_NAME, nothing started, when a path holds a quote).
uint32_t Extract(std::wstring_view archive, std::wstring_view outFolder, std::wstring_view extraSwitches,
                 const ProgressCallback& progress);
// The same with the 7-Zip at the full path `sevenZip`.
uint32_t ExtractWith(const std::wstring& sevenZip, std::wstring_view archive, std::wstring_view outFolder,
                     std::wstring_view extraSwitches, const ProgressCallback& progress);
uint32_t Extract(std::wstring_view archive, std::wstring_view outFolder, const ProgressCallback& progress);

// Reads the first percentage of one piece of console output and reports it;
// "Everything is Ok" reports 100. Answers the callback's answer, or true when
// nothing was reported.
bool ParseProgress(std::string_view piece, const ProgressCallback& progress);
// True when the piece contains "Everything is Ok".
bool IsAllOk(std::string_view piece);

}  // namespace SevenZip

// Queues the callable with a copy of `text` (cut at its first NUL) for `wnd`
// and sends it WM_APP+5 with the call's id; the window runs it on its thread.
// Returns once the window has handled the message.
void RunOnUiThreadWithText(HWND wnd, const std::string& text,
                           std::function<void(const std::string&)> callback);
