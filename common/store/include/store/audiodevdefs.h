#pragma once
// The music outputs file "AudioDevDefs.dat" of the data folder: which audio output devices
// the music library plays on, each with a friendly zone name. Archive encoding, no header:
//   int32 count; count times: string device, string name, uint8 use (1 or 0).
// The configuration program's Music tab writes it; the shell's music library reads it.
#include <string>
#include <vector>

struct CAudioDevDef {
    std::string m_sDevice;  // the device's description: the key to a present device
    std::string m_sName;    // the zone's friendly name, may be empty
    bool m_bUse = false;
};

std::string AudioDevDefsPath(const std::string& dataFolder);
// The entries in file order. A file that ends early or holds a damaged string length
// stops the reading at that entry; the entries before it are kept. False when the file
// cannot be opened or is damaged.
bool ReadAudioDevDefs(const std::string& path, std::vector<CAudioDevDef>* out);
std::string AudioDevDefsBytes(const std::vector<CAudioDevDef>& list);
// Replaces the file atomically; false when it cannot be written.
bool WriteAudioDevDefs(const std::string& path, const std::vector<CAudioDevDef>& list);
