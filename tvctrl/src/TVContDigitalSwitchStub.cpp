// Stand-ins for the graph switch of the channel-change code, replaced when it lands.
#include "TVCont.h"

bool CTVCont::GoDigital() {
    return false;
}

bool CTVCont::GoAnalog() {
    return false;
}
