#pragma once
// Processes, jobs and machine state: starting a program in the console
// session, watching a program through a job, an administrators-only access
// list, compatibility layers, power, version, bitness, volume facts and a
// screen capture. Only IsLaptop and IsOnACPower throw.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Share/WinApi.h"

namespace Utility {

// Where the session user's tokens come from (WTSQueryUserToken needs SYSTEM).
class IUserTokenSource {
public:
    virtual ~IUserTokenSource() = default;
    // The session user's primary token, or null; the caller closes it.
    virtual HANDLE QueryUserToken(DWORD sessionId) = 0;
    // The token linked to `token` (the elevated or limited twin), or null.
    virtual HANDLE LinkedToken(HANDLE token) = 0;
};
IUserTokenSource& Win32UserTokenSource();

// Starts the command line's program (its full path, or a bare name of the
// system folder: child_start) with a session-user token and the linked-token
// flag under that user's linked token, else under the program's own token.
// Either runs elevated, so the child gets the environment of the allow-list
// (child_environment: that user's own entries from the token's block), its
// TEMP and TMP naming `tempFolder` (a folder the caller made that only
// administrators may change), never the user's own temporary folder, where
// any of the user's processes may plant or swap what the program unpacks and
// runs. Answers the process handle (the caller closes it) or null; null
// without starting anything when `tempFolder` is empty.
HANDLE RunAsActiveConsoleUser(std::wstring commandLine, bool hideWindow, bool useLinkedToken,
                              DWORD creationFlags, const std::wstring& tempFolder,
                              IUserTokenSource& tokens = Win32UserTokenSource());
// The system's folders, as a PATH (child_environment::SystemFoldersPath).
std::wstring SystemFoldersPath();

// Watches the process and everything it starts through a kill-on-close job.
// True once no process of the job runs; false when the handle is null, the job
// cannot be made or watched, or `keepWaiting` answers false after a whole
// period (the job is then closed, which ends its processes). Closes the handle.
bool RunProcessInJob(HANDLE process, DWORD timeoutMs, const std::function<bool()>& keepWaiting);
// Waits until no process of the job runs (polling every 200 ms). Closes the handle.
// No caller in the program: kept as a named interface.
void WaitProcessInJob(HANDLE process);
// Appends the ids of the job's processes (up to 17); true when at least one is listed.
bool GetJobProcessIds(HANDLE job, std::vector<DWORD>& ids);

// Kept with no caller in the program: it sets the access list by path, through whatever link stands there;
// the door secures what it holds through the handle. file_door_check fails on any call of it outside this
// file.
//
// Only BUILTIN\Administrators may read, write and delete the file.
bool SetFileOnlyAdminSecurity(const std::wstring& path);

bool IsCompatModeSet(const std::wstring& programPath);

// Battery facts; throw std::runtime_error when GetSystemPowerStatus fails.
bool IsLaptop();
bool IsOnACPower();  // throws "is not notebook" without a system battery
bool IsLaptopFrom(const SYSTEM_POWER_STATUS& status);
bool IsOnACPowerFrom(const SYSTEM_POWER_STATUS& status);

DWORD GetRtlVersion();
// No caller in the program: kept as a named interface.
bool GetWindowsVersionFromRegistry(OSVERSIONINFOW& info);
void GetNativeSystemInfoSafe(SYSTEM_INFO* info);
int GetOSBitness();
bool Is64BitOS();

// How a volume answers the BitLocker questions.
class IVolumeProbe {
public:
    virtual ~IVolumeProbe() = default;
    // The shell's "System.Volume.BitLockerProtection" as a VT_I4; false when not available.
    virtual bool ReadProtectionProperty(const std::wstring& root, int& value) = 0;
    // CreateDirectoryW: 0, or the error code.
    virtual DWORD CreateProbeFolder(const std::wstring& path) = 0;
    virtual void RemoveProbeFolder(const std::wstring& path) = 0;
    virtual void Pause(DWORD ms) = 0;
};
IVolumeProbe& Win32VolumeProbe();
// Kept with no caller in the program: its probe folder is made and removed by path at the volume's root.
// file_door_check fails on any call of it outside this file.
//
// 1 protected or locked, 0 not protected, -1 could not tell.
int IsVolumeBitLockerProtected(const std::wstring& root, IVolumeProbe& probe = Win32VolumeProbe());

// The next two have no caller in the program: kept as a named interface.
bool IsVirtualDisk(const std::wstring& devicePath);
bool IsRemovableOrUsbDisk(const std::wstring& devicePath);
// Decoding of the 40-byte STORAGE_DEVICE_DESCRIPTOR head the two tests read.
bool DescriptorIsVirtual(const BYTE* head, size_t size);
bool DescriptorIsRemovableOrUsb(const BYTE* head, size_t size);

// A new bitmap (owned by the caller) holding that part of the screen.
// No caller in the program: kept as a named interface.
HBITMAP CaptureScreenRect(int left, int top, int right, int bottom);

}  // namespace Utility
