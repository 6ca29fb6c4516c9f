#pragma once
// Where the library's peers are and how long it waits for them.
#include <string>

namespace clipseek {

// The maker's web services ("http://host"), without a trailing "/"; empty when none is set.
std::string ServiceBase();
// The video site (in front of "/videohosted?") and its download server.
std::string VideoSiteBase();
std::string VideoDownloadBase();

// A wait of the library, shortened when NDX_CLIPSEEK_WAIT_MS asks for less (test set-ups
// that must not wait for the real limits).
int WaitLimitMs(int ms);

} // namespace clipseek
