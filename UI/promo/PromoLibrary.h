#pragma once
// The makers' promotion libraries are loaded from the program's own folder by
// full path, never through the search path or the current folder.
#include <string>

#include "Share/WinApi.h"
#include "Share/ProcAddress.h"

namespace promo {

// The full path of a file in the program's folder.
std::wstring ProgramFilePath(const std::wstring& name);

// The file in the program's folder, loaded by full path with the safe search
// flags (system_library::LoadByFullPath); the failure is logged.
HMODULE LoadProgramLibrary(const std::wstring& name);

// A system-modal box without owner and with an OK button.
void ShowSystemModalBox(const std::wstring& text, const std::wstring& caption);

}  // namespace promo
