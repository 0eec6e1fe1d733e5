// The promotion libraries load through the one loader with the safe search
// flags, by their full path in the program's folder.
#include <gtest/gtest.h>

#include "UI/promo/PromoLibrary.h"
#include "tests/support/Windows7Loader.h"

namespace {

TEST(PromoLibrary, LoadsByFullPathThroughTheSafeLoader) {
    testsupport::Windows7Loader loader(/*refuseSearchFlags=*/false);
    EXPECT_EQ(promo::LoadProgramLibrary(L"velmora_no_such_promo.dll"), nullptr);
    const auto calls = loader.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, promo::ProgramFilePath(L"velmora_no_such_promo.dll"));
    EXPECT_EQ(calls[0].second,
              static_cast<DWORD>(LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace
