#pragma once
// Services of the account session (uikit/AccountModule.h) and the promotions
// (uikit/PromoServices.h) that the UI kit calls. Their own work lands with the
// account, promotions and main-window code; until then the program (and tests)
// install an implementation here.
#include <functional>
#include <string>

#include "uikit/AccountModule.h"
#include "uikit/PromoServices.h"
