#pragma once
// The external channel changers of a tuner behind a set-top box: the box's serial
// control port, the Hauppauge IR blaster library, the IR plug-in used as a blaster, a
// remote-control library chosen by path, and the parsing of channel commands (Girder
// events and programs). All of them block the control's thread; their pauses and clock
// go through ChangerTiming so tests can run them without waiting.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/base/process.h"
#include "plat/base/serial.h"
#include "tv/OutsideLibrary.h"

struct _CIRSignalRec;

// ---- pauses and clock ----
namespace ChangerTiming {
using Sleeper = std::function<void(uint32_t ms)>;
using Clock = std::function<uint64_t()>;
void Sleep(uint32_t ms);
uint64_t TickMs();
// Empty functions restore the real ones.
void SetSleeper(Sleeper s);
void SetClock(Clock c);
} // namespace ChangerTiming


// ---- set-top box on a serial port ----

class CSerialPort {
public:
    // Opens COM<index+1> (entry index of the machine's serial ports). Null on failure.
    static std::unique_ptr<CSerialPort> Open(int index, int baud, int byteSize, int stopBits, int parity);
    bool Configure(int baud, int byteSize, int stopBits, int parity);
    // Bytes written within the time-out, paced to the line speed; 0 on failure.
    int Write(const void* data, int count, int timeoutMs);
    int Read(void* buffer, int count, int timeoutMs);
    int GetInQueue() const;
    void Close();
    double MsPerChar() const { return m_port.msPerChar(); }

private:
    plat::SerialPort m_port;
};

class CDCTSerialCtrl {
public:
    ~CDCTSerialCtrl() { Close(); }
    bool Open(int port);
    void Close();
    bool IsOpen() const { return m_pPort != nullptr; }
    bool SendKey(int key, int delayMs);
    bool SendChannel(int channel, int delayMs);
    bool ChannelUp(int delayMs) { return SendKey(11, delayMs); }
    bool ChannelDown(int delayMs) { return SendKey(12, delayMs); }
    bool ChannelLast(int delayMs) { return SendKey(19, delayMs); }

    static constexpr size_t kPacketSize = 33;
    static std::array<uint8_t, kPacketSize> KeyPacket(int key);
    // CRC-16/KERMIT (polynomial 0x1021 reflected, initial 0, no final XOR).
    static uint16_t Crc16Kermit(const uint8_t* data, size_t count);

private:
    std::unique_ptr<CSerialPort> m_pPort;
};

// ---- Hauppauge IR blaster ----

class CHcwIRBlaster {
public:
    ~CHcwIRBlaster() { Close(); }
    bool Open();
    void Close();
    bool IsLoaded() const { return m_lib.loaded(); }
    bool TuneChannel(int channel);
    bool ChannelUp(int target) { return SendKey(15, target); }
    bool ChannelDown(int target) { return SendKey(16, target); }
    bool ChannelLast(int target) { return SendKey(19, target); }

private:
    bool SendKey(int key, int target);
    plat::Library m_lib;
};

// ---- remote-control library (IRDriverPath) ----

class CTVCont;

class CIRRemoteLib {
public:
    ~CIRRemoteLib() { Unload(); }
    bool Load(CTVCont* owner, const std::string& path, const std::string& remotes, int port);
    void SetParams(bool sendEnter, int padDigits, int repeat, int delayMs);
    bool SendChannel(int channel);
    void Unload();
    bool IsLoaded() const { return m_lib.loaded(); }

    bool m_bSendEnter = false;
    int32_t m_nPadDigits = 0;
    uint32_t m_nRepeat = 1;
    uint32_t m_nDelay = 300;

private:
    plat::Library m_lib;
    int32_t m_nRemotes = 0;
    CTVCont* m_pOwner = nullptr;
};

// ---- IR plug-in used as a blaster ----

class CUirtBlaster {
public:
    struct Code {
        int32_t id = 0;
        int32_t type = 0;
        std::string data;
        int32_t exdata = 0;
        std::shared_ptr<_CIRSignalRec> signal;  // made on the code's first send
    };
    static constexpr int kSignalBuffer = 2048;

    ~CUirtBlaster() { Unload(); }
    // The plug-in from installFolder/Plugins/IR, its device file from dataFolder/Plugins/IR.
    bool Load(const std::string& installFolder, const std::string& dataFolder);
    void Unload();
    bool IsLoaded() const { return m_lib.loaded(); }
    void SetParams(bool sendEnter, int padDigits, int repeat, int delayMs);
    bool SendChannel(int channel);
    bool ChannelUp() { return SendOne(13); }
    bool ChannelDown() { return SendOne(14); }
    bool ChannelLast() { return SendOne(26); }
    int FindCode(int id) const;
    static void DecodeSignal(Code& code);
    // Reads the device file's root attributes and codes; false when it does not load.
    bool ReadDeviceFile(const std::string& path);

    bool m_bSendEnter = false;
    int32_t m_nPadDigits = 0;
    uint32_t m_nRepeat = 10;
    uint32_t m_nDelay = 300;
    std::string m_sLibraryPath;
    std::string m_sData[6];
    std::vector<Code> m_aCodes;

private:
    bool SendOne(int id);
    void SendCode(int id);
    plat::Library m_lib;
};

// The changers a control holds; each closes itself when destroyed.
struct CChannelChangers {
    CDCTSerialCtrl serial;
    CHcwIRBlaster hcw;
    CIRRemoteLib remote;
    CUirtBlaster uirt;
};

// ---- channel commands ----

struct CGirderEvent {
    std::string event;
    int32_t device = 18;
    std::string payload[3];
};
// The Girder event a command text makes for a channel.
CGirderEvent ParseGirderCommand(const std::string& text, int channel);

struct CProgramCommand {
    std::string program;     // as the command gives it (quotes kept)
    std::string parameters;  // the text after the first space outside quotes
    std::string folder;      // the program up to its last backslash (or slash), or empty
};
CProgramCommand ParseProgramCommand(const std::string& text, int channel);
// Splits a parameter text into arguments: blanks separate, double quotes group and are
// dropped.
std::vector<std::string> SplitArguments(const std::string& text);

// Sends the event through the Girder event library at libraryPath; false when the
// library or its export is missing.
bool SendGirderEvent(const std::string& libraryPath, const CGirderEvent& ev);
// Starts the program directly (no shell) with its parameters as arguments, in its folder
// when that exists, without waiting for it.
bool StartProgramCommand(const CProgramCommand& cmd);
