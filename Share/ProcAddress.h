#pragma once
// Looking up an export of a loaded module as a typed function pointer.
#include "Share/WinApi.h"

// The export `name` of `module` as the function type the caller expects; null
// for a null module or a missing export.
template <class Fn>
Fn GetProcAs(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}
