/*
 * Turns the server's words for system family, architecture and image suffix into small integer
 * codes, and decides whether a server-given name can stand as one path component. The functions
 * keep no state and compare in lower case, so "Win11" and "win11" both give 3.
 */
#include "UI/online/OnlinePageInputs.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace online_inputs {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// UTF-8 bytes above 0x7F would be where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

int GetOsCode(const std::string& family) {
    const std::string f = Lower(family);
    return f == "win11" ? 3 : f == "win10" ? 2 : f == "win7" ? 1 : 0;
}

int GetArchCode(const std::string& arch) {
    const std::string a = Lower(arch);
    return a == "amdx64" ? 2 : a == "x86" ? 1 : 0;
}

int GetImageTypeCode(const std::string& suffix) {
    const std::string s = Lower(suffix);
    return s == "iso" ? 1 : s == "esd" ? 2 : 0;
}

bool IsSafeFileName(const std::string& name) {
    // size() counts UTF-8 bytes, so 86 three-byte characters (258 bytes) are already refused.
    if (name.empty() || name.size() > 255 || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F)
            return false;
        if (std::string_view("\\/:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    if (name.back() == '.' || name.back() == ' ')
        return false;
    // Device names count with any extension: "nul.txt" is the device too.
    std::string stem = Lower(name.substr(0, name.find('.')));
    // "nul .txt" leaves the stem "nul ", which must lose its blank to match.
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
    for (const char* d : kDevices)
        if (stem == d)
            return false;
    // "com1.log" is refused; "com0" and the five-character "com10" pass.
    if (stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '1' &&
        stem[3] <= '9')
        return false;
    return true;
}

}  // namespace online_inputs
