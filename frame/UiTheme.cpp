/*
 * Holds both theme names behind one mutex, so a reader on another thread copies a whole name, not
 * one being replaced.
 */
#include "frame/UiTheme.h"

#include <mutex>

namespace {
struct ThemeNames {
    std::mutex lock;
    std::wstring ui = L"default";
    std::wstring style = L"default";
};
ThemeNames& Names() {
    static ThemeNames names;
    return names;
}
}  // namespace

void SetUiThemes(const std::wstring& uiTheme, const std::wstring& styleTheme) {
    ThemeNames& n = Names();
    std::lock_guard<std::mutex> guard(n.lock);
    n.ui = uiTheme;
    // The fallback is settled here: L"dark" with an empty style name stores L"dark" twice.
    n.style = styleTheme.empty() ? uiTheme : styleTheme;
}

std::wstring GetUiTheme() {
    ThemeNames& n = Names();
    std::lock_guard<std::mutex> guard(n.lock);
    return n.ui;
}

std::wstring GetStyleTheme() {
    ThemeNames& n = Names();
    std::lock_guard<std::mutex> guard(n.lock);
    return n.style;
}
