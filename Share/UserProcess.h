#pragma once
// Opening a target with the signed-in user's own rights from this elevated
// program. A web page or a program that something outside the program names
// (a registry value any unelevated process may write, say) must never run
// with the program's administrator token: it is handed to the desktop shell,
// whose own ShellExecute, reached through the shell window's dispatch object,
// opens it in the shell's process. The verbs and programs the user's own
// class keys name then run with the user's rights (unelevated under UAC), and
// a program that asks for more gets the consent prompt.
#include <string>

#include "Share/Handles.h"

namespace user_process {

// Where a target is opened by the desktop shell. The tests' stand-in records
// each target (Wine has no desktop shell to ask).
class IDesktopShell {
public:
    virtual ~IDesktopShell() = default;
    // Asks the desktop shell to open `target` (a web address or a program's
    // full path) with the verb "open", `parameters` and the working `folder`
    // (both may be empty). S_OK once the shell took it; the failure otherwise.
    virtual HRESULT Open(const std::wstring& target, const std::wstring& parameters,
                         const std::wstring& folder) = 0;
};
// The shell window's dispatch object (IShellWindows, the desktop's view,
// IShellDispatch2::ShellExecute).
IDesktopShell& Win32DesktopShell();
// The process's desktop shell; nullptr returns to Win32DesktopShell.
void SetDesktopShell(IDesktopShell* shell);

// Opens the target through the desktop shell, never through this program's
// own ShellExecute. False (logged) when the shell could not be asked.
bool OpenAsShellUser(const std::wstring& target, const std::wstring& parameters = {},
                     const std::wstring& folder = {});

}  // namespace user_process
