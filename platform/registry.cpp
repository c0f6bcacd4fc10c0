// The registry calls over the SQLite store. One connection per process, guarded by one mutex
// together with the table of open key handles. A handle remembers the store generation it was
// opened on, so SetRegistryPath invalidates every key opened before it.
//
// Each call is a transaction of its own, unless its thread runs RunRegistryTransaction: that
// thread then holds the mutex for the whole body, and its calls become savepoints of
// the one transaction, so other threads and processes see all of it or nothing.
#include "platform/registry.h"

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/registration_record.h"
#include "platform/registry_sqlite.h"
#include "platform/system.h"

using wren::registry_detail::DbError;
using wren::registry_detail::Statement;

namespace {

// Generic rights as callers of the Win32 API may pass them; NormaliseAccess adds the registry
// rights they stand for.
constexpr REGSAM GENERIC_READ_ACCESS = 0x80000000;
constexpr REGSAM GENERIC_WRITE_ACCESS = 0x40000000;
constexpr REGSAM GENERIC_ALL_ACCESS = 0x10000000;
constexpr REGSAM MAXIMUM_ALLOWED_ACCESS = 0x02000000;

// What a handle stands for: a row of the keys table, the store generation it belongs to and the
// rights it was opened with. It holds no store resource, so dropping an entry needs no database
// call.
struct OpenKey {
    std::int64_t id;
    std::uint64_t generation;
    REGSAM access;
};

struct RegistryState {
    std::mutex mutex;
    wren::registry_detail::Connection db;
    bool countsChanges = false;  // the open store counts its changes (registry_sqlite.h)
    bool writeAheadLog = false;  // the open store stayed in WAL mode (registry_sqlite.h)
    // Empty means that the environment decides, see EnvironmentPath.
    std::string pathOverride;
    std::uint64_t generation = 1;
    std::unordered_map<std::uintptr_t, OpenKey> handles;
    // Handle values rise in steps of 4 and are not handed out again, so a handle used after its
    // closing finds no entry instead of somebody else's key.
    std::uintptr_t nextHandle = 0x1000;
    // The thread running RunRegistryTransaction, which holds the mutex all along; only that
    // thread ever finds its own id here.
    std::atomic<std::thread::id> transactionOwner{};
    // The first store failure of a call inside that body; the whole transaction then fails (and
    // is run again when the store was busy).
    int transactionFailure = SQLITE_OK;
};

// Registry calls that write, made by this thread (see RegistryWritesOfThisThread).
thread_local std::uint64_t t_writes = 0;

// Called without the mutex, which is why the owner is atomic. The answer cannot change under the
// caller: a thread's own id is stored and cleared by that thread alone.
bool OwnsTransaction(const RegistryState& st) {
    return st.transactionOwner.load() == std::this_thread::get_id();
}

// Whether the fork handlers of this thread took the mutex (a transaction's owner has it).
thread_local bool t_lockedForFork = false;

// Never destroyed: handles may be closed from static destructors of other modules.
RegistryState& State() {
    // The initialiser runs once per process, so the fork handlers and the exit handler are
    // installed exactly once, before the first use of the state.
    static RegistryState* state = [] {
        auto* s = new RegistryState;
        // A forked child must not use the parent's connection: it opens its own.
        pthread_atfork(
            [] {
                // Before the fork: taking the mutex makes the fork wait until no other thread is
                // in the middle of a call, so the child gets a consistent handle table. A
                // transaction's owner has the mutex already and would deadlock on locking it
                // again.
                RegistryState& st = State();
                t_lockedForFork = !OwnsTransaction(st);
                if (t_lockedForFork)
                    st.mutex.lock();
            },
            [] {
                // In the parent: the flag is cleared as it is read, so the mutex is released only
                // if the handler above took it.
                if (std::exchange(t_lockedForFork, false))
                    State().mutex.unlock();
            },
            [] {
                // In the child: SQLite does not allow a connection to be carried over a fork, not
                // even to be closed there. It is released without closing, and the empty `db`
                // makes the next call open a new one. The handle table stays as it was.
                RegistryState& st = State();
                static std::vector<sqlite3*> abandoned;  // the parent's, left alone
                if (st.db)
                    abandoned.push_back(st.db.release());
                if (std::exchange(t_lockedForFork, false))
                    st.mutex.unlock();
            });
        // A store still in WAL mode is closed at exit: its last connection folds the log into
        // the file; left open, every later start would rebuild its index from the whole log. A
        // store with a rollback journal is left to the end of the process, which releases its
        // file and locks: every commit is in the file already, and closing would only free what
        // the process drops anyway, at a cost of about a twentieth of a short program's run.
        std::atexit([] {
            RegistryState& st = State();
            // The owner test comes first because try_lock on a mutex the same thread holds is
            // undefined. try_lock rather than lock keeps the exit from waiting for a thread that
            // is still inside a call.
            if (!OwnsTransaction(st) && st.mutex.try_lock()) {
                if (st.writeAheadLog)
                    st.db.reset();
                st.mutex.unlock();
            }
        });
        return s;
    }();
    return *state;
}

// Holds the mutex for one call, unless the calling thread holds it already for a transaction.
class StateLock {
  public:
    // Whether the lock is nested is decided once, here. RunRegistryTransaction changes the owner
    // while its own StateLock lives, and that lock must still release the mutex at the end.
    explicit StateLock(RegistryState& st) : st_(st), nested_(OwnsTransaction(st)) {
        if (!nested_)
            st_.mutex.lock();
    }
    ~StateLock() {
        if (!nested_)
            st_.mutex.unlock();
    }
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;
    // The call runs inside the transaction body of its thread.
    bool nested() const { return nested_; }

  private:
    RegistryState& st_;
    bool nested_;
};

// The first that applies wins: WREN_REGISTRY as it stands, XDG_STATE_HOME, then the home
// directory. With HOME=/home/u and neither of the others set, the result is
// /home/u/.local/state/wren/registry.db.
std::string EnvironmentPath() {
    const char* explicitPath = std::getenv("WREN_REGISTRY");
    if (explicitPath && *explicitPath)
        return explicitPath;
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory specification asks.
    if (state && *state == '/')
        return std::string(state) + "/wren/registry.db";
    std::string home;
    // A HOME that is set but empty counts as unset and leads to the password database.
    if (const char* h = std::getenv("HOME"); h && *h) {
        home = h;
    } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    if (home.empty())
        return {};
    return home + "/.local/state/wren/registry.db";
}

// The environment is read anew on each call, but a store already open stays open: a changed
// variable counts from the next opening on.
std::string CurrentPathLocked(const RegistryState& st) {
    return st.pathOverride.empty() ? EnvironmentPath() : st.pathOverride;
}

// Opens the store on first use, and again after `db` was reset by a damaged file, a new path or a
// fork. With a store open it does nothing, so each call can begin with it.
LONG EnsureOpenLocked(RegistryState& st) {
    if (st.db)
        return ERROR_SUCCESS;
    return wren::registry_detail::OpenStore(CurrentPathLocked(st), &st.db, &st.countsChanges,
                                            &st.writeAheadLog);
}

// ---- names ------------------------------------------------------------------------------------

// Case folding of names: simple one-to-one lower-casing of the common alphabets.
char16_t FoldUnit(char16_t c) {
    // ASCII comes first as the usual case: 'A' (0x41) becomes 'a' (0x61), and the next test sends
    // every other ASCII character back unchanged.
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c < 0x80)
        return c;
    // 0xD7 is the multiplication sign in the middle of the Latin-1 capitals and has no lower case.
    // 0xDF, just past the range, is a small letter already.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 32);
    if (c == 0x178)
        return 0xFF;  // Y with diaeresis pairs with Latin-1
    // The characters left out have no partner next to them in this block, so the even and odd rule
    // below would pair them with an unrelated letter.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs: even upper, odd lower (with a shifted run from U+0139).
        bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // 0x100 is even and outside the shifted runs, so it folds to 0x101. 0x139 is odd and
        // inside one, so it folds to 0x13A, while 0x13A itself stays.
        bool upper = shifted ? (c % 2 == 1) : (c % 2 == 0);
        if (upper)
            return static_cast<char16_t>(c + 1);
        return c;
    }
    // 0x3A2 is a gap in the Greek capitals: no character is assigned there.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return static_cast<char16_t>(c + 32);  // Greek
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 32);  // Cyrillic
    // These Cyrillic capitals lie 80 below their small letters, not 32: 0x400 folds to 0x450.
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    if (c >= 0xFF21 && c <= 0xFF3A)
        return static_cast<char16_t>(c + 32);  // full-width Latin
    return c;
}

// Works unit by unit and keeps the length. Halves of surrogate pairs match none of FoldUnit's
// ranges, so characters beyond the basic plane compare exactly.
std::string Fold(std::u16string_view name) {
    std::u16string folded(name);
    for (auto& c : folded) c = FoldUnit(c);
    return wren::Utf16ToUtf8(folded);
}

// A name as the store keeps it (valid UTF-8) and its folded form.
struct Name {
    std::string text;
    std::string folded;
};

Name MakeName(std::u16string_view wide) {
    // Names are nearly always ASCII: both forms at once, without converting.
    Name name;
    name.text.reserve(wide.size());
    name.folded.reserve(wide.size());
    // The first unit outside ASCII drops what was collected so far and converts the whole name by
    // the general route. For pure ASCII both routes give the same result, which lookups by the
    // folded form depend on.
    for (const char16_t c : wide) {
        if (c >= 0x80)
            return {wren::Utf16ToUtf8(wide), Fold(wide)};
        name.text.push_back(static_cast<char>(c));
        name.folded.push_back(static_cast<char>(FoldUnit(c)));
    }
    return name;
}

// A null name becomes the empty one: the key itself where a subkey is expected, the default value
// where a value name is.
std::u16string WideArg(LPCWSTR s) {
    return s ? std::u16string(s, wren::WideLength(s)) : u"";
}
std::u16string NarrowArg(LPCSTR s) {
    return s ? wren::Utf8ToUtf16(s) : u"";
}

// Splits "A\\B\\C"; empty components (doubled or outer separators) are skipped.
std::vector<Name> SplitPath(const std::u16string& path) {
    std::vector<Name> parts;
    size_t start = 0;
    // The end of the path is a valid start too: after a trailing separator the round finds an
    // empty component, skips it and moves `start` past the end.
    while (start <= path.size()) {
        size_t end = path.find(u'\\', start);
        if (end == std::u16string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(MakeName(std::u16string_view(path).substr(start, end - start)));
        start = end + 1;
    }
    return parts;
}

// ---- key resolution (mutex held, inside a transaction) ------------------------------------------

bool IsPredefined(HKEY key, std::int64_t* id) {
    if (key == HKEY_CLASSES_ROOT) {
        *id = wren::registry_detail::kClassesRootId;
    } else if (key == HKEY_CURRENT_USER) {
        *id = wren::registry_detail::kCurrentUserId;
    } else if (key == HKEY_LOCAL_MACHINE) {
        *id = wren::registry_detail::kLocalMachineId;
    } else {
        return false;
    }
    return true;
}

// Adds rights and keeps the bits given. Maximum allowed is granted as full access, since keys
// carry no permissions of their own here.
REGSAM NormaliseAccess(REGSAM sam) {
    REGSAM access = sam;
    if (sam & (GENERIC_ALL_ACCESS | MAXIMUM_ALLOWED_ACCESS))
        access |= KEY_ALL_ACCESS;
    if (sam & GENERIC_READ_ACCESS)
        access |= KEY_READ;
    if (sam & GENERIC_WRITE_ACCESS)
        access |= KEY_WRITE;
    return access;
}

bool KeyExists(sqlite3* db, std::int64_t id) {
    // Used to notice that the key behind an open handle has been deleted.
    Statement st(db, "SELECT 1 FROM keys WHERE id = ?1");
    st.Bind(1, id);
    return st.Step();
}

// Resolves a handle to its key id. `need` is the access the operation needs (0 for none).
LONG ResolveHandle(RegistryState& st, HKEY key, REGSAM need, std::int64_t* id) {
    // The predefined roots pass without a check of rights, generation or existence.
    if (IsPredefined(key, id))
        return ERROR_SUCCESS;
    auto it = st.handles.find(reinterpret_cast<std::uintptr_t>(key));
    // A handle from before SetRegistryPath may still be in the table, but its id belongs to the
    // old store and could hit an unrelated key in the new one.
    if (it == st.handles.end() || it->second.generation != st.generation)
        return ERROR_INVALID_HANDLE;
    // Each bit asked for must be present: KEY_READ satisfies a need of KEY_QUERY_VALUE, but not
    // one of KEY_SET_VALUE.
    if ((it->second.access & need) != need)
        return ERROR_ACCESS_DENIED;
    *id = it->second.id;
    // The key may have been deleted since through another handle or by another process, so its
    // existence is checked on each use.
    if (!KeyExists(st.db.get(), *id))
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// Compares the folded names, which makes lookups ignore case. `*child` stays as it was when
// nothing is found.
bool FindChild(sqlite3* db, std::int64_t parent, const Name& name, std::int64_t* child) {
    Statement st(db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
    st.Bind(1, parent).Bind(2, name.folded);
    if (!st.Step())
        return false;
    *child = st.Int(0);
    return true;
}

LONG FindPath(sqlite3* db, std::int64_t base, const std::vector<Name>& parts, std::int64_t* id) {
    // With no parts the loop does not run and the result is `base` itself. `*id` is written only
    // when the whole path was found.
    std::int64_t current = base;
    for (const auto& part : parts) {
        if (!FindChild(db, current, part, &current))
            return ERROR_FILE_NOT_FOUND;
    }
    *id = current;
    return ERROR_SUCCESS;
}

bool HasSubKeys(sqlite3* db, std::int64_t id) {
    Statement st(db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    st.Bind(1, id);
    return st.Step();
}

// Deletes every value and subkey below `id`, and the key itself when `withRoot`.
void DeleteSubtree(sqlite3* db, std::int64_t id, bool withRoot) {
    // The values go first: both statements find the subtree by walking the rows of keys, which the
    // second one deletes.
    Statement values(db,
                     "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                     " SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
                     " DELETE FROM vals WHERE key IN (SELECT id FROM sub)");
    values.Bind(1, id);
    values.Step();
    Statement keys(db,
                   "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL"
                   " SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
                   " DELETE FROM keys WHERE id IN (SELECT id FROM sub) AND (?2 OR id <> ?1)");
    // With ?2 as 1 the condition holds for each key of the subtree; with 0 the row of `id` is
    // spared and only what lies below it goes.
    keys.Bind(1, id).Bind(2, static_cast<std::int64_t>(withRoot ? 1 : 0));
    keys.Step();
}

// The rights are normalised here once, so ResolveHandle can compare plain bits. The handle is not
// part of the transaction: a caller whose transaction fails must drop it.
HKEY NewHandleLocked(RegistryState& st, std::int64_t id, REGSAM sam) {
    std::uintptr_t value = st.nextHandle;
    st.nextHandle += 4;
    st.handles.emplace(value, OpenKey{id, st.generation, NormaliseAccess(sam)});
    return reinterpret_cast<HKEY>(value);
}

// Accepts a null handle, so a body can call it at its start on the first attempt as well as on a
// repeated one.
void DropHandleLocked(RegistryState& st, HKEY* key) {
    if (*key)
        st.handles.erase(reinterpret_cast<std::uintptr_t>(*key));
    *key = nullptr;
}

// One registry operation inside a transaction body: a savepoint when it writes, so a call that
// fails leaves nothing of itself behind.
template <typename Body>
LONG RunInTransaction(RegistryState& st, bool writing, Body&& body) {
    // After a store failure the transaction is lost, so later calls of the body report the same
    // failure without touching the store.
    if (st.transactionFailure != SQLITE_OK)
        return wren::registry_detail::MapSqliteError(st.transactionFailure, writing);
    sqlite3* db = st.db.get();
    try {
        if (writing)
            wren::registry_detail::ExecCached(db, "SAVEPOINT registry_call");
        LONG rc = body(st);
        if (writing) {
            // ROLLBACK TO undoes the changes but leaves the savepoint open, so the RELEASE below
            // is needed after a failure as well as after a success. An ordinary error such as a
            // missing key thus leaves the surrounding transaction usable.
            if (rc != ERROR_SUCCESS)
                wren::registry_detail::ExecCached(db, "ROLLBACK TO registry_call");
            wren::registry_detail::ExecCached(db, "RELEASE registry_call");
        }
        return rc;
    } catch (const DbError& e) {
        // Kept for RunRegistryTransaction, which throws it again after the body. The savepoint
        // needs no clearing, as the whole transaction is rolled back.
        st.transactionFailure = e.code();
        return wren::registry_detail::MapSqliteError(e.code(), writing);
    }
}

// Runs one registry operation: mutex, open store, transaction, exception boundary.
template <typename Body>
LONG Run(bool writing, Body&& body) {
    // A body may run more than once when the store is busy, so it has to reset the variables it
    // captured before it fills them. Exceptions end here, because the API functions report errors
    // as codes.
    try {
        RegistryState& st = State();
        StateLock lock(st);
        // Inside a transaction body the store is open already and the outer transaction does the
        // retrying, so this call needs a savepoint at most.
        if (lock.nested())
            return RunInTransaction(st, writing, body);
        LONG rc = EnsureOpenLocked(st);
        if (rc != ERROR_SUCCESS)
            return rc;
        using wren::registry_detail::TransactionKind;
        // A call that may write takes the write lock only when it does: one that finds its key
        // there already or its value set already leaves other writers alone.
        rc = wren::registry_detail::RunTransaction(
            st.db.get(), writing ? TransactionKind::ReadThenWrite : TransactionKind::Read,
            [&]() -> LONG { return body(st); });
        // A damaged file is reopened (and rechecked) on the next call rather than kept.
        if (rc == ERROR_BADDB)
            st.db.reset();
        return rc;
    } catch (const std::bad_alloc&) {
        // Lack of memory keeps its own code; anything else becomes a general read or write
        // failure, depending on the kind of call.
        return ERROR_OUTOFMEMORY;
    } catch (...) {
        return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// ---- operations on UTF-16 names ---------------------------------------------------------------

LONG OpenKeyImpl(HKEY key, const std::u16string& subKey, REGSAM sam, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<Name> parts = SplitPath(subKey);
    std::int64_t ignored;
    // Opening a root without a subkey returns the root itself and never touches the store. It
    // takes no table entry, which fits RegCloseKey ignoring the roots.
    if (parts.empty() && IsPredefined(key, &ignored)) {
        *result = key;
        return ERROR_SUCCESS;
    }
    HKEY opened = nullptr;
    LONG rc = Run(false, [&](RegistryState& st) -> LONG {
        DropHandleLocked(st, &opened);  // from an attempt that is being retried
        std::int64_t base, id;
        // No right is needed on the parent: opening a subkey is limited only by the rights asked
        // for on the new handle.
        LONG r = ResolveHandle(st, key, 0, &base);
        if (r != ERROR_SUCCESS)
            return r;
        r = FindPath(st.db.get(), base, parts, &id);
        if (r != ERROR_SUCCESS)
            return r;
        opened = NewHandleLocked(st, id, sam);
        return ERROR_SUCCESS;
    });
    // The body may have succeeded and the end of the transaction failed, so a handle can exist
    // although the call fails.
    if (rc != ERROR_SUCCESS) {
        if (opened)
            RegCloseKey(opened);
        return rc;
    }
    *result = opened;
    return ERROR_SUCCESS;
}

LONG CreateKeyImpl(HKEY key, const std::u16string& subKey, REGSAM sam, PHKEY result,
                   LPDWORD disposition) {
    // Counted before any check, so calls that fail or change nothing count as well. The number may
    // be too high but not too low, which at worst costs a recording its completeness.
    ++t_writes;
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::vector<Name> parts = SplitPath(subKey);
    std::int64_t ignored;
    if (parts.empty() && IsPredefined(key, &ignored)) {
        *result = key;
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    }
    HKEY created = nullptr;
    bool createdNew = false;
    LONG rc = Run(true, [&](RegistryState& st) -> LONG {
        DropHandleLocked(st, &created);  // from an attempt that is being retried
        createdNew = false;
        std::int64_t current;
        LONG r = ResolveHandle(st, key, 0, &current);
        if (r != ERROR_SUCCESS)
            return r;
        // Creates what is missing along the path. For A\B\C with only A present, A is found, B is
        // inserted below it and C below B, all in one transaction, so a failure leaves no half of
        // the path.
        for (size_t i = 0; i < parts.size(); ++i) {
            std::int64_t child;
            if (FindChild(st.db.get(), current, parts[i], &child)) {
                current = child;
                continue;
            }
            // Only a missing first part is created directly under the handle given; later parts
            // hang below a key found or made on the way.
            if (i == 0 && !IsPredefined(key, &ignored)) {
                // Adding a subkey needs that right on the handle given.
                REGSAM access = st.handles[reinterpret_cast<std::uintptr_t>(key)].access;
                if (!(access & KEY_CREATE_SUB_KEY))
                    return ERROR_ACCESS_DENIED;
            }
            Statement insert(st.db.get(),
                             "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
            insert.Bind(1, current).Bind(2, parts[i].text).Bind(3, parts[i].folded);
            insert.Step();
            // The new row becomes the parent of the next part.
            current = sqlite3_last_insert_rowid(st.db.get());
            // The last part decides: the call reports a new key only if that part was inserted,
            // and it cannot exist already when its parent was just made.
            createdNew = i + 1 == parts.size();
        }
        created = NewHandleLocked(st, current, sam);
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        // The transaction rolled back: a handle made on a failed attempt must go too.
        if (created)
            RegCloseKey(created);
        return rc;
    }
    *result = created;
    if (disposition)
        *disposition = createdNew ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// A value as the store keeps it. Text types hold UTF-16 bytes, usually with the terminator, as the
// wide calls pass them in.
struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// One statement for reading a value and for finding that a write would change nothing.
constexpr const char* kSelectValue = "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2";

LONG ReadValue(HKEY key, const std::u16string& name, StoredValue* out) {
    // The name is converted before Run, so the work is done once, without the mutex, even when the
    // body is repeated.
    Name n = MakeName(name);
    return Run(false, [&](RegistryState& st) -> LONG {
        std::int64_t id;
        LONG rc = ResolveHandle(st, key, KEY_QUERY_VALUE, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        Statement q(st.db.get(), kSelectValue);
        q.Bind(1, id).Bind(2, n.folded);
        if (!q.Step())
            return ERROR_FILE_NOT_FOUND;
        out->type = static_cast<DWORD>(q.Int(0));
        out->data = q.Blob(1);
        return ERROR_SUCCESS;
    });
}

LONG WriteValue(HKEY key, const std::u16string& name, DWORD type, const BYTE* data, DWORD size) {
    // Counted even when the value turns out to be the same already, as in CreateKeyImpl.
    ++t_writes;
    Name n = MakeName(name);
    return Run(true, [&](RegistryState& st) -> LONG {
        std::int64_t id;
        LONG rc = ResolveHandle(st, key, KEY_SET_VALUE, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        {
            // Set to what it holds already, a value is not written at all (no write lock, no
            // change counted).
            Statement current(st.db.get(), kSelectValue);
            current.Bind(1, id).Bind(2, n.folded);
            if (current.Step() && current.Int(0) == static_cast<std::int64_t>(type) &&
                current.BlobEquals(1, data, size))
                return ERROR_SUCCESS;
        }
        // A value set again keeps the name's case it was created with.
        Statement up(st.db.get(),
                     "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                     " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type,"
                     " data = excluded.data"
                     " WHERE type IS NOT excluded.type OR data IS NOT excluded.data");
        // The conflict is found by the folded name, so setting PATH after Path updates the one
        // row, and reading either gives the same value.
        up.Bind(1, id).Bind(2, n.text).Bind(3, n.folded).Bind(4, static_cast<std::int64_t>(type));
        up.BindBlob(5, data, size);
        up.Step();
        return ERROR_SUCCESS;
    });
}

LONG DeleteValueImpl(HKEY key, const std::u16string& name) {
    ++t_writes;
    Name n = MakeName(name);
    return Run(true, [&](RegistryState& st) -> LONG {
        std::int64_t id;
        LONG rc = ResolveHandle(st, key, KEY_SET_VALUE, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        Statement del(st.db.get(), "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
        del.Bind(1, id).Bind(2, n.folded);
        del.Step();
        // The count of rows deleted by this statement tells whether the value existed; deleting a
        // missing value is an error to the caller.
        return sqlite3_changes(st.db.get()) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

// Serves both deletions. `subKeyGiven` tells a null subkey from an empty one: a tree deletion with
// null empties the key and keeps it, with an empty string it removes the key as well.
LONG DeleteKeyImpl(HKEY key, const std::u16string& subKey, bool tree, bool subKeyGiven) {
    ++t_writes;
    std::vector<Name> parts = SplitPath(subKey);
    return Run(true, [&](RegistryState& st) -> LONG {
        std::int64_t base, id;
        // No right is asked of the handle; it only has to be valid and its key to exist.
        LONG rc = ResolveHandle(st, key, 0, &base);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (tree && !subKeyGiven) {
            DeleteSubtree(st.db.get(), base, /*withRoot=*/false);
            return ERROR_SUCCESS;
        }
        rc = FindPath(st.db.get(), base, parts, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        // An empty path on a predefined root resolves to the root itself, and a root must stay,
        // since its id is fixed and handed out without a check.
        bool isHive = id == wren::registry_detail::kClassesRootId ||
                      id == wren::registry_detail::kCurrentUserId ||
                      id == wren::registry_detail::kLocalMachineId;
        if (isHive)
            return ERROR_ACCESS_DENIED;
        // Without `tree` a key that has subkeys is refused, so the deletion below can then take
        // only the key and its values.
        if (!tree && HasSubKeys(st.db.get(), id))
            return ERROR_ACCESS_DENIED;
        DeleteSubtree(st.db.get(), id, /*withRoot=*/true);
        return ERROR_SUCCESS;
    });
}

LONG ListSubKeys(HKEY key, std::vector<std::string>* names) {
    return Run(false, [&](RegistryState& st) -> LONG {
        // Starts empty on each attempt, otherwise a repeated one would list names twice.
        names->clear();
        std::int64_t id;
        LONG rc = ResolveHandle(st, key, KEY_ENUMERATE_SUB_KEYS, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        // The same order as in SubKeyAt, so the position in this list equals the index there.
        Statement q(st.db.get(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded, name");
        q.Bind(1, id);
        while (q.Step()) names->push_back(q.Text(0));
        return ERROR_SUCCESS;
    });
}

LONG SubKeyAt(HKEY key, DWORD index, std::string* name) {
    return Run(false, [&](RegistryState& st) -> LONG {
        std::int64_t id;
        LONG rc = ResolveHandle(st, key, KEY_ENUMERATE_SUB_KEYS, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        // The position is worked out anew on each call. With keys a, b and c, deleting a after
        // reading index 0 moves b to index 0, and index 1 is then c: loops that delete should go
        // on asking for index 0 or go backwards.
        Statement q(st.db.get(),
                    "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded, name LIMIT 1 "
                    "OFFSET ?2");
        q.Bind(1, id).Bind(2, static_cast<std::int64_t>(index));
        // An index past the end is how the usual enumeration loop learns to stop.
        if (!q.Step())
            return ERROR_NO_MORE_ITEMS;
        *name = q.Text(0);
        return ERROR_SUCCESS;
    });
}

LONG ListValues(HKEY key, std::vector<wren::RegValue>* values) {
    // Reads names, types and data in a single transaction, so the list is one consistent state,
    // unlike a loop over ValueAt.
    return Run(false, [&](RegistryState& st) -> LONG {
        values->clear();
        std::int64_t id;
        LONG rc = ResolveHandle(st, key, KEY_QUERY_VALUE, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        Statement q(st.db.get(),
                    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY folded, name");
        q.Bind(1, id);
        while (q.Step()) values->push_back({q.Text(0), static_cast<DWORD>(q.Int(1)), q.Blob(2)});
        return ERROR_SUCCESS;
    });
}

LONG ValueAt(HKEY key, DWORD index, wren::RegValue* value) {
    return Run(false, [&](RegistryState& st) -> LONG {
        std::int64_t id;
        LONG rc = ResolveHandle(st, key, KEY_QUERY_VALUE, &id);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Ordered like ListValues and subject to the same shifting as SubKeyAt when values are
        // added or deleted between calls.
        Statement q(st.db.get(),
                    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY folded, name "
                    "LIMIT 1 OFFSET ?2");
        q.Bind(1, id).Bind(2, static_cast<std::int64_t>(index));
        if (!q.Step())
            return ERROR_NO_MORE_ITEMS;
        *value = {q.Text(0), static_cast<DWORD>(q.Int(1)), q.Blob(2)};
        return ERROR_SUCCESS;
    });
}

// ---- data conversions of the narrow calls -----------------------------------------------------

bool IsStringType(DWORD type) {
    // These types are converted between UTF-8 and the stored UTF-16; data of other types passes
    // through byte for byte.
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::vector<BYTE> StoredToNarrow(DWORD type, const std::vector<BYTE>& data) {
    if (!IsStringType(type))
        return data;
    // An odd last byte cannot form a unit and is dropped. The bytes are copied rather than read
    // through a cast pointer, which would break the aliasing rules.
    std::u16string wide(data.size() / 2, u'\0');
    if (!wide.empty())
        std::memcpy(wide.data(), data.data(), wide.size() * 2);
    // Zeros are ordinary characters here, so the terminator and the separators of a REG_MULTI_SZ
    // survive the conversion.
    std::string narrow = wren::Utf16ToUtf8(wide);
    return std::vector<BYTE>(narrow.begin(), narrow.end());
}

std::vector<BYTE> NarrowToStored(DWORD type, const BYTE* data, DWORD size) {
    // Null data or a size of zero gives an empty value, whatever the type.
    if (!data || size == 0)
        return {};
    if (!IsStringType(type))
        return std::vector<BYTE>(data, data + size);
    // Converts exactly `size` bytes and adds no terminator. The text ab with its terminator is 3
    // bytes, becomes 3 units and is stored as 6 bytes.
    std::u16string wide =
        wren::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<BYTE> bytes(wide.size() * 2);
    if (!bytes.empty())
        std::memcpy(bytes.data(), wide.data(), bytes.size());
    return bytes;
}

// Hands a value's data to a caller's buffer with the usual size protocol.
LONG CopyData(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD size) {
    // The three uses: buffer and size copy the data, size alone asks how much is needed, neither
    // just tests that the value exists. A buffer without its size cannot be filled.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    if (!size)
        return ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (data) {
        // Too small a buffer is left untouched and the size needed is reported, so the caller can
        // enlarge it and ask again.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (needed)
            std::memcpy(data, bytes.data(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

// Copies a name with its terminator into a buffer of `*len` characters. Too small: ERROR_MORE_DATA
// and `*len` set to the size needed with the terminator, so grow-and-retry loops end.
template <typename Char>
LONG CopyName(const std::basic_string<Char>& name, Char* out, LPDWORD len) {
    if (!out || !len)
        return ERROR_INVALID_PARAMETER;
    // A name of 4 characters needs room for 5. With `*len` at 4 the call fails and sets 5; with 5
    // it succeeds and sets 4, as the length returned leaves out the terminator.
    if (*len <= name.size()) {
        *len = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(out, name.data(), name.size() * sizeof(Char));
    out[name.size()] = Char(0);
    *len = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

template <typename Char>
void ClearClassAndTime(Char* cls, LPDWORD clsLen, void* lastWrite) {
    // The store keeps neither a class nor a time of last change, so callers get an empty class and
    // a zero time instead of whatever their buffers held.
    if (cls && clsLen && *clsLen > 0)
        cls[0] = Char(0);
    if (clsLen)
        *clsLen = 0;
    if (lastWrite)
        std::memset(lastWrite, 0, 8);  // FILETIME: unknown
}

}  // namespace

// ---- the API ----------------------------------------------------------------------------------

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM sam, PHKEY result) {
    // The wide and narrow forms share one implementation on UTF-16 names. A null subkey opens the
    // key itself again, with its own handle and rights.
    return OpenKeyImpl(key, WideArg(subKey), sam, result);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM sam, PHKEY result) {
    return OpenKeyImpl(key, NarrowArg(subKey), sam, result);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM sam, void*,
                     PHKEY result, LPDWORD disposition) {
    // Unlike opening, creating insists on a subkey argument, though it may be an empty string. The
    // class, options and security arguments are unnamed and have no effect.
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return CreateKeyImpl(key, WideArg(subKey), sam, result, disposition);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM sam, void*, PHKEY result,
                     LPDWORD disposition) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return CreateKeyImpl(key, NarrowArg(subKey), sam, result, disposition);
}

LONG RegCloseKey(HKEY key) {
    std::int64_t ignored;
    // Closing a root does nothing and succeeds, so callers need not know whether they hold one.
    if (IsPredefined(key, &ignored))
        return ERROR_SUCCESS;
    try {
        RegistryState& st = State();
        StateLock lock(st);
        // Only the table is touched, not the store: closing works while no store can be opened,
        // and for handles of an earlier store. Closing a handle twice gives ERROR_INVALID_HANDLE.
        return st.handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS
                                                                       : ERROR_INVALID_HANDLE;
    } catch (...) {
        return ERROR_INVALID_HANDLE;
    }
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    // Checked before the store is read, so a wrong argument is reported as such even when the
    // value does not exist.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    StoredValue value;
    LONG rc = ReadValue(key, WideArg(name), &value);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The type is set before the data is copied, so a caller whose buffer is too small still
    // learns it.
    if (type)
        *type = value.type;
    return CopyData(value.data, data, size);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    StoredValue value;
    LONG rc = ReadValue(key, NarrowArg(name), &value);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = value.type;
    // Sizes refer to the converted text: a string stored in 6 bytes may need only 3 here. The
    // conversion must come before the size check for that reason.
    return CopyData(StoredToNarrow(value.type, value.data), data, size);
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    // Null data is accepted with a size of zero and stores an empty value.
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    return WriteValue(key, WideArg(name), type, data, size);
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    // The conversion allocates outside Run, so its lack of memory has to be turned into a code
    // here.
    try {
        std::vector<BYTE> stored = NarrowToStored(type, data, size);
        return WriteValue(key, NarrowArg(name), type, stored.data(),
                          static_cast<DWORD>(stored.size()));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

// A null name deletes the default value.
LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
    return DeleteValueImpl(key, WideArg(name));
}
LONG RegDeleteValueA(HKEY key, LPCSTR name) {
    return DeleteValueImpl(key, NarrowArg(name));
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    // Not a tree deletion: a key with subkeys is refused.
    return DeleteKeyImpl(key, WideArg(subKey), false, true);
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    return DeleteKeyImpl(key, NarrowArg(subKey), false, true);
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
    // Passes on whether the subkey was null, because WideArg makes null and an empty string the
    // same.
    return DeleteKeyImpl(key, WideArg(subKey), true, subKey != nullptr);
}

LONG RegDeleteTreeA(HKEY key, LPCSTR subKey) {
    return DeleteKeyImpl(key, NarrowArg(subKey), true, subKey != nullptr);
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD, LPWSTR cls,
                   LPDWORD clsLen, void* lastWrite) {
    if (!name || !nameLen)
        return ERROR_INVALID_PARAMETER;
    std::string found;
    LONG rc = SubKeyAt(key, index, &found);
    if (rc != ERROR_SUCCESS)
        return rc;
    // `*nameLen` counts UTF-16 units here and UTF-8 bytes in the narrow form, so the same name can
    // need different lengths.
    rc = CopyName(wren::Utf8ToUtf16(found), name, nameLen);
    // The class and time buffers are left alone on failure, when the caller will ask again.
    if (rc == ERROR_SUCCESS)
        ClearClassAndTime(cls, clsLen, lastWrite);
    return rc;
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD, LPSTR cls,
                   LPDWORD clsLen, void* lastWrite) {
    if (!name || !nameLen)
        return ERROR_INVALID_PARAMETER;
    std::string found;
    LONG rc = SubKeyAt(key, index, &found);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The store keeps names in UTF-8, so the narrow form copies them unconverted.
    rc = CopyName(found, name, nameLen);
    if (rc == ERROR_SUCCESS)
        ClearClassAndTime(cls, clsLen, lastWrite);
    return rc;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataLen) {
    if (!name || !nameLen || (data && !dataLen))
        return ERROR_INVALID_PARAMETER;
    wren::RegValue value;
    LONG rc = ValueAt(key, index, &value);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = CopyName(wren::Utf8ToUtf16(value.name), name, nameLen);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = value.type;
    // When only the data does not fit, the name has been copied and `*nameLen` holds its length. A
    // caller that tries again must set both lengths to the sizes of its buffers first.
    return CopyData(value.data, data, dataLen);
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD, LPDWORD type,
                   LPBYTE data, LPDWORD dataLen) {
    if (!name || !nameLen || (data && !dataLen))
        return ERROR_INVALID_PARAMETER;
    wren::RegValue value;
    LONG rc = ValueAt(key, index, &value);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = CopyName(value.name, name, nameLen);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (type)
        *type = value.type;
    return CopyData(StoredToNarrow(value.type, value.data), data, dataLen);
}

namespace wren {

// The counter only rises, so a caller takes the difference of two readings on the same thread.
std::uint64_t detail::RegistryWritesOfThisThread() {
    return t_writes;
}

bool detail::RegistrationStampCurrent(const std::string& path, const std::string& identity) {
    bool current = false;
    const LONG rc = Run(false, [&](RegistryState& st) -> LONG {
        current = false;
        if (!st.countsChanges)
            return ERROR_SUCCESS;
        // A stamp carries the change count of its time. One made at 41 matches while the count is
        // 41; the next counted change makes it 42 and voids every stamp at once, without deleting
        // any.
        Statement q(st.db.get(),
                    "SELECT 1 FROM registration_stamps WHERE path = ?1 AND identity = ?2"
                    " AND count = (SELECT count FROM changes WHERE id = 1)");
        q.Bind(1, path).Bind(2, identity);
        current = q.Step();
        return ERROR_SUCCESS;
    });
    // A store that cannot be read counts as not stamped, which leads to the check in full.
    return rc == ERROR_SUCCESS && current;
}

namespace {

// A stamp is only ever a short cut: one that cannot be written is left out. Only a busy store
// fails the transaction around it, which then runs again on what the other process wrote.
template <typename Write>
void WriteStamp(Write&& write) {
    // Does not raise t_writes, so stamping is not mistaken for a write by a library. The result is
    // dropped on purpose: callers cannot act on a missing stamp.
    Run(true, [&](RegistryState& st) -> LONG {
        if (!st.countsChanges)
            return ERROR_SUCCESS;
        try {
            write(st.db.get());
        } catch (const DbError& e) {
            // Thrown on, a busy store reaches the retry of the transaction around it. The plain
            // error code below undoes only this call, so a surrounding RunRegistryTransaction
            // carries on.
            if (wren::registry_detail::IsBusy(e.code()))
                throw;
            return ERROR_CANTWRITE;
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace

void detail::StampRegistration(const std::string& path, const std::string& identity) {
    WriteStamp([&](sqlite3* db) {
        // The count is read by the same statement that stores it, so no change can come between
        // the two. If the changes row is missing, nothing is inserted.
        Statement up(db,
                     "INSERT OR REPLACE INTO registration_stamps(path, identity, count)"
                     " SELECT ?1, ?2, count FROM changes WHERE id = 1");
        up.Bind(1, path).Bind(2, identity);
        up.Step();
    });
}

void detail::DropRegistrationStamp(const std::string& path) {
    WriteStamp([&](sqlite3* db) {
        Statement del(db, "DELETE FROM registration_stamps WHERE path = ?1");
        del.Bind(1, path);
        del.Step();
    });
}

std::optional<std::int64_t> detail::StoreChangeCount() {
    std::optional<std::int64_t> count;
    Run(false, [&](RegistryState& st) -> LONG {
        // Reset on each attempt, so that a failed one leaves no count behind.
        count.reset();
        if (!st.countsChanges)
            return ERROR_SUCCESS;
        Statement q(st.db.get(), "SELECT count FROM changes WHERE id = 1");
        if (q.Step())
            count = q.Int(0);
        return ERROR_SUCCESS;
    });
    return count;
}

std::string RegistryPath() {
    // Tells the path without opening the store. StateLock makes this usable from inside a
    // transaction body too, where the mutex is already held.
    RegistryState& st = State();
    StateLock lock(st);
    return CurrentPathLocked(st);
}

// Runs `body` as one transaction. The body may be run again when the store is busy, so what it
// does outside the registry must bear repeating; a failing HRESULT from it undoes its registry
// changes.
HRESULT RunRegistryTransaction(const std::function<HRESULT()>& body) {
    try {
        RegistryState& st = State();
        StateLock lock(st);
        if (lock.nested())
            return body();  // joins the transaction already running on this thread
        LONG rc = EnsureOpenLocked(st);
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
        // From here the calls of this thread run inside the transaction, without the lock.
        struct Ownership {
            RegistryState& st;
            explicit Ownership(RegistryState& s) : st(s) {
                // Makes each StateLock on this thread a nested one. Without it the first registry
                // call of the body would wait for the mutex this thread holds.
                st.transactionOwner.store(std::this_thread::get_id());
            }
            ~Ownership() {
                // Destroyed before `lock`, which was declared earlier, so the owner is cleared
                // while the mutex is still held, also when an exception leaves the block.
                st.transactionOwner.store(std::thread::id());
                st.transactionFailure = SQLITE_OK;
            }
        } ownership(st);
        HRESULT result = S_OK;
        bool bodyFailed = false;
        rc = wren::registry_detail::RunTransaction(
            st.db.get(), wren::registry_detail::TransactionKind::ReadThenWrite, [&]() -> LONG {
                // A repeated attempt must not start with the failure of the last one, or
                // RunInTransaction would refuse each call.
                st.transactionFailure = SQLITE_OK;
                result = body();
                // A store failure inside decides, whatever the body made of it: a busy store
                // runs the body again.
                if (st.transactionFailure != SQLITE_OK)
                    throw DbError(st.transactionFailure);
                bodyFailed = FAILED(result);
                // This code serves only to make the transaction roll back; the caller gets the
                // body's own HRESULT from the test of `bodyFailed` below.
                return bodyFailed ? ERROR_INVALID_FUNCTION : ERROR_SUCCESS;  // rolls back
            });
        if (rc == ERROR_BADDB)
            st.db.reset();
        if (bodyFailed)
            return result;
        if (rc != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
        // Returned as the body gave it, so a success code other than S_OK, such as S_FALSE, is
        // kept.
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

void SetRegistryPath(const std::string& path) {
    RegistryState& st = State();
    StateLock lock(st);
    // The new store is not opened or checked here; the next registry call does that and reports
    // any problem. An empty path goes back to the one from the environment.
    st.db.reset();
    st.pathOverride = path;
    ++st.generation;
    // Handles of the old store stay in the table until closed; they now answer
    // ERROR_INVALID_HANDLE.
}

std::string RegistryStoreProblem(LONG error) {
    const DWORD code = static_cast<DWORD>(error);
    // Accepts both forms of an error: the HRESULT 0x800703F1 is reduced to 0x3F1, which is
    // ERROR_BADDB.
    if ((code & 0xFFFF0000u) == 0x80070000u)  // HRESULT_FROM_WIN32
        error = static_cast<LONG>(code & 0xFFFFu);
    const std::string store = "The registry store " + RegistryPath();
    switch (error) {
        case ERROR_BADDB:
            return store + " is damaged or is not a registry store.";
        case ERROR_CANTREAD: {
            std::error_code ec;
            // The overload with an error code does not throw; if the path cannot be examined, the
            // general message is used.
            if (std::filesystem::is_directory(RegistryPath(), ec))
                return store + " is a directory, not a registry store file.";
            return store + " could not be read.";
        }
        case ERROR_CANTWRITE:
            return store + " could not be written or created.";
        default:
            // Empty means the error is not about the store itself, such as a missing key.
            return {};
    }
}

// Splits hklm\Software\Wren into HKEY_LOCAL_MACHINE and Software\Wren. The hive name ignores case,
// the rest is passed on unchanged. Either output may be null, and both stay untouched when the
// hive is unknown.
bool SplitRegistryPath(const std::string& full, HKEY* hive, std::string* subKey) {
    static const struct {
        const char* name;
        HKEY hive;
    } kHives[] = {{"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
                  {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKCR", HKEY_CLASSES_ROOT},
                  {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {"HKCU", HKEY_CURRENT_USER}};
    // Without a separator the whole text is the hive name and the subkey is empty.
    size_t sep = full.find('\\');
    std::string head = full.substr(0, sep);
    // toupper is undefined for negative values, which a plain char may hold for bytes outside
    // ASCII.
    for (auto& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& h : kHives) {
        if (head == h.name) {
            if (hive)
                *hive = h.hive;
            if (subKey)
                *subKey = sep == std::string::npos ? std::string() : full.substr(sep + 1);
            return true;
        }
    }
    return false;
}

// Gives the long name only; a handle that is not one of the roots gives an empty string.
std::string HiveName(HKEY hive) {
    if (hive == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (hive == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (hive == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    return {};
}

// The source is set to null so that just one of the two objects closes the handle.
RegKey::RegKey(RegKey&& o) noexcept : key_(o.key_) {
    o.key_ = nullptr;
}

RegKey& RegKey::operator=(RegKey&& o) noexcept {
    // Without this test, moving a key to itself would close its handle and then keep the dead
    // value.
    if (this != &o) {
        Close();
        key_ = o.key_;
        o.key_ = nullptr;
    }
    return *this;
}

RegKey::~RegKey() {
    Close();
}

LONG RegKey::Open(HKEY parent, const std::string& subKey, REGSAM sam) {
    // The old handle is closed first, since the call below overwrites key_. `parent` therefore
    // must not be the handle this same object holds. After a failure key_ is null.
    Close();
    return RegOpenKeyExA(parent, subKey.c_str(), 0, sam, &key_);
}

LONG RegKey::Create(HKEY parent, const std::string& subKey, REGSAM sam) {
    Close();
    return RegCreateKeyExA(parent, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam,
                           nullptr, &key_, nullptr);
}

void RegKey::Close() {
    if (key_)
        RegCloseKey(key_);
    key_ = nullptr;
}

std::optional<DWORD> RegKey::GetDword(const std::string& name) const {
    DWORD type = 0, value = 0, size = sizeof value;
    // A value longer than four bytes makes the query itself fail; a shorter one succeeds and is
    // caught by the size test.
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

std::optional<std::string> RegKey::GetString(const std::string& name) const {
    try {
        StoredValue value;
        // Reads through ReadValue instead of the size protocol, so one read gives the complete
        // value and it cannot grow between two calls.
        if (ReadValue(key_, Utf8ToUtf16(name), &value) != ERROR_SUCCESS)
            return std::nullopt;
        // The text of a REG_EXPAND_SZ is returned as stored, with its variables unexpanded.
        if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
            return std::nullopt;
        std::vector<BYTE> narrow = StoredToNarrow(value.type, value.data);
        // Trailing zeros are cut off below: the terminator is part of the data, but writers may
        // also have left it out or stored several.
        std::string text(narrow.begin(), narrow.end());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

LONG RegKey::SetDword(const std::string& name, DWORD value) {
    return RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value);
}

LONG RegKey::SetString(const std::string& name, const std::string& value) {
    // The size includes the terminator, as is usual for REG_SZ: ab is passed as 3 bytes. GetString
    // takes it off again.
    return RegSetValueExA(key_, name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1));
}

std::vector<std::string> RegKey::SubKeys() const {
    std::vector<std::string> names;
    try {
        // A failure gives an empty list, which the caller cannot tell from a key without subkeys.
        if (ListSubKeys(key_, &names) != ERROR_SUCCESS)
            names.clear();
    } catch (...) {
        names.clear();
    }
    return names;
}

std::vector<RegValue> RegKey::Values() const {
    std::vector<RegValue> values;
    try {
        // The data is left as stored, so text is UTF-16 bytes with its terminator here, unlike the
        // result of GetString. As in SubKeys, a failure gives an empty list.
        if (ListValues(key_, &values) != ERROR_SUCCESS)
            values.clear();
    } catch (...) {
        values.clear();
    }
    return values;
}

}  // namespace wren
