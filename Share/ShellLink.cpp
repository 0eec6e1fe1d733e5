/*
 * Fills in a shell link object through COM and then has that same object write itself to disk.
 */
#include "Share/ShellLink.h"

#include "Share/Handles.h"
#include "Share/WinApi.h"

#include <shlobj.h>

namespace shell_link {

bool Save(const std::wstring& linkPath, const LinkSpec& spec) {
    handles::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.put_void())))
        return false;
    link->SetPath(spec.target.c_str());
    if (!spec.workingDirectory.empty())
        link->SetWorkingDirectory(spec.workingDirectory.c_str());
    if (!spec.arguments.empty())
        link->SetArguments(spec.arguments.c_str());
    link->SetDescription(spec.description.c_str());
    if (!spec.iconPath.empty())
        link->SetIconLocation(spec.iconPath.c_str(), spec.iconIndex);
    // Saving is a second interface of the link object, so the file receives the properties set
    // above.
    handles::ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.put_void())))
        return false;
    // TRUE makes linkPath the object's current file.
    return SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
}

}  // namespace shell_link
