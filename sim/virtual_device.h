// The state of one virtual device, shared by every connection to it in this process: lamps, the
// feeder's stack, the reservation's user-ready state and the settings last sent. Device values
// live in the registry and the device lock and reservation are lock files, so that they are
// shared with other processes too (sim/README.md).
//
// Feeder states of the page in the paper path:
//
//   empty --PaperFeed--> front fed --EndScan (duplex)--> back pending --PaperFeed--> back fed
//     ^                     |                                                            |
//     +----EndScan / ADFEndOfJob (simplex) <----------------------------- EndScan -------+
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sim/description.h"
#include "sim/render.h"

namespace wren::sim {

struct LampState {
    bool on = false;
    ULONGLONG onSince = 0;  // platform clock, ms
    ULONGLONG lastUse = 0;
    DWORD warmupSeconds = 0;
};

class VirtualDevice {
  public:
    // The device of the description's identity; the first description of an identity wins while
    // the device lives.
    static std::shared_ptr<VirtualDevice> Acquire(std::shared_ptr<const Description> desc);
    explicit VirtualDevice(std::shared_ptr<const Description> desc);

    const Description& desc() const { return *desc_; }
    // Lock files of this device: "<dir>/<id>" for the device lock, "<dir>/<id>.reserve".
    std::string LockPath() const;
    std::string ReservePath() const;
    std::string ValuesPath() const;

    // Device values: the persisted value, else the description's. False for an unknown value.
    // They stand for the device's own memory: a file "<dir>/<id>.values" of the state directory,
    // not the registry, so that a scan writes nothing there (each registry write makes the next
    // start check every registration again, and the writing process sync the store).
    bool ReadValue(DWORD id, DWORD* value) const;
    bool WriteValue(DWORD id, DWORD value);
    // A connection took (true) or gave back (false) the device lock. While one holds it, nobody
    // else may write the values (writes need the lock), so the file is read once for all the
    // reads meanwhile; a device that lets writes go without the lock reads it every time.
    void DeviceLockHeld(bool held);

    // Everything below is guarded by mutex.
    std::mutex mutex;
    LampState flatbedLamp, xpaLamp;
    DWORD lampTimeoutMinutes = 15;
    // Switches lamps off that have been idle longer than the time-out.
    void UpdateLamps(ULONGLONG now);

    std::deque<Sheet> tray;
    std::optional<Sheet> inPath;
    bool showingBack = false;  // the page in the path is the back of inPath
    bool backPending = false;  // the back of inPath is to be fed next
    bool pageScanned = false;  // the page in the path has been scanned
    DWORD adfOptions = 0;
    bool duplexToggle = false;
    bool adfJobActive = false;
    DWORD jamLocation = 0;
    DWORD selectedTray = 0;

    DWORD urs = H_URS_START;
    std::deque<DWORD> ursScript;

    DWORD compressionType = H_COMPRESS_NONE;
    DWORD compressionLongevity = 0;
    DWORD jpegLevel = 0;
    std::u16string panelString;
    std::map<DWORD, DWORD> panelValues;
    DWORD lampTimeoutValue = 0;
    std::optional<DWORD> selectedTemplate;
    std::optional<std::array<double, 9>> matrix;
    std::optional<GammaTables> gamma;
    bool prepared = false;

  private:
    std::shared_ptr<const Description> desc_;
    // A value from the values file's contents `stored`, else the registry's, else the
    // description's.
    bool ReadValue(const std::map<DWORD, DWORD>& stored, DWORD id, DWORD* value) const;
    // The values file's contents: as read under the current holding of the lock, else the file.
    std::map<DWORD, DWORD> StoredValues() const;

    mutable std::mutex valuesMutex_;
    int lockHolders_ = 0;
    mutable std::optional<std::map<DWORD, DWORD>> heldValues_;

    std::string safeId_;
};

// Where lock files of virtual devices live: $WREN_SIM_STATE_DIR, else "virtual-scanner" beside
// the registry store.
std::string StateDirectory();

}  // namespace wren::sim
