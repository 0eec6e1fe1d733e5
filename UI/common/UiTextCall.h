#pragma once
// A callable that takes one narrow text, run on the main window's thread: a
// worker sends UM_RUN_ON_UI_TEXT with a heap record in wParam (lParam 0) and
// waits; the main window calls the callable with the text, then deletes the
// record (which frees the text) and answers 0.
#include <cstring>
#include <functional>
#include <string>

#include "Share/WinApi.h"

inline constexpr UINT UM_RUN_ON_UI_TEXT = WM_APP + 5;

struct UiTextCallRecord {
    UiTextCallRecord(const std::string& s, std::function<void(const std::string&)> f)
        : text(new char[s.size() + 1]), callback(std::move(f)) {
        std::memcpy(text, s.c_str(), s.size() + 1);
    }
    ~UiTextCallRecord() { delete[] text; }
    UiTextCallRecord(const UiTextCallRecord&) = delete;
    UiTextCallRecord& operator=(const UiTextCallRecord&) = delete;

    char* text;  // NUL-terminated copy, owned
    std::function<void(const std::string&)> callback;
};
