#pragma once
// The toolkit application of the executable's tests: GDI+ renderer, the test
// program's own resources (the program's, linked in) and nothing loaded yet,
// so that each test sees what start-up itself loads.
#include "shipped/soui/SApplication.h"

namespace apptest {
SOUI::SApplication* TheApp();
}  // namespace apptest
