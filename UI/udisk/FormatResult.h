#pragma once
// Telling the user how a format of a USB disk ended: the result box after the
// format notice, with the error code when it failed. The make and restore
// commands and the download page's restore all use it.
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "disk/DriveEnum.h"

// "错误码：0x<code in hexadecimal>".
std::wstring FormatErrorCodeLine(DWORD code);
// Whether the format notice's end `end` is a failed format (2 or 8).
bool FormatFailed(INT_PTR end);
// The result box's lines for a format of the device (named by its letters and
// size as the list read them) that ended with `end`: 1 "U盘[<letters><size>]
// 格式化成功！"; 2 or 8 "…格式化失败！" and the error code line; none for any
// other end.
std::vector<std::wstring> FormatResultLines(const disk::CUsbDiskInfo& device, INT_PTR end, DWORD errorCode);
// The result box with those lines over `owner`, with the error mark when the
// format failed.
void ShowFormatResult(const std::vector<std::wstring>& lines, bool failed, HWND owner);
// Formats the device under the notice (no making, the plain layout) over
// `owner`, then shows the result box; an empty box when the notice ended in
// another way. With `failuresOnly` only a failed format shows its box.
void FormatAndShowResult(const disk::CUsbDiskInfo& device, HWND owner, bool failuresOnly = false);
