#pragma once
// Keeps the computer from sleeping while something must not be cut short (a recording):
// a "sleep" inhibitor lock of the session manager (logind), held as a file descriptor
// until released. Where there is no logind, acquire answers false and nothing is held.
// The lock is asked of the system bus, or of the bus whose address NDX_SLEEP_INHIBITOR_BUS
// names (a private bus with a stand-in session manager, as the tests run one).
#include <string>

namespace plat {

class SleepInhibitor {
public:
    SleepInhibitor() = default;
    ~SleepInhibitor() { release(); }
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Takes the lock (who: the program, why: shown to the user); true when held.
    // error says why not.
    bool acquire(const std::string& who, const std::string& why, std::string* error = nullptr);
    void release();
    bool held() const { return fd_ >= 0; }

    // The variable that names another bus than the system bus.
    static constexpr const char* kBusVariable = "NDX_SLEEP_INHIBITOR_BUS";

private:
    int fd_ = -1;
};

} // namespace plat
