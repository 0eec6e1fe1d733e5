// The co-promotion library behind CTvKoExportMgr (nothing in the program
// builds the manager, so it is driven directly): loaded on first use, the
// interface asked for on every call, and the shutdown order on destruction.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "UI/promo/CTvKoExportMgr.h"
#include "tests/support/TestSupport.h"

namespace {

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TvKoExportMgr, LoadsOnFirstUseAndShutsTheObjectDownBeforeFreeingTheLibrary) {
    testsupport::TempDir dir(L"tvko");
    std::filesystem::path log = dir / L"tvko.log";
    ::SetEnvironmentVariableW(L"VELMORA_TVKO_LOG", log.c_str());
    {
        CTvKoExportMgr manager;
        EXPECT_EQ(CTvKoExportMgr::GetInstance(), &manager);
        EXPECT_EQ(::GetModuleHandleW(L"tvko.dll"), nullptr);  // nothing loaded yet
        EXPECT_EQ(ReadAll(log), "");

        EXPECT_EQ(manager.GetExportValue(), 4242);
        EXPECT_NE(manager.GetExportObject(), nullptr);
        EXPECT_NE(::GetModuleHandleW(L"tvko.dll"), nullptr);
        EXPECT_EQ(manager.GetLoader(), manager.GetLoader());
        // The interface is asked for on every call, never kept.
        EXPECT_EQ(ReadAll(log), "GetExport\nvalue\nGetExport\nobject\n");
    }
    EXPECT_EQ(CTvKoExportMgr::GetInstance(), nullptr);
    EXPECT_EQ(::GetModuleHandleW(L"tvko.dll"), nullptr);
    EXPECT_EQ(ReadAll(log), "GetExport\nvalue\nGetExport\nobject\nGetExport\nobject\nshutdown\nFreeExport\n");
    ::SetEnvironmentVariableW(L"VELMORA_TVKO_LOG", nullptr);
}

}  // namespace
