#pragma once
// The shell's UI manager: components beside the shell (the player) lay out and paint panels
// of the shell's current design into pictures, query the panels' elements, draw skinned
// menu lines and scroll arrows and learn the shell's drawing scale.
#include <string>

#include "design/datarec.h"
#include "ndxui/uimgr.h"

class CMainFrame;
class _CBasicPanelStyle;
class _CViewPanel;

// A component's value source as a record, for one drawing call (not counted).
class CExtDataRec : public _CDataRec {
public:
    explicit CExtDataRec(INDXDataProvider* provider) : m_pProvider(provider) {}
    std::string FormatText(std::string_view templ, int index) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;
    INDXDataProvider* m_pProvider;
};

class CNDXUIMgr final : public plat::AutoObject<CNDXUIMgr, INDXUIMgr> {
public:
    plat::HResult CalcUIRects(std::string sModule, std::string sPanel, int32_t lX, int32_t lY, int32_t lW,
                              int32_t lH) override;
    plat::HResult DrawUI(std::string sModule, std::string sPanel, int32_t clTrans, plat::Ref<INDXDataProvider> pProvider,
                         plat::DispatchRef* ppPict) override;
    plat::HResult DrawUIElement(std::string sModule, std::string sPanel, int32_t lIndex, int16_t iSel,
                                plat::Ref<INDXDataProvider> pDataProvider, plat::DispatchRef pPict) override;
    plat::HResult GetUIElementsCount(std::string sModule, std::string sPanel, int32_t nType, int32_t* lCount) override;
    plat::HResult GetUIElementType(std::string sModule, std::string sPanel, int32_t lIndex, int32_t* pType) override;
    plat::HResult GetUIElementPos(std::string sModule, std::string sPanel, int32_t nType, int32_t lIndex, int32_t* pRetX,
                                  int32_t* pRetY, int32_t* pRetW, int32_t* pRetH) override;
    plat::HResult GetUIModuleBase(std::string sModule, std::string* pRetPath) override;
    plat::HResult SetUIScaleRect(int32_t lX, int32_t lY, int32_t lW, int32_t lH) override;
    plat::HResult ClearUIScaleRect() override;
    plat::HResult GetUIElementParams(std::string sModule, std::string sPanel, int32_t nType, int32_t lIndex,
                                     std::string* bsText, std::string* bsFunc, std::string* bsData) override;
    plat::HResult GetUIButtonSel(std::string sModule, std::string sPanel, int32_t* plSel) override;
    plat::HResult SetUIButtonSel(std::string sModule, std::string sPanel, int32_t lSel) override;
    plat::HResult DrawMenuLine(std::string sStr1, std::string sStr2, int32_t lW, int32_t lH, int32_t nType,
                               plat::VariantBool bSelected, plat::DispatchRef* ppPict) override;
    plat::HResult GetUIScale(int32_t* plTop, int32_t* plBottom) override;
    plat::HResult GetUIBarSelPos(std::string sModule, std::string sPanel, int32_t* pRetX, int32_t* pRetY,
                                 int32_t* pRetW, int32_t* pRetH) override;
    plat::HResult DrawUIScroller(int32_t nType, int32_t clTrans, int32_t lW, int32_t lH,
                                 plat::DispatchRef* ppPict) override;
    plat::HResult GetUIInfoWindow(int32_t* lpWnd) override;

    // The view sModule (letter case ignored) and its panel sPanel (the view's main panel
    // when empty); false when either is missing.
    bool Resolve(const std::string& sModule, const std::string& sPanel, _CViewPanel*& view,
                 _CBasicPanelStyle*& panel) const;
    // Where the frame is reached: set for tests, else the application's main window.
    static inline CMainFrame* s_pFrame = nullptr;
};
