#pragma once
// Moved to UI/common/AppHelpers.h; this header goes once no file includes it.
#include "UI/common/AppHelpers.h"
