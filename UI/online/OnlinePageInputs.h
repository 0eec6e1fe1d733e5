#pragma once
// What the download page reads of the other online pages: the chosen image
// and the resource list, the code tables of the image record, and the check
// every server-given file name passes before it becomes part of a path.
//
// Until the catalogue and the environment test land their own records, these
// are the page's own copies of them, field for field.
#include <cstdint>
#include <map>
#include <string>

struct SystemImageMirror {
    std::string mirror_val;
    std::string mirror_name;
    bool is_recommend = false;
    int32_t mirror_index = 0;
    std::string arch;
    uint64_t mirror_size = 0;
    std::string update_time;
    std::string mirror_url;
    std::string mirror_suffix;
    std::string mirror_md5;
    int64_t mirror_version = 0;
    std::string version;
};

struct SelectedSystemImageInfo {
    std::string system_val;
    std::string system_name;
    std::string logo_url;
    SystemImageMirror mirror;
};

struct ResourceFileInfo {
    std::string name;
    std::string url;
    std::string file_name;
    uint64_t file_size = 0;
    std::string file_md5;
};

// Resource name -> record, in byte order of the names.
using ResourceMap = std::map<std::string, ResourceFileInfo>;

namespace online_inputs {

// "win11" 3, "win10" 2, "win7" 1; "amdx64" 2, "x86" 1; "iso" 1, "esd" 2;
// anything else 0. Letter case is ignored.
int GetOsCode(const std::string& family);
int GetArchCode(const std::string& arch);
int GetImageTypeCode(const std::string& suffix);

// A name the server gave may become one path component: refuses an empty
// name, "." and "..", "\", "/" and ":", the characters Windows forbids in
// names (< > " | ? * and controls), a trailing dot or blank, the device names
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) and more than 255
// characters. UTF-8.
bool IsSafeFileName(const std::string& name);

}  // namespace online_inputs
