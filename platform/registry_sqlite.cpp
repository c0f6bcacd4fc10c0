#include "platform/registry_sqlite.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

namespace wren::registry_detail {

namespace {

constexpr int kApplicationId = 0x5752454E;  // "WREN"
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;
// On top of the busy timeout: whole transactions are retried this often before giving up.
constexpr int kTransactionAttempts = 100;

void BackOff(int attempt) {
    // Contention between processes: a short pause, growing, capped. Real time on purpose: this
    // waits for another process, not for the program's clock.
    int ms = attempt < 10 ? 1 + attempt : 20;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int ReadPragmaInt(sqlite3* db, const char* sql) {
    Statement st(db, sql);
    return st.Step() ? static_cast<int>(st.Int(0)) : 0;
}

// Creates the missing directories of `dir`, private to the user as state directories are.
bool CreateDirectories(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec))
        return true;
    if (dir.has_parent_path() && dir.parent_path() != dir && !CreateDirectories(dir.parent_path()))
        return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

const char* const kSchema =
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " folded TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, folded)) WITHOUT ROWID;"
    "INSERT INTO keys(id, parent, name, folded) VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
    " (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
    " (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');";

// Every change to a key or a value counts one up in `changes`, whichever program made it: the
// triggers live in the file. A registration found in place is stamped with the count it was
// found at; while the count stands still it is in place still. Added to stores made without
// them, leaving what older programs check (the two tables, the version) as it was.
const char* const kChangeCounting =
    "CREATE TABLE IF NOT EXISTS changes("
    " id INTEGER PRIMARY KEY CHECK(id = 1),"
    " count INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO changes(id, count) VALUES(1, 0);"
    "CREATE TABLE IF NOT EXISTS registration_stamps("
    " path TEXT PRIMARY KEY,"
    " identity TEXT NOT NULL,"
    " count INTEGER NOT NULL) WITHOUT ROWID;"
    // Changes made while a trigger was missing went uncounted: no stamp can be trusted.
    "DELETE FROM registration_stamps;"
    "CREATE TRIGGER IF NOT EXISTS count_key_insert AFTER INSERT ON keys"
    " BEGIN UPDATE changes SET count = count + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS count_key_update AFTER UPDATE ON keys"
    " BEGIN UPDATE changes SET count = count + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS count_key_delete AFTER DELETE ON keys"
    " BEGIN UPDATE changes SET count = count + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS count_value_insert AFTER INSERT ON vals"
    " BEGIN UPDATE changes SET count = count + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS count_value_update AFTER UPDATE ON vals"
    " BEGIN UPDATE changes SET count = count + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS count_value_delete AFTER DELETE ON vals"
    " BEGIN UPDATE changes SET count = count + 1; END;";

// How many of the change counting's tables and triggers the store has (all of them:
// kChangeCountingObjects).
const char* const kCountChangeCountingObjects =
    "SELECT count(*) FROM sqlite_master WHERE name IN ('changes', 'registration_stamps',"
    " 'count_key_insert', 'count_key_update', 'count_key_delete', 'count_value_insert',"
    " 'count_value_update', 'count_value_delete')";
constexpr int kChangeCountingObjects = 8;

// Both tables with the columns the registry uses; anything else is a damaged store.
bool SchemaLooksRight(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db,
                                      "SELECT k.id, k.parent, k.name, k.folded, v.key, v.name,"
                                      " v.folded, v.type, v.data FROM keys k, vals v LIMIT 0",
                                      -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK;
}

// What CheckSchema answers for an empty file.
constexpr LONG kNeedsSchema = -1;

// The schema version (SQLite's cookie, changed by every change of the schema) at which the
// whole schema was last found right, kept in the store; -1 when none is.
int CheckedSchemaVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int version = -1;
    // Prepared by hand: a store without the table is no failure, only one not checked yet.
    if (sqlite3_prepare_v2(db, "SELECT version FROM schema_checked", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return version;
}

// Checks the schema of an existing store; kNeedsSchema for a new, empty one. `*counting`: the
// store has all of the change counting; `*checked`: its schema has not changed since it was
// last found right, so the look at its tables and triggers was left out.
LONG CheckSchema(sqlite3* db, bool* counting, bool* checked) {
    return RunTransaction(db, TransactionKind::Read, [&]() -> LONG {
        const int appId = ReadPragmaInt(db, "PRAGMA application_id");
        if (appId == kApplicationId) {
            if (ReadPragmaInt(db, "PRAGMA user_version") != kSchemaVersion)
                return ERROR_BADDB;
            *checked = ReadPragmaInt(db, "PRAGMA schema_version") == CheckedSchemaVersion(db);
            if (*checked) {
                *counting = true;
                return ERROR_SUCCESS;
            }
            if (!SchemaLooksRight(db))
                return ERROR_BADDB;
            *counting = ReadPragmaInt(db, kCountChangeCountingObjects) == kChangeCountingObjects;
            return ERROR_SUCCESS;
        }
        if (appId != 0)
            return ERROR_BADDB;
        if (ReadPragmaInt(db, "SELECT count(*) FROM sqlite_master") != 0)
            return ERROR_BADDB;
        return kNeedsSchema;
    });
}

LONG CreateSchema(sqlite3* db) {
    return RunTransaction(db, TransactionKind::Write, [&]() -> LONG {
        // Another process may have created it meanwhile.
        if (ReadPragmaInt(db, "PRAGMA application_id") == kApplicationId)
            return ERROR_SUCCESS;
        if (ReadPragmaInt(db, "SELECT count(*) FROM sqlite_master") != 0)
            return ERROR_BADDB;
        Exec(db, kSchema);
        Exec(db, kChangeCounting);
        Exec(db, "PRAGMA application_id = 1465009486");
        Exec(db, "PRAGMA user_version = 1");
        return ERROR_SUCCESS;
    });
}

// Adds what is missing of the change counting to a store made without it (or by another
// process meanwhile), and notes the schema as found right, so that the next open skips the look
// at it. False when the store cannot take it (read only): it then goes on as it is.
bool CompleteSchema(sqlite3* db) {
    return RunTransaction(db, TransactionKind::Write, [&]() -> LONG {
               if (!SchemaLooksRight(db))
                   return ERROR_BADDB;
               if (ReadPragmaInt(db, kCountChangeCountingObjects) != kChangeCountingObjects)
                   Exec(db, kChangeCounting);
               Exec(db,
                    "CREATE TABLE IF NOT EXISTS schema_checked(version INTEGER NOT NULL);"
                    "DELETE FROM schema_checked;");
               Statement note(db, "INSERT INTO schema_checked(version) VALUES(?1)");
               note.Bind(1, ReadPragmaInt(db, "PRAGMA schema_version"));
               note.Step();
               return ERROR_SUCCESS;
           }) == ERROR_SUCCESS;
}

static_assert(kApplicationId == 1465009486, "keep the pragma text in step");
static_assert(kSchemaVersion == 1, "keep the pragma text in step");

}  // namespace

bool IsBusy(int rc) {
    int primary = rc & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

namespace {

// Prepared statements per connection, by the address of their SQL text. One in use is not handed
// out twice: a second Statement of the same text meanwhile prepares its own.
struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool inUse = false;
};

struct StatementCache {
    std::mutex mutex;
    std::unordered_map<sqlite3*, std::unordered_map<const char*, CachedStatement>> byConnection;
};

StatementCache& Cache() {
    static StatementCache* cache = new StatementCache;  // used by closes at process exit too
    return *cache;
}

}  // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db), sql_(sql) {
    StatementCache& cache = Cache();
    {
        std::lock_guard lock(cache.mutex);
        auto& statements = cache.byConnection[db];
        auto it = statements.find(sql);
        if (it != statements.end()) {
            if (!it->second.inUse) {
                it->second.inUse = true;
                stmt_ = it->second.stmt;
                cached_ = true;
                return;
            }
        }
    }
    int rc = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw DbError(rc);
    }
    std::lock_guard lock(cache.mutex);
    auto& statements = cache.byConnection[db];
    if (statements.find(sql) == statements.end()) {
        statements.emplace(sql, CachedStatement{stmt_, true});
        cached_ = true;
    }
}

Statement::~Statement() {
    if (!cached_) {
        sqlite3_finalize(stmt_);
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    StatementCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    cache.byConnection[db_][sql_].inUse = false;
}

void ConnectionCloser::operator()(sqlite3* db) const {
    StatementCache& cache = Cache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.byConnection.find(db);
        if (it != cache.byConnection.end()) {
            for (auto& [sql, entry] : it->second) sqlite3_finalize(entry.stmt);
            cache.byConnection.erase(it);
        }
    }
    sqlite3_close_v2(db);
}

Statement& Statement::Bind(int index, std::int64_t value) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK)
        throw DbError(rc);
    return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
    int rc =
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        throw DbError(rc);
    return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t size) {
    // A null pointer would bind SQL NULL; an empty value is an empty blob.
    int rc = size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                       : sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw DbError(rc);
    return *this;
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DbError(sqlite3_extended_errcode(db_) ? sqlite3_extended_errcode(db_) : rc);
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (!text)
        return {};
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

std::vector<BYTE> Statement::Blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    if (!data || size <= 0)
        return {};
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

bool Statement::BlobEquals(int column, const void* data, size_t size) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return false;
    const void* stored = sqlite3_column_blob(stmt_, column);
    const int storedSize = sqlite3_column_bytes(stmt_, column);
    return static_cast<size_t>(storedSize) == size &&
           (size == 0 || std::memcmp(stored, data, size) == 0);
}

void Exec(sqlite3* db, const char* sql) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw DbError(sqlite3_extended_errcode(db) ? sqlite3_extended_errcode(db) : rc);
}

void ExecCached(sqlite3* db, const char* sql) {
    Statement st(db, sql);
    st.Step();
}

LONG MapSqliteError(int rc, bool writing) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
            return ERROR_SUCCESS;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_ERROR:  // missing table or column: not our schema
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
        case SQLITE_FORMAT:
            return ERROR_BADDB;
        case SQLITE_NOMEM:
            return ERROR_OUTOFMEMORY;
        case SQLITE_READONLY:
        case SQLITE_FULL:
            return ERROR_CANTWRITE;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_CANTREAD;
        default:
            return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

LONG RunTransaction(sqlite3* db, TransactionKind kind, const std::function<LONG()>& body) {
    const bool writing = kind != TransactionKind::Read;
    for (int attempt = 0;; ++attempt) {
        int failure = SQLITE_OK;
        LONG result = ERROR_SUCCESS;
        try {
            // A snapshot that turned out stale is retried holding the write lock from the start,
            // so the second run cannot be overtaken again.
            const bool immediate = kind == TransactionKind::Write ||
                                   (kind == TransactionKind::ReadThenWrite && attempt > 0);
            ExecCached(db, immediate ? "BEGIN IMMEDIATE" : "BEGIN");
            try {
                result = body();
                if (result == ERROR_SUCCESS || !writing)
                    ExecCached(db, "COMMIT");
                else
                    ExecCached(db, "ROLLBACK");
                return result;
            } catch (...) {
                if (!sqlite3_get_autocommit(db))
                    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        } catch (const DbError& e) {
            failure = e.code();
        } catch (const std::bad_alloc&) {
            return ERROR_OUTOFMEMORY;
        }
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (!IsBusy(failure) || attempt + 1 >= kTransactionAttempts)
            return MapSqliteError(failure, writing);
        // A snapshot overtaken by a writer goes straight on to wait for the write lock.
        if (!(kind == TransactionKind::ReadThenWrite && attempt == 0))
            BackOff(attempt);
    }
}

LONG OpenStore(const std::string& path, Connection* out, bool* countsChanges, bool* writeAheadLog) {
    out->reset();
    *countsChanges = false;
    bool inWalMode = false;
    if (path.empty())
        return ERROR_CANTWRITE;  // no home directory to put it in
    std::error_code ec;
    std::filesystem::path file(path);
    bool existed = std::filesystem::exists(file, ec);
    if (!existed && file.has_parent_path() && !CreateDirectories(file.parent_path()))
        return ERROR_CANTWRITE;
    // A process opens one store and reads a few pages of it: SQLite's memory set up for more
    // (twenty page buffers at once, a hundred lookaside slots) only costs fresh pages of heap.
    // Nothing asks SQLite how much memory it uses, so it need not count (a mutex per
    // allocation).
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, static_cast<void*>(nullptr), 0, 0);
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 512, 32);
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    Connection connection(raw);  // closed on every failure below
    if (rc != SQLITE_OK)
        return existed ? MapSqliteError(rc, false) : ERROR_CANTWRITE;
    sqlite3* db = connection.get();
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

    LONG result = ERROR_SUCCESS;
    try {
        // A rollback journal, emptied after each commit rather than removed: nearly every
        // process only reads, and a reader then opens nothing beside the file, where a
        // write-ahead log's index would be reset and rebuilt by the first connection of every
        // process. A store an earlier build left in WAL mode is converted when no other process
        // has it open; while one has, leaving WAL fails at once and the store stays in WAL mode,
        // which works as well. A damaged file fails here.
        rc = sqlite3_exec(db, "PRAGMA journal_mode=TRUNCATE", nullptr, nullptr, nullptr);
        if (IsBusy(rc)) {
            // In WAL mode and open elsewhere, or a writer outlasting the busy time-out: the
            // connection goes on in the mode the store has. A write-ahead log then stays when the
            // last connection closes, so that a process that only reads creates no files.
            int persist = 1;
            sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
            inWalMode = true;
            rc = SQLITE_OK;
        }
        const int primary = rc & 0xFF;
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
            result = ERROR_BADDB;
        } else if (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM ||
                   primary == SQLITE_IOERR) {
            result = ERROR_CANTREAD;
        } else {
            // FULL syncs the journal before the file is changed, so that a power failure in the
            // middle of a commit never leaves a damaged store. Registry writes are rare: a first
            // start's registration, a tool's edit.
            Exec(db, "PRAGMA synchronous=FULL");
            bool counting = false, checked = false;
            result = CheckSchema(db, &counting, &checked);
            if (result == kNeedsSchema) {
                result = CreateSchema(db);
                counting = checked = false;  // made by this process or by another one meanwhile
            }
            if (result == ERROR_SUCCESS && !checked && CompleteSchema(db))
                counting = true;
            *countsChanges = counting;
        }
    } catch (const DbError& e) {
        result = MapSqliteError(e.code(), false);
    } catch (const std::bad_alloc&) {
        result = ERROR_OUTOFMEMORY;
    }
    if (result != ERROR_SUCCESS)
        return result;
    *out = std::move(connection);
    if (writeAheadLog)
        *writeAheadLog = inWalMode;
    return ERROR_SUCCESS;
}

}  // namespace wren::registry_detail
