#pragma once
// Handing a block of bytes to a window with WM_COPYDATA. The call blocks until
// the receiving window's thread has handled the message; the data only has to
// stay valid for the duration of the call.
#include <cstdint>

#include "Share/HandOverRecord.h"
#include "Share/WinApi.h"

// False without sending for a null window; otherwise true when the receiver
// answered the message with a non-zero result.
bool SendCopyDataBlock(const void* data, int32_t size, HWND target, WPARAM wParam);

// SendCopyDataBlock of the whole 536-byte record.
bool SendCopyData(const HandOverRecord* record, HWND target, WPARAM wParam);
