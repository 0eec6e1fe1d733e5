#pragma once
// Shell links, the backup and restore of Wi-Fi profiles through netsh, a
// one-packet ping and the system's verdict on Internet connectivity.
// Nothing here throws; the netsh and ping runs leave the tool's exit code as
// the thread's last error.
#include <string>

#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"

namespace Utility {

// <folder>\<name>.lnk pointing at the target; false at the first failing step.
bool CreateShortcut(std::wstring target, std::wstring folder, std::wstring linkName,
                    std::wstring description);

// Exports every Wi-Fi profile with its key into the held folder. The keys are
// in clear text, so the folder is first restricted to Administrators and
// SYSTEM, and then each profile file netsh wrote there, both through their
// open handles (a name could lead elsewhere by then). True when netsh ended
// with 0 and every file was restricted.
bool ExportWifiProfiles(const protected_folder::HeldFolder& folder);
// Imports every *.xml of the folder with the system folder's netsh; each
// profile file (its key in clear text) is deleted after its import, whatever
// the outcome. False when the folder text is empty or not a folder.
bool ImportWifiProfiles(const std::wstring& folder);
// Administrators and SYSTEM only (full control), not inherited from the parent;
// inherited by what a folder later holds. The handle needs WRITE_DAC.
bool RestrictToAdminsAndSystem(const std::wstring& path);
bool RestrictToAdminsAndSystem(HANDLE object);
// The access list used for that: full control for Administrators and SYSTEM,
// inherited by sub-folders and files. Free with LocalFree; null on failure.
PACL BuildAdminsAndSystemAcl();

// True when "ping -n 1" of the host ends with 0.
// No caller in the program: kept as a named interface.
bool PingHost(const std::wstring& host);

bool IsConnectedToInternet();
bool QueryConnectedToInternet();

}  // namespace Utility
