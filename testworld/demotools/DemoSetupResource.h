#pragma once
// Resource id of the demo tool carried inside the demo installer.
#define IDR_DEMO_TOOL 101
