// The process-wide theme names: "default" until set, the style theme falling
// back to the UI theme when it is given empty.
#include <gtest/gtest.h>

#include "frame/UiTheme.h"

namespace {

TEST(UiTheme, NamesAndFallback) {
    EXPECT_EQ(GetUiTheme(), L"default");
    EXPECT_EQ(GetStyleTheme(), L"default");
    SetUiThemes(L"default", L"velmora");
    EXPECT_EQ(GetUiTheme(), L"default");
    EXPECT_EQ(GetStyleTheme(), L"velmora");
    SetUiThemes(L"dark", L"");
    EXPECT_EQ(GetUiTheme(), L"dark");
    EXPECT_EQ(GetStyleTheme(), L"dark");
    SetUiThemes(L"default", L"default");
}

}  // namespace
