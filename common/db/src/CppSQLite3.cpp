/*
 * Wraps an SQLite connection and turns its failures into CppSQLite3Exception. Bound calls and
 * queries go through Compile, which prepares one statement and binds the arguments, while the
 * plain Execute and GetTable hand their text to SQLite's own helpers. A query object takes over a
 * statement already stepped to its first row and finalizes it; a table takes over a finished block
 * of cells and no longer needs the connection. Queries keep the raw connection pointer, so
 * finalize them before closing the database.
 */
#include "db/CppSQLite3.h"

#include <sqlite3.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plat/base/text.h"

namespace {

const char* const kDbNotOpen = "Database not open";
const char* const kNullStmt = "Null Virtual Machine pointer";
const char* const kNullResults = "Null Results pointer";
const char* const kBadField = "Invalid field index requested";
const char* const kBadRow = "Invalid row index requested";

// For texts that SQLite did not allocate: the false keeps the exception from freeing them. The
// message is copied, so a temporary string may be passed.
[[noreturn]] void throwOwn(const char* text) { throw CppSQLite3Exception(CPPSQLITE_ERROR, text, false); }

// Owns the statement when it fails: it is finalized before each throw, so callers have nothing to
// clean up. Two parameters with one value give "Statement has 2 parameters, 1 values given".
void bindAll(sqlite3* db, sqlite3_stmt* stmt, const CppSQLite3Args& args) {
    int n = sqlite3_bind_parameter_count(stmt);
    if (static_cast<size_t>(n) != args.size()) {
        sqlite3_finalize(stmt);
        throwOwn(plat::strprintf("Statement has %d parameters, %zu values given", n, args.size()).c_str());
    }
    // SQLite numbers parameters from 1, the argument list from 0, hence i + 1.
    for (int i = 0; i < n; ++i) {
        const CppSQLite3Value& v = args[static_cast<size_t>(i)];
        int rc = SQLITE_OK;
        switch (v.m_kind) {
        case CppSQLite3Value::Null: rc = sqlite3_bind_null(stmt, i + 1); break;
        case CppSQLite3Value::Integer: rc = sqlite3_bind_int64(stmt, i + 1, v.m_int); break;
        case CppSQLite3Value::Float: rc = sqlite3_bind_double(stmt, i + 1, v.m_float); break;
        case CppSQLite3Value::Text:
            // SQLITE_TRANSIENT makes SQLite take its own copy, so the arguments need not outlive
            // this call. The length is passed, so the text does not have to end at a zero byte.
            rc = sqlite3_bind_text(stmt, i + 1, v.m_text.data(), static_cast<int>(v.m_text.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) {
            // Built before the statement is finalized, since the message belongs to the connection
            // and a later SQLite call may replace it.
            CppSQLite3Exception e(rc, sqlite3_errmsg(db), false);
            sqlite3_finalize(stmt);
            throw e;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------

CppSQLite3Exception::CppSQLite3Exception(int nErrCode, const char* szErrMess, bool bDeleteMsg)
    : m_nErrCode(nErrCode) {
    // The code 1000 with "Database not open" becomes "CPPSQLITE_ERROR[1000]: Database not open". A
    // null text leaves nothing after the colon.
    m_sErrMess = plat::strprintf("%s[%d]: %s", ErrorCodeAsString(nErrCode), nErrCode,
                                 szErrMess ? szErrMess : "");
    // Only after the text has been copied into the message above.
    if (bDeleteMsg && szErrMess) sqlite3_free(const_cast<char*>(szErrMess));
}

const char* CppSQLite3Exception::ErrorCodeAsString(int nErrCode) {
    // The position is the code, so the order must stay as it is: SQLITE_CONSTRAINT is entry 19.
    // The range check below relies on there being 26 entries.
    static const char* const kNames[] = {
        "SQLITE_OK",      "SQLITE_ERROR",    "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
        "SQLITE_BUSY",    "SQLITE_LOCKED",   "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
        "SQLITE_IOERR",   "SQLITE_CORRUPT",  "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
        "SQLITE_PROTOCOL", "SQLITE_EMPTY",   "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",  "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
        "SQLITE_RANGE",
    };
    if (nErrCode >= 0 && nErrCode <= 25) return kNames[nErrCode];
    switch (nErrCode) {
    case SQLITE_ROW: return "SQLITE_ROW";
    case SQLITE_DONE: return "SQLITE_DONE";
    case CPPSQLITE_ERROR: return "CPPSQLITE_ERROR";
    default: return "UNKNOWN_ERROR";
    }
}

// ---------------------------------------------------------------------------------------

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool bEof, bool bOwnStmt)
    : m_db(db), m_stmt(stmt), m_bEof(bEof), m_nCols(sqlite3_column_count(stmt)), m_bOwnStmt(bOwnStmt) {}

// Takes the statement and leaves null in the source, so just one object finalizes it. Using the
// source afterwards throws the null statement error.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& o) noexcept
    : m_db(o.m_db), m_stmt(std::exchange(o.m_stmt, nullptr)), m_bEof(o.m_bEof), m_nCols(o.m_nCols),
      m_bOwnStmt(o.m_bOwnStmt) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& o) noexcept {
    if (this != &o) {
        // Finalize can throw the error of an earlier step, and an exception leaving a noexcept
        // function would end the program. The old statement is released either way, before its
        // pointer is overwritten.
        try {
            Finalize();
        } catch (...) {
        }
        m_db = o.m_db;
        m_stmt = std::exchange(o.m_stmt, nullptr);
        m_bEof = o.m_bEof;
        m_nCols = o.m_nCols;
        m_bOwnStmt = o.m_bOwnStmt;
    }
    return *this;
}

CppSQLite3Query::~CppSQLite3Query() {
    // A destructor must not throw; call Finalize directly to learn of the error.
    try {
        Finalize();
    } catch (...) {
    }
}

void CppSQLite3Query::CheckStmt() const {
    if (!m_stmt) throwOwn(kNullStmt);
}

// Valid fields are 0 to m_nCols - 1. The column readers come through here, by way of
// FieldDataType, before SQLite sees the index.
void CppSQLite3Query::CheckField(int nField) const {
    CheckStmt();
    if (nField < 0 || nField >= m_nCols) throwOwn(kBadField);
}

int CppSQLite3Query::NumFields() const {
    CheckStmt();
    return m_nCols;
}

int CppSQLite3Query::FieldDataType(int nField) const {
    CheckField(nField);
    return sqlite3_column_type(m_stmt, nField);
}

bool CppSQLite3Query::FieldIsNull(int nField) const { return FieldDataType(nField) == SQLITE_NULL; }

bool CppSQLite3Query::AtEnd() const {
    CheckStmt();
    return m_bEof;
}

// Call it only while AtEnd is false: SQLite may run a finished statement again from the start on
// the next step.
void CppSQLite3Query::NextRow() {
    CheckStmt();
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        m_bEof = true;
    } else if (rc != SQLITE_ROW) {
        // Finalizing returns the code of the failed step. The pointer is cleared so that the
        // destructor does not finalize again and later calls throw the null statement error.
        rc = sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db), false);
    }
}

int CppSQLite3Query::GetInt(int nField, int nNullValue) const {
    // FieldIsNull also checks the statement and the index, so the column is read only when both
    // are valid.
    return FieldIsNull(nField) ? nNullValue : sqlite3_column_int(m_stmt, nField);
}

int64_t CppSQLite3Query::GetInt64(int nField, int64_t nNullValue) const {
    return FieldIsNull(nField) ? nNullValue : sqlite3_column_int64(m_stmt, nField);
}

double CppSQLite3Query::GetFloat(int nField, double fNullValue) const {
    return FieldIsNull(nField) ? fNullValue : sqlite3_column_double(m_stmt, nField);
}

const char* CppSQLite3Query::GetText(int nField, const char* szNullValue) const {
    // A NULL column returns the caller's own pointer, so its lifetime is the caller's concern.
    if (FieldIsNull(nField)) return szNullValue;
    return reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, nField));
}

// Does nothing for a statement that is not owned or already gone. The pointer is cleared before
// the throw, so a second call cannot finalize twice.
void CppSQLite3Query::Finalize() {
    if (m_stmt && m_bOwnStmt) {
        int rc = sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db), false);
    }
}

// ---------------------------------------------------------------------------------------

CppSQLite3Table::CppSQLite3Table(char** paszResults, int nRows, int nCols, bool bOwnCells)
    : m_bOwnCells(bOwnCells), m_nCols(nCols), m_nRows(nRows), m_paszResults(paszResults) {}

// Empties the source, so its destructor frees nothing.
CppSQLite3Table::CppSQLite3Table(CppSQLite3Table&& o) noexcept
    : m_bOwnCells(o.m_bOwnCells), m_nCols(o.m_nCols), m_nRows(o.m_nRows), m_nCurrentRow(o.m_nCurrentRow),
      m_paszResults(std::exchange(o.m_paszResults, nullptr)) {}

CppSQLite3Table& CppSQLite3Table::operator=(CppSQLite3Table&& o) noexcept {
    if (this != &o) {
        try {
            // The old cells are freed before their pointer is replaced, or they would be lost.
            FreeTable();
        } catch (...) {
        }
        m_paszResults = std::exchange(o.m_paszResults, nullptr);
        m_bOwnCells = o.m_bOwnCells;
        m_nCols = o.m_nCols;
        m_nRows = o.m_nRows;
        m_nCurrentRow = o.m_nCurrentRow;
    }
    return *this;
}

CppSQLite3Table::~CppSQLite3Table() {
    try {
        FreeTable();
    } catch (...) {
    }
}

// The memory must go back the way it came: SQLite's own table through sqlite3_free_table, the
// block built by the bound GetTable through sqlite3_free. The pointer is then cleared, so a
// repeated call does nothing.
void CppSQLite3Table::FreeTable() {
    if (m_paszResults && m_bOwnCells) {
        sqlite3_free(m_paszResults);  // one block, the texts inside it
    } else if (m_paszResults) {
        sqlite3_free_table(m_paszResults);
    }
    m_paszResults = nullptr;
    m_nRows = 0;
}

void CppSQLite3Table::CheckResults() const {
    if (!m_paszResults) throwOwn(kNullResults);
}

int CppSQLite3Table::NumFields() const {
    CheckResults();
    return m_nCols;
}

int CppSQLite3Table::NumRows() const {
    CheckResults();
    return m_nRows;
}

const char* CppSQLite3Table::FieldName(int nCol) const {
    CheckResults();
    if (nCol < 0 || nCol >= m_nCols) throwOwn(kBadField);
    // The first m_nCols cells are the column names, whichever row is current.
    return m_paszResults[nCol];
}

const char* CppSQLite3Table::FieldValue(int nField) const {
    CheckResults();
    if (nField < 0 || nField >= m_nCols) throwOwn(kBadField);
    // The added 1 skips the row of names: with 3 columns, field 2 of row 1 is cell (1 + 1) * 3 + 2
    // = 8. A table without rows has only the names, so look at NumRows first.
    return m_paszResults[(m_nCurrentRow + 1) * m_nCols + nField];
}

bool CppSQLite3Table::FieldIsNull(int nField) const { return FieldValue(nField) == nullptr; }

int CppSQLite3Table::GetInt(int nField, int nNullValue) const {
    const char* v = FieldValue(nField);
    // Cells are held as text whatever the column's type, so the number is parsed here.
    return v ? static_cast<int>(plat::leadingInt(v)) : nNullValue;
}

const char* CppSQLite3Table::GetText(int nField, const char* szNullValue) const {
    const char* v = FieldValue(nField);
    return v ? v : szNullValue;
}

void CppSQLite3Table::SetRow(int nRow) {
    CheckResults();
    // With no rows even 0 is refused.
    if (nRow < 0 || nRow >= m_nRows) throwOwn(kBadRow);
    m_nCurrentRow = nRow;
}

// ---------------------------------------------------------------------------------------

CppSQLite3DB::~CppSQLite3DB() { Close(); }

void CppSQLite3DB::Open(const char* szFile) {
    Close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open(szFile ? szFile : "", &db);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails. It supplies the message, so the
        // exception is built first, and it must still be closed.
        CppSQLite3Exception e(rc, db ? sqlite3_errmsg(db) : "", false);
        sqlite3_close(db);
        throw e;
    }
    m_db = db;
    // The time-out belongs to a connection, so each newly opened one needs it set again.
    sqlite3_busy_timeout(m_db, m_nBusyTimeoutMs);
}

int CppSQLite3DB::Close() {
    if (!m_db) return 0;
    int rc = sqlite3_close(m_db);
    m_db = nullptr;
    return rc;
}

void CppSQLite3DB::SetBusyTimeout(int nMillisecs) {
    // Kept even while no database is open, for the next Open to apply.
    m_nBusyTimeoutMs = nMillisecs;
    if (m_db) sqlite3_busy_timeout(m_db, nMillisecs);
}

void CppSQLite3DB::CheckDB() const {
    if (!m_db) throwOwn(kDbNotOpen);
}

int CppSQLite3DB::Execute(const char* szSQL) {
    CheckDB();
    char* err = nullptr;
    int rc = sqlite3_exec(m_db, szSQL, nullptr, nullptr, &err);
    // sqlite3_exec allocates the message, so true lets the exception free it.
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, err, true);
    // Covers only the last INSERT, UPDATE or DELETE to finish: an update of 5 rows followed by a
    // delete of 2 in the same text returns 2.
    return sqlite3_changes(m_db);
}

// The caller owns the returned statement and must finalize it; when this throws, none is left
// over. Null args skip binding, while an empty list is still checked against the number of
// parameters.
sqlite3_stmt* CppSQLite3DB::Compile(const char* szSQL, const CppSQLite3Args* args, bool bWithMessage) {
    CheckDB();
    sqlite3_stmt* stmt = nullptr;
    // Compiles the first statement only; any text after it is ignored.
    int rc = sqlite3_prepare_v2(m_db, szSQL, -1, &stmt, nullptr);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, bWithMessage ? sqlite3_errmsg(m_db) : nullptr, false);
    // Blank text or a lone comment compiles without error but yields no statement.
    if (!stmt) throwOwn("Empty statement");
    if (args) bindAll(m_db, stmt, *args);
    return stmt;
}

int CppSQLite3DB::Execute(const char* szSQL, const CppSQLite3Args& args) {
    sqlite3_stmt* stmt = Compile(szSQL, &args, true);
    int rc;
    // Rows are discarded, but the statement has to be stepped to its end to be complete.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        CppSQLite3Exception e(rc, sqlite3_errmsg(m_db), false);
        sqlite3_finalize(stmt);
        throw e;
    }
    sqlite3_finalize(stmt);
    return sqlite3_changes(m_db);
}

CppSQLite3Query CppSQLite3DB::Query(const char* szSQL) {
    // The compile error carries no text here, as the system's callers expect.
    sqlite3_stmt* stmt = Compile(szSQL, nullptr, false);
    // Stepping here makes the first row readable at once, lets AtEnd tell an empty result, and
    // reports a failing first step from Query itself.
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return CppSQLite3Query(m_db, stmt, true);
    if (rc == SQLITE_ROW) return CppSQLite3Query(m_db, stmt, false);
    // Returns the failed step's code and releases the statement, which no query object owns yet.
    rc = sqlite3_finalize(stmt);
    throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db), false);
}

CppSQLite3Query CppSQLite3DB::Query(const char* szSQL, const CppSQLite3Args& args) {
    sqlite3_stmt* stmt = Compile(szSQL, &args, true);
    // Same steps as the unbound form, but here a compile error carries SQLite's text.
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return CppSQLite3Query(m_db, stmt, true);
    if (rc == SQLITE_ROW) return CppSQLite3Query(m_db, stmt, false);
    rc = sqlite3_finalize(stmt);
    throw CppSQLite3Exception(rc, sqlite3_errmsg(m_db), false);
}

CppSQLite3Table CppSQLite3DB::GetTable(const char* szSQL) {
    CheckDB();
    char** results = nullptr;
    char* err = nullptr;
    int rows = 0, cols = 0;
    int rc = sqlite3_get_table(m_db, szSQL, &results, &rows, &cols, &err);
    if (rc != SQLITE_OK) {
        if (results) sqlite3_free_table(results);
        throw CppSQLite3Exception(rc, err, true);
    }
    return CppSQLite3Table(results, rows, cols);
}

CppSQLite3Table CppSQLite3DB::GetTable(const char* szSQL, const CppSQLite3Args& args) {
    sqlite3_stmt* stmt = Compile(szSQL, &args, true);
    // The same layout as SQLite's own table (the column names, then each row's cells), in one
    // block: the cell pointers, then the texts they point at.
    const int cols = sqlite3_column_count(stmt);
    // The connection's scratch space, kept between calls: a large table fills memory that is
    // already in place instead of growing a new buffer each time.
    std::string& texts = m_sTableTexts;
    std::vector<int64_t>& offsets = m_aTableOffsets;  // into texts, -1 for NULL
    // Clearing keeps the memory the strings and offsets already hold.
    texts.clear();
    offsets.clear();
    // Stores offsets, not pointers, because the text buffer may move as it grows. Columns "id" and
    // "name" get offsets 0 and 3; a row of 7 and NULL then gets 8 and -1.
    auto add = [&](const char* text, int size) {
        if (!text) return offsets.push_back(-1);
        offsets.push_back(static_cast<int64_t>(texts.size()));
        texts.append(text, static_cast<size_t>(size));
        texts.push_back('\0');
    };
    for (int c = 0; c < cols; ++c) {
        const char* name = sqlite3_column_name(stmt, c);
        add(name, name ? static_cast<int>(std::strlen(name)) : 0);
    }
    int rows = 0, rc;
    try {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                // The length is asked for after the text, since fetching the text may convert the
                // value and change its size.
                add(text, text ? sqlite3_column_bytes(stmt, c) : 0);
            }
            ++rows;
        }
    } catch (...) {
        sqlite3_finalize(stmt);
        throw;
    }
    if (rc != SQLITE_DONE) {
        CppSQLite3Exception e(rc, sqlite3_errmsg(m_db), false);
        sqlite3_finalize(stmt);
        throw e;
    }
    sqlite3_finalize(stmt);
    // One spare pointer keeps the size above zero for a statement without columns. In the example
    // above, 4 cells reserve 5 * 8 = 40 bytes on a 64-bit system, and the 10 bytes of text start
    // at 40.
    const size_t pointers = sizeof(char*) * (offsets.size() + 1);
    // Allocated by SQLite because FreeTable releases the block with sqlite3_free.
    auto** results = static_cast<char**>(sqlite3_malloc64(pointers + texts.size()));
    if (!results) throw CppSQLite3Exception(SQLITE_NOMEM, "out of memory", false);
    char* block = reinterpret_cast<char*>(results) + pointers;
    std::memcpy(block, texts.data(), texts.size());
    for (size_t i = 0; i < offsets.size(); ++i) results[i] = offsets[i] < 0 ? nullptr : block + offsets[i];
    return CppSQLite3Table(results, rows, cols, true);
}

std::optional<int64_t> CppSQLite3DB::InsertRow(const char* szSQL, const CppSQLite3Args& args) {
    sqlite3_stmt* stmt = Compile(szSQL, &args, true);
    // Counted around this statement alone, so an earlier statement's changes never count.
    const int before = sqlite3_total_changes(m_db);
    // One step carries out an INSERT. A row is accepted as well, since a RETURNING clause produces
    // one.
    int rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        CppSQLite3Exception e(rc, sqlite3_errmsg(m_db), false);
        sqlite3_finalize(stmt);
        throw e;
    }
    bool inserted = sqlite3_total_changes(m_db) != before;
    // An ignored insert leaves this at an earlier row's id, so it is returned only if the change
    // count moved. If the total was 12 before a duplicate and is still 12 after it, the result is
    // nullopt.
    int64_t id = sqlite3_last_insert_rowid(m_db);
    sqlite3_finalize(stmt);
    if (!inserted) return std::nullopt;
    return id;
}

// Gives 0 when this connection has not inserted a row yet.
int64_t CppSQLite3DB::LastRowId() const {
    CheckDB();
    return sqlite3_last_insert_rowid(m_db);
}
