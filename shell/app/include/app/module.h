#pragma once
// The shell's automation classes and its registration as a local server. The six objects
// answer no calls yet: their methods come with the plug-in host.
#include "plat/com/object.h"
#include "plat/com/registration.h"

inline constexpr const char* kNdxAppId = "{0E684297-58A8-4668-BA83-219E81487CAD}";
inline constexpr const char* kNdxTypeLib = "{84DB820F-E20B-4832-BBC5-06524CB6A944}";

// A class of the shell without methods so far.
class CNdxAutomationObject : public plat::Dispatch {
public:
    plat::HResult invoke(plat::DispId, plat::InvokeKind, std::span<plat::Variant>, plat::Variant*) override {
        return plat::DISP_E_MEMBERNOTFOUND;
    }
};
class CPluginSrvcs : public CNdxAutomationObject {};
class CNDXServices : public CNdxAutomationObject {};
class CNDXConfig : public CNdxAutomationObject {};
class CNDXPlugin : public CNdxAutomationObject {};
class CNDXDataProvider : public CNdxAutomationObject {};
class CNDXUIMgr : public CNdxAutomationObject {};

// The module: the six classes, the AppID "KetTVPVR" and the type library "NDXCtrl".
class CKetTVPVRModule {
public:
    static const plat::ModuleInfo& Info();
};
