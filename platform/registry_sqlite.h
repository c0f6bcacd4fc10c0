// Private to the registry: the SQLite file behind it (schema, transactions with retry on
// contention, statements with bound parameters) and the mapping of SQLite failures to Win32 codes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace wren::registry_detail {

// Ids of the hive roots, fixed by the schema.
constexpr std::int64_t kClassesRootId = 1;
constexpr std::int64_t kCurrentUserId = 2;
constexpr std::int64_t kLocalMachineId = 3;

// An SQLite failure inside a registry operation; turned into a Win32 code at the API boundary.
class DbError : public std::exception {
  public:
    explicit DbError(int rc) : rc_(rc) {}
    int code() const { return rc_; }
    const char* what() const noexcept override { return sqlite3_errstr(rc_); }

  private:
    int rc_;
};

// A prepared statement; every value goes in through a bound parameter. `sql` is a string literal:
// the statement prepared from it is kept with its connection and reused (reset, bindings cleared)
// by the next Statement of the same text, so a registry call parses no SQL after its first use.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, const std::string& text);
    Statement& BindBlob(int index, const void* data, size_t size);
    // True while there is a row; throws DbError on failure.
    bool Step();
    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    std::vector<BYTE> Blob(int column) const;
    // Whether the column holds exactly these bytes (as a blob or text).
    bool BlobEquals(int column, const void* data, size_t size) const;

  private:
    sqlite3* db_;
    const char* sql_;
    sqlite3_stmt* stmt_ = nullptr;
    bool cached_ = false;  // borrowed from the connection's cache, handed back on destruction
};

// Runs SQL without results (no parameters: only fixed text).
void Exec(sqlite3* db, const char* sql);
// Runs one statement without results from a string literal, prepared once per connection (the
// transaction and savepoint statements every registry call runs).
void ExecCached(sqlite3* db, const char* sql);

// The Win32 result for an SQLite failure, while reading or while writing.
LONG MapSqliteError(int rc, bool writing);

// Finalizes the connection's cached statements, then closes it.
struct ConnectionCloser {
    void operator()(sqlite3* db) const;
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Opens (creating when missing, with its directory) the store at `path` and checks its schema.
// On success `*db` is an open connection; otherwise a Win32 code and `*db` is empty.
// `*countsChanges`: the store counts every change of its keys and values (table `changes`, one
// row, column `count`) and keeps table `registration_stamps(path, identity, count)`; a store
// that cannot be given them (read only) works without. The schema version at which the whole
// schema was last found right is kept in `schema_checked`: while it holds, opening skips the look.
// `*writeAheadLog`: the store stayed in WAL mode (another process had it open so), rather than
// keeping a rollback journal.
LONG OpenStore(const std::string& path, Connection* db, bool* countsChanges,
               bool* writeAheadLog = nullptr);

// How a transaction begins. Read: a snapshot, committed whatever the body answers. Write: takes
// the write lock first (IMMEDIATE). ReadThenWrite: starts as a snapshot and takes the write lock
// only when the body first writes; when another process wrote meanwhile the whole body is run
// again, then as a Write.
enum class TransactionKind { Read, Write, ReadThenWrite };

// Runs `body` inside one transaction, retrying the whole transaction while the file is busy with
// another process. Returns body's result, or a Win32 code for a store failure (a body result
// other than ERROR_SUCCESS from a write commits nothing: it rolls back).
LONG RunTransaction(sqlite3* db, TransactionKind kind, const std::function<LONG()>& body);

// Whether an SQLite result means another connection holds the file.
bool IsBusy(int rc);

}  // namespace wren::registry_detail
