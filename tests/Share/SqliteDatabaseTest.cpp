/*
 * Runs SqliteDatabase and its statements against real database files in temporary folders. The
 * fixture opens a file and creates table t; tests then prepare a command or query, bind its
 * parameters, run it and read the rows back through All or a row iterator. Preparing bad SQL and a
 * failing query step throw std::runtime_error, whereas binds, Execute and ExecuteAll report SQLite
 * result codes, so a 0 from Execute means success and not a count. The SqliteOpen tests create
 * their own databases to check what opening does to the connection and to the disk.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Share/SqliteDatabase.h"
#include "tests/support/TestSupport.h"

namespace {

// Members are destroyed in reverse order, so db goes before dir, the folder holding its file; keep
// dir declared first.
class SqliteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The non-ASCII file name checks that the path reaches SQLite undamaged.
        ASSERT_TRUE(db.Open(dir / L"数据.dat", std::wstring()));
        // Column v has no declared type, so SQLite keeps each value in the storage class it was
        // bound with. A type such as TEXT would convert numbers and spoil the round-trip checks.
        ASSERT_EQ(db.Execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v)"), SQLITE_OK);
    }
    // Rows come in id order, which lets tests compare them by position.
    std::vector<SqliteRowValues> All(const char* sql = "SELECT v FROM t ORDER BY id") {
        std::vector<SqliteRowValues> rows;
        auto q = db.MakeQuery(sql);
        db.QueryRows(q, rows);
        return rows;
    }
    testsupport::TempDir dir{L"sqlite"};
    SqliteDatabase db;
};

}  // namespace

TEST_F(SqliteTest, EveryBindKindRoundTrips) {
    // The zero bytes at the start and in the middle would cut the data short if it were handled as
    // a C string.
    const unsigned char blob[] = {0, 1, 0xFF, 0, 'x'};
    // Declared before ins, so the text outlives the statement that is bound to it in case 2.
    std::string staticText = "kept by caller";
    auto ins = db.MakeCommand("INSERT INTO t(id, v) VALUES(?1, ?2)");
    struct Case {
        int id;
        std::function<int(SqliteStatement&)> bind;
        SqliteValue expected;
    };
    // The integer cases probe widening: the uint32_t 0xFFFFFFFF must arrive as 4294967295, not -1,
    // while the uint64_t with all bits set becomes -1, because SQLite integers are signed 64-bit.
    // 2.5 and 0.25 are exact in binary, so plain equality holds even for the float. The last case
    // is an empty text, which must not turn into NULL.
    const std::vector<Case> cases = {
        {1, [](SqliteStatement& s) { return s.BindText(2, std::string_view("abc")); }, std::string("abc")},
        {2, [&](SqliteStatement& s) { return s.BindText(2, staticText, false); },
         std::string("kept by caller")},
        {3, [](SqliteStatement& s) { return s.BindText(2, std::wstring(L"中文 ü")); }, std::string("中文 ü")},
        {4, [&](SqliteStatement& s) { return s.BindBlob(2, blob, sizeof blob); }, SqliteBlob(blob, blob + 5)},
        {5, [](SqliteStatement& s) { return s.BindInt(2, -7); }, int64_t(-7)},
        {6, [](SqliteStatement& s) { return s.BindInt64(2, int64_t(1) << 40); }, int64_t(1) << 40},
        {7, [](SqliteStatement& s) { return s.BindInt64(2, uint32_t(0xFFFFFFFFu)); }, int64_t(4294967295)},
        {8, [](SqliteStatement& s) { return s.BindInt64(2, uint64_t(~0ull)); }, int64_t(-1)},
        {9, [](SqliteStatement& s) { return s.BindInt64(2, int32_t(-5)); }, int64_t(-5)},
        {10, [](SqliteStatement& s) { return s.BindDouble(2, 2.5); }, 2.5},
        {11, [](SqliteStatement& s) { return s.BindDouble(2, 0.25f); }, 0.25},
        {12, [](SqliteStatement& s) { return s.BindNull(2); }, std::monostate{}},
        {13, [](SqliteStatement& s) { return s.BindText(2, std::string_view("")); }, std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // SQLite refuses new binds on a statement that has been stepped and not reset, so the
        // reset comes first.
        ASSERT_EQ(ins.Reset(), SQLITE_OK);
        ASSERT_EQ(ins.BindInt64(1, int64_t(c.id)), SQLITE_OK);
        ASSERT_EQ(c.bind(ins), SQLITE_OK);
        ASSERT_EQ(ins.Execute(), 0);
    }
    // Changes adds up over all runs of the same command: 13 inserts give 13, not the 1 of the last
    // run.
    EXPECT_EQ(ins.Changes(), int64_t(cases.size()));

    const auto rows = All();
    ASSERT_EQ(rows.size(), cases.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(cases[i].id);
        ASSERT_EQ(rows[i].size(), 1u);
        // Comparing SqliteValue objects checks the kind held as well as the content, so an integer
        // 1 would not equal a text "1".
        EXPECT_EQ(rows[i][0], cases[i].expected);
    }
}

TEST_F(SqliteTest, BindsByNameAndRefusesUnknownNames) {
    // The names passed to the binds include their prefix character, whether :, @ or $.
    auto ins = db.MakeCommand("INSERT INTO t(id, v) VALUES(:id, @v)");
    EXPECT_EQ(ins.BindInt64ByName(":id", 1), SQLITE_OK);
    EXPECT_EQ(ins.BindTextByName("@v", std::wstring(L"名")), SQLITE_OK);
    // An unknown name yields SQLITE_RANGE and does not spoil the statement, which still runs with
    // the binds made before.
    EXPECT_EQ(ins.BindTextByName(":missing", std::string_view("x")), SQLITE_RANGE);
    EXPECT_EQ(ins.Execute(), 0);
    auto q = db.MakeQuery("SELECT v FROM t WHERE id = $id");
    EXPECT_EQ(q.BindIntByName("$id", 1), SQLITE_OK);
    int n = 0;
    for (const auto& row : q) {
        EXPECT_STREQ(row.Text(0), "名");
        // The count is in UTF-8 bytes: this one character takes three.
        EXPECT_EQ(row.Bytes(0), 3);
        EXPECT_EQ(row.DataCount(), 1);
        ++n;
    }
    EXPECT_EQ(n, 1);
}

// One by-name bind for every value kind; each lands as its own column type.
TEST_F(SqliteTest, BindByNameTakesEveryValueKind) {
    // A name used several times is a single parameter, so one bind fills both the typeof column
    // and the value column. There are 15 columns, 0 to 14. Most kinds take a pair, but :null has
    // only its typeof in column 10, so from there on the pairs start at odd numbers: :blob at 11,
    // :held at 13.
    auto q = db.MakeQuery(
        "SELECT typeof(:text), :text, typeof(:wide), :wide, typeof(:int), :int, typeof(:big), :big, "
        "typeof(:real), :real, typeof(:null), typeof(:blob), length(:blob), typeof(:held), :held");
    const unsigned char blob[] = {1, 2, 3};
    EXPECT_EQ(q.BindByName(":text", "abc"), SQLITE_OK);
    EXPECT_EQ(q.BindByName(":wide", std::wstring(L"名")), SQLITE_OK);
    EXPECT_EQ(q.BindByName(":int", 7), SQLITE_OK);
    EXPECT_EQ(q.BindByName(":big", uint64_t(1) << 40), SQLITE_OK);
    EXPECT_EQ(q.BindByName(":real", 2.5), SQLITE_OK);
    EXPECT_EQ(q.BindByName(":null", nullptr), SQLITE_OK);
    EXPECT_EQ(q.BindByName(":blob", blob, 3), SQLITE_OK);
    EXPECT_EQ(q.BindByName(":held", SqliteValue(int64_t(-9))), SQLITE_OK);
    EXPECT_EQ(q.BindByName(":missing", 1), SQLITE_RANGE);
    auto it = q.begin();
    ASSERT_NE(it, q.end());
    // The null entries stand for value columns, which are checked one by one after the loop.
    const char* types[] = {"text",  nullptr, "text",  nullptr, "integer", nullptr, "integer",
                           nullptr, "real",  nullptr, "null",  "blob",    nullptr, "integer"};
    for (int c = 0; c < 14; ++c) {
        if (types[c]) {
            EXPECT_STREQ(it->Text(c), types[c]) << c;
        }
    }
    EXPECT_STREQ(it->Text(1), "abc");
    EXPECT_STREQ(it->Text(3), "名");
    EXPECT_EQ(it->Int(5), 7);
    EXPECT_EQ(it->Int64(7), int64_t(1) << 40);
    EXPECT_DOUBLE_EQ(it->Double(9), 2.5);
    EXPECT_EQ(it->Int(12), 3);
    EXPECT_EQ(it->Int64(14), -9);
}

TEST_F(SqliteTest, RowAccessorsReadEachColumnKind) {
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES(1, NULL)"), SQLITE_OK);
    auto q = db.MakeQuery("SELECT 42, 1.5, 'txt', x'0102', NULL");
    auto it = q.begin();
    ASSERT_NE(it, q.end());
    EXPECT_EQ(q.ColumnCount(), 5);
    EXPECT_EQ(it->Int(0), 42);
    EXPECT_EQ(it->Int64(0), 42);
    EXPECT_DOUBLE_EQ(it->Double(1), 1.5);
    EXPECT_EQ(it->TextString(2), "txt");
    EXPECT_EQ(it->Bytes(3), 2);
    EXPECT_EQ(std::memcmp(it->Blob(3), "\x01\x02", 2), 0);
    EXPECT_TRUE(it->IsNull(4));
    EXPECT_FALSE(it->IsNull(0));
    EXPECT_EQ(it->Type(2), SQLITE_TEXT);
    // A NULL column reads as an empty string here, so only IsNull or Type can tell it from a
    // stored empty text.
    EXPECT_EQ(it->TextString(4), "");
    // A SELECT without FROM gives exactly one row, so one step reaches the end.
    ++it;
    EXPECT_EQ(it, q.end());
}

TEST_F(SqliteTest, EmptyTextAndNullStayDistinct) {
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES(1, ''), (2, NULL)"), SQLITE_OK);
    const auto rows = All();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], SqliteValue(std::string()));
    EXPECT_EQ(rows[1][0], SqliteValue(std::monostate{}));
}

TEST_F(SqliteTest, QueryWithoutRowsLeavesListUnchanged) {
    // Starts with one row so that the test can see whether QueryRows clears the list. It does not:
    // a caller reusing a list must empty it first.
    std::vector<SqliteRowValues> rows{{int64_t(9)}};
    auto q = db.MakeQuery("SELECT v FROM t");
    db.QueryRows(q, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], SqliteValue(int64_t(9)));
}

TEST_F(SqliteTest, CommandChangingNothingCountsZero) {
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES(1, 'a')"), SQLITE_OK);
    auto del = db.MakeCommand("DELETE FROM t WHERE id = ?");
    ASSERT_EQ(del.BindInt64(1, int64_t(99)), SQLITE_OK);
    // 0 is the result code: deleting no row is still a success, and only Changes shows that
    // nothing matched.
    EXPECT_EQ(del.Execute(), 0);
    EXPECT_EQ(del.Changes(), 0);

    auto del2 = db.MakeCommand("DELETE FROM t WHERE id = ?");
    ASSERT_EQ(del2.BindInt64(1, int64_t(1)), SQLITE_OK);
    SqliteCommandResult r;
    EXPECT_EQ(db.RunCommand(del2, r), 0);
    EXPECT_EQ(r.changes, 1);
}

// In the second round the row with id 5 already exists and is replaced. SQLite does not count the
// row removed by REPLACE, so the change count is 1 and not 2. The value left is that of the last
// round, i = 1.
TEST_F(SqliteTest, InsertOrReplaceCountsOneChange) {
    for (int i = 0; i < 2; ++i) {
        auto c = db.MakeCommand("INSERT OR REPLACE INTO t VALUES(?, ?)");
        c.BindInt64(1, int64_t(5));
        c.BindInt(2, i);
        EXPECT_EQ(c.Execute(), 0);
        EXPECT_EQ(c.Changes(), 1);
    }
    const auto rows = All();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], SqliteValue(int64_t(1)));
}

// The bind applies to the first statement only. The second has its own ?1, which stays unbound,
// and SQLite reads an unbound parameter as NULL. The spaces after the last semicolon must not
// count as a further statement or an error, and the change count covers both inserts.
TEST_F(SqliteTest, ExecuteAllRunsEveryStatementLaterOnesWithNullParameters) {
    auto c = db.MakeCommand("INSERT INTO t VALUES(1, ?1); INSERT INTO t VALUES(2, ?1);  ");
    ASSERT_EQ(c.BindText(1, std::string_view("first")), SQLITE_OK);
    SqliteCommandResult r;
    EXPECT_EQ(db.RunCommand(c, r), 0);
    EXPECT_EQ(r.changes, 2);
    const auto rows = All();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], SqliteValue(std::string("first")));
    EXPECT_EQ(rows[1][0], SqliteValue(std::monostate{}));
}

// The second insert repeats id 1 and breaks the primary key. The first row stays, since no
// transaction surrounds the list, and the third insert is not reached, which leaves one row.
TEST_F(SqliteTest, ExecuteAllStopsAtFirstFailure) {
    auto c = db.MakeCommand(
        "INSERT INTO t VALUES(1, 'a'); INSERT INTO t VALUES(1, 'dup'); INSERT INTO t VALUES(3, 'c')");
    SqliteCommandResult r;
    EXPECT_EQ(db.RunCommand(c, r), SQLITE_CONSTRAINT);
    EXPECT_EQ(All().size(), 1u);
    // MakeCommand does not throw here although the text ends in bad SQL: only the first statement
    // is prepared at that point, and the rest fails when ExecuteAll gets to it.
    auto bad = db.MakeCommand("INSERT INTO t VALUES(4, 'd'); NOT SQL");
    EXPECT_EQ(bad.ExecuteAll(), SQLITE_ERROR);
}

TEST_F(SqliteTest, MalformedSqlThrowsOnPreparation) {
    try {
        auto q = db.MakeQuery("SELEC v FRM t");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "failed to prepare statement");
    }
    // The grammar is right here, but SQLite looks up tables while preparing, so a missing table
    // also fails before anything runs.
    EXPECT_THROW(db.MakeCommand("INSERT INTO missing VALUES(1)"), std::runtime_error);
}

TEST_F(SqliteTest, FailedStepThrowsAndKeepsEarlierRows) {
    // The second value is the smallest 64-bit integer. It has no positive counterpart, so abs()
    // raises an overflow error in the step for row 2, after row 1 has been delivered.
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES(1, 1), (2, -9223372036854775808)"), SQLITE_OK);
    std::vector<SqliteRowValues> rows;
    auto q = db.MakeQuery("SELECT abs(v) FROM t ORDER BY id");
    try {
        db.QueryRows(q, rows);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "database error");
    }
    // Rows read before the failure stay in the list, so after an exception a caller may hold a
    // partial result.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], SqliteValue(int64_t(1)));
}

// %Q puts the quotes around the text itself and doubles those inside; %q only doubles them,
// turning it's into it''s, so its format must supply the outer quotes. With plain %s the first
// text would end the literal early and its DROP TABLE would run.
TEST_F(SqliteTest, ExecuteFormatQuotesTexts) {
    const char* hostile = "x'); DROP TABLE t; --";
    EXPECT_EQ(db.ExecuteFormat("INSERT INTO t VALUES(%d, %Q)", 1, hostile), SQLITE_OK);
    EXPECT_EQ(db.ExecuteFormat("INSERT INTO t VALUES(2, '%q')", "it's"), SQLITE_OK);
    const auto rows = All();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], SqliteValue(std::string(hostile)));
    EXPECT_EQ(rows[1][0], SqliteValue(std::string("it's")));
    // Execute reports bad SQL by its code, where MakeQuery and MakeCommand throw.
    EXPECT_EQ(db.Execute("not sql"), SQLITE_ERROR);
}

TEST_F(SqliteTest, DataSurvivesReopen) {
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES(1, 'kept')"), SQLITE_OK);
    db.Close();
    EXPECT_FALSE(db.IsOpen());
    ASSERT_TRUE(db.Open(dir / L"数据.dat", std::wstring()));
    const auto rows = All();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], SqliteValue(std::string("kept")));
}

TEST(SqliteOpen, OpenTwiceKeepsTheConnection) {
    testsupport::TempDir dir(L"sqlite");
    SqliteDatabase db;
    ASSERT_TRUE(db.Open(dir / L"a.db"));
    sqlite3* h = db.Handle();
    // Opening an open database answers true but ignores the new path: the handle stays the same
    // and no second file appears. To change files, call Close first.
    EXPECT_TRUE(db.Open(dir / L"other.db"));
    EXPECT_EQ(db.Handle(), h);
    EXPECT_FALSE(std::filesystem::exists(dir / L"other.db"));
}

TEST(SqliteOpen, FailuresLeaveTheDatabaseClosed) {
    testsupport::TempDir dir(L"sqlite");
    SqliteDatabase db;
    // A key needs an encrypting SQLite, which this build does not have.
    EXPECT_FALSE(db.Open(dir / L"k.db", std::wstring(L"secret")));
    EXPECT_FALSE(db.IsOpen());
    // The refused open must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / L"k.db"));
    // SQLite can create a database file but not the folders above it.
    EXPECT_FALSE(db.Open(dir / L"no" / L"such" / L"x.db"));
    EXPECT_FALSE(db.IsOpen());
    // Read-only mode does not create a missing file, so the open fails.
    EXPECT_FALSE(db.OpenWithFlags(dir / L"ro.db", SQLITE_OPEN_READONLY, nullptr));
    EXPECT_FALSE(db.IsOpen());
    // The same object opens normally after three failures, so a failed attempt leaves no state
    // that blocks the next one.
    EXPECT_TRUE(db.OpenWithFlags(dir / L"rw.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    EXPECT_TRUE(db.IsOpen());
}
