/*
 * Keeps the channel frequencies of one country, cable or not, in the machine's registry. A key
 * holds two separate sets: the binary value "AutoTune", an array of 32-bit frequencies in which
 * position i stands for channel i + 1, and one DWORD per hand-set channel, named by its decimal
 * number. ReadAutoTuneRegistry joins both into one table in which hand-set values win; the other
 * readers and writers handle one set per call. No open key is kept between calls.
 */
#include "tv/AutoTune.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "plat/registry/registry.h"

namespace {

std::optional<plat::RegKey> openKey(int country, bool cable, bool create) {
    const std::string path = AutoTuneKeyPath(country, cable);
    return create ? plat::RegKey::create(plat::Hive::LocalMachine, path) : plat::RegKey::open(plat::Hive::LocalMachine, path);
}

// Channel numbers of the key's hand-set values (names that are a positive decimal
// number), ascending.
std::vector<int> HandSetChannels(const plat::RegKey& key) {
    std::vector<int> out;
    for (const std::string& name : key.valueNames()) {
        // Nine digits always fit an int, so stoi cannot overflow. Refusing a leading zero keeps
        // out channel 0 and names such as "007", which std::to_string could not turn back into the
        // stored name.
        if (name.empty() || name.size() > 9 || name[0] == '0') continue;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        out.push_back(std::stoi(name));
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

bool WriteAutoTuneValue(int country, bool cable, int channel, std::optional<uint32_t> frequency) {
    if (channel < 1) return false;
    auto key = openKey(country, cable, true);
    if (!key) return false;
    // No frequency means the hand-set value is to go; the result is true whether or not there was
    // one.
    if (!frequency) {
        key->deleteValue(std::to_string(channel));
        return true;
    }
    return key->setDword(std::to_string(channel), *frequency);
}

std::string AutoTuneKeyPath(int country, bool cable) {
    char name[32];
    // Country 1 gives TS1-1 for cable and TS1-0 otherwise.
    std::snprintf(name, sizeof name, "TS%d-%d", country, cable ? 1 : 0);
    return std::string("SOFTWARE\\Microsoft\\TV System Services\\TVAutoTune\\") + name;
}

std::vector<uint32_t> ReadAutoTuneFrequencies(int country, bool cable) {
    std::vector<uint32_t> out;
    auto key = openKey(country, cable, false);
    if (!key) return out;
    auto bytes = key->getBinary("AutoTune");
    if (!bytes) return out;
    // A tail shorter than four bytes is dropped: 10 bytes give 2 frequencies.
    out.resize(bytes->size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = bytes->data() + i * 4;  // little-endian, as the system stores it
        out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return out;
}

bool WriteAutoTuneFrequencies(const std::vector<uint32_t>& frequencies, int country, bool cable, bool createKey) {
    auto key = openKey(country, cable, createKey);
    if (!key) return false;
    plat::RegBytes bytes(frequencies.size() * 4);
    for (size_t i = 0; i < frequencies.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[i * 4 + size_t(b)] = uint8_t(frequencies[i] >> (8 * b));
    return key->setBinary("AutoTune", bytes);
}

void ReadAutoTune(CChansArray& array, int country, bool cable, bool perChannel) {
    array.clear();
    auto key = openKey(country, cable, false);
    if (!key) return;
    if (perChannel) {
        // Every decimal-named value: channels above 999 (FM stations by frequency) are
        // written too and must come back.
        for (int n : HandSetChannels(*key)) {
            if (auto v = key->getDword(std::to_string(n))) {
                CChanData d;
                d.m_nNumber = n;
                d.m_nFreq = int32_t(*v);
                d.m_nCustom = 1;
                array.push_back(d);
            }
        }
        return;
    }
    const auto freqs = ReadAutoTuneFrequencies(country, cable);
    for (size_t i = 0; i < freqs.size(); ++i) {
        // A zero entry is left out, but numbering still follows the position: {a, 0, b} gives
        // channels 1 and 3.
        if (!freqs[i]) continue;
        CChanData d;
        d.m_nNumber = int32_t(i + 1);
        d.m_nFreq = int32_t(freqs[i]);
        array.push_back(d);
    }
}

bool WriteAutoTune(const CChansArray& array, int country, bool cable, bool perChannel, bool createKey) {
    if (!perChannel) {
        std::vector<uint32_t> freqs;
        freqs.reserve(array.size());
        // Only the position is stored, not m_nNumber, so entries must run from channel 1 without
        // gaps to come back under the same numbers.
        for (const auto& d : array) freqs.push_back(uint32_t(d.m_nFreq));
        return WriteAutoTuneFrequencies(freqs, country, cable, createKey);
    }
    auto key = openKey(country, cable, createKey);
    if (!key) return false;
    // Old hand-set values go first, so that channels missing from the array do not survive; the
    // AutoTune value stays, as its name is not a number.
    for (int n : HandSetChannels(*key)) key->deleteValue(std::to_string(n));
    // Goes false on the first failed write, yet the remaining channels are still written.
    bool ok = true;
    for (const auto& d : array)
        if ((d.m_nCustom & 1) && d.m_nNumber >= 1)
            ok = key->setDword(std::to_string(d.m_nNumber), uint32_t(d.m_nFreq)) && ok;
    return ok;
}

bool ReadAutoTuneRegistry(std::vector<CAutoTuneEntry>& table, int country, bool cable, bool readOverrides) {
    table.clear();
    auto key = openKey(country, cable, false);
    if (!key) return false;
    // The result tells only whether the AutoTune value exists: with hand-set values alone the
    // table is filled and the result is false.
    bool read = key->getBinary("AutoTune").has_value();
    CChansArray stored;
    ReadAutoTune(stored, country, cable, false);
    for (const auto& d : stored) table.push_back({d.m_nNumber, d.m_nFreq, false});
    if (readOverrides) {
        CChansArray custom;
        ReadAutoTune(custom, country, cable, true);
        for (const auto& d : custom) {
            // A hand-set channel 5 replaces the frequency of a listed 5, whose bOverride stays
            // false; one that is not listed is appended with bOverride set.
            int i = FindFrequencyEntry(table, d.m_nNumber, false);
            if (i >= 0) table[size_t(i)].nFreq = d.m_nFreq;
            else table.push_back({d.m_nNumber, d.m_nFreq, true});
        }
    }
    return read;
}

int FindFrequencyEntry(const std::vector<CAutoTuneEntry>& table, int channel, bool all) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].nChannel == channel && (all || !table[i].bOverride)) return int(i);
    return -1;
}
