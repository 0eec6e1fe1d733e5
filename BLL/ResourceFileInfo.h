#pragma once
// One file of the online and USB resource lists ("/Index/Winre/getOtherSourceV2"):
// the name it was asked for and what the service answered for it. Texts are
// UTF-8 as sent; a field the reply lacks stays empty (size 0).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct SelectedSystemImageInfo;

struct ResourceFileInfo {
    std::string name;
    std::string url;
    std::string file_name;
    uint64_t file_size = 0;
    std::string file_md5;
};

// Resource name -> record, in byte order of the names (the download order).
using ResourceMap = std::map<std::string, ResourceFileInfo>;

// Where the downloads put a resource of the lists, by its exact name: the
// Windows 7 updates in "upgrades" and the driver packages in "driver" under the
// work folder, the daemon packages in "x64" and "x86" under the program
// folder. The WinPE files are placed by each flow; other names have no place.
struct ResourcePlace {
    const wchar_t* folder;
    bool underProgramDir;
};
std::optional<ResourcePlace> KnownResourcePlace(const std::string& name);

// The daemon packages: fetched whole, never resumed, into the program folder.
inline constexpr const char* kDaemonX64Resource = "DaemonX64_v1.1";
inline constexpr const char* kDaemonX86Resource = "DaemonX86_v1.1";
bool IsDaemonResource(const std::string& name);

// The resource names the image needs, in request order: "boot", the WinPE
// package, the Windows 7 updates and driver packages of the image's family
// and architecture, then the two daemons.
std::vector<std::string> ResourceNames(const SelectedSystemImageInfo& image, const std::string& pePackage);
