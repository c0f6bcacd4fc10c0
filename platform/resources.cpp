// Resource libraries: read whole into memory and checked entry by entry before any use, so a
// damaged or truncated file fails to load (ERROR_BAD_EXE_FORMAT) and no access ever leaves it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/resources.h"
#include "platform/resources_impl.h"
#include "platform/sync_impl.h"
#include "platform/system.h"

namespace {

// Compared byte for byte when loading and written back by WriteResourceLibrary. The array has no
// terminator, so its size is exactly the eight bytes in the file.
constexpr char kMagic[8] = {'W', 'R', 'E', 'N', 'R', 'E', 'S', '1'};
constexpr size_t kHeaderSize = 12;       // magic and count
// 4 + 4 + 8 + 8 bytes; ParseLibrary uses it to bound the count and WriteResourceLibrary to work
// out the table size.
constexpr size_t kMinEntrySize = 24;     // type, name length, offset, size; empty name
constexpr off_t kMaxFileSize = 1 << 30;  // far beyond any resource library we build

struct ResourceRecord {
    DWORD type;
    std::string key;  // canonical name: see CanonicalName
    size_t offset;
    DWORD size;
};

// After loading, neither vector is changed: an HRSRC is the address of an element of `records`,
// and LoadResource returns addresses inside `bytes`, so a reallocation of either would leave
// callers with dangling pointers.
struct ResourceLibrary {
    std::string path;
    std::vector<BYTE> bytes;
    std::vector<ResourceRecord> records;
};

// The mutex guards the map and the lifetime of the libraries in it. Each is held by unique_ptr, so
// its address stays the same when other entries come and go.
struct Libraries {
    std::mutex mutex;
    std::map<ULONG_PTR, std::unique_ptr<ResourceLibrary>> loaded;
};

// Allocated once and not deleted, so calls made during static destruction still find a live mutex
// and map.
Libraries& TheLibraries() {
    static auto* libraries = new Libraries;
    return *libraries;
}

// Data-file modules have the low bit set, so they never look like a dlopen handle.
HMODULE ToModule(ULONG_PTR id) {
    return reinterpret_cast<HMODULE>(id | 1);
}
// The map is keyed by the handle value with the low bit already set, so a handle is looked up just
// as the caller passes it.
ULONG_PTR ToKey(HMODULE module) {
    return reinterpret_cast<ULONG_PTR>(module);
}

// "#123" (also "#0123") names the integer 123; other names compare case-insensitively (ASCII).
std::string CanonicalName(std::string name) {
    // At most six digits after the '#', so the value stays below 1000000 and cannot overflow.
    if (name.size() > 1 && name[0] == '#' && name.size() <= 7) {
        bool digits = true;
        unsigned long value = 0;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') {
                digits = false;
                break;
            }
            value = value * 10 + static_cast<unsigned long>(name[i] - '0');
        }
        // Leading zeros go: "#0123" becomes "#123". A value above 65535 does not fit an integer
        // name, so "#65536" stays as text.
        if (digits && value <= 0xFFFF)
            return "#" + std::to_string(value);
    }
    // Changes only the bytes of ASCII letters, so multi-byte UTF-8 sequences come through intact.
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// A bounds-checked cursor over bytes it does not own. A read that would pass the end returns false
// and leaves both the position and the output as they were.
class Reader {
  public:
    Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}
    bool U32(DWORD* v) { return Take(v, 4); }
    bool U64(ULONGLONG* v) { return Take(v, 8); }
    bool Bytes(size_t n, std::string* out) {
        // pos_ does not exceed size_, so the subtraction cannot wrap, whereas pos_ + n could for a
        // huge n taken from the file.
        if (n > size_ - pos_)
            return false;
        out->assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return true;
    }
    size_t Remaining() const { return size_ - pos_; }

  private:
    template <class T>
    bool Take(T* v, size_t n) {
        if (n > size_ - pos_)
            return false;
        T value = 0;
        // Puts the value together from the lowest byte up, whatever the host's byte order: 7B 00
        // 00 00 gives 123. The cast comes before the shift so that the upper bytes of a 64-bit
        // value are not lost.
        for (size_t i = 0; i < n; ++i) value |= static_cast<T>(data_[pos_ + i]) << (8 * i);
        *v = value;
        pos_ += n;
        return true;
    }
    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
};

// On false `records` may hold the entries read so far; LoadDataLibrary then drops the whole
// library.
bool ParseLibrary(const std::vector<BYTE>& bytes, std::vector<ResourceRecord>* records) {
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof(kMagic)) != 0)
        return false;
    Reader reader(bytes.data(), bytes.size());
    std::string magic;
    DWORD count = 0;
    if (!reader.Bytes(sizeof(kMagic), &magic) || !reader.U32(&count))
        return false;
    // Checked before the reserve, so a damaged count cannot ask for a huge allocation: with 48
    // bytes left after the header, at most 2 entries are possible.
    if (count > reader.Remaining() / kMinEntrySize)
        return false;
    records->reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        DWORD type = 0, nameLen = 0;
        ULONGLONG offset = 0, size = 0;
        std::string name;
        if (!reader.U32(&type) || !reader.U32(&nameLen) || nameLen == 0 ||
            !reader.Bytes(nameLen, &name) || !reader.U64(&offset) || !reader.U64(&size))
            return false;
        // The offset is tested first so that the subtraction cannot wrap. In a file of 100 bytes,
        // offset 90 with size 10 passes and size 11 fails; offset 100 with size 0 passes. Blocks
        // may overlap each other or the table, since only the file's bounds matter here.
        if (offset > bytes.size() || size > bytes.size() - offset || size > 0xFFFFFFFFull)
            return false;
        records->push_back(ResourceRecord{type, CanonicalName(std::move(name)),
                                          static_cast<size_t>(offset), static_cast<DWORD>(size)});
    }
    return true;
}

// Errors without a case of their own, such as EIO, are reported as a bad file format.
DWORD ErrorFromErrno(int err) {
    switch (err) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_BAD_EXE_FORMAT;
    }
}

// Reads a regular file whole; opened without blocking so a FIFO cannot hang the load.
bool ReadWholeFile(const std::string& path, std::vector<BYTE>* bytes, DWORD* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return false;
    }
    // Asks the open descriptor rather than the path, so the checks hold for the very file that is
    // read even if the path is replaced meanwhile.
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        *error = ErrorFromErrno(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *error = ERROR_ACCESS_DENIED;
        ok = false;
    } else if (st.st_size > kMaxFileSize) {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        ok = false;
    }
    if (ok) {
        // Caught here rather than in the caller, because an exception leaving this function would
        // skip the close and leak the descriptor.
        try {
            bytes->resize(static_cast<size_t>(st.st_size));
        } catch (const std::bad_alloc&) {
            *error = ERROR_NOT_ENOUGH_MEMORY;
            ok = false;
        }
    }
    size_t got = 0;
    while (ok && got < bytes->size()) {
        // A read may return less than asked, so the loop goes on from `got`. Bytes appended after
        // the fstat are not read.
        const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = ErrorFromErrno(errno);
            ok = false;
        } else if (n == 0) {
            break;  // shrank while we read: what is there gets checked like any other file
        } else {
            got += static_cast<size_t>(n);
        }
    }
    // Drops the zero-filled tail when the file shrank: with 100 bytes expected and 60 read, the
    // parser sees 60.
    if (ok)
        bytes->resize(got);
    ::close(fd);
    return ok;
}

// Reads and parses without the lock and publishes the library as the last step, so other threads
// see it complete or not at all. Each successful call adds an entry of its own, even for a path
// already loaded.
HMODULE LoadDataLibrary(LPCSTR path, HANDLE reserved, DWORD flags) {
    constexpr DWORD kDataFlags = LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                                 LOAD_LIBRARY_AS_IMAGE_RESOURCE;
    if (!path || !*path || reserved) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Needs at least one data flag and no bit outside the accepted set: 0x2 and 0x3 pass, 0x1
    // alone and 0xA fail.
    if ((flags & kDataFlags) == 0 || (flags & ~(kDataFlags | DONT_RESOLVE_DLL_REFERENCES)) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);  // loading code is not what this layer does
        return nullptr;
    }
    try {
        auto library = std::make_unique<ResourceLibrary>();
        DWORD error = ERROR_SUCCESS;
        if (!ReadWholeFile(path, &library->bytes, &error)) {
            SetLastError(error);
            return nullptr;
        }
        if (!ParseLibrary(library->bytes, &library->records)) {
            SetLastError(ERROR_BAD_EXE_FORMAT);
            return nullptr;
        }
        char resolved[PATH_MAX];
        // Falls back to the path as given when it cannot be resolved, for instance because the
        // file was removed after the read.
        library->path = realpath(path, resolved) ? resolved : path;
        const ULONG_PTR key = ToKey(ToModule(wren::detail::NextObjectId()));
        std::lock_guard lock(TheLibraries().mutex);
        TheLibraries().loaded.emplace(key, std::move(library));
        SetLastError(ERROR_SUCCESS);
        return reinterpret_cast<HMODULE>(key);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// With the libraries' mutex held.
ResourceLibrary* FindLibraryLocked(HMODULE module) {
    // The result may be used only until the mutex is released; after that FreeLibrary on another
    // thread can destroy it.
    auto it = TheLibraries().loaded.find(ToKey(module));
    return it == TheLibraries().loaded.end() ? nullptr : it->second.get();
}

// Turns a caller's HRSRC back into a record, or null if it does not belong to this module. The
// address is checked as a number and not dereferenced, so a stale or foreign handle is refused
// without touching its memory.
const ResourceRecord* RecordOfLocked(HMODULE module, HRSRC resource, ResourceLibrary** library) {
    *library = FindLibraryLocked(module);
    if (!*library || !resource)
        return nullptr;
    const auto address = reinterpret_cast<ULONG_PTR>(resource);
    const auto first = reinterpret_cast<ULONG_PTR>((*library)->records.data());
    const ULONG_PTR span = (*library)->records.size() * sizeof(ResourceRecord);
    // The address must lie in the array and at the start of an element. If records took 56 bytes
    // and two began at 1000, then 1000 and 1056 pass, while 1028 and 1112 fail. With no records
    // the span is 0 and nothing passes.
    if (address < first || address >= first + span || (address - first) % sizeof(ResourceRecord))
        return nullptr;
    return reinterpret_cast<const ResourceRecord*>(resource);
}

// Names and types as the callers give them, turned into the stored forms.
struct Query {
    bool typeIsKnown = false;  // a string type that is not "#n" names nothing we store
    DWORD type = 0;
    std::string key;
};

// "#0010" becomes "#10" and gives type 10; a word such as "RCDATA" gives false and leaves *type
// alone.
bool TypeFromString(const std::string& text, DWORD* type) {
    const std::string canonical = CanonicalName(text);
    if (canonical.size() < 2 || canonical[0] != '#')
        return false;
    for (size_t i = 1; i < canonical.size(); ++i)
        if (canonical[i] < '0' || canonical[i] > '9')
            return false;
    *type = static_cast<DWORD>(std::strtoul(canonical.c_str() + 1, nullptr, 10));
    return true;
}

// Scans in file order, so the first of several records with the same type and name wins.
HRSRC Find(HMODULE module, const Query& query) {
    std::lock_guard lock(TheLibraries().mutex);
    ResourceLibrary* library = FindLibraryLocked(module);
    if (!library) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    bool typeSeen = false;
    for (const ResourceRecord& record : library->records) {
        if (!query.typeIsKnown || record.type != query.type)
            continue;
        // Remembered so that a miss can tell a missing name from a missing type.
        typeSeen = true;
        if (record.key == query.key)
            return reinterpret_cast<HRSRC>(const_cast<ResourceRecord*>(&record));
    }
    SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

template <class Char>
std::string NarrowName(const Char* text) {
    // Byte strings are taken as they are; UTF-16 is converted to UTF-8, the form in which names
    // are stored.
    if constexpr (sizeof(Char) == 1) {
        return text;
    } else {
        return wren::Utf16ToUtf8(std::u16string_view(text, wren::WideLength(text)));
    }
}

template <class Char>
HRSRC FindTyped(HMODULE module, const Char* name, const Char* type) {
    // Integer 0 made into a pointer is null as well, so it is refused here too.
    if (!name || !type) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        Query query;
        // An integer id becomes the stored text form: 101 looks for "#101". This test must come
        // first, as such a pointer is a number and must not be read as a string.
        if (IS_INTRESOURCE(name))
            query.key = "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
        else
            query.key = CanonicalName(NarrowName(name));
        if (IS_INTRESOURCE(type)) {
            query.type = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(type));
            query.typeIsKnown = true;
        } else {
            query.typeIsKnown = TypeFromString(NarrowName(type), &query.type);
        }
        return Find(module, query);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Repeats partial writes until all bytes are out. On false some of them may already be in the
// file.
bool WriteAllTo(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const BYTE*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The counterpart of Reader::Take: 123 in 4 bytes is written as 7B 00 00 00.
void PutLE(std::vector<BYTE>* out, ULONGLONG value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

namespace wren::detail {
// Copies the path while holding the lock, so the caller's string outlives a later FreeLibrary.
bool ResourceLibraryPath(HMODULE module, std::string* path) {
    std::lock_guard lock(TheLibraries().mutex);
    ResourceLibrary* library = FindLibraryLocked(module);
    if (!library)
        return false;
    *path = library->path;
    return true;
}
}  // namespace wren::detail

HMODULE LoadLibraryExA(LPCSTR path, HANDLE reserved, DWORD flags) {
    return LoadDataLibrary(path, reserved, flags);
}

HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags) {
    // Checked before the conversion, which reads the string; an empty path is left for
    // LoadDataLibrary to refuse.
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        const std::string narrow = NarrowName(path);
        return LoadDataLibrary(narrow.c_str(), reserved, flags);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

BOOL FreeLibrary(HMODULE module) {
    std::unique_ptr<ResourceLibrary> freed;  // released outside the lock
    // Declared after `freed`, so it is destroyed first: the mutex is released before the library's
    // memory is.
    std::lock_guard lock(TheLibraries().mutex);
    auto it = TheLibraries().loaded.find(ToKey(module));
    if (it == TheLibraries().loaded.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // From here on the HRSRCs and data pointers obtained from this library dangle. There is no
    // reference count, so one call is enough to free a handle.
    freed = std::move(it->second);
    TheLibraries().loaded.erase(it);
    return TRUE;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return FindTyped(module, name, type);
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    return FindTyped(module, name, type);
}

// An empty resource also gives 0, but leaves the last error untouched.
DWORD SizeofResource(HMODULE module, HRSRC resource) {
    std::lock_guard lock(TheLibraries().mutex);
    ResourceLibrary* library = nullptr;
    const ResourceRecord* record = RecordOfLocked(module, resource, &library);
    if (!record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return record->size;
}

// For an empty resource the pointer may be one past the last byte, so callers must read no more
// than SizeofResource reports.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    std::lock_guard lock(TheLibraries().mutex);
    ResourceLibrary* library = nullptr;
    const ResourceRecord* record = RecordOfLocked(module, resource, &library);
    if (!record) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Valid until FreeLibrary: the bytes belong to the loaded library.
    return library->bytes.data() + record->offset;
}

// LoadResource already returns the address of the data, so there is nothing to lock or release.
LPVOID LockResource(HGLOBAL data) {
    return data;
}

namespace wren {

// Builds the table in memory, then writes it and the data blocks to a temporary file that replaces
// the target only if every step worked. A failure leaves an existing target as it was.
bool WriteResourceLibrary(const std::string& path, const std::vector<ResourceEntry>& entries,
                          std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (entries.size() > 0xFFFFFFFFull)
        return fail("too many resources");
    std::vector<BYTE> table;
    table.insert(table.end(), kMagic, kMagic + sizeof(kMagic));
    PutLE(&table, entries.size(), 4);
    // The full table size is needed before the first entry is written, because entries hold
    // offsets from the file start. Names "#1" and "ABC" give 12 + 26 + 27 = 65; with data of 10
    // and 5 bytes the blocks start at 65 and 75.
    ULONGLONG tableSize = kHeaderSize;
    for (const ResourceEntry& entry : entries) {
        // ParseLibrary rejects the whole file over one empty name, so it is refused before
        // anything is written.
        if (entry.name.empty())
            return fail("a resource has no name");
        if (entry.name.size() > 0xFFFF || entry.data.size() > 0xFFFFFFFFull)
            return fail("resource " + entry.name + " is too large");
        tableSize += kMinEntrySize + entry.name.size();
    }
    ULONGLONG offset = tableSize;
    for (const ResourceEntry& entry : entries) {
        PutLE(&table, entry.type, 4);
        PutLE(&table, entry.name.size(), 4);
        // Stored as given; the name is brought to its canonical form at load.
        table.insert(table.end(), entry.name.begin(), entry.name.end());
        PutLE(&table, offset, 8);
        PutLE(&table, entry.data.size(), 8);
        offset += entry.data.size();
    }

    // Written beside the target and renamed over it, so a reader never sees half a file.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return fail(path + ": " + std::strerror(errno));
    int err = 0;
    bool ok = WriteAllTo(fd, table.data(), table.size());
    // Must follow the order of the table loop, because the offsets were added up in that order
    // with no gaps.
    for (const ResourceEntry& entry : entries)
        if (ok && !entry.data.empty())
            ok = WriteAllTo(fd, entry.data.data(), entry.data.size());
    if (!ok)
        err = errno ? errno : EIO;
    // mkstemp creates the file readable by its owner alone; this lets other users load the
    // library.
    if (ok && ::fchmod(fd, 0644) != 0) {
        ok = false;
        err = errno;
    }
    // Closed on failure too, but an earlier error is kept as the one to report. A close error
    // counts because some file systems report failed writes only then.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    // Saves the rename's error before unlink can overwrite errno.
    if (ok)
        err = errno;
    ::unlink(temp.c_str());
    return fail(path + ": " + std::strerror(err));
}

}  // namespace wren
