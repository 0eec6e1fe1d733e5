#pragma once
// One toolkit application for the UI kit's test program: the program's
// resources, the default unit dp, the themes "default" and "velmora", the
// program's tooltip factory and the part controls.
#include <string>

#include "shipped/soui/SApplication.h"
#include "tests/uikit/TestWindows.h"  // PumpMessages

namespace uikittest {

SOUI::SApplication* TheApp();
// A PNG path for a rendering in the test program's folder.
std::wstring PngPath(const std::wstring& name);

}  // namespace uikittest
