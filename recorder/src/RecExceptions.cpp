// Exceptions that escape a message handler of the service's window.
#include "ZTVRecDlg.h"

#include <cstdio>
#include <exception>
#include <new>

plat::LResult CZTVRecDlg::windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) {
    // WM_COMMAND answers 1 when its handler failed, every other message 0.
    const plat::LResult failed = msg == plat::WM_COMMAND ? 1 : 0;
    try {
        return plat::Window::windowProc(msg, wParam, lParam);
    } catch (const std::bad_alloc&) {
        // Nobody is there to answer a message box: the service reports and runs on.
        std::fprintf(stderr, "ZTVRec: out of memory handling message 0x%x\n", static_cast<unsigned>(msg));
        m_log.Trace("Out of memory handling message 0x%x", static_cast<unsigned>(msg));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ZTVRec: error handling message 0x%x: %s\n", static_cast<unsigned>(msg), e.what());
        m_log.Trace("Error handling message 0x%x : %s", static_cast<unsigned>(msg), e.what());
    } catch (...) {
        std::fprintf(stderr, "ZTVRec: error handling message 0x%x\n", static_cast<unsigned>(msg));
        m_log.Trace("Error handling message 0x%x", static_cast<unsigned>(msg));
    }
    return failed;
}
