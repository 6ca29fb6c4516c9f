/*
 * Exercises the CppSQLite3 wrapper against a real SQLite file: stepping queries, result tables,
 * bound values, error reporting and locking. The fixture builds a three-row table before each
 * test, so the expected counts, ids and texts in the tests all rest on that seed data. Failures
 * are checked by passing a lambda to a helper that turns the wrapper's exception into a code and
 * message pair. Code 1000 marks errors the wrapper raises itself, while codes such as
 * SQLITE_CONSTRAINT come from SQLite.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "db/CppSQLite3.h"
#include "ndx_test.h"
#include "plat/base.h"

namespace {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = plat::joinPath(ndx::test::home(), "music.db3");
        // A database left at this path would already hold t, and CREATE TABLE would fail.
        plat::removeFile(path_);
        db_.Open(path_.c_str());
        // The rows get ids 1, 2 and 3, so the next insert gets 4. They cover a small number, a
        // NULL and a value too wide for 32 bits; UNIQUE on name lets tests provoke a constraint
        // error.
        db_.Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INTEGER);"
                    "INSERT INTO t (name, n) VALUES ('a', 1), ('b', NULL), ('c', 5000000000);");
    }
    // Runs f and returns the exception it throws (code -1 when none).
    template <class F>
    std::pair<int, std::string> thrown(F f) {
        // Only the wrapper's own exception type is caught; anything else escapes and fails the
        // test.
        try {
            f();
        } catch (const CppSQLite3Exception& e) {
            return {e.ErrorCode(), e.ErrorMessage()};
        }
        return {-1, ""};
    }
    std::string path_;
    CppSQLite3DB db_;
};

TEST_F(DbTest, QueryRowsNullDefaultsAndWideInts) {
    CppSQLite3Query q = db_.Query("SELECT name, n FROM t ORDER BY id");
    ASSERT_FALSE(q.AtEnd());
    EXPECT_STREQ(q.GetText(0), "a");
    EXPECT_EQ(q.GetInt(1, -7), 1);
    q.NextRow();
    EXPECT_EQ(q.GetInt(1, -7), -7);  // NULL gives the default, not 0
    EXPECT_STREQ(q.GetText(1, "none"), "none");
    q.NextRow();
    EXPECT_EQ(q.GetInt64(1), 5000000000LL);
    // 5000000000 - 4294967296 = 705032704, which fits an int.
    EXPECT_EQ(q.GetInt(1), static_cast<int>(5000000000LL & 0xffffffff));  // low 32 bits
    q.NextRow();
    EXPECT_TRUE(q.AtEnd());

    EXPECT_TRUE(db_.Query("SELECT * FROM t WHERE 0").AtEnd());
    // The query has one column, so index 1 is the first one out of range.
    EXPECT_EQ(thrown([&] { db_.Query("SELECT name FROM t").GetInt(1); }),
              std::make_pair(1000, std::string("CPPSQLITE_ERROR[1000]: Invalid field index requested")));
}

TEST_F(DbTest, TableRowsAndTakeOver) {
    CppSQLite3Table a;
    {
        CppSQLite3Table b = db_.GetTable("SELECT name, n FROM t ORDER BY id");
        a = std::move(b);  // only a frees the results now
    }
    ASSERT_EQ(a.NumRows(), 3);
    a.SetRow(1);
    EXPECT_STREQ(a.GetText(0), "b");
    EXPECT_EQ(a.GetInt(1, 42), 42);
    EXPECT_TRUE(a.FieldIsNull(1));
    // Rows count from 0, so with three rows the last valid index is 2.
    EXPECT_EQ(thrown([&] { a.SetRow(3); }),
              std::make_pair(1000, std::string("CPPSQLITE_ERROR[1000]: Invalid row index requested")));
    EXPECT_EQ(thrown([&] { a.GetInt(2); }).first, 1000);
    a.FreeTable();
    EXPECT_EQ(thrown([&] { a.NumRows(); }),
              std::make_pair(1000, std::string("CPPSQLITE_ERROR[1000]: Null Results pointer")));
}

// A table of a bound statement holds the same cells as SQLite's own table and survives the
// take-over and the statement's end; an apostrophe in a value is a value.
TEST_F(DbTest, BoundTableRowsAndNulls) {
    db_.Execute("INSERT INTO t (name, n) VALUES (?, ?)", {"O'Neil", 7});
    CppSQLite3Table a;
    {
        // Row a is left out because 1 > 2 is false; b passes through IS NULL, c and O'Neil through
        // the bound 2.
        CppSQLite3Table b = db_.GetTable("SELECT name, n FROM t WHERE n IS NULL OR n > ? ORDER BY id", {2});
        a = std::move(b);
    }
    ASSERT_EQ(a.NumRows(), 3);
    ASSERT_EQ(a.NumFields(), 2);
    EXPECT_STREQ(a.FieldName(0), "name");
    const char* const names[] = {"b", "c", "O'Neil"};
    for (int r = 0; r < 3; ++r) {
        a.SetRow(r);
        EXPECT_STREQ(a.GetText(0), names[r]);
    }
    a.SetRow(0);
    EXPECT_TRUE(a.FieldIsNull(1));
    a.SetRow(1);
    EXPECT_STREQ(a.GetText(1), "5000000000");

    // Pasted into the SQL, this text would make the condition true for every row; bound, it is
    // just a name nobody has. The empty result still knows its column count.
    CppSQLite3Table none = db_.GetTable("SELECT name FROM t WHERE name = ?", {"nobody' OR '1'='1"});
    EXPECT_EQ(none.NumRows(), 0);
    EXPECT_EQ(none.NumFields(), 1);
    none.FreeTable();
    EXPECT_EQ(thrown([&] { db_.GetTable("SELECT ? FROM nowhere", {1}); }).first, SQLITE_ERROR);
}

TEST_F(DbTest, ErrorsAndTheirMessages) {
    // Query gives the code with an empty text, whereas Execute and GetTable below carry SQLite's
    // own message.
    EXPECT_EQ(thrown([&] { db_.Query("SELEC x"); }),
              std::make_pair(1, std::string("SQLITE_ERROR[1]: ")));
    auto ex = thrown([&] { db_.Execute("SELEC x"); });
    EXPECT_EQ(ex.first, 1);
    EXPECT_NE(ex.second.find("syntax error"), std::string::npos) << ex.second;
    EXPECT_NE(thrown([&] { db_.GetTable("SELEC x"); }).second.find("syntax error"), std::string::npos);

    struct Name { int code; const char* name; };
    // Numbers the lookup has no name for, here 26 and -3, give UNKNOWN_ERROR.
    for (Name n : {Name{0, "SQLITE_OK"}, Name{5, "SQLITE_BUSY"}, Name{25, "SQLITE_RANGE"},
                   Name{26, "UNKNOWN_ERROR"}, Name{100, "SQLITE_ROW"}, Name{101, "SQLITE_DONE"},
                   Name{1000, "CPPSQLITE_ERROR"}, Name{-3, "UNKNOWN_ERROR"}})
        EXPECT_STREQ(CppSQLite3Exception::ErrorCodeAsString(n.code), n.name) << n.code;

    db_.Close();
    const auto notOpen = std::make_pair(1000, std::string("CPPSQLITE_ERROR[1000]: Database not open"));
    EXPECT_EQ(thrown([&] { db_.Execute("SELECT 1"); }), notOpen);
    EXPECT_EQ(thrown([&] { db_.Query("SELECT 1"); }), notOpen);
    EXPECT_EQ(thrown([&] { db_.GetTable("SELECT 1"); }), notOpen);
    EXPECT_EQ(thrown([&] { db_.LastRowId(); }), notOpen);
    EXPECT_EQ(thrown([&] { db_.InsertRow("INSERT INTO t (name) VALUES (?)", {"x"}); }), notOpen);
}

// Values from outside are bound, never pasted into the SQL text.
TEST_F(DbTest, BoundValuesStayValues) {
    const std::string evil = "O'Brien'); DROP TABLE t; --";
    // Execute returns the number of changed rows; only row a has n = 1.
    EXPECT_EQ(db_.Execute("UPDATE t SET name = ? WHERE n = ?", {evil, 1}), 1);
    CppSQLite3Query q = db_.Query("SELECT count(*) FROM t WHERE name = ?", {evil});
    EXPECT_EQ(q.GetInt(0), 1);
    q.Finalize();
    EXPECT_EQ(db_.Query("SELECT count(*) FROM t").GetInt(0), 3);  // the table is still there
    // One placeholder with no values is refused. SQLite itself reads an unbound parameter as NULL,
    // which would blank every name.
    EXPECT_EQ(thrown([&] { db_.Execute("UPDATE t SET name = ?", {}); }).first, 1000);
}

// A failed insert is reported; it never hands back the id of an earlier row.
TEST_F(DbTest, InsertRowReportsWhatHappened) {
    auto id = db_.InsertRow("INSERT INTO t (name, n) VALUES (?, ?)", {"d", nullptr});
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, 4);
    // OR IGNORE skips the duplicate without an error, so the empty optional is the only sign that
    // no row was added.
    EXPECT_EQ(db_.InsertRow("INSERT OR IGNORE INTO t (name) VALUES (?)", {"a"}), std::nullopt);
    auto ex = thrown([&] { db_.InsertRow("INSERT INTO t (name) VALUES (?)", {"a"}); });
    EXPECT_EQ(ex.first, SQLITE_CONSTRAINT);
    EXPECT_EQ(db_.LastRowId(), 4);  // what the raw id would have claimed for both
}

TEST_F(DbTest, BusyTimeoutZeroFailsAtOnce) {
    CppSQLite3DB other;
    other.Open(path_.c_str());
    // BEGIN IMMEDIATE takes the write lock at once, and it is held until the ROLLBACK below.
    other.Execute("BEGIN IMMEDIATE; INSERT INTO t (name) VALUES ('locked');");
    // With no waiting time, the blocked insert returns SQLITE_BUSY immediately.
    db_.SetBusyTimeout(0);
    EXPECT_EQ(thrown([&] { db_.Execute("INSERT INTO t (name) VALUES ('x')"); }).first, SQLITE_BUSY);
    // Releases the lock, so the same insert now goes through and changes one row.
    other.Execute("ROLLBACK");
    EXPECT_EQ(db_.Execute("INSERT INTO t (name) VALUES ('x')"), 1);
}

} // namespace
