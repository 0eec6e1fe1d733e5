// Libraries of the system folder, and libraries by their full path, on a
// Windows that takes the search flags and on a Windows 7 that refuses them.
#include <gtest/gtest.h>

#include "Share/PathUtils.h"
#include "Share/SystemLibrary.h"
#include "tests/support/Windows7Loader.h"

namespace {

using Calls = std::vector<std::pair<std::wstring, DWORD>>;

// A system library no test of this program has loaded before.
constexpr wchar_t kName[] = L"dciman32";

class SystemLibraryTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (HMODULE m = ::GetModuleHandleW(kName))
            ::FreeLibrary(m);
    }
};

TEST_F(SystemLibraryTest, TheSearchFlagsFirstAndTheFullPathWhereWindowsRefusesThem) {
    const std::wstring full = SystemFilePath(L"dciman32.dll");
    ASSERT_FALSE(full.empty());
    struct Case {
        const char* what;
        bool refuse;
        Calls calls;
    } cases[] = {
        {"Windows 10", false, {{kName, LOAD_LIBRARY_SEARCH_SYSTEM32}}},
        {"Windows 7 without the update",
         true,
         {{kName, LOAD_LIBRARY_SEARCH_SYSTEM32}, {full, LOAD_WITH_ALTERED_SEARCH_PATH}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Windows7Loader loader(c.refuse);
        HMODULE module = system_library::LoadFromSystemFolder(kName);
        EXPECT_NE(module, nullptr);
        EXPECT_EQ(loader.Calls(), c.calls);
        if (module)
            ::FreeLibrary(module);
    }
}

TEST_F(SystemLibraryTest, AFullPathKeepsItsPathOnWindows7) {
    const std::wstring full = SystemFilePath(L"dciman32.dll");
    testsupport::Windows7Loader loader;
    HMODULE module = system_library::LoadByFullPath(full);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(loader.Calls(), (Calls{{full, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32},
                                     {full, LOAD_WITH_ALTERED_SEARCH_PATH}}));
    if (module)
        ::FreeLibrary(module);
}

// Only the refused flags lead to the second way: a library that is not
// there is not looked for anywhere else.
TEST_F(SystemLibraryTest, AMissingLibraryIsNotLookedForElsewhere) {
    testsupport::Windows7Loader loader(false);
    EXPECT_EQ(system_library::LoadFromSystemFolder(L"velmora_missing"), nullptr);
    EXPECT_EQ(loader.Calls(), (Calls{{L"velmora_missing", LOAD_LIBRARY_SEARCH_SYSTEM32}}));
    EXPECT_EQ(system_library::LoadFromSystemFolder(L""), nullptr);
    EXPECT_EQ(loader.Calls().size(), 1u);
}

}  // namespace
