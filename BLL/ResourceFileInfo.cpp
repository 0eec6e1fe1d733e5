#include "BLL/ResourceFileInfo.h"

std::optional<ResourcePlace> KnownResourcePlace(const std::string& name) {
    static const char* const kUpgrades[] = {"win7-fix-KB4490628-x64",      "win7-fix-KB4490628-x86",
                                            "Windows6.1-KB2990941-v3-x64", "Windows6.1-KB2990941-v3-x86",
                                            "Windows6.1-KB3087873-v2-x64", "Windows6.1-KB3087873-v2-x86",
                                            "win7-fix-KB4474419-v3-x64",   "win7-fix-KB4474419-v3-x86"};
    static const char* const kDrivers[] = {
        "Devices_Win7x86_db",  "Devices_Win7x86_7z",  "Devices_Win7x64_db",  "Devices_Win7x64_7z",
        "Devices_Win10x86_db", "Devices_Win10x86_7z", "Devices_Win10x64_db", "Devices_Win10x64_7z"};
    for (const char* u : kUpgrades)
        if (name == u)
            return ResourcePlace{L"upgrades", false};
    for (const char* d : kDrivers)
        if (name == d)
            return ResourcePlace{L"driver", false};
    if (name == "DaemonX64_v1.1")
        return ResourcePlace{L"x64", true};
    if (name == "DaemonX86_v1.1")
        return ResourcePlace{L"x86", true};
    return std::nullopt;
}
