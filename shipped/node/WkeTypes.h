/*
 * Declares the handles, plain structs and callback signatures that pass between the program and
 * node.dll. Each callback gets back the param it was registered with. A load that succeeds reports
 * begin, URL changed, load end, paint and finish in that order; one that fails reports fail, then
 * finish.
 */
#pragma once
// The types of the web engine's flat interface (library "node.dll"), as the
// program calls it. Shared by the loader and by our own engine library.
#include <windows.h>

#include <cstdint>

// Stays incomplete: node.cpp casts its View pointer to this and looks it up in its set of live
// views before use.
struct _wkeWebView;
using wkeWebView = _wkeWebView*;
struct _wkeString;
using wkeString = _wkeString*;
using wkeNetJob = void*;
using jsExecState = void*;
using jsValue = int64_t;

struct wkeSettings {
    unsigned mask;
};

// The colour counts only on a transparent view with alpha below 0xFF, and is premultiplied there:
// 0x80FF0000 fills with 0x80800000.
struct wkeViewSettings {
    int size;
    unsigned bgColor;  // ARGB
};

struct wkeRect {
    int x;
    int y;
    int w;
    int h;
};

// A stopped load arrives as WKE_LOADING_FAILED with the reason "stopped", not as canceled.
enum wkeLoadingResult { WKE_LOADING_SUCCEEDED = 0, WKE_LOADING_FAILED = 1, WKE_LOADING_CANCELED = 2 };
enum wkeNavigationType { WKE_NAVIGATION_TYPE_LINKCLICK = 0, WKE_NAVIGATION_TYPE_OTHER = 5 };
struct wkeWindowFeatures {
    int x, y, width, height;
};

using wkeURLChangedCallback = void (*)(wkeWebView view, void* param, const wkeString url);
using wkePaintUpdatedCallback = void (*)(wkeWebView view, void* param, const HDC hdc, int x, int y, int cx,
                                         int cy);
using wkeLoadUrlBeginCallback = bool (*)(wkeWebView view, void* param, const char* url, wkeNetJob job);
using wkeLoadUrlEndCallback = void (*)(wkeWebView view, void* param, const char* url, wkeNetJob job,
                                       void* buf, int len);
using wkeLoadUrlFailCallback = void (*)(wkeWebView view, void* param, const char* url, wkeNetJob job);
using wkeLoadingFinishCallback = void (*)(wkeWebView view, void* param, const wkeString url,
                                          wkeLoadingResult result, const wkeString failedReason);
using wkeCreateViewCallback = wkeWebView (*)(wkeWebView view, void* param, wkeNavigationType type,
                                             const wkeString url, const wkeWindowFeatures* features);
using jsNativeFunction = jsValue (*)(jsExecState es);
using wkeJsNativeFunction = jsValue (*)(jsExecState es, void* param);
