#pragma once
// A test's side of the recording player components: registered once in the test's own
// settings store, created by ProgID like the shell creates the real ones.
#include <string>

#include "plat/com/registration.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "testplayers.h"

namespace testplayers {

// "KetDVDPlayer.Ctrl" or "KetMusicPlayer.Ctrl"; null when the library could not be registered.
inline plat::DispatchRef Create(const char* progId) {
    static const bool registered = [] {
        plat::Ref<plat::ComLibrary> lib;
        if (plat::loadComLibrary(NDX_TEST_PLAYERS, &lib) != plat::S_OK || !lib->moduleInfo()) return false;
        return plat::registerModule(*lib->moduleInfo(), NDX_TEST_PLAYERS) == plat::S_OK;
    }();
    plat::DispatchRef p;
    if (registered) plat::createInstance(progId, &p, plat::ClassContext::InProcess);
    return p;
}

// The calls recorded so far, one "id kind args" line each.
inline std::string Calls(const plat::DispatchRef& p) {
    plat::Variant v;
    p->invoke(kDispCalls, plat::InvokeKind::PropertyGet, {}, &v);
    return v.toString();
}

// The calls with their argument types, one "id kind type:value,..." line each.
inline std::string TypedCalls(const plat::DispatchRef& p) {
    plat::Variant v;
    p->invoke(kDispTypedCalls, plat::InvokeKind::PropertyGet, {}, &v);
    return v.toString();
}

inline void Script(const plat::DispatchRef& p, int id, int value) {
    plat::Variant args[] = {plat::Variant(int32_t(id)), plat::Variant(int32_t(value))};
    p->invoke(kDispScript, plat::InvokeKind::PropertyPut, args, nullptr);
}

}  // namespace testplayers

namespace testplayers {

// The music player's queue model (testplayers.h): the medium of device ends now.
inline void EndMedium(const plat::DispatchRef& p, int device, bool complete = true) {
    plat::Variant args[] = {plat::Variant(int32_t(device)), plat::Variant(int32_t(complete ? 1 : 0))};
    p->invoke(kDispMusicEnd, plat::InvokeKind::Method, args, nullptr);
}

// Every entry's length, or one file's (milliseconds).
inline void SetLength(const plat::DispatchRef& p, int ms, const std::string& file = {}) {
    if (file.empty()) {
        plat::Variant args[] = {plat::Variant(int32_t(ms))};
        p->invoke(kDispMusicLength, plat::InvokeKind::PropertyPut, args, nullptr);
    } else {
        plat::Variant args[] = {plat::Variant(file), plat::Variant(int32_t(ms))};
        p->invoke(kDispMusicLength, plat::InvokeKind::PropertyPut, args, nullptr);
    }
}

// The player's window saw a key-down of key.
inline void PlayerKey(const plat::DispatchRef& p, int key) {
    plat::Variant args[] = {plat::Variant(int32_t(key))};
    p->invoke(kDispMusicKey, plat::InvokeKind::Method, args, nullptr);
}

// "state index position-ms volume mute entry|entry|..." of the device.
inline std::string DeviceState(const plat::DispatchRef& p, int device) {
    plat::Variant args[] = {plat::Variant(int32_t(device))};
    plat::Variant v;
    p->invoke(kDispMusicDevice, plat::InvokeKind::PropertyGet, args, &v);
    return v.toString();
}

}  // namespace testplayers
