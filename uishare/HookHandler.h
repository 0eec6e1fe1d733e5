#pragma once
// A message handler of the window hooks: called with a window message's four
// values; what its result means is up to the hook that calls it.
#include <functional>

#include "Share/WinApi.h"

using HookHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
