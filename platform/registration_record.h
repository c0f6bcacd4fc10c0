// Private to the platform: what a server library's registration consisted of, kept in the
// registry, so that a later start finds a registration in place without loading the library.
//
// While a library's DllRegisterServer runs, the registrar's calls on that thread are noted (a
// script with its replacements, implemented categories, a type library). When everything it
// wrote went through them, the calls are stored under
// HKLM\Software\Wren\Registered Servers\<library path> with the library file's identity (device,
// inode, size, modification time). A later registration of the same unchanged file checks the
// stored calls against the registry, reading only; anything missing or different, a rebuilt
// library, or a library that wrote on its own, means a full registration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/wintypes.h"

namespace wren::detail {

struct RegistrationCall {
    enum class Kind { Script, Categories, TypeLibrary };
    Kind kind = Kind::Script;
    std::string script;                                             // Script
    std::vector<std::pair<std::string, std::string>> replacements;  // Script
    CLSID clsid{};                                                  // Categories
    std::vector<CATID> categories;                                  // Categories
    GUID libid{};                                                   // TypeLibrary
    WORD major = 0, minor = 0;                                      // TypeLibrary
    std::string name, path;                                         // TypeLibrary
};

// Notes the registrar's calls of this thread for as long as it lives.
class RegistrationRecording {
  public:
    RegistrationRecording();
    ~RegistrationRecording();  // stops noting
    RegistrationRecording(const RegistrationRecording&) = delete;
    RegistrationRecording& operator=(const RegistrationRecording&) = delete;

    void Stop();
    // Every registry write went through a noted registrar call.
    bool Complete() const { return unnotedWrites_ == 0; }
    const std::vector<RegistrationCall>& Calls() const { return calls_; }

  private:
    friend class RegistrarCall;

    RegistrationRecording* previous_;
    std::vector<RegistrationCall> calls_;
    std::uint64_t writesAtStart_;
    std::uint64_t writesInRegistrar_ = 0;
    std::uint64_t unnotedWrites_ = 0;  // set by Stop
    std::uint64_t registrarStart_ = 0;
    int registrarDepth_ = 0;
    bool active_ = true;
};

// Held by a registrar function while it runs: its own writes are part of the noted call.
class RegistrarCall {
  public:
    explicit RegistrarCall(RegistrationCall call);
    ~RegistrarCall();
    RegistrarCall(const RegistrarCall&) = delete;
    RegistrarCall& operator=(const RegistrarCall&) = delete;
};

// How many registry calls that write this thread has made (registry.cpp counts them).
std::uint64_t RegistryWritesOfThisThread();

// Stamps of registrations found in place, against the store's count of changes (registry.cpp;
// nothing on a store that does not count them). Current: `path` was stamped with `identity` and
// no key or value of the store has changed since.
bool RegistrationStampCurrent(const std::string& path, const std::string& identity);
void StampRegistration(const std::string& path, const std::string& identity);
void DropRegistrationStamp(const std::string& path);
// The store's count of changes; none when it does not count them.
std::optional<std::int64_t> StoreChangeCount();

// The file's identity: empty when it cannot be read.
std::string LibraryIdentity(const std::string& path);

// Whether a registration stored for `path` with `identity` is in place. Found in place in full,
// it is stamped, so that the next check of a store unchanged since is one query.
bool RecordedRegistrationInPlace(const std::string& path, const std::string& identity);
// Stores the calls of a complete recording for `path`, or removes what was stored.
HRESULT StoreRegistrationRecord(const std::string& path, const std::string& identity,
                                const RegistrationRecording& recording);
HRESULT RemoveRegistrationRecord(const std::string& path);

// Whether registering `call` again would change nothing (registrar.cpp).
bool RegistrationCallInPlace(const RegistrationCall& call);

}  // namespace wren::detail
