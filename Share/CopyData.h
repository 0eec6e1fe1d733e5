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

// Sends the record with `value` set to the address of `text` (a text of this
// process, for a window of this process). While the send runs the address is
// registered as in flight, so that receivers can tell it from an address that
// another process put into a record.
bool SendCopyDataText(HandOverRecord* record, const wchar_t* text, HWND target, WPARAM wParam);

// Whether the address is the text of a SendCopyDataText call of this process
// that is still running.
bool IsCopyDataTextInFlight(uint64_t address);
