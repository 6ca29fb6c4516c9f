/*
 * Gives the tests two tools: a table of typed function pointers filled from a loaded library, and
 * a child process that answers HTTP on a loopback port. Bind has to succeed before a pointer is
 * called, and the plat::Library has to stay loaded as long as the pointers are used, since they
 * lead into its code. The child reports its port on standard output; base() gives a usable address
 * only once ok() holds.
 */
#pragma once
// The library's exports bound by name from the stage, as the shell's provider binds them,
// and the loopback stand-ins of its peers (fake_services.py).
#include <string>

#include "plat/base/process.h"
#include "plat/base/text.h"
#include "stationseek/StationSeek.h"

namespace stationseek {

// Every export, bound by name as the shell's provider binds them.
struct Exports {
    AddDeviceFn AddDevice = nullptr;
    PlayURLFn PlayURL = nullptr;
    StopFn Stop = nullptr;
    GetLocationFn GetLocation = nullptr;
    GetBufferStateFn GetBufferState = nullptr;
    SetVolumeFn SetVolume = nullptr;
    GetVolumeFn GetVolume = nullptr;
    SetMuteFn SetMute = nullptr;
    IsMuteFn IsMute = nullptr;
    GetCurTitleFn GetCurTitle = nullptr;
    SearchRadioFn SearchRadio = nullptr;
    GetGenresNumFn GetGenresNum = nullptr;
    GetGenreFn GetGenre = nullptr;
    GetSearchResultFn GetSearchResult = nullptr;
    SearchMSNRadioFn SearchMSNRadio = nullptr;

    bool Bind(const plat::Library& lib) {
// The member's name serves as target, as type and as export string, so a member must be spelled
// exactly like its export.
#define BIND(name) name = lib.function<decltype(name)>(#name)
        BIND(AddDevice); BIND(PlayURL); BIND(Stop); BIND(GetLocation); BIND(GetBufferState);
        BIND(SetVolume); BIND(GetVolume); BIND(SetMute); BIND(IsMute); BIND(GetCurTitle);
        BIND(SearchRadio); BIND(GetGenresNum); BIND(GetGenre); BIND(GetSearchResult); BIND(SearchMSNRadio);
#undef BIND
        // One null pointer fails the whole bind; a new export needs a member, a BIND and a term
        // here.
        return AddDevice && PlayURL && Stop && GetLocation && GetBufferState && SetVolume && GetVolume && SetMute &&
               IsMute && GetCurTitle && SearchRadio && GetGenresNum && GetGenre && GetSearchResult && SearchMSNRadio;
    }
};

class FakeServer {
public:
    FakeServer() {
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!proc_.start(STATIONSEEK_PYTHON, {STATIONSEEK_FAKE_SERVER}, o)) return;
        std::string out;
        bool eof = false;
        // The line may come in pieces, so reads are joined until a newline, the end of output or
        // 200 reads.
        for (int i = 0; i < 200 && out.find('\n') == std::string::npos && !eof; ++i) out += proc_.readStdout(100, &eof);
        // "PORT 8123" gives 8123; other output leaves port_ at 0 and ok() false.
        if (out.starts_with("PORT ")) port_ = static_cast<int>(plat::leadingInt(out.substr(5)));
    }
    ~FakeServer() { proc_.terminate(500); }
    bool ok() const { return port_ > 0; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    plat::Process proc_;
    int port_ = 0;
};


} // namespace stationseek
