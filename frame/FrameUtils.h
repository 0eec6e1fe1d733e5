#pragma once
// Small utilities of the frame's logging component.
#include <cstddef>
#include <string>
#include <vector>

#include "Share/WinApi.h"

// Kept with no caller in the program: its probe file is made and removed by path in a folder nothing holds.
// file_door_check fails on any call of it outside this file.
//
// Whether a new file can be made in the folder: creates a probe file named
// after the local time and removes it again. False for an empty, missing or
// read-only folder.
bool IsDirectoryWritable(const std::wstring& folder);

// Appends the text cut into pieces of `length` characters (the last may be
// shorter); a text shorter than `length` is appended whole. length >= 1.
// No caller in the program: kept as a named interface.
void SplitByLength(const std::wstring& text, size_t length, std::vector<std::wstring>& pieces);

// ReleaseSemaphore, retried every 20 ms while the semaphore is at its maximum
// (it returns only once the release succeeds or fails for another reason).
// No caller in the program: kept as a named interface.
bool ReleaseSemaphoreRetry(HANDLE semaphore, LONG count, LONG* previous = nullptr);
