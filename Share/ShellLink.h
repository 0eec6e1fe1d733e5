#pragma once
// The one writer of shell links (.lnk files) through the shell's IShellLinkW.
#include <string>

namespace shell_link {

struct LinkSpec {
    std::wstring target;
    std::wstring arguments;         // left unset when empty
    std::wstring workingDirectory;  // left unset when empty
    std::wstring description;
    std::wstring iconPath;  // left unset when empty
    int iconIndex = 0;
};

// Writes the link file at `linkPath` (replacing one that is there). COM must be
// initialised on the calling thread. False at the first failing step.
bool Save(const std::wstring& linkPath, const LinkSpec& spec);

}  // namespace shell_link
