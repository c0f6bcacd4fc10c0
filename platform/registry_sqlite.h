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

// A prepared statement; every value goes in through a bound parameter.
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

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL without results (no parameters: only fixed text).
void Exec(sqlite3* db, const char* sql);

// The Win32 result for an SQLite failure, while reading or while writing.
LONG MapSqliteError(int rc, bool writing);

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

// Opens (creating when missing, with its directory) the store at `path` and checks its schema.
// On success `*db` is an open connection; otherwise a Win32 code and `*db` is empty.
LONG OpenStore(const std::string& path, Connection* db);

// Runs `body` inside one transaction (IMMEDIATE when writing), retrying the whole transaction
// while the file is busy with another process. Returns body's result, or a Win32 code for a store
// failure (a body result other than ERROR_SUCCESS from a write still commits nothing: it rolls
// back).
LONG RunTransaction(sqlite3* db, bool writing, const std::function<LONG()>& body);

}  // namespace wren::registry_detail
