#pragma once
// A thin owner of one SQLite connection and of its prepared statements.
// Preparation and row stepping report failure by throwing std::runtime_error
// ("failed to prepare statement", "database error"); everything else answers
// SQLite's result codes or a success flag.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class SqliteDatabase;

// One value of a collected row: null, integer, real, text (UTF-8 bytes) or blob.
using SqliteBlob = std::vector<unsigned char>;
using SqliteValue = std::variant<std::monostate, int64_t, double, std::string, SqliteBlob>;
using SqliteRowValues = std::vector<SqliteValue>;

// A prepared statement. Move-only; finalised when destroyed.
class SqliteStatement {
public:
    SqliteStatement(SqliteDatabase& db, const char* sql, size_t length);
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& o) noexcept;
    SqliteStatement& operator=(SqliteStatement&&) = delete;
    virtual ~SqliteStatement();

    // Binds by one-based position; each answers SQLite's result code.
    // copy: SQLite keeps its own copy of the bytes; otherwise they must outlive the statement's use.
    int BindText(int position, std::string_view utf8, bool copy = true);
    int BindText(int position, const std::wstring& text);  // converted to UTF-8, always copied
    int BindBlob(int position, const void* data, int length, bool copy = true);
    int BindInt(int position, int value);  // sqlite3_bind_int
    int BindInt64(int position, int64_t value);
    int BindInt64(int position, int32_t value) { return BindInt64(position, static_cast<int64_t>(value)); }
    int BindInt64(int position, uint32_t value) { return BindInt64(position, static_cast<int64_t>(value)); }
    int BindInt64(int position, uint64_t value) { return BindInt64(position, static_cast<int64_t>(value)); }
    int BindDouble(int position, double value);
    int BindDouble(int position, float value) { return BindDouble(position, static_cast<double>(value)); }
    int BindNull(int position);

    // The same binds by parameter name (":name", "@name", "$name" or "?NNN"). An unknown
    // name gives position 0, which SQLite refuses with SQLITE_RANGE.
    int ParameterIndex(const char* name) const;
    // One name, any value kind: the value's type picks the positional bind
    // (nullptr binds NULL; a SqliteValue binds what it holds).
    int BindByName(const char* name, std::string_view utf8, bool copy = true) {
        return BindText(ParameterIndex(name), utf8, copy);
    }
    int BindByName(const char* name, const char* utf8) { return BindByName(name, std::string_view(utf8)); }
    int BindByName(const char* name, const std::string& utf8) {
        return BindByName(name, std::string_view(utf8));
    }
    int BindByName(const char* name, const std::wstring& text) {
        return BindText(ParameterIndex(name), text);
    }
    int BindByName(const char* name, const void* data, int length, bool copy = true) {
        return BindBlob(ParameterIndex(name), data, length, copy);
    }
    int BindByName(const char* name, int value) { return BindInt(ParameterIndex(name), value); }
    int BindByName(const char* name, uint32_t value) { return BindInt64(ParameterIndex(name), value); }
    int BindByName(const char* name, int64_t value) { return BindInt64(ParameterIndex(name), value); }
    int BindByName(const char* name, uint64_t value) { return BindInt64(ParameterIndex(name), value); }
    int BindByName(const char* name, double value) { return BindDouble(ParameterIndex(name), value); }
    int BindByName(const char* name, float value) { return BindDouble(ParameterIndex(name), value); }
    int BindByName(const char* name, std::nullptr_t) { return BindNull(ParameterIndex(name)); }
    int BindByName(const char* name, const SqliteValue& value);
    int BindTextByName(const char* name, std::string_view utf8, bool copy = true) {
        return BindText(ParameterIndex(name), utf8, copy);
    }
    int BindTextByName(const char* name, const std::wstring& text) {
        return BindText(ParameterIndex(name), text);
    }
    int BindBlobByName(const char* name, const void* data, int length, bool copy = true) {
        return BindBlob(ParameterIndex(name), data, length, copy);
    }
    int BindIntByName(const char* name, int value) { return BindInt(ParameterIndex(name), value); }
    template <class Int>
    int BindInt64ByName(const char* name, Int value) {
        return BindInt64(ParameterIndex(name), value);
    }
    template <class Real>
    int BindDoubleByName(const char* name, Real value) {
        return BindDouble(ParameterIndex(name), value);
    }
    int BindNullByName(const char* name) { return BindNull(ParameterIndex(name)); }

    int Step();
    int Reset();
    // The next two have no caller in the program: kept as a named interface.
    int ColumnCount() const;
    int ColumnType(int column) const;
    int Finalize();

    sqlite3_stmt* Handle() const { return stmt_; }
    // The SQL text after the prepared statement (what preparation left over).
    const std::string& Tail() const { return tail_; }

protected:
    // Prepares sql on the connection; answers sqlite3_prepare_v2's result.
    int Prepare(const char* sql, size_t length);

    std::string tail_;
    sqlite3_stmt* stmt_ = nullptr;
    SqliteDatabase* db_ = nullptr;
};

// A result row: the query's statement seen through its iterator.
class SqliteRow {
public:
    explicit SqliteRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
    const char* Text(int column) const;  // zero-terminated UTF-8, or null for a NULL value
    std::string TextString(int column) const;
    const void* Blob(int column) const;
    int Bytes(int column) const;
    int64_t Int64(int column) const;
    double Double(int column) const;
    int Int(int column) const;
    int Type(int column) const;
    bool IsNull(int column) const;
    int DataCount() const;

private:
    sqlite3_stmt* stmt_;
};

class SqliteQuery : public SqliteStatement {
public:
    using SqliteStatement::SqliteStatement;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = SqliteRow;
        using difference_type = std::ptrdiff_t;
        using pointer = const SqliteRow*;
        using reference = const SqliteRow&;

        iterator() = default;  // the end
        explicit iterator(SqliteQuery* query);
        iterator& operator++();
        const SqliteRow& operator*() const { return row_; }
        const SqliteRow* operator->() const { return &row_; }
        // Equal to the end once the last step answered SQLITE_DONE.
        bool operator==(const iterator& o) const {
            return result_ == o.result_ && (AtEnd() || query_ == o.query_);
        }

    private:
        bool AtEnd() const;
        void Advance();
        SqliteQuery* query_ = nullptr;
        int result_ = 101;  // SQLITE_DONE
        SqliteRow row_{nullptr};
    };

    // Steps once; throws std::runtime_error("database error") when the step fails.
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }
};

class SqliteCommand : public SqliteStatement {
public:
    using SqliteStatement::SqliteStatement;

    // One step; adds the connection's changed-row count. 0 when the step finished the
    // statement (SQLITE_DONE), else the step's result (SQLITE_ROW for a row).
    int Execute();
    // Runs every statement of the SQL text in turn; statements after the first run with
    // their parameters NULL. 0 when all finished, else the first non-zero result.
    int ExecuteAll();
    int64_t Changes() const { return changes_; }

private:
    int64_t changes_ = 0;
};

struct SqliteCommandResult {
    int result = 0;
    int64_t changes = 0;
};

class SqliteDatabase {
public:
    SqliteDatabase() = default;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    // True when already open. The SQLite linked here has no encryption codec, so a
    // non-empty key is refused (false, nothing opened). Any failure leaves the database closed.
    bool Open(const std::string& pathUtf8, const std::string& keyUtf8 = {});
    bool Open(const std::wstring& path, const std::wstring& key = {});
    bool OpenWithFlags(const std::string& pathUtf8, int flags, const char* vfs,
                       const std::string& keyUtf8 = {});
    bool OpenWithFlags(const std::wstring& path, int flags, const char* vfs, const std::wstring& key = {});
    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }
    void Close();

    // sqlite3_exec's result code.
    int Execute(const char* sqlUtf8);
    // sqlite3_vmprintf formatting ("%q" and "%Q" quote texts for SQL), then Execute.
    // No caller in the program: kept as a named interface.
    int ExecuteFormat(const char* format, ...);

    SqliteQuery MakeQuery(const char* sql, size_t length);
    SqliteQuery MakeQuery(std::string_view sql) { return MakeQuery(sql.data(), sql.size()); }
    SqliteCommand MakeCommand(const char* sql, size_t length);
    SqliteCommand MakeCommand(std::string_view sql) { return MakeCommand(sql.data(), sql.size()); }

    // Appends one collected row per result row; a failed step throws "database error"
    // and keeps the rows appended before it.
    void QueryRows(SqliteQuery& query, std::vector<SqliteRowValues>& rows);
    // ExecuteAll, then the changed-row count into the record; answers ExecuteAll's result.
    // No caller in the program: kept as a named interface.
    int RunCommand(SqliteCommand& command, SqliteCommandResult& result);

private:
    bool Opened(int rc);
    sqlite3* db_ = nullptr;
};
