#pragma once
// A small wrapper around SQLite: a database that opens, executes and queries, a
// forward-only query over a prepared statement, a table over a whole result held in
// memory, and one exception type for every error.
//
// Values from outside (titles, names, paths) are never pasted into SQL: pass them as
// arguments to the bound forms of Execute, Query and InsertRow, which bind them to the
// statement's "?" parameters.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception {
public:
    // Message "NAME[code]: text". With bDeleteMsg the text was allocated by SQLite and is
    // freed here.
    CppSQLite3Exception(int nErrCode, const char* szErrMess, bool bDeleteMsg = true);
    CppSQLite3Exception(const CppSQLite3Exception& e) = default;
    CppSQLite3Exception& operator=(const CppSQLite3Exception& e) = default;
    virtual ~CppSQLite3Exception() = default;

    int ErrorCode() const { return m_nErrCode; }
    const char* ErrorMessage() const { return m_sErrMess.c_str(); }
    // "SQLITE_OK" … "SQLITE_RANGE" (0-25), "SQLITE_ROW", "SQLITE_DONE", "CPPSQLITE_ERROR",
    // else "UNKNOWN_ERROR".
    static const char* ErrorCodeAsString(int nErrCode);

private:
    int m_nErrCode;
    std::string m_sErrMess;
};

// A value bound to a "?" parameter.
class CppSQLite3Value {
public:
    enum Kind { Null, Integer, Float, Text };
    CppSQLite3Value() : m_kind(Null) {}
    CppSQLite3Value(std::nullptr_t) : m_kind(Null) {}
    CppSQLite3Value(int v) : m_kind(Integer), m_int(v) {}
    CppSQLite3Value(long v) : m_kind(Integer), m_int(v) {}
    CppSQLite3Value(long long v) : m_kind(Integer), m_int(v) {}
    CppSQLite3Value(unsigned v) : m_kind(Integer), m_int(v) {}
    CppSQLite3Value(double v) : m_kind(Float), m_float(v) {}
    CppSQLite3Value(const char* v) : m_kind(v ? Text : Null), m_text(v ? v : "") {}
    CppSQLite3Value(std::string v) : m_kind(Text), m_text(std::move(v)) {}

    Kind m_kind;
    int64_t m_int = 0;
    double m_float = 0;
    std::string m_text;
};

using CppSQLite3Args = std::vector<CppSQLite3Value>;

class CppSQLite3Query {
public:
    CppSQLite3Query() = default;
    CppSQLite3Query(CppSQLite3Query&& o) noexcept;
    CppSQLite3Query& operator=(CppSQLite3Query&& o) noexcept;
    CppSQLite3Query(const CppSQLite3Query&) = delete;
    CppSQLite3Query& operator=(const CppSQLite3Query&) = delete;
    virtual ~CppSQLite3Query();

    int NumFields() const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int FieldDataType(int nField) const;
    bool FieldIsNull(int nField) const;
    bool AtEnd() const;
    void NextRow();
    // The column as a 32-bit integer (a wider value keeps its low 32 bits), or nNullValue.
    int GetInt(int nField, int nNullValue = 0) const;
    int64_t GetInt64(int nField, int64_t nNullValue = 0) const;
    double GetFloat(int nField, double fNullValue = 0) const;
    // The column's text (valid until the next step or the query's end), or szNullValue.
    const char* GetText(int nField, const char* szNullValue = "") const;
    void Finalize();

private:
    friend class CppSQLite3DB;
    CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool bEof, bool bOwnStmt = true);
    void CheckStmt() const;
    void CheckField(int nField) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_bEof = true;
    int m_nCols = 0;
    bool m_bOwnStmt = false;
};

class CppSQLite3Table {
public:
    CppSQLite3Table() = default;
    // Assignment takes the results over: only the target frees them.
    CppSQLite3Table(CppSQLite3Table&& o) noexcept;
    CppSQLite3Table& operator=(CppSQLite3Table&& o) noexcept;
    CppSQLite3Table(const CppSQLite3Table&) = delete;
    CppSQLite3Table& operator=(const CppSQLite3Table&) = delete;
    virtual ~CppSQLite3Table();

    int NumFields() const;
    int NumRows() const;
    // The current row's column name and text (null for NULL).
    const char* FieldName(int nCol) const;
    const char* FieldValue(int nField) const;
    bool FieldIsNull(int nField) const;
    int GetInt(int nField, int nNullValue = 0) const;
    const char* GetText(int nField, const char* szNullValue = "") const;
    void SetRow(int nRow);
    void FreeTable();

private:
    friend class CppSQLite3DB;
    CppSQLite3Table(char** paszResults, int nRows, int nCols, bool bOwnCells = false);
    void CheckResults() const;

    bool m_bOwnCells = false;  // one block of a bound query's cells, not SQLite's own table
    int m_nCols = 0;
    int m_nRows = 0;
    int m_nCurrentRow = 0;
    char** m_paszResults = nullptr;
};

class CppSQLite3DB {
public:
    CppSQLite3DB() = default;
    CppSQLite3DB(const CppSQLite3DB&) = delete;
    CppSQLite3DB& operator=(const CppSQLite3DB&) = delete;
    virtual ~CppSQLite3DB();

    // Opens or creates the file (UTF-8 path) and applies the busy time-out.
    void Open(const char* szFile);
    // Returns SQLite's result, 0 when it was not open.
    int Close();
    bool IsOpen() const { return m_db != nullptr; }
    // Milliseconds SQLite waits for another connection's lock (60000 by default).
    void SetBusyTimeout(int nMillisecs);

    // Runs SQL text (one or more statements); returns the rows changed.
    int Execute(const char* szSQL);
    // Runs one statement with its "?" parameters bound to args; returns the rows changed.
    int Execute(const char* szSQL, const CppSQLite3Args& args);
    // Compiles the statement and steps to its first row.
    CppSQLite3Query Query(const char* szSQL);
    CppSQLite3Query Query(const char* szSQL, const CppSQLite3Args& args);
    CppSQLite3Table GetTable(const char* szSQL);
    // The whole result of one statement with its "?" parameters bound to args.
    CppSQLite3Table GetTable(const char* szSQL, const CppSQLite3Args& args);
    // Runs one INSERT with bound args and returns the new row's id; nullopt when the
    // statement inserted no row (INSERT OR IGNORE of a duplicate). Errors throw, so a
    // failed insert is never mistaken for an earlier row's id.
    std::optional<int64_t> InsertRow(const char* szSQL, const CppSQLite3Args& args = {});
    int64_t LastRowId() const;

private:
    void CheckDB() const;
    sqlite3_stmt* Compile(const char* szSQL, const CppSQLite3Args* args, bool bWithMessage);

    sqlite3* m_db = nullptr;
    int m_nBusyTimeoutMs = 60000;
    // The bound GetTable's scratch: the cells' texts and their places, reused by each call.
    std::string m_sTableTexts;
    std::vector<int64_t> m_aTableOffsets;
};
