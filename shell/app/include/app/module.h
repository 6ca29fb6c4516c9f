#pragma once
// The shell's automation classes and its registration as a local server.
#include "plat/com/object.h"
#include "plat/com/registration.h"
#include "providers/hostobjects.h"
#include "providers/pluginservices.h"
#include "providers/uimanager.h"

inline constexpr const char* kNdxAppId = "{0E684297-58A8-4668-BA83-219E81487CAD}";
inline constexpr const char* kNdxTypeLib = "{84DB820F-E20B-4832-BBC5-06524CB6A944}";

// A class of the shell without methods so far.
class CNdxAutomationObject : public plat::Dispatch {
public:
    plat::HResult invoke(plat::DispId, plat::InvokeKind, std::span<plat::Variant>, plat::Variant*) override {
        return plat::DISP_E_MEMBERNOTFOUND;
    }
};

// The module: the six classes, the AppID "KetTVPVR" and the type library "NDXCtrl".
class CKetTVPVRModule {
public:
    static const plat::ModuleInfo& Info();
};
