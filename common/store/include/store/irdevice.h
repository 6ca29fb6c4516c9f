#pragma once
// IR device files: "<data>/Plugins/IR/<stem>.xml", one per IR plug-in library (stem = the
// library's file name without extension). Written by the configuration program's IR
// Devices page; read by it, by the shell's remote control and by the TV control (the
// USB-UIRT file for channel changes).
#include <array>
#include <string>
#include <vector>

struct CIRDevice {
    std::string m_sPath;  // the plug-in library; empty for the built-in entry
    std::string m_sId;    // the plug-in's id ("GENHID", "USB-UIRT", "MCE")
    std::string m_sDesc;
    int m_nDelay = 100;   // milliseconds between two accepted commands
    int m_nNoDouble = 0;  // 1: double signals are dropped
    std::array<std::string, 6> m_sData;  // the plug-in's Init/Config strings
};

struct CIRCommand {
    enum { typeLearned = 0, typeKey = 1 };
    int m_nId = 0;        // a command id, or 1000 + i for the i-th custom event
    int m_nType = typeLearned;
    std::string m_sData;  // learned: the code's bytes as "%02X" pairs (what is sent)
    std::string m_sIR;    // learned: the received text's bytes as "%02X" pairs; key: the message parameter in decimal
    int m_nExData = 0;    // key: virtual key of the modifier (16 Shift, 17 Ctrl, 18 Alt)
    bool operator==(const CIRCommand&) const = default;
};

// The library's file name (after the last "\", else the last "/") cut before its last dot.
std::string IRDeviceStem(const std::string& libraryPath);
// dataFolder/Plugins/IR/<stem>.xml; the two folders are made when missing.
std::string IRDeviceFilePath(const std::string& dataFolder, const std::string& libraryPath);
// Empties codes and reads the file: data1 … data6, delay and nodouble of the root (each
// when present, over the defaults: empty strings, 100 and 0) into device, and the root's
// "code" children into codes. A missing or broken file leaves device as it was: false.
bool LoadIRDevice(const std::string& path, CIRDevice& device, std::vector<CIRCommand>& codes);
// The file's text (ISO-8859-1, CR LF): the declaration, the root "irdevice" with name (the
// id), desc, data1 … data6, delay and nodouble, one "code" line per code, in order.
std::string IRDeviceText(const CIRDevice& device, const std::vector<CIRCommand>& codes, int delay, bool noDouble);
// Writes the file atomically under its lock; false when it could not be written.
bool SaveIRDevice(const std::string& path, const CIRDevice& device, const std::vector<CIRCommand>& codes, int delay,
                  bool noDouble);
