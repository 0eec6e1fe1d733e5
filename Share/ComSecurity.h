#pragma once
// The process's COM security. The program runs as administrator and talks to
// the user's desktop shell, WMI and the disk service over COM; whoever may
// call into its objects is decided once per process, by the first call of
// CoInitializeSecurity or, without one, by COM's default at the first
// marshalling. So the program sets it itself, once, at start-up before
// anything is marshalled, and the COM users that may run first in another
// program (the disk service and WMI connections) ask for the same call, which
// then does nothing more.
//
// The descriptor admits administrators and SYSTEM only: no process of the
// unelevated user, and no other user, may call into the program's objects.
// Calls the program makes itself (to the desktop shell, WMI, the disk
// service) are not affected.
#include <cstdint>
#include <vector>

#include "Share/WinApi.h"

namespace com_security {

// A self-relative security descriptor: owner and group the Administrators,
// a DACL that allows the COM execute rights (local calls) to the
// Administrators and to SYSTEM and to no one else. Empty when it cannot be
// built.
std::vector<uint8_t> BuildProcessDescriptor();

// What sets the process's COM security: CoInitializeSecurity with the
// descriptor, connect-level authentication and impersonation. Tests install a
// stand-in that records the call.
class ISecuritySetter {
public:
    virtual ~ISecuritySetter() = default;
    virtual HRESULT Initialise(PSECURITY_DESCRIPTOR descriptor) = 0;
};
// Installs the setter (not owned; nullptr returns to CoInitializeSecurity)
// and starts over: the next EnsureProcessSecurity calls it again.
void SetSecuritySetter(ISecuritySetter* setter);

// Sets the process's COM security with BuildProcessDescriptor, the first
// time it is called in the process; every later call answers the first
// call's result without calling again. The calling thread must have COM
// initialised: a call from a thread without it (CO_E_NOTINITIALIZED) does not
// count. A failure is logged (RPC_E_TOO_LATE: something was marshalled first
// and COM's default stands).
HRESULT EnsureProcessSecurity();

}  // namespace com_security
