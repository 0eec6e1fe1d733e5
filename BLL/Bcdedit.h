#pragma once
// The PC's boot menu as bcdedit.exe shows it: the boot manager's display
// order, an entry's description, and deletion of an entry. Each call runs
// bcdedit.exe of the system folder (System32) once and reads its text
// output. Entry ids are narrow texts with their braces ("{current}",
// "{<guid>}"); descriptions are in the ANSI code page as bcdedit printed them.
// Nothing throws; a bcdedit that cannot be started gives an empty answer.
//
// Each run is waited for at most kRunLimitMs, and no longer once `stop`
// answers true (it is asked every 50 ms); a bcdedit still running then is
// ended and the call answers as if it printed nothing.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Share/WinApi.h"

namespace Bcdedit {

inline constexpr DWORD kRunLimitMs = 60000;
using Stop = std::function<bool()>;

std::vector<std::string> GetDisplayOrder(const Stop& stop = {});
std::string GetDescription(const std::string& id, const Stop& stop = {});
// Waits for bcdedit to end (as above); its exit code is not looked at.
void DeleteEntry(const std::string& id, const Stop& stop = {});

// The ids of the first "displayorder" block of bare bcdedit output.
std::vector<std::string> ParseDisplayOrder(std::string_view output);
// The value of the last "description" line, CR removed.
std::string ParseDescription(std::string_view output);

}  // namespace Bcdedit
