#pragma once
// The debug log: printf-style lines with a time stamp, the source file's name
// and the line, handed to the debug console.
#include <string>

#include "Share/WinApi.h"

// "2024-05-06 07:08:09.123": local date and time; the milliseconds are the tick
// count modulo 1000, not the clock's.
std::string FormatDebugTime();
std::string FormatDebugTime(const SYSTEMTIME& localTime, DWORD tickCount);
// The last component of a source path.
std::string SourceFileName(const char* path);

// Formatted, wide: "[stamp][file:line] " followed by the caller's format and arguments.
void DebugLog(const wchar_t* format, const char* sourceFile, int line, bool unused, ...);
// Text, wide: "[stamp][file:line] text".
void DebugLog(const char* sourceFile, int line, bool unused, const wchar_t* text);
// Text, narrow: UTF-8 text when `utf8`, else text already in the ANSI code page.
void DebugLog(const char* sourceFile, int line, bool utf8, const char* text);
