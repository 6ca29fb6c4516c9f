/*
 * Declares two automation interfaces, one concrete class for the first, and placeholder classes
 * for the other interfaces. Each concrete class passes itself and its interface to
 * plat::AutoObject, which supplies the common object part, so the classes here hold only the
 * interface's own methods. Calls on CNDXConfig concern the frame, reached through one static
 * pointer shared by all its instances. The placeholders keep no state: they return S_OK and write
 * none of their outputs, so success from them does not mean that a value was delivered, and no
 * order of calls matters to them.
 */
#pragma once
// The shell's automation objects besides the plug-ins' services: the player component's
// configuration link (INDXConfig: design colours and text styles, popups and its window
// messages to the frame), the empty value source (INDXDataProvider), and the placeholder
// objects PluginSrvcs and NDXPlugin that answer without effect.
#include <cstdint>
#include <string>

#include "ndxplugin/plugin.h"
#include "ndxui/uimgr.h"
#include "plat/com.h"

// The forward declaration is enough because only a pointer is stored here; code that calls through
// it needs the full class.
class CMainFrame;

// Each source file gets its own copy of this pointer, so compare identifiers by their text and not
// by address.
constexpr const char* kIID_INDXConfig = "{FF74F532-F7DE-4D38-9BE9-BE98C5D3E195}";
constexpr const char* kIID_IPluginSrvcs = "{001A94D9-A10B-4D13-AC99-DAA010FE5A10}";

class INDXConfig : public plat::Dispatch {
public:
    // -1 when the design has no such named value.
    virtual plat::HResult GetColor(std::string sName, int32_t* lValue) = 0;
    // Every output untouched when the design has no such text style.
    virtual plat::HResult GetTextStyle(std::string sName, std::string* sFont, std::string* sColor, int32_t* lSize,
                                       int32_t* lFlags, int32_t* lHAlign, int32_t* lVAlign) = 0;
    virtual plat::HResult ShowPopMessage(std::string sMsg, int32_t lFlags, int32_t lRetWnd, int32_t* lRet) = 0;
    // After lType the arguments come in the same order as the info array of
    // CGenModuleProvider::ShowDetails: source size, destination position and size, then the
    // window, seven values in all.
    virtual plat::HResult ShowInfo(int32_t lType, int32_t lSrcW, int32_t lSrcH, int32_t lDstX, int32_t lDstY,
                                   int32_t lDstW, int32_t lDstH, int32_t lWnd) = 0;
    virtual plat::HResult ClearInfo() = 0;
    // All three values are 32 bits wide, so a pointer or 64-bit handle does not fit in a relayed
    // message.
    virtual plat::HResult RelayMsg(int32_t lMsg, int32_t lWParam, int32_t lHParam) = 0;
    // Unlike RelayMsg, this and SetDVDMsg take no message number; the method called is what tells
    // the two kinds apart.
    virtual plat::HResult SetDVDEvent(int32_t lWParam, int32_t lHParam) = 0;
    virtual plat::HResult SetDVDMsg(int32_t lWParam, int32_t lHParam) = 0;
    static const plat::DispatchTable& dispatchTable();
};

class IPluginSrvcs : public plat::Dispatch {
public:
    virtual plat::HResult get_lDataIndex(int32_t* pVal) = 0;
    virtual plat::HResult put_lDataIndex(int32_t val) = 0;
    virtual plat::HResult RedrawData() = 0;
    static const plat::DispatchTable& dispatchTable();
};

class CNDXConfig final : public plat::AutoObject<CNDXConfig, INDXConfig> {
public:
    plat::HResult GetColor(std::string sName, int32_t* lValue) override;
    plat::HResult GetTextStyle(std::string sName, std::string* sFont, std::string* sColor, int32_t* lSize,
                               int32_t* lFlags, int32_t* lHAlign, int32_t* lVAlign) override;
    plat::HResult ShowPopMessage(std::string sMsg, int32_t lFlags, int32_t lRetWnd, int32_t* lRet) override;
    plat::HResult ShowInfo(int32_t lType, int32_t lSrcW, int32_t lSrcH, int32_t lDstX, int32_t lDstY, int32_t lDstW,
                           int32_t lDstH, int32_t lWnd) override;
    plat::HResult ClearInfo() override;
    plat::HResult RelayMsg(int32_t lMsg, int32_t lWParam, int32_t lHParam) override;
    plat::HResult SetDVDEvent(int32_t lWParam, int32_t lHParam) override;
    plat::HResult SetDVDMsg(int32_t lWParam, int32_t lHParam) override;
    // Where the frame is reached: set for tests, else the application's main window.
    static inline CMainFrame* s_pFrame = nullptr;
};

class CNDXDataProvider final : public plat::AutoObject<CNDXDataProvider, INDXDataProvider> {
public:
    // The string behind sValue is left as it was, so a caller that reuses one variable sees its
    // earlier content and not an empty value.
    plat::HResult GetDataValue(std::string sName, std::string* sValue) override {
        (void)sName, (void)sValue;
        return plat::S_OK;
    }
};

class CPluginSrvcs final : public plat::AutoObject<CPluginSrvcs, IPluginSrvcs> {
public:
    // Nothing links this to put_lDataIndex: after put_lDataIndex(5), a caller's variable preset to
    // -1 is still -1 after this call.
    plat::HResult get_lDataIndex(int32_t* pVal) override {
        (void)pVal;
        return plat::S_OK;
    }
    plat::HResult put_lDataIndex(int32_t val) override {
        (void)val;
        return plat::S_OK;
    }
    plat::HResult RedrawData() override { return plat::S_OK; }
};

// The shell's own plug-in class: every method answers S_OK without effect (real plug-ins
// are libraries of their own).
class CNDXPlugin final : public plat::AutoObject<CNDXPlugin, ndx::INDXPlugin> {
public:
    plat::HResult RegisterNDXPlugin(std::string*, std::string*, std::string*, std::string*, std::string*,
                                    float*) override { return plat::S_OK; }
    // The services pointer is neither stored nor referenced, so TermPlugin has nothing to release.
    plat::HResult InitPlugin(int32_t, ndx::INDXServices*) override { return plat::S_OK; }
    plat::HResult TermPlugin() override { return plat::S_OK; }
    plat::HResult InitData() override { return plat::S_OK; }
    plat::HResult ClearData() override { return plat::S_OK; }
    // The count is not written: a variable preset to 0 reads as an empty list, while an
    // uninitialised one stays indeterminate.
    plat::HResult GetDataCount(int32_t*) override { return plat::S_OK; }
    plat::HResult GetDataValue(int32_t, const std::string&, std::string*) override { return plat::S_OK; }
    plat::HResult GetDataRealIndex(int32_t, int32_t*) override { return plat::S_OK; }
    // The flag keeps the caller's preset, here and in OnCommand and OnSelChanged, so S_OK alone
    // does not say that the input was handled.
    plat::HResult OnKey(int32_t, plat::VariantBool*) override { return plat::S_OK; }
    plat::HResult OnCommand(const std::string&, plat::VariantBool*) override { return plat::S_OK; }
    plat::HResult OnSelChanged(int32_t, plat::VariantBool*) override { return plat::S_OK; }
    plat::HResult ClearSelected() override { return plat::S_OK; }
    // AddToSelected records nothing, so after AddToSelected(3) a flag preset to false is still
    // false here.
    plat::HResult IsSelected(int32_t, plat::VariantBool*) override { return plat::S_OK; }
    plat::HResult AddToSelected(int32_t) override { return plat::S_OK; }
    plat::HResult RemoveFromSelected(int32_t) override { return plat::S_OK; }
    plat::HResult ChangePickList(const std::string&, const std::string&) override { return plat::S_OK; }
    plat::HResult GetPickListId(const std::string&, std::string*) override { return plat::S_OK; }
    plat::HResult UpdateFeedData(const std::string&, int32_t) override { return plat::S_OK; }
    plat::HResult ClearFeedData(const std::string&) override { return plat::S_OK; }
    plat::HResult GetFeedValue(const std::string&, const std::string&, std::string*) override { return plat::S_OK; }
    plat::HResult ConfigPlugin(ndx::INDXServices*) override { return plat::S_OK; }
};
