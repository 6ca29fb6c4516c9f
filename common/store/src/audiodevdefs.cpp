/*
 * Reads and writes a binary list of audio devices: a 32-bit count, then two strings and a one-byte
 * flag per record. ReadAudioDevDefs and AudioDevDefsBytes must keep the same field order and
 * widths, since the bytes carry no field names.
 */
#include "store/audiodevdefs.h"

#include "archive/archive.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

using ndx::CArchiveReader;
using ndx::CArchiveWriter;

std::string AudioDevDefsPath(const std::string& dataFolder) { return plat::joinPath(dataFolder, "AudioDevDefs.dat"); }

// A record cut short gives false, but the complete records before it stay in out.
bool ReadAudioDevDefs(const std::string& path, std::vector<CAudioDevDef>* out) {
    out->clear();
    CArchiveReader ar;
    if (!ar.Open(path)) return false;
    const int32_t count = ar.Read<int32_t>();
    if (!ar.Ok()) return false;
    for (int32_t i = 0; i < count; ++i) {
        CAudioDevDef d;
        ar.ReadString(d.m_sDevice);
        ar.ReadString(d.m_sName);
        d.m_bUse = ar.Read<uint8_t>() != 0;
        if (!ar.Ok()) return false;
        out->push_back(std::move(d));
    }
    return true;
}

std::string AudioDevDefsBytes(const std::vector<CAudioDevDef>& list) {
    std::string bytes;
    CArchiveWriter ar(bytes);
    ar << static_cast<int32_t>(list.size());
    for (const CAudioDevDef& d : list) {
        ar.WriteString(d.m_sDevice);
        ar.WriteString(d.m_sName);
        ar << static_cast<uint8_t>(d.m_bUse ? 1 : 0);
    }
    // Whatever the writer still holds must reach bytes before they are returned.
    ar.Flush();
    return bytes;
}

bool WriteAudioDevDefs(const std::string& path, const std::vector<CAudioDevDef>& list) {
    return plat::writeFileAtomic(path, AudioDevDefsBytes(list));
}
