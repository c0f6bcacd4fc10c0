/*
 * Turns the registrar calls noted on a thread into registry text, and later decides from that text
 * whether a library's registration still holds. While a recording is current, the outermost
 * RegistrarCall adds its call and measures the writes made under it, and Stop subtracts these from
 * the thread's total. Until Stop has run, Complete answers true whatever was written, so a
 * recording must be stopped before StoreRegistrationRecord. RecordedRegistrationInPlace tries the
 * stamp first, then compares path and identity and checks the stored calls one by one.
 */
#include "platform/registration_record.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/com.h"
#include "platform/registry.h"

namespace wren::detail {
namespace {

// The innermost active recording of this thread, or null. Recordings nest: each keeps the one it
// replaced in previous_.
thread_local RegistrationRecording* t_recording = nullptr;

constexpr char kRecordsKey[] = "Software\\Wren\\Registered Servers";

// One text per call: fields separated by newlines, each escaped so that none holds one.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The backslash itself must be doubled, or a path holding a backslash and an n would come
        // back with a newline: those two characters become three, a real newline becomes two.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out.push_back(c);
    }
    return out;
}

std::string Unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash takes the next character with it; a lone one at the very end has nothing to
        // escape and is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            out.push_back(text[i + 1] == 'n' ? '\n' : text[i + 1]);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The order of fields is the stored format: Deserialize reads them back by position, so both must
// change together. A type library gives six fields, tag included.
std::string Serialize(const RegistrationCall& call) {
    std::vector<std::string> fields;
    switch (call.kind) {
        case RegistrationCall::Kind::Script:
            fields.push_back("script");
            fields.push_back(call.script);
            for (const auto& [name, value] : call.replacements) {
                fields.push_back(name);
                fields.push_back(value);
            }
            break;
        case RegistrationCall::Kind::Categories:
            fields.push_back("categories");
            fields.push_back(GuidToString(call.clsid));
            for (const CATID& cat : call.categories) fields.push_back(GuidToString(cat));
            break;
        case RegistrationCall::Kind::TypeLibrary:
            fields.push_back("typelib");
            fields.push_back(GuidToString(call.libid));
            fields.push_back(std::to_string(call.major));
            fields.push_back(std::to_string(call.minor));
            fields.push_back(call.name);
            fields.push_back(call.path);
            break;
    }
    std::string text;
    // The last field gets its newline too, so an empty field survives as an empty line and text
    // that was cut short is refused on reading.
    for (const std::string& f : fields) text += Escape(f) + "\n";
    return text;
}

bool ParseWord(const std::string& text, WORD* value) {
    // Five digits at most keep the sum at 99999 or less, so it cannot overflow before the range
    // check; "65536" passes here and fails there.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > 0xFFFF)
        return false;
    *value = static_cast<WORD>(v);
    return true;
}

// Appends to the vectors of `call` and may leave it half filled on failure, so each text needs a
// fresh RegistrationCall.
bool Deserialize(const std::string& text, RegistrationCall* call) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            return false;
        fields.push_back(Unescape(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    if (fields.empty())
        return false;
    // Tag and script, then name and value pairs, make an even count: 2 without replacements, 4
    // with one.
    if (fields[0] == "script" && fields.size() >= 2 && fields.size() % 2 == 0) {
        call->kind = RegistrationCall::Kind::Script;
        call->script = fields[1];
        for (size_t i = 2; i + 1 < fields.size(); i += 2)
            call->replacements.emplace_back(fields[i], fields[i + 1]);
        return true;
    }
    if (fields[0] == "categories" && fields.size() >= 2) {
        call->kind = RegistrationCall::Kind::Categories;
        if (!ParseGuid(fields[1], &call->clsid))
            return false;
        for (size_t i = 2; i < fields.size(); ++i) {
            CATID cat;
            if (!ParseGuid(fields[i], &cat))
                return false;
            call->categories.push_back(cat);
        }
        return true;
    }
    if (fields[0] == "typelib" && fields.size() == 6) {
        call->kind = RegistrationCall::Kind::TypeLibrary;
        call->name = fields[4];
        call->path = fields[5];
        return ParseGuid(fields[1], &call->libid) && ParseWord(fields[2], &call->major) &&
               ParseWord(fields[3], &call->minor);
    }
    return false;
}

std::string RecordKey(const std::string& path) {
    // Key names cannot hold the separator; a path with one is never recorded.
    return std::string(kRecordsKey) + "\\" + path;
}

std::string CallName(size_t index) {
    return "Call" + std::to_string(index);
}

}  // namespace

RegistrationRecording::RegistrationRecording()
    : previous_(t_recording), writesAtStart_(RegistryWritesOfThisThread()) {
    t_recording = this;
}

RegistrationRecording::~RegistrationRecording() {
    Stop();
}

// Does its work once, as the destructor calls it again. It restores previous_, so nested
// recordings must stop in reverse order.
void RegistrationRecording::Stop() {
    if (!active_)
        return;
    active_ = false;
    t_recording = previous_;
    // With 10 writes at the start, 17 now and 6 inside registrar calls, 1 is unnoted and the
    // recording is not complete.
    unnotedWrites_ = RegistryWritesOfThisThread() - writesAtStart_ - writesInRegistrar_;
}

RegistrarCall::RegistrarCall(RegistrationCall call) {
    RegistrationRecording* recording = t_recording;
    if (!recording)
        return;
    // Only the outermost registrar call is noted: what it calls is part of it.
    if (recording->registrarDepth_++ == 0) {
        recording->calls_.push_back(std::move(call));
        recording->registrarStart_ = RegistryWritesOfThisThread();
    }
}

RegistrarCall::~RegistrarCall() {
    RegistrationRecording* recording = t_recording;
    // The depth must return to zero on the recording that was current at construction, so a
    // recording may not start or stop while a RegistrarCall is held.
    if (recording && --recording->registrarDepth_ == 0)
        recording->writesInRegistrar_ += RegistryWritesOfThisThread() - recording->registrarStart_;
}

std::string LibraryIdentity(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    char text[128];
    // The longest numbers take about 105 characters with separators and terminator, which fits the
    // buffer.
    std::snprintf(
        text, sizeof text, "%llu:%llu:%llu:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
        static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return text;
}

bool RecordedRegistrationInPlace(const std::string& path, const std::string& identity) {
    if (identity.empty() || path.find('\\') != std::string::npos)
        return false;
    try {
        if (RegistrationStampCurrent(path, identity))
            return true;
        RegKey record;
        if (record.Open(HKEY_LOCAL_MACHINE, RecordKey(path), KEY_READ) != ERROR_SUCCESS)
            return false;
        // Key names ignore case; the path must be the very same.
        if (record.GetString("Path") != path || record.GetString("Identity") != identity)
            return false;
        const std::optional<DWORD> count = record.GetDword("Calls");
        if (!count)
            return false;
        // A count of zero passes at once: such a library registered without a single registrar
        // call.
        for (DWORD i = 0; i < *count; ++i) {
            const std::optional<std::string> text = record.GetString(CallName(i));
            RegistrationCall call;
            if (!text || !Deserialize(*text, &call) || !RegistrationCallInPlace(call))
                return false;
        }
        StampRegistration(path, identity);
        return true;
    } catch (...) {
        return false;
    }
}

HRESULT StoreRegistrationRecord(const std::string& path, const std::string& identity,
                                const RegistrationRecording& recording) {
    if (identity.empty() || !recording.Complete() || path.find('\\') != std::string::npos)
        return RemoveRegistrationRecord(path);
    RegKey record;
    LONG err = record.Create(HKEY_LOCAL_MACHINE, RecordKey(path));
    // A null subkey empties the key but keeps it, so `record` stays open for the writes below.
    if (err == ERROR_SUCCESS)
        err = RegDeleteTreeA(record.get(), nullptr);  // calls of an earlier registration
    if (err == ERROR_SUCCESS)
        err = record.SetString("Path", path);
    if (err == ERROR_SUCCESS)
        err = record.SetString("Identity", identity);
    const auto& calls = recording.Calls();
    for (size_t i = 0; i < calls.size() && err == ERROR_SUCCESS; ++i)
        err = record.SetString(CallName(i), Serialize(calls[i]));
    // Written last: a record whose writing stopped halfway has no count and is not taken as in
    // place.
    if (err == ERROR_SUCCESS)
        err = record.SetDword("Calls", static_cast<DWORD>(calls.size()));
    if (err != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<DWORD>(err));
    // Stamped only when the check in full would find it in place, as a later check would.
    bool inPlace = true;
    for (size_t i = 0; i < calls.size() && inPlace; ++i)
        inPlace = RegistrationCallInPlace(calls[i]);
    if (inPlace)
        StampRegistration(path, identity);
    else
        DropRegistrationStamp(path);
    return S_OK;
}

HRESULT RemoveRegistrationRecord(const std::string& path) {
    if (path.find('\\') != std::string::npos)
        return S_OK;
    DropRegistrationStamp(path);
    // A record that is not there counts as removed.
    const LONG err = RegDeleteTreeA(HKEY_LOCAL_MACHINE, RecordKey(path).c_str());
    return err == ERROR_SUCCESS || err == ERROR_FILE_NOT_FOUND
               ? S_OK
               : HRESULT_FROM_WIN32(static_cast<DWORD>(err));
}

}  // namespace wren::detail
