#pragma once
// The desktop's idle handling for a program that shows pictures full screen:
//
// - KeepAwake: while held, the computer neither goes idle nor blanks the screen: an "idle"
//   inhibitor lock of the session manager (logind), the session's screen-saver inhibit
//   (org.freedesktop.ScreenSaver) and, on X11, the X server's own saver suspended.
// - setIdleHint: tells the session manager that the user is away (the program's own saver
//   shows) or back.
// - monitorOff: the monitor goes to sleep now through X11 DPMS; without DPMS (no X display,
//   no extension) nothing happens and false is returned.
//
// Like SleepInhibitor, the session manager and the screen-saver service are asked on the
// system and session buses, or both on the bus that NDX_SLEEP_INHIBITOR_BUS names.
#include <cstdint>
#include <string>

namespace plat {

class KeepAwake {
public:
    KeepAwake() = default;
    ~KeepAwake() { release(); }
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    // True when at least one of the three holds; error tells what could not be had.
    bool acquire(const std::string& who, const std::string& why, std::string* error = nullptr);
    void release();
    bool held() const { return fd_ >= 0 || cookie_ != 0 || xSuspended_; }

private:
    int fd_ = -1;
    uint32_t cookie_ = 0;
    bool xSuspended_ = false;
};

// Sets the idle hint of the program's login session; false when nobody took it.
bool setIdleHint(bool idle, std::string* error = nullptr);
// Puts the monitor to sleep through X11 DPMS; false (with the reason) where there is none.
bool monitorOff(std::string* error = nullptr);

} // namespace plat
