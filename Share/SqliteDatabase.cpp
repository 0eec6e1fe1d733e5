/*
 * Wraps SQLite's C calls as a connection, statements prepared on it, and rows read through a
 * statement. A query's iterator steps the statement at begin and at each increment, and its row is
 * only a view of where the statement stands. A command steps without handing out rows and can work
 * through a text of several statements, because Prepare keeps the unparsed rest in tail_.
 * Statements borrow the connection by pointer, so the database must stay open for as long as they
 * are in use.
 */
#include "Share/SqliteDatabase.h"

#include <cstdarg>
#include <stdexcept>
#include <utility>

#include <sqlite3.h>

#include "Share/CodePage.h"
#include "log/QMLog.h"

// ---- statement ----

SqliteStatement::SqliteStatement(SqliteDatabase& db, const char* sql, size_t length) : db_(&db) {
    // Text of only blanks or comments prepares with SQLITE_OK but no statement, so construction
    // succeeds with stmt_ null.
    if (Prepare(sql, length) != SQLITE_OK)
        throw std::runtime_error("failed to prepare statement");
}

// The source is left with a null handle, so only the new object finalises the statement.
SqliteStatement::SqliteStatement(SqliteStatement&& o) noexcept
    : tail_(std::move(o.tail_)), stmt_(std::exchange(o.stmt_, nullptr)), db_(o.db_) {}

SqliteStatement::~SqliteStatement() {
    Finalize();
}

int SqliteStatement::Prepare(const char* sql, size_t length) {
    const char* tail = nullptr;
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_->Handle(), sql, static_cast<int>(length), &stmt, &tail);
    // The former handle is overwritten, not finalised: a caller that has one must take it out of
    // stmt_ first, as ExecuteAll does.
    stmt_ = stmt;
    // tail points into the caller's buffer, so the rest is copied. For "DELETE FROM a; DELETE FROM
    // b;" it is " DELETE FROM b;"; when the statement uses up the whole text, tail_ becomes empty.
    if (tail && tail >= sql && tail < sql + length)
        tail_.assign(tail, sql + length);
    else
        tail_.clear();
    return rc;
}

// A view with a null data pointer binds NULL, not an empty text.
int SqliteStatement::BindText(int position, std::string_view utf8, bool copy) {
    return sqlite3_bind_text(stmt_, position, utf8.data(), static_cast<int>(utf8.size()),
                             copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

int SqliteStatement::BindText(int position, const std::wstring& text) {
    // The converted text is a temporary that ends with this call, so SQLite must take its own
    // copy.
    return BindText(position, Unicode2Utf8(text), true);
}

int SqliteStatement::BindBlob(int position, const void* data, int length, bool copy) {
    return sqlite3_bind_blob(stmt_, position, data, length, copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
}

int SqliteStatement::BindInt(int position, int value) {
    return sqlite3_bind_int(stmt_, position, value);
}
int SqliteStatement::BindInt64(int position, int64_t value) {
    return sqlite3_bind_int64(stmt_, position, value);
}
int SqliteStatement::BindDouble(int position, double value) {
    return sqlite3_bind_double(stmt_, position, value);
}
int SqliteStatement::BindNull(int position) {
    return sqlite3_bind_null(stmt_, position);
}

int SqliteStatement::BindByName(const char* name, const SqliteValue& value) {
    const int position = ParameterIndex(name);
    struct Binder {
        SqliteStatement& s;
        int position;
        int operator()(std::monostate) const { return s.BindNull(position); }
        int operator()(int64_t v) const { return s.BindInt64(position, v); }
        int operator()(double v) const { return s.BindDouble(position, v); }
        int operator()(const std::string& v) const { return s.BindText(position, v, true); }
        int operator()(const SqliteBlob& v) const {
            return s.BindBlob(position, v.data(), static_cast<int>(v.size()), true);
        }
    };
    // The kind of value held picks the overload of Binder; this compiles only while Binder accepts
    // every alternative of SqliteValue.
    return std::visit(Binder{*this, position}, value);
}

int SqliteStatement::ParameterIndex(const char* name) const {
    return sqlite3_bind_parameter_index(stmt_, name);
}

int SqliteStatement::Step() {
    return sqlite3_step(stmt_);
}
// Bindings survive a reset. The result repeats the error of the last step, if that failed, so a
// non-zero code does not mean the reset itself failed.
int SqliteStatement::Reset() {
    return sqlite3_reset(stmt_);
}
int SqliteStatement::ColumnCount() const {
    return sqlite3_column_count(stmt_);
}
int SqliteStatement::ColumnType(int column) const {
    return sqlite3_column_type(stmt_, column);
}

int SqliteStatement::Finalize() {
    if (!stmt_)
        return SQLITE_OK;
    // stmt_ is cleared as it is handed over, so a later call or the destructor finds null and does
    // not finalise twice.
    return sqlite3_finalize(std::exchange(stmt_, nullptr));
}

// ---- rows ----

const char* SqliteRow::Text(int column) const {
    // SQLite owns the returned text; it is good only until the next step, reset or finalise, or a
    // type conversion of the same column.
    return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
}
std::string SqliteRow::TextString(int column) const {
    const char* t = Text(column);
    // NULL and empty text both give an empty string; IsNull tells them apart.
    return t ? std::string(t) : std::string();
}
const void* SqliteRow::Blob(int column) const {
    return sqlite3_column_blob(stmt_, column);
}
int SqliteRow::Bytes(int column) const {
    return sqlite3_column_bytes(stmt_, column);
}
int64_t SqliteRow::Int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
double SqliteRow::Double(int column) const {
    return sqlite3_column_double(stmt_, column);
}
int SqliteRow::Int(int column) const {
    return sqlite3_column_int(stmt_, column);
}
int SqliteRow::Type(int column) const {
    return sqlite3_column_type(stmt_, column);
}
bool SqliteRow::IsNull(int column) const {
    return Type(column) == SQLITE_NULL;
}
int SqliteRow::DataCount() const {
    // Zero when the statement stands on no row, unlike the column count, which the statement has
    // even before it is stepped.
    return sqlite3_data_count(stmt_);
}

// ---- query iteration ----

SqliteQuery::iterator::iterator(SqliteQuery* query) : query_(query), row_(query->Handle()) {
    // The first step happens here, so begin() may throw. Nothing is reset: begin() after a partial
    // read goes on with the next row.
    Advance();
}

SqliteQuery::iterator& SqliteQuery::iterator::operator++() {
    Advance();
    return *this;
}

bool SqliteQuery::iterator::AtEnd() const {
    // A default iterator starts with SQLITE_DONE as its result, which is what makes it the end.
    return result_ == SQLITE_DONE;
}

void SqliteQuery::iterator::Advance() {
    result_ = query_->Step();
    if (result_ != SQLITE_ROW && result_ != SQLITE_DONE)
        throw std::runtime_error("database error");
}

// ---- commands ----

int SqliteCommand::Execute() {
    const int rc = Step();
    changes_ += sqlite3_changes(db_->Handle());
    // SQLITE_DONE becomes 0, so a statement that yields a row makes ExecuteAll stop with
    // SQLITE_ROW.
    return rc == SQLITE_DONE ? 0 : rc;
}

int SqliteCommand::ExecuteAll() {
    for (;;) {
        const int rc = Execute();
        if (rc != 0)
            return rc;
        if (tail_.empty())
            return 0;

        // The next statement of the text takes the place of this one; the parameters it
        // shares with the finished statement run as NULL.
        const int previousParams = sqlite3_bind_parameter_count(stmt_);
        sqlite3_stmt* previous = std::exchange(stmt_, nullptr);
        // Prepare rewrites tail_ while it reads the text, so it is given a copy.
        const std::string rest = tail_;
        const int prc = Prepare(rest.data(), rest.size());
        if (prc != SQLITE_OK) {
            // previous is no longer in stmt_, so every path from here must finalise it by hand.
            sqlite3_finalize(previous);
            return prc;
        }
        // With three parameters before and one now, positions 2 and 3 are out of range and their
        // calls change nothing.
        for (int p = 1; p <= previousParams; ++p)
            sqlite3_bind_null(stmt_, p);  // refused positions are ignored
        sqlite3_finalize(previous);
        if (!stmt_)
            return 0;  // only blanks or comments were left
    }
}

// ---- database ----

SqliteDatabase::~SqliteDatabase() {
    Close();
}

bool SqliteDatabase::Opened(int rc) {
    if (rc != SQLITE_OK) {
        QMLOG_ERROR(L"sqlite open failed, code {}", rc);
        // SQLite usually hands out a connection even when opening fails; closing it frees it and
        // makes IsOpen answer false.
        Close();
        return false;
    }
    return true;
}

bool SqliteDatabase::Open(const std::string& pathUtf8, const std::string& keyUtf8) {
    // The path is not compared: an open database stays on its present file, whatever path is
    // passed.
    if (IsOpen())
        return true;
    if (!keyUtf8.empty()) {
        // The SQLite in this build has no encryption codec: a key cannot be applied.
        QMLOG_ERROR(L"sqlite: this build cannot open an encrypted database, key refused");
        return false;
    }
    return Opened(sqlite3_open(pathUtf8.c_str(), &db_));
}

bool SqliteDatabase::Open(const std::wstring& path, const std::wstring& key) {
    return Open(Unicode2Utf8(path), Unicode2Utf8(key));
}

bool SqliteDatabase::OpenWithFlags(const std::string& pathUtf8, int flags, const char* vfs,
                                   const std::string& keyUtf8) {
    if (IsOpen())
        return true;
    if (!keyUtf8.empty()) {
        QMLOG_ERROR(L"sqlite: this build cannot open an encrypted database, key refused");
        return false;
    }
    // flags needs one of SQLite's access modes, such as SQLITE_OPEN_READONLY; a null vfs picks the
    // default one.
    return Opened(sqlite3_open_v2(pathUtf8.c_str(), &db_, flags, vfs));
}

bool SqliteDatabase::OpenWithFlags(const std::wstring& path, int flags, const char* vfs,
                                   const std::wstring& key) {
    return OpenWithFlags(Unicode2Utf8(path), flags, vfs, Unicode2Utf8(key));
}

void SqliteDatabase::Close() {
    if (!db_)
        return;
    // Every statement has to be finalised before this, since sqlite3_close answers SQLITE_BUSY and
    // keeps the connection while one is left.
    sqlite3_close(db_);
    db_ = nullptr;
}

int SqliteDatabase::Execute(const char* sqlUtf8) {
    // Runs all statements of the text up to the first error; without a callback, result rows are
    // dropped.
    return sqlite3_exec(db_, sqlUtf8, nullptr, nullptr, nullptr);
}

int SqliteDatabase::ExecuteFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* sql = sqlite3_vmprintf(format, args);
    va_end(args);
    if (!sql)
        return SQLITE_NOMEM;
    const int rc = Execute(sql);
    // The text comes from SQLite's allocator and must go back through sqlite3_free.
    sqlite3_free(sql);
    return rc;
}

SqliteQuery SqliteDatabase::MakeQuery(const char* sql, size_t length) {
    return SqliteQuery(*this, sql, length);
}

SqliteCommand SqliteDatabase::MakeCommand(const char* sql, size_t length) {
    return SqliteCommand(*this, sql, length);
}

void SqliteDatabase::QueryRows(SqliteQuery& query, std::vector<SqliteRowValues>& rows) {
    for (auto it = query.begin(); it != query.end(); ++it) {
        const SqliteRow& row = *it;
        SqliteRowValues& values = rows.emplace_back();
        const int columns = row.DataCount();
        for (int c = 0; c < columns; ++c) {
            // The type is read before the value, because a getter may convert the column and leave
            // its type undefined. It is asked for in each row, as SQLite types belong to values,
            // not columns.
            switch (row.Type(c)) {
                case SQLITE_INTEGER:
                    values.emplace_back(row.Int64(c));
                    break;
                case SQLITE_FLOAT:
                    values.emplace_back(row.Double(c));
                    break;
                case SQLITE_TEXT:
                    values.emplace_back(row.TextString(c));
                    break;
                case SQLITE_BLOB: {
                    const auto* p = static_cast<const unsigned char*>(row.Blob(c));
                    const int n = row.Bytes(c);
                    // A zero-length blob comes back as a null pointer; it is stored as an empty
                    // blob, distinct from the NULL of the default case.
                    values.emplace_back(p ? SqliteBlob(p, p + n) : SqliteBlob());
                    break;
                }
                default:
                    values.emplace_back(std::monostate{});
                    break;
            }
        }
    }
}

int SqliteDatabase::RunCommand(SqliteCommand& command, SqliteCommandResult& result) {
    result.result = command.ExecuteAll();
    // Taken even after a failure, so changes by earlier statements are reported. The count runs
    // over the command's whole life, not just this call.
    result.changes = command.Changes();
    return result.result;
}
