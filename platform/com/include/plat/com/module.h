#pragma once
// Per-library bookkeeping of a component library: how many of its objects and server
// locks are alive, so that its host unloads it only when nothing of it is in use, and the
// exports through which a host creates its objects and registers it.
//
// One source file of a component library says
//
//     NDX_COM_MODULE(myModuleInfo)   // const plat::ModuleInfo& myModuleInfo();
//
// which defines the exports DllGetModuleInfo, DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer. Objects derived from plat::AutoObject count
// for the library that defines them.
#include <atomic>

#include "plat/com/object.h"

namespace plat {

struct ModuleInfo;

namespace detail {
// Each library (and program) linking plat_com gets its own copy of these: they are
// hidden, so no other library's copy can stand in for them.
__attribute__((visibility("hidden"))) std::atomic<long>& moduleObjects();
__attribute__((visibility("hidden"))) std::atomic<long>& moduleLocks();

HResult moduleGetClassObject(const ModuleInfo& info, const Guid* clsid, ClassFactory** out,
                             ClassFactory* (*makeFactory)(const ModuleInfo&, size_t index));
std::string modulePathOf(const void* address);
HResult moduleRegister(const ModuleInfo& info, const void* address, bool doRegister);
} // namespace detail

} // namespace plat

#define NDX_COM_MODULE(infoFn)                                                               \
    namespace {                                                                              \
    class NdxModuleFactory final : public ::plat::ClassFactory {                             \
    public:                                                                                  \
        NdxModuleFactory(const ::plat::ModuleInfo& info, size_t index)                       \
            : info_(info), index_(index) { ::plat::detail::moduleObjects().fetch_add(1); }   \
        ~NdxModuleFactory() override { ::plat::detail::moduleObjects().fetch_sub(1); }       \
        ::plat::HResult createInstance(::plat::DispatchRef* out) override {                  \
            return ::plat::createModuleObject(info_, index_, out);                           \
        }                                                                                    \
        ::plat::HResult lockServer(bool lock) override {                                     \
            if (lock) ::plat::detail::moduleLocks().fetch_add(1);                            \
            else ::plat::detail::moduleLocks().fetch_sub(1);                                 \
            return ::plat::S_OK;                                                             \
        }                                                                                    \
    private:                                                                                 \
        const ::plat::ModuleInfo& info_;                                                     \
        size_t index_;                                                                       \
    };                                                                                       \
    ::plat::ClassFactory* ndxMakeFactory(const ::plat::ModuleInfo& info, size_t index) {     \
        return new NdxModuleFactory(info, index);                                            \
    }                                                                                        \
    }                                                                                        \
    extern "C" __attribute__((visibility("default"))) const ::plat::ModuleInfo*              \
    DllGetModuleInfo() { return &infoFn(); }                                                 \
    extern "C" __attribute__((visibility("default"))) ::plat::HResult DllGetClassObject(     \
        const ::plat::Guid* clsid, ::plat::ClassFactory** out) {                             \
        return ::plat::detail::moduleGetClassObject(infoFn(), clsid, out, &ndxMakeFactory);  \
    }                                                                                        \
    extern "C" __attribute__((visibility("default"))) ::plat::HResult DllCanUnloadNow() {    \
        return ::plat::detail::moduleObjects().load() == 0 &&                               \
                       ::plat::detail::moduleLocks().load() == 0                             \
                   ? ::plat::S_OK                                                            \
                   : ::plat::S_FALSE;                                                        \
    }                                                                                        \
    extern "C" __attribute__((visibility("default"))) ::plat::HResult DllRegisterServer() {  \
        return ::plat::detail::moduleRegister(infoFn(), (const void*)&DllGetModuleInfo, true); \
    }                                                                                        \
    extern "C" __attribute__((visibility("default"))) ::plat::HResult DllUnregisterServer() { \
        return ::plat::detail::moduleRegister(infoFn(), (const void*)&DllGetModuleInfo, false); \
    }
