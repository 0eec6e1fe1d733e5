#pragma once
// Starting a program with the signed-in user's own rights from this elevated
// program. A program that something outside the program names (a registry
// value any unelevated process may write, say) must never run with the
// program's administrator token: it runs with the token of the user's desktop
// shell, the one every program the user starts from the desktop gets
// (unelevated under UAC), and asks for more itself when it needs more.
//
// The shell's token is taken from the process of the shell window
// (GetShellWindow): under UAC the program's own linked token cannot serve, as
// a process that is not part of the system gets it only for identification.
// Without a shell window nothing is started.
//
// A web page, or a program that may ask for administrator rights itself, is
// handed to the desktop shell instead: its own ShellExecute, reached through
// the shell window's dispatch object, opens it in the shell's process. The
// verbs and programs the user's own class keys name then run with the user's
// rights, and a program that asks for more gets the consent prompt, which a
// start with the shell's token cannot show.
#include <string>

#include "Share/Handles.h"

namespace user_process {

// Where processes are made with a token. The tests' stand-in records the
// token each start used and hands the start on to the Windows one.
class IProcessStarter {
public:
    virtual ~IProcessStarter() = default;
    // Starts `application` (a full path) with `commandLine` under the primary
    // `token`, in `folder`. The process handle (the caller closes it), or null
    // with the error as the thread's last error.
    virtual HANDLE StartWithToken(HANDLE token, const std::wstring& application,
                                  const std::wstring& commandLine, const std::wstring& folder) = 0;
};
// CreateProcessWithTokenW with the token's own environment.
IProcessStarter& Win32Starter();
// The process's starter; nullptr returns to Win32Starter.
void SetStarter(IProcessStarter* starter);

// A primary token of the desktop shell's process, with the rights a start
// needs; empty (the error logged) when there is no shell window or its
// process cannot be read.
handles::UniqueHandle ShellUserToken();

// Starts the program (a full path, quoted on its command line, in its own
// folder) with the shell's token, never with this program's. The process
// handle (the caller closes it), or null when there is no shell or the start
// failed.
HANDLE StartAsShellUser(const std::wstring& program);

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
