#pragma once
// The process-wide function table of the web engine: one pointer per
// exported function, named after it, null until LoadWkeLibrary has filled it
// (and null for good when the library lacks the function). Every caller checks
// its pointer before the call.
#include <string>

#include "shipped/node/WkeTypes.h"

using WkeAnyFn = void* (*)();

#define WKE_FN(name, type)     \
    using WkeFn_##name = type; \
    extern WkeFn_##name name;
#include "shipped/node/WkeApiNames.inc"
#undef WKE_FN

using WkeInitializeExFn = void (*)(const wkeSettings*);

// Loads "node.dll" from the program's folder, calls its wkeInitializeEx with the
// settings and resolves the table in list order, showing one "wke api not found"
// box (captioned with the name) for each missing function. False when the
// library does not load; true (table empty) when it has no wkeInitializeEx.
bool LoadWkeLibrary(const wkeSettings* settings);
bool LoadWkeLibraryDefault();
// The same from a library at a full path (the program passes its own folder).
bool LoadWkeLibraryFrom(const std::wstring& path, const wkeSettings* settings);
// Sets every pointer of the table back to null (tests load several libraries).
void ResetWkeTable();
// Number of non-null pointers in the table.
int CountWkeFunctions();
constexpr int kWkeFunctionCount = 366;
