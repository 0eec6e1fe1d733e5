/*
 * Checks the store that maps a file name, a save folder and a URL to a download task id, against
 * real SQLite files. The fixture gives each of its tests a new temporary folder and a database
 * path inside it, which the test opens before it saves, finds or deletes rows. Rows are counted
 * over a separate raw connection, so the count does not rest on the class under test. The last
 * test works without the fixture and opens the default path on the machine.
 */
#include "net/DownloadTaskDB.h"

#include "Share/CodePage.h"
#include "Share/SqliteDatabase.h"
#include "Share/WinApi.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using testsupport::TempDir;

namespace {

struct DownloadTaskDBTest : ::testing::Test {
    TempDir dir{L"taskdb"};
    std::wstring path = (dir / L"xldk.dat").wstring();

    XLTaskInfo Row(const char* name, const char* url, uint64_t id) {
        XLTaskInfo info;
        info.file_name = name;
        info.save_path = "C:\\dl\\图像";
        info.file_url = url;
        info.task_id = id;
        return info;
    }
    // Opens the file a second time while the tested object still holds it, so it counts what has
    // been committed. With no row, at() throws and the test fails.
    int64_t CountRows() {
        SqliteDatabase raw;
        EXPECT_TRUE(raw.Open(path));
        SqliteQuery q = raw.MakeQuery("SELECT COUNT(*) FROM tb_task_info");
        std::vector<SqliteRowValues> rows;
        raw.QueryRows(q, rows);
        return std::get<int64_t>(rows.at(0).at(0));
    }
};

TEST_F(DownloadTaskDBTest, OneRowPerTripleHoldingTheLastId) {
    CDownloadTaskDB db;
    ASSERT_TRUE(db.OpenAt(path));
    EXPECT_TRUE(db.SaveTask(Row("win10.gho", "http://h/a.gho", 7)));
    // The same triple again, so the row is updated, not added. The id has its top bit set: SQLite
    // integers are signed, and this one is -16 there.
    EXPECT_TRUE(db.SaveTask(Row("win10.gho", "http://h/a.gho", 0xFFFFFFFFFFFFFFF0ull)));
    EXPECT_EQ(CountRows(), 1);
    auto found = db.FindTask("win10.gho", "C:\\dl\\图像", "http://h/a.gho");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->task_id, 0xFFFFFFFFFFFFFFF0ull);  // the full 64 bits survive
    EXPECT_EQ(found->save_path, "C:\\dl\\图像");
}

TEST_F(DownloadTaskDBTest, FindMatchesAllThreeTextsExactly) {
    CDownloadTaskDB db;
    ASSERT_TRUE(db.OpenAt(path));
    ASSERT_TRUE(db.SaveTask(Row("a.gho", "http://h/A.gho", 1)));
    EXPECT_FALSE(db.FindTask("a.gho", "C:\\dl\\图像", "http://h/a.gho"));  // URL differs in case
    EXPECT_FALSE(db.FindTask("A.gho", "C:\\dl\\图像", "http://h/A.gho"));
    EXPECT_FALSE(db.FindTask("a.gho", "C:\\dl", "http://h/A.gho"));
    EXPECT_TRUE(db.FindTask("a.gho", "C:\\dl\\图像", "http://h/A.gho"));
    // Texts with quotes are bound, never spliced into the statement.
    ASSERT_TRUE(db.SaveTask(Row("x' OR '1'='1", "u", 2)));
    EXPECT_FALSE(db.FindTask("x", "C:\\dl\\图像", "u"));
}

TEST_F(DownloadTaskDBTest, DeleteRemovesEveryRowOfTheIdAndFailsWithoutOne) {
    CDownloadTaskDB db;
    ASSERT_TRUE(db.OpenAt(path));
    ASSERT_TRUE(db.SaveTask(Row("a", "u1", 5)));
    ASSERT_TRUE(db.SaveTask(Row("b", "u2", 5)));
    ASSERT_TRUE(db.SaveTask(Row("c", "u3", 6)));
    // No row has id 99, so there is nothing to delete and the result is false. Id 5 stands in two
    // of the three rows, which leaves one.
    EXPECT_FALSE(db.DeleteTask(99));
    EXPECT_TRUE(db.DeleteTask(5));
    EXPECT_EQ(CountRows(), 1);
    EXPECT_FALSE(db.DeleteTask(5));
    EXPECT_TRUE(db.FindTask("c", "C:\\dl\\图像", "u3"));
}

TEST_F(DownloadTaskDBTest, ReopeningKeepsRowsAndFileIsPlainSqlite) {
    {
        CDownloadTaskDB db;
        ASSERT_TRUE(db.OpenAt(WideToUtf8(path)));
        ASSERT_TRUE(db.SaveTask(Row("a", "u", 11)));
    }
    CDownloadTaskDB again;
    ASSERT_TRUE(again.OpenAt(path));
    auto found = again.FindTask("a", "C:\\dl\\图像", "u");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->task_id, 11u);
    // The header is 15 characters and a zero byte; the explicit length 16 keeps that zero in the
    // expected string.
    std::string head = nettest::ReadFileBytes(path).substr(0, 16);
    EXPECT_EQ(head, std::string("SQLite format 3\0", 16));
}

TEST_F(DownloadTaskDBTest, ClosedOrUnopenableDatabase) {
    CDownloadTaskDB db;
    // Two folder levels are missing, so the file cannot be made. The object stays closed, and its
    // calls then throw instead of answering "not found".
    EXPECT_FALSE(db.OpenAt((dir / L"missing" / L"sub" / L"x.dat").wstring()));
    EXPECT_THROW(db.FindTask("a", "b", "c"), std::runtime_error);
    EXPECT_THROW(db.SaveTask(Row("a", "u", 1)), std::runtime_error);
    EXPECT_THROW(db.DeleteTask(1), std::runtime_error);
}

TEST(DownloadTaskDBDefault, OpensUnderProgramData) {
    std::wstring p = CDownloadTaskDB::DefaultPath();
    EXPECT_NE(p.find(L"\\QMVelmoraReNew\\xldk.dat"), std::wstring::npos) << p.size();
    CDownloadTaskDB db;
    // The folder exists only once the SDK wrapper made its configuration folder; create it here.
    ::CreateDirectoryW(p.substr(0, p.rfind(L'\\')).c_str(), nullptr);
    EXPECT_TRUE(db.Open());
}

}  // namespace
