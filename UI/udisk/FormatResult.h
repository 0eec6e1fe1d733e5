#pragma once
// Telling the user how a format of a USB disk ended: the result box after the
// format notice, with the error code when it failed.
#include <string>

#include "Share/WinApi.h"
#include "disk/DriveEnum.h"

// "错误码：0x<code in hexadecimal>".
std::wstring FormatErrorCodeLine(DWORD code);
// Formats the device under the notice (no making, the plain layout) over
// `owner`, then shows the result box: "U盘[<letters><size>]格式化成功！", or
// "…格式化失败！" with the error code line; an empty box when the notice
// ended in another way.
void FormatAndShowResult(const disk::CUsbDiskInfo& device, HWND owner);
