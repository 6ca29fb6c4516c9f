#pragma once
// Serial ports: the machine's list (COM<n+1> is entry n) and a raw termios port with
// bounded reads and writes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// The serial devices: ttyS*, ttyUSB*, then ttyACM* of /dev (or of the folder set below),
// each group in numeric order.
std::vector<std::string> serialPorts();
// Points the list at another folder (tests: links to pseudo-terminals), in this process and
// in the programs it starts from now on; empty restores /dev.
void setSerialDeviceFolder(const std::string& folder);
// The device of COM<number> (1-based); empty when there is none.
std::string serialPortForCom(int comNumber);

enum class SerialParity : int { None = 0, Even = 1, Odd = 2 };
// Stop bits as the port settings number them: 0 one, 1 one and a half, 2 two.
struct SerialSettings {
    int baud = 9600;
    int byteSize = 8;
    int stopBits = 0;
    SerialParity parity = SerialParity::None;
};

// A raw port: no flow control, no echo, no line discipline.
class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool open(const std::string& device, const SerialSettings& settings);
    bool configure(const SerialSettings& settings);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Writes all bytes within timeoutMs; returns how many were written (0 on failure or
    // when none went out in time).
    int write(const void* data, int count, int timeoutMs);
    // Reads up to count bytes, waiting at most timeoutMs for them; 0 when none came.
    int read(void* buffer, int count, int timeoutMs);
    // Bytes received and waiting.
    int inQueue() const;
    // Milliseconds one character takes on the line.
    double msPerChar() const { return msPerChar_; }

private:
    int fd_ = -1;
    double msPerChar_ = 0;
};

} // namespace plat
