#pragma once
// The record the shell hands over with each change notification of a
// SHCNRF_NewDelivery registration: the message's WPARAM names a block of
// shared memory and its LPARAM the sender's process id. The receiver takes
// the record with SHChangeNotification_Lock and frees it with
// SHChangeNotification_Unlock; a message whose record is left alone keeps
// the block allocated for ever.
#include "Share/WinApi.h"

#include <shlobj.h>

// Where the records are taken and freed: the shell, or a test's recorder.
class IShellChangeRecords {
public:
    virtual ~IShellChangeRecords() = default;
    virtual HANDLE Lock(HANDLE change, DWORD processId, PIDLIST_ABSOLUTE** items, LONG* event) = 0;
    virtual BOOL Unlock(HANDLE lock) = 0;
};

namespace shell_change {

// The process's records; nullptr returns to the shell's.
void SetRecords(IShellChangeRecords* records);

// Takes the message's record and frees it: the event it names (SHCNE_*),
// or 0 when the message carries no record (a refresh the program asked for
// itself, WPARAM 0) or it cannot be read.
LONG TakeEvent(WPARAM wParam, LPARAM lParam);

}  // namespace shell_change
