#pragma once
// The program identity the network services sign with, installed at start-up:
// the channel id of the product's config.ini and the machine code.
#include <functional>
#include <string>

namespace app_identity {

// Installs it; the machine code is what the given function returns (empty
// without one). A second call replaces the first.
void InstallProgramIdentity(std::function<std::wstring()> machineCode = {});

}  // namespace app_identity
