// The process-wide scanner profile: made by the first attribute store that asks for it, it
// gathers every source of the model's profile text (the device's own data, a compressed .spf file
// and a resource library .dll, searched in the install, context and common files directories)
// and keeps the text with the highest version. Released when an attribute store is destroyed.
//
//   no instance --GetInstance(base name, sources)--> instance, with text or without
//       ^                                               |   (later GetInstance calls return
//       +------------------ReleaseInstance--------------+    it and ignore their arguments)
//
// The text never changes while the instance lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/wintypes.h"

struct _SCAN_DEV_INFO_EX;
class CWrenLog;

namespace wren::profile {

// Room for the process-wide base name ("nv" + model), its NUL included.
constexpr size_t kBaseNameStore = 260;
// The base name is "nv" followed by the model name.
inline constexpr char kBaseNamePrefix[] = "nv";

class CScannerProfile {
  public:
    // The instance when it exists (every argument is then ignored); otherwise stores the base
    // name, builds the profile with the whole search and keeps it. Null when it cannot be made.
    //   devInfo: the device record of initDriver2, else null;
    //   contextName: the device's context identifier from initDriver, else null;
    //   deviceData/deviceDataSize: plain profile text from the device, NUL-terminated, its size
    //   counting the NUL; null when the device has none.
    static CScannerProfile* GetInstance(const char* baseName, const _SCAN_DEV_INFO_EX* devInfo,
                                        const WCHAR* contextName, const char* deviceData,
                                        DWORD deviceDataSize);
    // Deletes the instance and forgets the base name.
    static void ReleaseInstance();
    // The base name the current instance was made with ("" without instance).
    static const char* BaseName();

    virtual ~CScannerProfile();
    CScannerProfile(const CScannerProfile&) = delete;
    CScannerProfile& operator=(const CScannerProfile&) = delete;

    // The section reads of the profile text; false when there is no text.
    bool ReadSection(const char* name, const char* suffix, double* values,
                     std::uint16_t count) const;
    bool GetSectionText(const char* name, char* out, std::uint32_t outSize,
                        std::uint32_t* outLength) const;

    // The selected text, null when no source had one.
    const char* Text() const { return text_.get(); }

  private:
    CScannerProfile(const _SCAN_DEV_INFO_EX* devInfo, const WCHAR* contextName,
                    const char* deviceData, DWORD deviceDataSize);

    std::unique_ptr<char[]> text_;
    std::unique_ptr<CWrenLog> log_;
};

// The directory ready for a file name to follow, by the separator rules of the profile search:
// "/" is the separator and "\" still counts as one. A directory that ends with either is kept.
// Otherwise it gets one more separator of the kind it last uses ("/" when it has none), except
// that with onlyWhenItHasOne a directory without any separator is kept as it is. An empty
// directory is always kept.
std::string WithProfileSeparator(const std::string& directory, bool onlyWhenItHasOne);
// The separator a directory uses: "\" when its last separator is one, else "/".
char ProfileSeparatorOf(const std::string& directory);

}  // namespace wren::profile
