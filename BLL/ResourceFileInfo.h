#pragma once
// One file of the online and USB resource lists ("/Index/Winre/getOtherSourceV2"):
// the name it was asked for and what the service answered for it. Texts are
// UTF-8 as sent; a field the reply lacks stays empty (size 0).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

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
