#pragma once
// The shell's design manager (`INDXUIMgr`) as components call it to lay out and draw panels
// of the shell's current design, the value source they hand it (`INDXDataProvider`), the
// enumerations of the shell's type library, and the picture object that carries a drawn
// bitmap between the shell, its plug-ins and the player.
#include <cstdint>
#include <string>

#include "plat/com/binding.h"
#include "plat/gfx/image.h"

namespace ndx::ui {

constexpr const char* kUIMgrIid = "{84C85078-A611-4AEA-B15C-8E3F8E8BF8A1}";
constexpr const char* kDataProviderIid = "{596EC177-45F2-4BF5-B691-1507176C3FC1}";
constexpr const char* kShellLibId = "{84DB820F-E20B-4832-BBC5-06524CB6A944}";

} // namespace ndx::ui

enum CUIElementType : int32_t { uiNone = 0, uiText = 1, uiImage = 2, uiCustom = 3, uiOption = 4, uiButton = 5 };
enum CUIMenuType : int32_t { mnNone = 0, mnNormal = 1, mnPick = 2, mnMenu = 3, mnLeftRight = 4 };
enum CUIScrollType : int32_t { uiScrollUp = 0, uiScrollDown = 1, uiScrollLeft = 2, uiScrollRight = 3 };

// A picture: one owned image. Whoever receives it may take the image over, after which the
// object holds none (the receiver then owns what it drew).
class CNDXPicture : public plat::AutoObject<CNDXPicture> {
public:
    explicit CNDXPicture(plat::Image image = {}) : m_image(std::move(image)) {}
    static const plat::DispatchTable& dispatchTable();

    const plat::Image& Image() const { return m_image; }
    plat::Image Take() { return std::exchange(m_image, plat::Image()); }
    bool HasImage() const { return !m_image.isNull(); }
    // Picture size in pixels (automation: Width, Height).
    plat::HResult get_Width(int32_t* w);
    plat::HResult get_Height(int32_t* h);

private:
    plat::Image m_image;
};

// The value source of one drawing call: the text of a page variable.
class INDXDataProvider : public plat::Dispatch {
public:
    virtual plat::HResult GetDataValue(std::string sName, std::string* sValue) = 0;
    static const plat::DispatchTable& dispatchTable();
};

// The shell's design manager. Pictures come back as CNDXPicture objects.
class INDXUIMgr : public plat::Dispatch {
public:
    virtual plat::HResult CalcUIRects(std::string sModule, std::string sPanel, int32_t lX, int32_t lY, int32_t lW,
                                      int32_t lH) = 0;
    virtual plat::HResult DrawUI(std::string sModule, std::string sPanel, int32_t clTrans,
                                 plat::Ref<INDXDataProvider> pProvider, plat::DispatchRef* ppPict) = 0;
    virtual plat::HResult DrawUIElement(std::string sModule, std::string sPanel, int32_t lIndex, int16_t iSel,
                                        plat::Ref<INDXDataProvider> pDataProvider, plat::DispatchRef pPict) = 0;
    virtual plat::HResult GetUIElementsCount(std::string sModule, std::string sPanel, int32_t nType,
                                             int32_t* lCount) = 0;
    virtual plat::HResult GetUIElementType(std::string sModule, std::string sPanel, int32_t lIndex, int32_t* pType) = 0;
    virtual plat::HResult GetUIElementPos(std::string sModule, std::string sPanel, int32_t nType, int32_t lIndex,
                                          int32_t* pRetX, int32_t* pRetY, int32_t* pRetW, int32_t* pRetH) = 0;
    virtual plat::HResult GetUIModuleBase(std::string sModule, std::string* pRetPath) = 0;
    virtual plat::HResult SetUIScaleRect(int32_t lX, int32_t lY, int32_t lW, int32_t lH) = 0;
    virtual plat::HResult ClearUIScaleRect() = 0;
    virtual plat::HResult GetUIElementParams(std::string sModule, std::string sPanel, int32_t nType, int32_t lIndex,
                                             std::string* bsText, std::string* bsFunc, std::string* bsData) = 0;
    virtual plat::HResult GetUIButtonSel(std::string sModule, std::string sPanel, int32_t* plSel) = 0;
    virtual plat::HResult SetUIButtonSel(std::string sModule, std::string sPanel, int32_t lSel) = 0;
    virtual plat::HResult DrawMenuLine(std::string sStr1, std::string sStr2, int32_t lW, int32_t lH, int32_t nType,
                                       plat::VariantBool bSelected, plat::DispatchRef* ppPict) = 0;
    virtual plat::HResult GetUIScale(int32_t* plTop, int32_t* plBottom) = 0;
    virtual plat::HResult GetUIBarSelPos(std::string sModule, std::string sPanel, int32_t* pRetX, int32_t* pRetY,
                                         int32_t* pRetW, int32_t* pRetH) = 0;
    virtual plat::HResult DrawUIScroller(int32_t nType, int32_t clTrans, int32_t lW, int32_t lH,
                                         plat::DispatchRef* ppPict) = 0;
    virtual plat::HResult GetUIInfoWindow(int32_t* lpWnd) = 0;
    static const plat::DispatchTable& dispatchTable();
};
