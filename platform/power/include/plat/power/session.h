#pragma once
// Switching the computer off, restarting it, sleeping and ending the user's session,
// asked of the session manager (logind) without interaction: where the user may not do it
// without being asked, the request fails. The calls go to the system bus, or to the bus
// that NDX_SLEEP_INHIBITOR_BUS names (as the sleep lock's do).
#include <string>

namespace plat {

enum class PowerAction {
    PowerOff,
    Reboot,
    Suspend,
    Hibernate,
    EndSession,  // the session this program runs in
};

// True when the session manager took the request; error says why not.
bool requestPowerAction(PowerAction action, std::string* error = nullptr);

} // namespace plat
