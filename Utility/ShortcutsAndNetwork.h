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
// Imports every *.xml of the held folder with the system folder's netsh, in
// name order. Each profile file is held while netsh reads it and removed
// through its handle after its import, whatever the outcome (its key is in
// clear text); one that is not administrators' own (another user added it)
// or a link is removed unread, never imported. False when the folder is not
// held and sound.
bool ImportWifiProfiles(const protected_folder::HeldFolder& folder);
// The backup "wifi_backup" of the held product folder, when an
// administrator's program made it: protected in place (administrators
// only), its profiles imported as above. Another's folder there is set
// aside with its profiles emptied, and nothing is imported; a link is left.
// False when no sound backup was there.
bool ImportWifiBackup(const protected_folder::HeldFolder& product);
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
