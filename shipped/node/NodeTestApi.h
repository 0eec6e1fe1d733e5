#pragma once
// Test exports of our node.dll: what a page would do (call a bound function)
// and what the engine was told (input, scripts, view state), and the screen
// DPI it paints at (as on a PC set to another scale). Tests reach them with
// GetProcAddress on the loaded library.
#include <windows.h>

#include "shipped/node/WkeTypes.h"

enum NodeInputKind {
    NodeInputMouse = 1,
    NodeInputWheel,
    NodeInputKeyDown,
    NodeInputKeyUp,
    NodeInputChar,
    NodeInputFocus
};

struct NodeInputRecord {
    int kind;
    unsigned msg;
    int x;
    int y;
    unsigned flags;  // for focus: 1 gained, 0 lost
    int delta;
    unsigned code;
};

struct NodeViewInfo {
    int width;
    int height;
    int transparent;
    unsigned bgColor;
    HWND host;
    int focused;
    int newWindows;
    int loading;
    wchar_t cookiePath[MAX_PATH];
    wchar_t storagePath[MAX_PATH];
    wchar_t title[128];
    char debugName[64];
    char debugValue[MAX_PATH];
    char url[1024];
};

using NodeTestCallFunctionFn = int (*)(wkeWebView, const char* line, wchar_t* result, int resultLen);
using NodeTestIsBoundFn = int (*)(const char* name, unsigned* argc);
using NodeTestClearBindingsFn = void (*)();
using NodeTestScriptCountFn = int (*)(wkeWebView);
using NodeTestGetScriptFn = int (*)(wkeWebView, int index, wchar_t* buf, int len);
using NodeTestInputCountFn = int (*)(wkeWebView);
using NodeTestGetInputFn = int (*)(wkeWebView, int index, NodeInputRecord* out);
using NodeTestClearInputFn = void (*)(wkeWebView);
using NodeTestSetCursorTypeFn = void (*)(wkeWebView, int kind);
using NodeTestGetViewInfoFn = int (*)(wkeWebView, NodeViewInfo* info);
using NodeTestViewCountFn = int (*)();
// dpi > 0: pages are painted as on a screen of that DPI; 0: the screen's own.
using NodeTestSetScreenDpiFn = void (*)(int dpi);
