/*
 * Builds the list of capture devices and keeps it in two files. Enumerate asks the system for
 * video capture devices and tuners and gives them distinguishing device names; the cursor file
 * stores whole device records, the definitions file only name, display name, use flag and
 * recording priority. Definitions are matched to devices by device name, so a list has to be
 * enumerated or read from the cursor file before either definitions loader runs. Client-mode
 * entries are the exception: they have no hardware behind them and are added from the definitions
 * themselves.
 */
#include "tv/CaptureDevices.h"

#include "tv/TvPaths.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/media/devices.h"
#include "plat/registry/registry.h"

#include "archive/archive.h"

#include <algorithm>
#include <cstring>

namespace {

// CapCurs.dat text: int32 length counting a terminating zero, then the bytes and the zero.
void putCursorText(ndx::CArchiveWriter& ar, const std::string& s) {
    // "TV" is written as length 3, then T, V and a zero byte.
    ar << static_cast<int32_t>(s.size() + 1);
    ar.WriteRaw(s.data(), s.size());
    ar << uint8_t(0);
}

bool readCursorText(ndx::CArchiveReader& ar, std::string& s) {
    int32_t len = ar.Read<int32_t>();
    // Length 0 is accepted and gives an empty text; a negative length counts as damage.
    if (!ar.Ok() || len < 0)
        return false;
    // Read in steps so that a damaged length cannot ask for more memory than the file holds.
    s.clear();
    char buf[4096];
    for (size_t left = static_cast<size_t>(len); left > 0;) {
        size_t n = std::min(left, sizeof buf);
        if (!ar.ReadRaw(buf, n))
            return false;
        s.append(buf, n);
        left -= n;
    }
    // Drops the terminating zero that the length counts, and whatever follows an earlier zero.
    s.resize(strnlen(s.data(), s.size()));
    return true;
}

// Client-mode entries are those whose device name starts with "Client", in any case.
bool isClientName(const std::string& name) { return plat::istartsWith(name, "Client"); }

} // namespace

bool ReadCaptureDefs(const std::string& path, std::vector<CCaptureDef>& defs) {
    defs.clear();
    ndx::CArchiveReader ar;
    if (!ar.Open(path))
        return false;
    int32_t count = ar.Read<int32_t>();
    for (int32_t i = 0; ar.Ok() && i < count; ++i) {
        CCaptureDef d;
        ar.ReadString(d.m_sDeviceName);
        ar.ReadString(d.m_sDisplayName);
        d.m_bInUse = ar.Read<uint8_t>() != 0;
        ar >> d.m_nRecPriority;
        // An entry cut off by the end of the file is not added, so after a false result defs holds
        // just the entries that were read whole.
        if (ar.Ok())
            defs.push_back(std::move(d));
    }
    return ar.Ok();
}

bool WriteCaptureDefs(const std::string& path, const std::vector<CCaptureDef>& defs) {
    std::string out;
    ndx::CArchiveWriter ar(out);
    // The order of the fields from here on is the file format and must stay in step with
    // ReadCaptureDefs.
    ar << static_cast<int32_t>(defs.size());
    for (const CCaptureDef& d : defs) {
        ar.WriteString(d.m_sDeviceName);
        ar.WriteString(d.m_sDisplayName);
        ar << uint8_t(d.m_bInUse ? 1 : 0);
        ar << d.m_nRecPriority;
    }
    return plat::writeFileAtomic(path, out);
}

std::string CCaptureDeviceList::CaptureCursorFile() { return CaptureCursorPath(); }
std::string CCaptureDeviceList::CaptureDefsFile() { return CaptureDefsPath(); }

// An index outside the list gives null. The list keeps ownership of the device, so the pointer is
// good only until that device is removed.
CCaptureDevice* CCaptureDeviceList::GetAt(int i) {
    return i >= 0 && i < GetCount() ? m_arDevices[static_cast<size_t>(i)].get() : nullptr;
}

const CCaptureDevice* CCaptureDeviceList::GetAt(int i) const {
    return const_cast<CCaptureDeviceList*>(this)->GetAt(i);
}

void CCaptureDeviceList::Truncate(int n) {
    // Can only shorten: growing the vector would add null pointers, which the loops over the
    // devices dereference unchecked.
    if (n >= 0 && n < GetCount())
        m_arDevices.resize(static_cast<size_t>(n));
}

void CCaptureDeviceList::RemoveAt(int i) {
    // Later devices move down one place but keep their old m_nIndex until SetIndexes runs.
    if (i >= 0 && i < GetCount())
        m_arDevices.erase(m_arDevices.begin() + i);
}

CCaptureDevice* CCaptureDeviceList::Find(const std::string& deviceName) {
    // The comparison is exact, case included, and the first match wins.
    for (auto& d : m_arDevices)
        if (d->m_sDeviceName == deviceName)
            return d.get();
    return nullptr;
}

void CCaptureDeviceList::SetIndexes() {
    for (size_t i = 0; i < m_arDevices.size(); ++i)
        m_arDevices[i]->m_nIndex = static_cast<int32_t>(i);
}

void CCaptureDeviceList::Enumerate() {
    Clear();
    // Analogue devices must come first: the naming of the digital ones checks against every name
    // already in the list.
    AddAnalogDevices();
    AddDigitalDevices();
}

void CCaptureDeviceList::AddAnalogDevices() {
    const size_t first = m_arDevices.size();
    for (plat::MediaDevice& md : plat::enumerateDevices(plat::DeviceCategory::VideoCapture)) {
        auto d = std::make_unique<CCaptureDevice>();
        d->m_sDevicePath = md.path;
        d->m_sFriendlyName = md.friendlyName;
        d->m_sDeviceName = md.friendlyName;
        d->m_nType = md.transportStream ? kDeviceATSC : kDeviceAnalog;
        m_arDevices.push_back(std::move(d));
    }
    // Devices with equal friendly names are told apart here, since the device name picks the
    // settings folder. Each pass renames all later namesakes after the current one, so suffixes
    // build up: three devices "Cam" become "Cam", "Cam_1" and "Cam_1_2". Another scheme would lead
    // existing devices to other folders.
    for (size_t i = first; i < m_arDevices.size(); ++i) {
        const CCaptureDevice& a = *m_arDevices[i];
        for (size_t j = i + 1; j < m_arDevices.size(); ++j) {
            CCaptureDevice& b = *m_arDevices[j];
            if (b.m_sFriendlyName == a.m_sFriendlyName) {
                b.m_nNamesake = a.m_nNamesake + 1;
                b.m_sDeviceName = plat::strprintf("%s_%d", a.m_sDeviceName.c_str(), b.m_nNamesake);
            }
        }
    }
}

void CCaptureDeviceList::AddDigitalDevices() {
    struct Network {
        unsigned bit;
        int32_t type;
        const char* suffix;
    };
    // The order is the preference: a tuner that reports both ATSC and DVB-T is listed once, as
    // ATSC. A tuner with none of these networks is not listed.
    static constexpr Network kNetworks[] = {
        {plat::kNetworkAtsc, kDeviceATSC, "_ATSC"},
        {plat::kNetworkDvbT, kDeviceDVBT, "_DVBT"},
        {plat::kNetworkDvbS, kDeviceDVBS, "_DVBS"},
        {plat::kNetworkDvbC, kDeviceDVBC, "_DVBC"},
    };
    const size_t first = m_arDevices.size();
    for (const plat::MediaDevice& md : plat::enumerateDevices(plat::DeviceCategory::Tuner)) {
        for (const Network& n : kNetworks) {
            if (!(md.networks & n.bit))
                continue;
            auto d = std::make_unique<CCaptureDevice>();
            d->m_sTunerName = md.friendlyName;
            d->m_sDeviceName = md.friendlyName + n.suffix;
            d->m_nType = n.type;
            d->m_bDigital = true;
            m_arDevices.push_back(std::move(d));
            break;  // the first network that fits decides
        }
    }
    for (size_t i = first; i < m_arDevices.size(); ++i) {
        CCaptureDevice& a = *m_arDevices[i];
        // Only the first of a name takes the vendor's name, so that its namesakes keep the
        // suffix they were given and do not share its folder.
        if (a.m_nNamesake == 0) {
            if (a.m_sTunerName.compare(0, 10, "FusionHDTV") == 0)
                a.m_sDeviceName = "FusionHDTV, HDTV";
            else if (a.m_sTunerName.compare(0, 7, "ATI DTV") == 0)
                a.m_sDeviceName = "ATI DTV, HDTV";
        }
        for (size_t j = i + 1; j < m_arDevices.size(); ++j) {
            CCaptureDevice& b = *m_arDevices[j];
            // Compares the tuner names, as the device names already carry a suffix or the vendor's
            // name. Two DVB-T tuners "X" become "X_DVBT" and "X_DVBT_1".
            if (b.m_sTunerName == a.m_sTunerName) {
                b.m_nNamesake = a.m_nNamesake + 1;
                b.m_sDeviceName = plat::strprintf("%s_%d", a.m_sDeviceName.c_str(), b.m_nNamesake);
            }
        }
    }
    // Two tuners of one vendor under different names would both get the vendor's name:
    // a later one gets the first free "_n" so that each device keeps a folder of its own.
    for (size_t i = first; i < m_arDevices.size(); ++i) {
        // Starts at 0 rather than first, so that a digital device cannot take the name of an
        // analogue one either.
        auto taken = [&](const std::string& name) {
            for (size_t k = 0; k < i; ++k)
                if (m_arDevices[k]->m_sDeviceName == name)
                    return true;
            return false;
        };
        CCaptureDevice& d = *m_arDevices[i];
        if (!taken(d.m_sDeviceName))
            continue;
        std::string base = d.m_sDeviceName;
        // The number is put on the unchanged base, so a second clash gives "_2" and not "_1_1".
        // Finitely many names come before this one, so a free number is always found.
        for (int n = 1;; ++n) {
            std::string name = plat::strprintf("%s_%d", base.c_str(), n);
            if (!taken(name)) {
                d.m_sDeviceName = name;
                break;
            }
        }
    }
}

bool CCaptureDeviceList::ReadCursorFile(const std::string& path) {
    // Emptied before the file is opened, so a missing file leaves an empty list. On damage the
    // devices read whole so far stay in it.
    Clear();
    ndx::CArchiveReader ar;
    if (!ar.Open(path))
        return false;
    int32_t count = ar.Read<int32_t>();
    for (int32_t i = 0; ar.Ok() && i < count; ++i) {
        auto d = std::make_unique<CCaptureDevice>();
        if (!readCursorText(ar, d->m_sFriendlyName) || !readCursorText(ar, d->m_sTunerName) ||
            !readCursorText(ar, d->m_sDeviceName) || !readCursorText(ar, d->m_sDisplayName))
            return false;
        int32_t type = ar.Read<int32_t>();
        ar >> d->m_nNamesake >> d->m_nSpare;
        uint8_t flags[4] = {};
        ar.ReadRaw(flags, 4);
        ar >> d->m_nRecPriority >> d->m_nIndex;
        if (!ar.Ok())
            return false;
        // Undoes the 100 that WriteCursorFile adds to the type of a device not flagged digital:
        // type 3 is stored as 103 and becomes 3 again.
        d->m_nType = type >= 100 ? type - 100 : type;
        d->m_bInUse = flags[0] != 0;
        d->m_bDigital = flags[1] != 0;  // the stored flag wins over the one the type implies
        d->m_byReserved[0] = flags[2];
        d->m_byReserved[1] = flags[3];
        m_arDevices.push_back(std::move(d));
    }
    return ar.Ok();
}

bool CCaptureDeviceList::WriteCursorFile(const std::string& path) const {
    std::string out;
    ndx::CArchiveWriter ar(out);
    ar << static_cast<int32_t>(GetCount());
    for (const auto& p : m_arDevices) {
        const CCaptureDevice& d = *p;
        putCursorText(ar, d.m_sFriendlyName);
        putCursorText(ar, d.m_sTunerName);
        putCursorText(ar, d.m_sDeviceName);
        putCursorText(ar, d.m_sDisplayName);
        // Type 0 gets no 100 added, digital or not. ReadCursorFile takes these fields back in the
        // same order.
        ar << static_cast<int32_t>(d.m_nType != 0 && !d.m_bDigital ? d.m_nType + 100 : d.m_nType);
        ar << d.m_nNamesake << d.m_nSpare;
        ar << uint8_t(d.m_bInUse ? 1 : 0) << uint8_t(d.m_bDigital ? 1 : 0) << d.m_byReserved[0] << d.m_byReserved[1];
        ar << d.m_nRecPriority << d.m_nIndex;
    }
    return plat::writeFileAtomic(path, out);
}

bool CCaptureDeviceList::LoadCaptureDefsFile(const std::string& path) {
    // Defaults for devices the file does not mention: in use, shown under the device name and
    // without a priority (-1), except that the first device gets priority 0. They also stand when
    // the file cannot be read, in which case the result is false.
    for (auto& d : m_arDevices) {
        d->m_bInUse = true;
        d->m_nRecPriority = -1;
        d->m_sDisplayName = d->m_sDeviceName;
    }
    if (!m_arDevices.empty())
        m_arDevices.front()->m_nRecPriority = 0;

    std::vector<CCaptureDef> defs;
    bool complete = ReadCaptureDefs(path, defs);
    for (const CCaptureDef& def : defs) {
        // An empty display name means the device name is shown.
        const std::string& shown = def.m_sDisplayName.empty() ? def.m_sDeviceName : def.m_sDisplayName;
        if (isClientName(def.m_sDeviceName)) {
            // The configuration program also stores its client-mode devices in CapCurs.dat;
            // one read from there is taken over rather than listed twice.
            CCaptureDevice* d = Find(def.m_sDeviceName);
            if (!d) {
                m_arDevices.push_back(std::make_unique<CCaptureDevice>());
                d = m_arDevices.back().get();
            }
            d->m_sFriendlyName = "Client Mode";
            d->m_sDeviceName = def.m_sDeviceName;
            d->m_sDisplayName = shown;
            d->m_nType = kDeviceAnalog;
            // For client entries the stored use flag and priority are ignored: they are always in
            // use and have no priority.
            d->m_bInUse = true;
            d->m_nRecPriority = -1;
            d->m_nIndex = 8;
        } else if (CCaptureDevice* d = Find(def.m_sDeviceName)) {
            d->m_sDisplayName = shown;
            d->m_bInUse = def.m_bInUse;
            d->m_nRecPriority = def.m_nRecPriority;
        }
    }
    return complete;
}

bool CCaptureDeviceList::HasInstallation() {
    // A missing value and an empty one both count as not installed.
    std::optional<std::string> v = plat::readRegString(plat::Hive::CurrentUser, "Software\\Nuvadex", "Installation");
    return v && !v->empty();
}

bool CCaptureDeviceList::LoadCapDefsFile(const std::string& path) {
    // Unlike LoadCaptureDefsFile, this starts with every device out of use; just the first is
    // switched on, and only if it has a friendly or tuner name. An empty path leaves it at these
    // defaults and counts as success.
    for (auto& d : m_arDevices) {
        d->m_bInUse = false;
        d->m_nRecPriority = -1;
    }
    if (!m_arDevices.empty() && (!m_arDevices.front()->m_sFriendlyName.empty() || !m_arDevices.front()->m_sTunerName.empty())) {
        m_arDevices.front()->m_bInUse = true;
        m_arDevices.front()->m_nRecPriority = 0;
    }
    bool complete = true;
    if (!path.empty()) {
        std::vector<CCaptureDef> defs;
        // A missing file gives no entries; a damaged one the entries before the damage.
        complete = ReadCaptureDefs(path, defs) || !plat::fileExists(path);
        for (const CCaptureDef& def : defs) {
            if (isClientName(def.m_sDeviceName)) {
                // Goes on instead of stopping, because later definitions may still belong to
                // devices already in the list.
                if (IsFull())
                    continue;
                auto d = std::make_unique<CCaptureDevice>();
                d->m_sFriendlyName = kClientModeFilter;
                d->m_sDeviceName = def.m_sDeviceName;
                d->m_sDisplayName = def.m_sDisplayName;
                d->m_nType = kDeviceAnalog;
                d->m_nNamesake = -1;
                d->m_bInUse = true;
                d->m_nRecPriority = -1;
                d->m_nIndex = kClientModeType;
                m_arDevices.push_back(std::move(d));
            } else if (CCaptureDevice* d = Find(def.m_sDeviceName)) {
                d->m_sDisplayName = def.m_sDisplayName.empty() ? d->m_sDeviceName : def.m_sDisplayName;
                d->m_bInUse = def.m_bInUse;
                d->m_nRecPriority = def.m_nRecPriority;
            }
        }
    }
    // Makes sure that a device in use has a recording priority: if all of them ended up with -1,
    // the first one in use gets 0. With no device in use nothing changes.
    bool prioritised = false;
    for (auto& d : m_arDevices)
        prioritised = prioritised || (d->m_bInUse && d->m_nRecPriority != -1);
    if (!prioritised) {
        for (auto& d : m_arDevices) {
            if (d->m_bInUse) {
                d->m_nRecPriority = 0;
                break;
            }
        }
    }
    return complete;
}

bool CCaptureDeviceList::SaveCapDefs() const {
    if (!HasInstallation())
        return false;
    // The folder has to exist before the file is written into it.
    plat::makeFolders(plat::dataPath("\\TV"));
    return SaveCapDefsFile(CaptureDefsFile());
}

bool CCaptureDeviceList::SaveCapDefsFile(const std::string& path) const {
    // An empty list is not saved, so the definitions already on disk stay as they are.
    if (m_arDevices.empty())
        return false;
    std::vector<CCaptureDef> defs;
    for (const auto& d : m_arDevices)
        defs.push_back({d->m_sDeviceName, d->m_sDisplayName, d->m_bInUse, d->m_nRecPriority});
    return WriteCaptureDefs(path, defs);
}
