#pragma once
// One toolkit application for the whole test program, over the program's own
// resources (see soui_test.rc.in), with the default unit dp.
#include "shipped/soui/SApplication.h"

namespace souitest {

SOUI::SApplication* TheApp();

}  // namespace souitest
