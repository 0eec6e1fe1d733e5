// PathFileExistsUtf8: UTF-8 paths (non-ASCII included), null, empty and
// invalid UTF-8.
#include <gtest/gtest.h>

#include <fstream>

#include "Share/CodePage.h"
#include "UI/main/CMainDlg.h"
#include "tests/support/TestSupport.h"

// Folders count as existing, so a caller that needs a file must test for that separately.
TEST(PathFileExistsUtf8, Table) {
    testsupport::TempDir dir(L"utf8");
    std::filesystem::path file = dir / L"系统镜像.wim";
    // The temporary stream is destroyed at the end of this statement, so the file is on disk and
    // closed before the checks.
    std::ofstream(file) << "x";
    std::string existing = WideToUtf8(file.wstring());
    std::string folder = WideToUtf8(dir.path().wstring());
    std::string missing = WideToUtf8((dir / L"没有.wim").wstring());
    EXPECT_NE(PathFileExistsUtf8(existing.c_str()), 0);
    EXPECT_NE(PathFileExistsUtf8(folder.c_str()), 0) << "folders count";
    EXPECT_EQ(PathFileExistsUtf8(missing.c_str()), 0);
    EXPECT_EQ(PathFileExistsUtf8(nullptr), 0);
    EXPECT_EQ(PathFileExistsUtf8(""), 0);
    // C3 opens a two-byte sequence, but 28 is not a continuation byte (80 to BF).
    EXPECT_EQ(PathFileExistsUtf8("C:\\\xC3\x28"), 0) << "invalid UTF-8 is no path";
}
