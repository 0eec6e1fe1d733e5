#pragma once
// Everything of the toolkit in one include.
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SControls.h"
#include "shipped/soui/SEventMap.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SWindow.h"
