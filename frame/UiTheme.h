#pragma once
// The two process-wide theme names: the UI theme, sent to the makers' pages
// and used to pick global theme styles, and the style theme, which window and
// dialog bases copy when they are constructed to pick the `style` of their
// layout's `themeStyle`. Both are "default" until the start-up sets them.
#include <string>

// The UI theme becomes uiTheme; the style theme becomes styleTheme, or uiTheme
// when styleTheme is empty.
void SetUiThemes(const std::wstring& uiTheme, const std::wstring& styleTheme);
std::wstring GetUiTheme();
std::wstring GetStyleTheme();
