#pragma once
// The rule a program keeps for its outgoing automation calls from start-up to exit: a call
// waits up to 20 s before it counts as not responding, no busy or not-responding box is
// ever shown, and no input is handled while a call waits (outgoing calls serve only
// incoming calls and sends meanwhile). The limit before comes back when the filter goes.
#include "plat/com/runtime.h"

class CMyMessageFilter {
public:
    static constexpr int kPendingTimeoutMs = 20000;
    CMyMessageFilter() : m_nSavedTimeout(plat::callTimeout()) { plat::setCallTimeout(kPendingTimeoutMs); }
    ~CMyMessageFilter() { plat::setCallTimeout(m_nSavedTimeout); }
    CMyMessageFilter(const CMyMessageFilter&) = delete;
    CMyMessageFilter& operator=(const CMyMessageFilter&) = delete;

private:
    int m_nSavedTimeout;
};
