/*
 * Changes channels on outside equipment: a set-top box over a serial port, infrared blasters
 * driven through libraries loaded at run time, and commands passed to another library or program.
 * The blasters and the box must be opened or loaded first; a channel is then sent digit by digit,
 * or in one call where the library offers it, with pauses between keys. Pauses and time readings
 * go through ChangerTiming, whose hooks can be replaced. Calls into the blaster libraries are
 * mostly wrapped against exceptions, and their functions are looked up by name on each use, so no
 * pointer outlives an unload.
 */
#include "ChannelChangers.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "irplugin.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/base/args.h"
#include "plat/base/text.h"
#include "plat/ui/paintwait.h"
#include "plat/registry/serialcomm.h"
#include "plat/xml/dom.h"
#include "store/irdevice.h"

// ---- pauses and clock ----

namespace ChangerTiming {
namespace {
// Guards both hooks below. They are copied under the lock and called outside it.
std::mutex g_lock;
Sleeper g_sleeper;
Clock g_clock;
} // namespace

void Sleep(uint32_t ms) {
    // Calling the copy after the lock is released lets a hook pause for long, or replace itself
    // through SetSleeper, without a deadlock on this non-recursive mutex.
    Sleeper s;
    {
        std::lock_guard<std::mutex> g(g_lock);
        s = g_sleeper;
    }
    if (s) {
        s(ms);
    } else if (ms && plat::testClockActive()) {
        // Under the suite's test clock the pauses pass on that clock, as every other wait.
        plat::waitForClock(plat::clockMilliseconds() + int64_t(ms));
    } else if (ms) {
        // The picture goes on meanwhile: the video window is painted on this thread.
        plat::pauseServingPaints(int(ms));
    }
}

// The default is a steady clock with no fixed starting point, so only differences between two
// readings mean anything.
uint64_t TickMs() {
    Clock c;
    {
        std::lock_guard<std::mutex> g(g_lock);
        c = g_clock;
    }
    if (c) return c();
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void SetSleeper(Sleeper s) {
    std::lock_guard<std::mutex> g(g_lock);
    g_sleeper = std::move(s);
}

void SetClock(Clock c) {
    std::lock_guard<std::mutex> g(g_lock);
    g_clock = std::move(c);
}
} // namespace ChangerTiming

namespace {


// Leading decimal number as the C library reads it; 0 when there is none.
int32_t DecimalOf(const std::string& text) { return int32_t(std::strtol(text.c_str(), nullptr, 10)); }

// Strips spaces only; tabs and line ends stay.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever. The searched text must not be empty.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + with.size()))
        text.replace(p, what.size(), with);
    return text;
}

std::string FolderOf(const std::string& path) {
    // Either slash counts as a separator. A bare file name gives an empty folder.
    size_t p = path.find_last_of("\\/");
    return p == std::string::npos ? std::string() : path.substr(0, p);
}

std::string Unquote(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '"') out += c;
    return out;
}

} // namespace

// ---- serial port ----

std::unique_ptr<CSerialPort> CSerialPort::Open(int index, int baud, int byteSize, int stopBits, int parity) {
    if (index < 0) return nullptr;
    // Looking the port up also brings the machine's port map up to date.
    std::vector<std::string> ports = plat::publishSerialPorts();
    // The index is a position in the list just published, not a number taken from a port's name.
    if (size_t(index) >= ports.size()) return nullptr;
    auto port = std::make_unique<CSerialPort>();
    plat::SerialSettings s;
    s.baud = baud;
    s.byteSize = byteSize;
    s.stopBits = stopBits;
    s.parity = static_cast<plat::SerialParity>(parity);
    if (!port->m_port.open(ports[size_t(index)], s)) return nullptr;
    return port;
}

bool CSerialPort::Configure(int baud, int byteSize, int stopBits, int parity) {
    plat::SerialSettings s;
    s.baud = baud;
    s.byteSize = byteSize;
    s.stopBits = stopBits;
    s.parity = static_cast<plat::SerialParity>(parity);
    return m_port.configure(s);
}

// Writes, then waits out the time the bytes need on the line, since the port may accept them
// sooner than it sends them. Nothing written, or an error, returns 0 without a wait.
int CSerialPort::Write(const void* data, int count, int timeoutMs) {
    const uint64_t start = ChangerTiming::TickMs();
    int written = m_port.write(data, count, timeoutMs);
    if (written <= 0) return 0;
    // Let the bytes reach the line before the caller goes on.
    const uint64_t expected = uint64_t(double(count) * m_port.msPerChar());
    const uint64_t elapsed = ChangerTiming::TickMs() - start;
    // For 33 bytes at 1.04 ms each, 34 ms are expected; if the write took 10, the pause is 24. The
    // upper bound also keeps the unsigned subtraction from wrapping.
    if (elapsed >= 1 && elapsed <= expected) ChangerTiming::Sleep(uint32_t(expected - elapsed));
    return written;
}

int CSerialPort::Read(void* buffer, int count, int timeoutMs) { return m_port.read(buffer, count, timeoutMs); }

int CSerialPort::GetInQueue() const { return m_port.inQueue(); }

void CSerialPort::Close() { m_port.close(); }

// ---- set-top box ----

uint16_t CDCTSerialCtrl::Crc16Kermit(const uint8_t* data, size_t count) {
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

// Builds three framed messages of 10, 11 and 12 bytes, 33 in all, which kPacketSize must hold.
// Only the last body byte of the third message depends on the key; bytes beyond the messages stay
// zero.
std::array<uint8_t, CDCTSerialCtrl::kPacketSize> CDCTSerialCtrl::KeyPacket(int key) {
    std::array<uint8_t, kPacketSize> p{};
    size_t n = 0;
    // Wraps a body between a leading 0x10 and the closing pair 0x10 0x03, advancing the shared
    // write position n.
    auto message = [&](std::initializer_list<uint8_t> body) {
        p[n++] = 0x10;
        const size_t start = n;
        for (uint8_t b : body) p[n++] = b;
        // The checksum covers the body alone, without the leading 0x10, and is stored high byte
        // first.
        uint16_t crc = Crc16Kermit(p.data() + start, n - start);
        p[n++] = uint8_t(crc >> 8);
        p[n++] = uint8_t(crc & 0xFF);
        p[n++] = 0x10;
        p[n++] = 0x03;
    };
    message({0x70, 0x00, 0x02, 0x03, 0x40});
    message({0x78, 0x00, 0x03, 0x03, 0x40, 0x00});
    message({0x78, 0x00, 0x04, 0x10, 0x40, 0x22, uint8_t(key)});
    return p;
}

bool CDCTSerialCtrl::Open(int port) {
    // Frees a port held from before, so that opening the same one again does not meet our own
    // handle.
    Close();
    m_pPort = CSerialPort::Open(port, 9600, 8, 0, 0);
    return m_pPort != nullptr;
}

void CDCTSerialCtrl::Close() {
    if (m_pPort) m_pPort->Close();
    m_pPort.reset();
}

bool CDCTSerialCtrl::SendKey(int key, int delayMs) {
    if (!m_pPort) return false;
    const auto packet = KeyPacket(key);
    int written = m_pPort->Write(packet.data(), int(packet.size()), 1000);
    // Whatever the box has answered by now is read and dropped, so it does not pile up in the
    // input queue. The answer has no part in the result, which rests on the bytes written.
    if (int waiting = m_pPort->GetInQueue(); waiting > 0) {
        std::vector<uint8_t> answer(static_cast<size_t>(waiting), 0);
        m_pPort->Read(answer.data(), waiting, 1000);
    }
    if (delayMs != 0) ChangerTiming::Sleep(uint32_t(delayMs));
    return written > 0;
}

// Sends the decimal digits from left to right: 105 becomes the keys 1, 0, 5. A failed key ends the
// sequence, with the digits before it already sent.
bool CDCTSerialCtrl::SendChannel(int channel, int delayMs) {
    for (char d : std::to_string(channel)) {
        if (d < '0' || d > '9') continue;
        if (!SendKey(d - '0', delayMs)) return false;
    }
    return true;
}

// ---- Hauppauge IR blaster ----

namespace {
using UirVoid = int (*)();
using UirInt = int (*)(int);
} // namespace

bool CHcwIRBlaster::Open() {
    if (m_lib.loaded()) Close();
    if (!LoadOutsideLibrary(m_lib, "HCWIRBlast.dll")) return false;
    // A library without UIR_Open still counts as opened, and the function's result is not looked
    // at.
    if (auto open = m_lib.function<UirVoid>("UIR_Open")) open();
    return true;
}

void CHcwIRBlaster::Close() {
    if (!m_lib.loaded()) return;
    if (auto close = m_lib.function<UirVoid>("UIR_Close")) {
        // An exception from the library must not stop the unload below.
        try {
            close();
        } catch (...) {
        }
    }
    m_lib.unload();
}

// True means the library has the function and it was called; the value it returned is ignored.
bool CHcwIRBlaster::TuneChannel(int channel) {
    auto go = m_lib.loaded() ? m_lib.function<UirInt>("UIR_GotoChannel") : nullptr;
    if (!go) return false;
    go(channel);
    return true;
}

bool CHcwIRBlaster::SendKey(int key, int target) {
    if (!m_lib.loaded()) return false;
    auto available = m_lib.function<UirInt>("UIR_is_code_available");
    auto send = m_lib.function<UirInt>("UIR_SendKeyCode");
    if (!available || !send) return false;
    // When the library has no code for the key, the target channel is tuned as a whole instead, so
    // the caller passes both.
    if (available(key) != 0) {
        send(key);
        return true;
    }
    return TuneChannel(target);
}

// ---- remote-control library ----

namespace {
using RemoteOpenDevice = uint8_t (*)(int);
using RemoteLoadRemotes = int (*)(const char*);
using RemoteInitDevice = void (*)();
using RemotePlayCommand = int (*)(int, const char*, int);
using RemoteCloseDevice = void (*)();
using RemoteFreeRemotes = void (*)(int*);
} // namespace

// Goes step by step: load the library, find its entry points, open the device, load the remotes
// file, then initialise. Each failing step after the library is loaded calls Unload, so a false
// result leaves nothing loaded.
bool CIRRemoteLib::Load(CTVCont* owner, const std::string& path, const std::string& remotes, int port) {
    m_pOwner = owner;
    if (m_lib.loaded()) Unload();
    if (!LoadOutsideLibrary(m_lib, path)) return false;
    auto init = m_lib.function<RemoteInitDevice>("InitDevice");
    auto open = m_lib.function<RemoteOpenDevice>("OpenDevice");
    auto load = m_lib.function<RemoteLoadRemotes>("LoadRemotes");
    if (!init || !open || !load) {
        Unload();
        return false;
    }
    bool opened = false;
    // The device gets up to three tries, with no pause between them; an exception counts as a
    // failed try.
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        try {
            opened = open(port) != 0;
        } catch (...) {
            opened = false;
        }
    }
    if (!opened) {
        Unload();
        return false;
    }
    int handle = 0;
    try {
        handle = load(remotes.c_str());
    } catch (...) {
        handle = 0;
    }
    if (handle == 0) {
        Unload();
        return false;
    }
    // PlayCommand and FreeRemotes need this handle. Zero is kept for "none loaded".
    m_nRemotes = handle;
    init();
    return true;
}

void CIRRemoteLib::SetParams(bool sendEnter, int padDigits, int repeat, int delayMs) {
    m_bSendEnter = sendEnter;
    m_nPadDigits = padDigits;
    m_nRepeat = uint32_t(repeat);
    m_nDelay = uint32_t(delayMs);
}

// Plays one named command for each digit. With padding to 3 digits, channel 7 goes out as
// CHANNEL0, CHANNEL0, CHANNEL7; a number already that long gets no zeros.
bool CIRRemoteLib::SendChannel(int channel) {
    auto play = m_lib.loaded() ? m_lib.function<RemotePlayCommand>("PlayCommand") : nullptr;
    if (!play) return false;
    const std::string digits = std::to_string(channel);
    auto send = [&](const std::string& command) { play(m_nRemotes, command.c_str(), int(m_nRepeat)); };
    try {
        if (m_nPadDigits != 0) {
            for (int i = 0; i < m_nPadDigits - int(digits.size()); ++i) {
                send("CHANNEL0");
                ChangerTiming::Sleep(m_nDelay);
            }
        } else {
            // Without padding a single pause comes before the first digit.
            ChangerTiming::Sleep(m_nDelay);
        }
        for (char d : digits) {
            send(plat::strprintf("CHANNEL%c", d));
            ChangerTiming::Sleep(m_nDelay);
        }
        if (m_bSendEnter) send("CHANNELENTER");
    } catch (...) {
        return false;
    }
    return true;
}

// Frees the remotes before closing the device, and unloads last because both functions live in the
// library. Each call has its own try block, so a failure in one does not skip the other.
void CIRRemoteLib::Unload() {
    if (m_lib.loaded()) {
        try {
            auto freeRemotes = m_lib.function<RemoteFreeRemotes>("FreeRemotes");
            if (m_nRemotes != 0 && freeRemotes) freeRemotes(&m_nRemotes);
        } catch (...) {
        }
        try {
            if (auto close = m_lib.function<RemoteCloseDevice>("CloseDevice")) close();
        } catch (...) {
        }
        m_lib.unload();
    }
    // Reset even when nothing was loaded, so an old handle can never reach a library loaded later.
    m_nRemotes = 0;
}

// ---- IR plug-in blaster ----

namespace {
// A signal record with its own buffers.
std::shared_ptr<_CIRSignalRec> NewSignal() {
    struct Owned {
        _CIRSignalRec rec{};
        uint8_t data[CUirtBlaster::kSignalBuffer]{};
        char text[kIRTextSize]{};
    };
    // Record and buffers share one allocation. The returned pointer shows only the record but
    // shares ownership of the whole block, so pData and pText stay valid as long as it does.
    auto owned = std::make_shared<Owned>();
    owned->rec.pData = owned->data;
    owned->rec.pText = owned->text;
    return std::shared_ptr<_CIRSignalRec>(owned, &owned->rec);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Negative for any other character, so callers can test the sign.
    return -1;
}
} // namespace

// Appends to the code list without clearing it, which Load does beforehand. A file that cannot be
// read leaves the list and the six device strings untouched.
bool CUirtBlaster::ReadDeviceFile(const std::string& path) {
    CIRDevice device;
    std::vector<CIRCommand> codes;
    if (!LoadIRDevice(path, device, codes)) return false;
    for (size_t i = 0; i < 6; ++i) m_sData[i] = device.m_sData[i];
    for (const CIRCommand& c : codes) {
        Code code;
        code.id = c.m_nId;
        code.type = c.m_nType;
        code.data = c.m_sData;
        code.exdata = c.m_nExData;
        m_aCodes.push_back(std::move(code));
    }
    return true;
}

bool CUirtBlaster::Load(const std::string& installFolder, const std::string& dataFolder) {
    // The old library is ended before the strings below are cleared, as its Init was given
    // pointers into them.
    if (m_lib.loaded()) Unload();
    m_sLibraryPath = plat::joinPath(installFolder, "Plugins/IR/NDXUUIRT.so");
    const std::string deviceFile = IRDeviceFilePath(dataFolder, m_sLibraryPath);
    m_aCodes.clear();
    for (std::string& d : m_sData) d.clear();
    // The result is ignored on purpose of what follows: without a device file the library still
    // loads, with empty strings and no codes.
    ReadDeviceFile(deviceFile);
    if (!m_lib.load(m_sLibraryPath)) return false;
    if (auto init = m_lib.function<PFN_Init>("Init"))
        init(m_sData[0].c_str(), m_sData[1].c_str(), m_sData[2].c_str(), m_sData[3].c_str(), m_sData[4].c_str(),
             m_sData[5].c_str());
    return true;
}

void CUirtBlaster::Unload() {
    // Only the library goes; the codes and device strings stay until the next Load.
    if (!m_lib.loaded()) return;
    if (auto term = m_lib.function<PFN_Term>("Term")) {
        try {
            term();
        } catch (...) {
        }
    }
    m_lib.unload();
}

void CUirtBlaster::SetParams(bool sendEnter, int padDigits, int repeat, int delayMs) {
    m_bSendEnter = sendEnter;
    m_nPadDigits = padDigits;
    m_nRepeat = uint32_t(repeat);
    m_nDelay = uint32_t(delayMs);
}

// The first code with the id wins if the list holds duplicates.
int CUirtBlaster::FindCode(int id) const {
    for (size_t i = 0; i < m_aCodes.size(); ++i)
        if (m_aCodes[i].id == id) return int(i);
    return -1;
}

// Turns the code's hexadecimal text into bytes, creating the signal record on first use and
// refilling it afterwards.
void CUirtBlaster::DecodeSignal(Code& code) {
    if (!code.signal) code.signal = NewSignal();
    _CIRSignalRec& rec = *code.signal;
    int32_t n = 0;
    const std::string& text = code.data;
    // Pieces that are not hexadecimal are skipped; the buffer bounds the result.
    for (size_t i = 0; i < text.size() && n < kSignalBuffer; i += 2) {
        int hi = HexValue(text[i]);
        if (i + 1 >= text.size()) {
            // An odd last digit becomes a byte of its own: "1A2" gives 0x1A and 0x02.
            if (hi >= 0) rec.pData[n++] = uint8_t(hi);
            break;
        }
        int lo = HexValue(text[i + 1]);
        // Pairs keep their fixed positions, so one bad character drops its whole pair: "1G2B"
        // gives only 0x2B.
        if (hi < 0 || lo < 0) continue;
        rec.pData[n++] = uint8_t(hi << 4 | lo);
    }
    rec.iDataLen = n;
}

// An unknown id is passed over silently. Callers have checked that the library is loaded and guard
// against its exceptions.
void CUirtBlaster::SendCode(int id) {
    int index = FindCode(id);
    if (index < 0) return;
    Code& code = m_aCodes[size_t(index)];
    DecodeSignal(code);
    if (auto send = m_lib.function<PFN_SendSignal>("SendSignal")) send(code.signal.get(), int(m_nRepeat));
}

// Digits map to code ids 204 to 213 and enter is 214. With padding to 4 digits, channel 12 sends
// 204, 204, 205, 206.
bool CUirtBlaster::SendChannel(int channel) {
    if (!m_lib.loaded() || !m_lib.symbol("SendSignal")) return false;
    const std::string digits = std::to_string(channel);
    try {
        if (m_nPadDigits != 0) {
            // If no code for zero was read, the padding is left out along with its pauses.
            if (FindCode(204) >= 0)
                for (int i = 0; i < m_nPadDigits - int(digits.size()); ++i) {
                    SendCode(204);
                    ChangerTiming::Sleep(m_nDelay);
                }
        } else {
            ChangerTiming::Sleep(m_nDelay);
        }
        for (char d : digits) {
            // The character '0' is 48, and 48 + 156 = 204, the id of the zero key.
            SendCode(int(uint8_t(d)) + 156);
            ChangerTiming::Sleep(m_nDelay);
        }
        if (m_bSendEnter && FindCode(214) >= 0) SendCode(214);
    } catch (...) {
        return false;
    }
    return true;
}

bool CUirtBlaster::SendOne(int id) {
    if (!m_lib.loaded() || !m_lib.symbol("SendSignal")) return false;
    // A code missing from the device file counts as success; false is kept for a library that is
    // absent or throws.
    if (FindCode(id) < 0) return true;
    try {
        SendCode(id);
    } catch (...) {
        return false;
    }
    return true;
}

// ---- channel commands ----

CGirderEvent ParseGirderCommand(const std::string& command, int channel) {
    CGirderEvent ev;
    const std::string number = std::to_string(channel);
    std::string text = command;
    size_t i = text.find("[c]");
    if (i != std::string::npos) {
        ev.event = ReplaceAll(text.substr(0, i + 3), "[c]", number);
        text = text.substr(i + 3);
        // Drops the one character after the placeholder, whatever it is, as the separator.
        if (!text.empty()) text.erase(0, 1);
    }
    text = Trim(text);
    std::vector<std::string> words;
    for (size_t p = 0; p < text.size();) {
        size_t q = text.find(' ', p);
        if (q == std::string::npos) q = text.size();
        if (q > p) words.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    if (!words.empty()) ev.device = DecimalOf(words[0]);
    // Words after the fourth are ignored, which keeps the index within the three payload places.
    for (size_t w = 1; w < words.size() && w <= 3; ++w) ev.payload[w - 1] = words[w];
    return ev;
}

// Fills in the channel, then splits at the first space outside quotes. With channel 7,
// "C:\tv\tune.exe" /ch [c] gives the program with its quotes and the parameters /ch 7. An unclosed
// quote makes the rest of the text part of the program.
CProgramCommand ParseProgramCommand(const std::string& command, int channel) {
    CProgramCommand cmd;
    std::string text = Trim(ReplaceAll(command, "[c]", std::to_string(channel)));
    size_t split = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == ' ' && !quoted) {
            split = i;
            break;
        }
    }
    if (split != std::string::npos) {
        cmd.program = text.substr(0, split);
        cmd.parameters = text.substr(split + 1);
    } else {
        cmd.program = text;
    }
    // The folder is cut from the still quoted program and so can begin with a stray quote;
    // StartProgramCommand removes it.
    cmd.folder = FolderOf(cmd.program);
    return cmd;
}

std::vector<std::string> SplitArguments(const std::string& text) { return plat::splitArguments(text); }

bool SendGirderEvent(const std::string& libraryPath, const CGirderEvent& ev) {
    // The library is held only for this one call, so nothing is kept between events.
    plat::Library lib;
    if (!LoadOutsideLibrary(lib, libraryPath)) return false;
    using SendEvent = int (*)(const char*, int, const char*, const char*, const char*);
    auto send = lib.function<SendEvent>("gir_send_event_easy");
    if (!send) return false;
    // Empty payloads are passed as null. The other pointers refer to the event's own strings,
    // which live through the call.
    auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    send(ev.event.c_str(), ev.device, orNull(ev.payload[0]), orNull(ev.payload[1]), orNull(ev.payload[2]));
    return true;
}

bool StartProgramCommand(const CProgramCommand& cmd) {
    const std::string program = Unquote(cmd.program);
    if (program.empty()) return false;
    plat::ProcessOptions opt;
    const std::string folder = Unquote(cmd.folder);
    // A folder that does not exist is left out, so the working folder stays at its default.
    if (!folder.empty() && plat::folderExists(folder)) opt.workingFolder = folder;
    opt.nullStdio = true;
    return plat::startDetached(program, SplitArguments(cmd.parameters), opt);
}
