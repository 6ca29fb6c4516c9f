#pragma once
// What the X server shows, read through a connection of the test's own: nothing the
// process's own connection does (a round trip, a flush) decides what it sees.
#include <cstdint>

namespace xobserver {

class Connection {
public:
    Connection();  // to $DISPLAY
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool ok() const { return dpy_ != nullptr; }
    // The colour of the screen at (x, y) as 0x00RRGGBB; all ones when it cannot be read.
    uint32_t at(int x, int y);

private:
    void* dpy_;
};

}  // namespace xobserver
