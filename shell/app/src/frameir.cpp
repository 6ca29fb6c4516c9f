// The IR plug-in host: the plug-in chosen by "IRRemote" is loaded from the install folder's
// Plugins/IR folder, its device file (the data folder's Plugins/IR/<stem>.xml) maps the codes
// it delivers to function ids, and a get-message hook hands each delivered code to the frame,
// which turns it into a key press or a remote command.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/getmessagehook.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "irplugin.h"

namespace {

// Runs the plug-in and turns its codes into key presses or remote commands. LoadIRPlugin reads the
// code table, starts the plug-in on a signal record the frame owns and installs the hook; with no
// plug-in named it starts raw input instead. When the plug-in's message leaves the queue, the hook
// calls OnIRCode, which matches the record against the table and asks IRFunction what the id
// means. The hook is static and finds its frame through g_irFrame, so one frame at a time can be
// served.
CMainFrame* g_irFrame = nullptr;  // the frame whose hook is installed

int IntAttr(const plat::xml::Node& e, const char* name) {
    return static_cast<int>(plat::leadingInt(e.attributeOr(name)));
}

}  // namespace

// Here rec holds plain pointers into data and text, so neither buffer may be resized while the
// plug-in has the record.
struct CMainFrame::CIRSignal {
    _CIRSignalRec rec{};
    std::vector<uint8_t> data;
    std::vector<char> text;
};

// Returns a virtual key when isKey comes back true, otherwise a remote command number, with 0 for
// no function. For example, id 207 is 0x33, the 3 key, while id 80 is command 320, the same one
// Alt+M sends.
int CMainFrame::IRFunction(int id, bool& isKey) {
    isKey = true;
    if (id >= 200 && id <= 203) {
        static constexpr int kArrows[] = {0x26, 0x28, 0x25, 0x27};
        return kArrows[id - 200];
    }
    if (id >= 204 && id <= 213) return 0x30 + (id - 204);
    if (id == 214) return 0x0D;
    if (id == 215) return 0x1B;
    if (id == 15) return 0x08;
    isKey = false;
    if (id >= 1 && id <= 5) return id + 7;
    if (id == 6) return 13;
    if (id >= 8 && id <= 14) return id + 38;
    if (id >= 16 && id <= 26) return id + 185;
    if (id >= 27 && id <= 32) return id + 193;
    if (id >= 34 && id <= 37) return id + 196;
    if (id >= 38 && id <= 45) return id + 202;
    if (id >= 50 && id <= 53) return id + 220;
    if (id >= 80 && id <= 90) return id + 240;
    switch (id) {
    case 91: return 212;
    case 92: return 213;
    case 93: return 331;
    case 94: return 332;
    // Ids in the gaps between the ranges, such as 7 or 33, end here and OnIRCode ignores them.
    default: return 0;
    }
}

void CMainFrame::LoadIRPlugin() {
    const std::string remote = plat::appProfile().getString("Settings", "IRRemote", "");
    if (remote.empty()) {
        StartRawInput();
        return;
    }
    const std::string libPath =
        plat::resolveCaseInsensitive(plat::joinPath(m_sInstallFolder, "Plugins/IR/" + remote));
    const size_t dot = remote.rfind('.');
    const std::string device = plat::joinPath(
        m_sDataFolder, "Plugins/IR/" + (dot == std::string::npos ? remote : remote.substr(0, dot) + ".xml"));
    // Emptied before the device file is read, so nothing of an earlier plug-in's table remains if
    // that file does not load.
    m_arIRCommands.clear();
    for (std::string& d : m_arIRData) d.clear();
    m_nIRDelay = 0;
    m_bIRNoDouble = false;
    plat::xml::Document doc;
    if (doc.load(device)) {
        const plat::xml::Node root = doc.documentElement();
        for (int i = 0; i < 6; ++i) m_arIRData[i] = root.attributeOr(plat::strprintf("data%d", i + 1).c_str());
        m_nIRDelay = IntAttr(root, "delay");
        m_bIRNoDouble = IntAttr(root, "nodouble") == 1;
        for (const plat::xml::Node& e : root.selectNodes("code")) {
            CIRCode c;
            c.m_cmd.m_nId = IntAttr(e, "id");
            c.m_cmd.m_nType = IntAttr(e, "type");
            c.m_cmd.m_sIR = e.attributeOr("ir");
            c.m_cmd.m_nExData = IntAttr(e, "exdata");
            // Two characters a byte; an odd last character is ignored.
            const std::string& ir = c.m_cmd.m_sIR;
            // "1A2F" gives the bytes 1A and 2F. A pair that does not start as a hex number ends
            // the code, keeping the bytes before it.
            for (size_t i = 0; i + 1 < ir.size(); i += 2) {
                unsigned byte = 0;
                if (std::sscanf(ir.substr(i, 2).c_str(), "%02X", &byte) != 1) break;
                c.m_arBytes.push_back(static_cast<uint8_t>(byte));
            }
            m_arIRCommands.push_back(std::move(c));
        }
    }
    if (!m_irLib.load(libPath)) {
        LogMessage("IR plug-in not loaded: " + libPath);
        return;
    }
    auto init = m_irLib.function<PFN_Init>("Init");
    auto start = m_irLib.function<PFN_StartReceivingSignal>("StartReceivingSignal");
    // Only the low byte of Init's result counts: 0x101 is success, 0x100 is failure.
    const bool initialised =
        init && (init(m_arIRData[0].c_str(), m_arIRData[1].c_str(), m_arIRData[2].c_str(), m_arIRData[3].c_str(),
                      m_arIRData[4].c_str(), m_arIRData[5].c_str()) &
                 0xFF) != 0;
    // A plug-in that cannot deliver codes fails like one whose Init fails, and is ended.
    if (!initialised || !start) {
        if (initialised)
            if (auto term = m_irLib.function<PFN_Term>("Term")) term();
        PopMessage("Cannot Initialize the IR device", 0);
        m_irLib.unload();
        return;
    }
    m_nIRLastTick = 0;
    m_nIRLastId = 0;
    m_pIRSignal = std::make_shared<CIRSignal>();
    // The buffers get their full size before rec takes their addresses.
    m_pIRSignal->data.assign(kIRDataSize, 0);
    m_pIRSignal->text.assign(kIRTextSize, 0);
    m_pIRSignal->rec = {0, m_pIRSignal->data.data(), 0, m_pIRSignal->text.data()};
    start(static_cast<int32_t>(handle()), plat::currentThreadId(), WM_NDX_IR_SIGNAL, &m_pIRSignal->rec);
    g_irFrame = this;
    m_hIRHook = plat::setWindowsHookEx(plat::WH_GETMESSAGE, &CMainFrame::IRMessageHook);
    LogMessage("IR plug-in " + remote + plat::strprintf(": %zu codes", m_arIRCommands.size()));
}

plat::LResult CMainFrame::IRMessageHook(int code, plat::WParam remove, plat::LParam lParam) {
    const auto* msg = reinterpret_cast<const plat::Message*>(lParam);
    // Acts only when the message is really taken off the queue (remove is 1); a mere peek would
    // otherwise run the same code twice.
    if (code >= 0 && remove == 1 && msg && msg->message == WM_NDX_IR_SIGNAL && g_irFrame) g_irFrame->OnIRCode();
    return plat::callNextHookEx(g_irFrame ? g_irFrame->m_hIRHook : 0, code, remove, lParam);
}

int CMainFrame::OnIRCode() {
    if (!m_pIRSignal) return 0;
    const int64_t now = plat::clockMilliseconds();
    const int64_t elapsed = now - m_nIRLastTick;
    // Moved on even for a code that is then dropped, so a held button stays quiet until a full
    // pause. With a delay of 200, codes at 1000, 1150 and 1300 run once, and one at 1500 runs
    // again.
    m_nIRLastTick = now;
    if (elapsed < m_nIRDelay) return 0;
    if (m_arIRCommands.empty()) {
        m_nIRLastId = 0;
        return 0;
    }
    const _CIRSignalRec& rec = m_pIRSignal->rec;
    // The plug-in writes this length, so it is held within the text buffer before the comparison
    // reads that far.
    const size_t n = static_cast<size_t>(std::clamp<int32_t>(rec.iTextLen, 0, kIRTextSize));
    const CIRCode* match = nullptr;
    // The first entry in file order wins, and just the received length is compared: 1A 2F also
    // matches an entry 1A 2F 30.
    for (const CIRCode& c : m_arIRCommands)
        if (c.m_arBytes.size() >= n && std::memcmp(c.m_arBytes.data(), rec.pText, n) == 0) {
            match = &c;
            break;
        }
    if (!match) {
        m_nIRLastId = 0;
        return 0;
    }
    // With "nodouble" the second of two equal ids is dropped and forgotten, so a third one runs
    // again.
    if (match->m_cmd.m_nId == m_nIRLastId && m_bIRNoDouble) {
        m_nIRLastId = 0;
        return 0;
    }
    m_nIRLastId = match->m_cmd.m_nId;
    bool isKey = false;
    const int what = IRFunction(match->m_cmd.m_nId, isKey);
    LogMessage(plat::strprintf("IR code: function %d", match->m_cmd.m_nId));
    if (what == 0) return 0;
    if (isKey) {
        if (const plat::WindowHandle focus = plat::getFocus(); focus != plat::kNoWindow)
            plat::sendMessage(focus, plat::WM_KEYDOWN, static_cast<plat::WParam>(what), 0);
    } else {
        OnRemoteCommand(0, what);
    }
    return 0;
}

// The plug-in is ended first because it holds the address of the signal record, which is released
// last. Each step tests its own state, so a call with nothing loaded does no harm.
void CMainFrame::UnloadIRPlugin() {
    // Whatever was loaded goes, whatever "IRRemote" says now.
    if (m_irLib.loaded()) {
        if (auto term = m_irLib.function<PFN_Term>("Term")) term();
        m_irLib.unload();
    }
    if (m_hIRHook) {
        plat::unhookWindowsHookEx(m_hIRHook);
        m_hIRHook = 0;
    }
    if (g_irFrame == this) g_irFrame = nullptr;
    m_pIRSignal.reset();
}
