#pragma once
// The TV capture devices of the PC: the list the configuration program stores in
// TV/CapCurs.dat, else the devices of the device catalogue, and the user's choices per
// device in TV/CapDefs.dat.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum : int32_t {
    kDeviceAnalog = 0,
    kDeviceATSC = 3,
    kDeviceDVBT = 4,
    kDeviceDVBS = 5,
    kDeviceDVBC = 6,
};

struct CCaptureDevice {
    std::string m_sDevicePath;    // catalogue path of an enumerated analogue device
    std::string m_sFriendlyName;  // analogue device; "Client Mode" for a client-mode device
    std::string m_sTunerName;     // digital tuner
    std::string m_sDeviceName;    // unique: names the device's folders
    std::string m_sDisplayName;   // the user's name for it
    int32_t m_nType = kDeviceAnalog;
    int32_t m_nNamesake = 0;      // n for the n-th further device of the same name
    int32_t m_nSpare = -1;        // stored and read back only
    bool m_bInUse = false;
    bool m_bDigital = false;      // found as a digital broadcast tuner
    uint8_t m_byReserved[2] = {0, 0};
    int32_t m_nRecPriority = 0;   // 0 first, 1 second ...; -1 none
    int32_t m_nIndex = 0;         // position in the list; 8 for a client-mode device
    bool operator==(const CCaptureDevice&) const = default;
};

// The most devices a list holds (enumerated devices and client-mode entries together).
constexpr int kMaxCaptureDevices = 20;
// Filter name of a client-mode entry; its device name starts with "Client".
constexpr const char* kClientModeFilter = "Client Mode";
// Type of a client-mode entry (CCaptureDevice::m_nIndex).
constexpr int32_t kClientModeType = 8;

// One entry of CapDefs.dat.
struct CCaptureDef {
    std::string m_sDeviceName;  // "Client ..." for a client-mode device
    std::string m_sDisplayName;
    bool m_bInUse = false;
    int32_t m_nRecPriority = -1;
    bool operator==(const CCaptureDef&) const = default;
};

// Reads CapDefs.dat into defs (emptied first). False when the file does not open or ends
// early; the complete entries before the end stay.
bool ReadCaptureDefs(const std::string& path, std::vector<CCaptureDef>& defs);
// Writes CapDefs.dat atomically.
bool WriteCaptureDefs(const std::string& path, const std::vector<CCaptureDef>& defs);

// The devices in list order. The list itself has no fixed size; the configuration
// program keeps at most kMaxCaptureDevices in it.
class CCaptureDeviceList {
public:
    int GetCount() const { return static_cast<int>(m_arDevices.size()); }
    CCaptureDevice* GetAt(int i);
    const CCaptureDevice* GetAt(int i) const;
    CCaptureDevice* Find(const std::string& deviceName);  // exact name
    void Add(std::unique_ptr<CCaptureDevice> device) { m_arDevices.push_back(std::move(device)); }
    void Clear() { m_arDevices.clear(); }
    // Removes device i; the devices after it move up one place.
    void RemoveAt(int i);
    // Drops the devices past the first n.
    void Truncate(int n);
    bool IsFull() const { return GetCount() >= kMaxCaptureDevices; }

    // Clears the list and fills it from the catalogue: analogue devices, then digital.
    void Enumerate();
    void AddAnalogDevices();
    void AddDigitalDevices();

    // Clears the list and fills it from CapCurs.dat; a missing file leaves it empty.
    // False when the file does not open or ends inside a device.
    bool ReadCursor() { return ReadCursorFile(CaptureCursorFile()); }
    bool ReadCursorFile(const std::string& path);
    // Writes CapCurs.dat atomically; false when it could not be written.
    bool WriteCursor() const { return WriteCursorFile(CaptureCursorFile()); }
    bool WriteCursorFile(const std::string& path) const;

    // The shell's use of CapDefs.dat: every device in use, the first with recording
    // priority 0, display name = device name; then the file's entries applied by exact
    // device name (an empty display name shows the device name), and each client-mode
    // entry ("Client..." in any case) appended as a device with index 8, or taken over
    // when the list already holds it. False when the file does not open or ends early
    // (what was read stays applied).
    bool LoadCaptureDefs() { return LoadCaptureDefsFile(CaptureDefsFile()); }
    bool LoadCaptureDefsFile(const std::string& path);

    // Sets each device's index to its position.
    void SetIndexes();

    // The configuration program's merge of CapDefs.dat into an enumerated list: every
    // device off with no recording priority, the first one (when it has a filter or tuner
    // name) on with priority 0; then the file's entries: a client-mode entry is appended
    // as a new device in use (while the list has room), another entry sets the display
    // name (its device name when empty), the in-use flag and the priority of the device
    // of exactly that name; last, when no device in use has a priority, the first in use
    // gets 0. A damaged file stops at the damaged entry, keeping what was merged (false).
    // The file is read only when the registry names an installation.
    bool LoadCapDefs() { return HasInstallation() ? LoadCapDefsFile(CaptureDefsFile()) : LoadCapDefsFile({}); }
    bool LoadCapDefsFile(const std::string& path);
    // Writes every device (client-mode entries included) to CapDefs.dat in list order,
    // creating the TV folder; an empty list leaves the file as it is. Nothing is written
    // without an installation.
    bool SaveCapDefs() const;
    bool SaveCapDefsFile(const std::string& path) const;
    // The registry value Installation (HKCU Software\Nuvadex) is set.
    static bool HasInstallation();

private:
    static std::string CaptureCursorFile();
    static std::string CaptureDefsFile();
    std::vector<std::unique_ptr<CCaptureDevice>> m_arDevices;
};
