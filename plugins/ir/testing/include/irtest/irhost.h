#pragma once
// A test host of an IR plug-in: the plug-in's exports, the signal record it fills and the
// window its codes are posted to.
#include <cstdint>
#include <string>
#include <vector>

#include "irplugin.h"
#include "plat/base/process.h"
#include "plat/ui.h"

namespace irtest {

// The message the host names for received codes.
constexpr plat::MessageId WM_NDX_IR_SIGNAL = 0x81F4;
// Bounds failures only; a loaded machine starts processes slowly.
constexpr int kLimitMs = 30000;

// Every export of the IR plug-in interface.
struct Plugin {
    plat::Library lib;
    PFN_GetIRPluginInfo info = nullptr;
    PFN_Config config = nullptr;
    PFN_Init init = nullptr;
    PFN_StartReceivingSignal receive = nullptr;
    PFN_LearnSignal learn = nullptr;
    PFN_IsLearningSignal isLearning = nullptr;
    PFN_StopLearningSignal stop = nullptr;
    PFN_SendSignal send = nullptr;
    PFN_Term term = nullptr;
    // False when the library does not load or lacks one of them.
    bool load(const std::string& path) {
        if (!lib.load(path)) return false;
        info = lib.function<PFN_GetIRPluginInfo>("GetIRPluginInfo");
        config = lib.function<PFN_Config>("Config");
        init = lib.function<PFN_Init>("Init");
        receive = lib.function<PFN_StartReceivingSignal>("StartReceivingSignal");
        learn = lib.function<PFN_LearnSignal>("LearnSignal");
        isLearning = lib.function<PFN_IsLearningSignal>("IsLearningSignal");
        stop = lib.function<PFN_StopLearningSignal>("StopLearningSignal");
        send = lib.function<PFN_SendSignal>("SendSignal");
        term = lib.function<PFN_Term>("Term");
        return info && config && init && receive && learn && isLearning && stop && send && term;
    }
    bool initNow() { return init("", "", "", "", "", "") == 1; }
};

// The host-owned record with its two buffers, filled with markers.
struct Record {
    std::vector<uint8_t> data = std::vector<uint8_t>(kIRDataSize, 0xEE);
    std::vector<char> text = std::vector<char>(kIRTextSize, 'x');
    _CIRSignalRec rec{-1, data.data(), -1, text.data()};
};

// The host window: reads the record when it handles the posted message, as hosts do.
class HostWindow : public plat::Window {
public:
    struct Got {
        plat::WParam value;
        plat::LParam record;
        std::string text;
        int32_t textLen;
    };
    HostWindow() {
        onMessage(WM_NDX_IR_SIGNAL, [this](plat::WParam w, plat::LParam l) {
            auto* r = reinterpret_cast<_CIRSignalRec*>(l);
            got.push_back({w, l, r ? std::string(r->pText, r->iTextLen > 0 ? r->iTextLen - 1 : 0) : "",
                           r ? r->iTextLen : -1});
            return plat::LResult{0};
        });
        plat::CreateParams p;
        p.className = "IrHost";
        create(p);
    }
    // Pumps until n messages have come in all; false at the limit.
    bool waitFor(size_t n) {
        return plat::runUntil([&] { return got.size() >= n; }, plat::LoopOptions{{}, kLimitMs, 0}) ==
               plat::LoopResult::Done;
    }
    // Pumps until the next message not taken yet has come; false at the limit.
    bool next(Got& out) {
        if (!waitFor(taken + 1)) return false;
        out = got[taken++];
        return true;
    }
    std::vector<Got> got;
    size_t taken = 0;
};

} // namespace irtest
