#pragma once
// Everything of the toolkit in one include.
#include "platform/soui/SApplication.h"
#include "platform/soui/SControls.h"
#include "platform/soui/SEventMap.h"
#include "platform/soui/SHostWnd.h"
#include "platform/soui/SWindow.h"
