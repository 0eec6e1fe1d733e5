/*
 * Maps resource names to download folders and builds the list of names a chosen image needs. The
 * list is assembled from prefix, architecture and suffix, while the folder lookup compares whole
 * names, so both spellings must stay identical or a listed file has no folder.
 */
#include "BLL/ResourceFileInfo.h"

#include "BLL/ImageCatalogue.h"
#include "BLL/MachineFacts.h"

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
    // Unlike the image's code tables, this comparison respects case: "devices_win7x64_db" would
    // find no place.
    for (const char* d : kDrivers)
        if (name == d)
            return ResourcePlace{L"driver", false};
    if (name == kDaemonX64Resource)
        return ResourcePlace{L"x64", true};
    if (name == kDaemonX86Resource)
        return ResourcePlace{L"x86", true};
    return std::nullopt;
}

bool IsDaemonResource(const std::string& name) {
    return name == kDaemonX64Resource || name == kDaemonX86Resource;
}

std::vector<std::string> ResourceNames(const SelectedSystemImageInfo& image, const std::string& pePackage) {
    std::vector<std::string> names = {"boot", pePackage};
    const int arch = BLLUtil::GetArchCode(image.mirror.arch);
    // Any architecture text but "amdx64" or "x86" gives code 0, which skips updates and drivers
    // alike.
    if (arch == 2 || arch == 1) {
        const std::string bits = arch == 2 ? "x64" : "x86";
        // Every system other than Windows 7, an unrecognised text included, takes the Win10
        // drivers: "win11" with "amdx64" gives "Devices_Win10x64_db" and "Devices_Win10x64_7z".
        if (BLLUtil::GetOsCode(image.system_val) == 1) {
            for (const char* update : {"win7-fix-KB4490628-", "Windows6.1-KB2990941-v3-",
                                       "Windows6.1-KB3087873-v2-", "win7-fix-KB4474419-v3-"})
                names.push_back(update + bits);
            names.push_back("Devices_Win7" + bits + "_db");
            names.push_back("Devices_Win7" + bits + "_7z");
        } else {
            names.push_back("Devices_Win10" + bits + "_db");
            names.push_back("Devices_Win10" + bits + "_7z");
        }
    }
    // Both daemons are requested whatever the image's architecture is.
    names.push_back(kDaemonX64Resource);
    names.push_back(kDaemonX86Resource);
    return names;
}
