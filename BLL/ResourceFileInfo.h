#pragma once
// One file of the online and USB resource lists ("/Index/Winre/getOtherSourceV2"):
// the name it was asked for and what the service answered for it. Texts are
// UTF-8 as sent; a field the reply lacks stays empty (size 0).
#include <cstdint>
#include <map>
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
