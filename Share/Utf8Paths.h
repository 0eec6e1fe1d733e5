#pragma once
// Path operations over narrow UTF-8 paths, for callers that keep their paths
// as UTF-8 (the download SDK's folders, the imaging tools' locations).
#include <memory>
#include <string>

#include "Share/WinApi.h"

// The path as a newly allocated wide text: null for a null input or a failed
// conversion; an empty input gives an empty text.
std::unique_ptr<wchar_t[]> Utf8ToWideAlloc(const char* utf8);
// Whether the path exists (a null path does not).
bool PathExistsUtf8(const char* utf8);
// Creates one folder level; the creation's last error survives the clean-up.
bool CreateDirectoryUtf8(const char* utf8, SECURITY_ATTRIBUTES* security);
