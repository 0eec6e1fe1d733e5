#pragma once
// The first run after a reinstall makes the program an installed application
// of the new Windows (uninstall and application entries, shortcuts for all
// users, the machine id in the registry); beside that, the channel id every
// signed request carries and the copying of the machine id between the
// registry and a config.ini. Nothing here throws or shows a message.
#include <string>

namespace BLLWin {

// The shell's desktop view ("SHELLDLL_DefView" below "Progman" or a "WorkerW") exists.
bool IsDesktopReady();
// "661350" followed by config.ini [App] "sid" ("001" when absent or without the file).
std::wstring GetChannelId();
// The same, read from the given config.ini.
std::wstring GetChannelIdFrom(const std::wstring& configPath);
// Uninstall entry, application entry and, below build 21996, two input-method values.
void AddProductToRegistry();
// Desktop and Start-menu shortcuts for all users.
void AddShortcuts();
// Copies [App] "tvmid" of the file into HKCU "Software\TvMid" (default value);
// nothing for an empty id or a missing file.
void SaveMachineIdToRegistry(const std::wstring& configPath);
// Mode 1: HKCU "Software\TvMid" into [App] "tvmid"; mode 2: [App] "userid"
// and "tvmid" cleared. False for an empty path, a missing file or another mode.
bool SyncMachineIdToConfig(const std::wstring& configPath, int mode);

}  // namespace BLLWin
