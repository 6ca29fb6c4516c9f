/*
 * Gives automation callers their way into the picture object, the value source and the design
 * manager, and answers the picture's two size properties. Each table ties a dispatch number and a
 * name to a C++ method pointer. The entries of the two interfaces point at pure virtual methods,
 * so a call ends in the override of whichever class implements them.
 */
#include "ndxui/uimgr.h"

const plat::DispatchTable& CNDXPicture::dispatchTable() {
    static const plat::DispatchTable table{
        plat::propGet<&CNDXPicture::get_Width>(1, "Width"),
        plat::propGet<&CNDXPicture::get_Height>(2, "Height"),
    };
    return table;
}

// A picture whose image was moved out by Take() still answers: it gives 0 with S_OK, so a caller
// must test the size itself, not the result code.
plat::HResult CNDXPicture::get_Width(int32_t* w) {
    if (!w) return plat::E_POINTER;
    *w = m_image.isNull() ? 0 : m_image.width();
    return plat::S_OK;
}

plat::HResult CNDXPicture::get_Height(int32_t* h) {
    if (!h) return plat::E_POINTER;
    *h = m_image.isNull() ? 0 : m_image.height();
    return plat::S_OK;
}

const plat::DispatchTable& INDXDataProvider::dispatchTable() {
    static const plat::DispatchTable table{plat::method<&INDXDataProvider::GetDataValue>(1, "GetDataValue")};
    return table;
}

const plat::DispatchTable& INDXUIMgr::dispatchTable() {
    // Callers may have bound to these numbers, so existing entries keep theirs; a further method
    // would take 18.
    static const plat::DispatchTable table{
        plat::method<&INDXUIMgr::CalcUIRects>(1, "CalcUIRects"),
        plat::method<&INDXUIMgr::DrawUI>(2, "DrawUI"),
        plat::method<&INDXUIMgr::DrawUIElement>(3, "DrawUIElement"),
        plat::method<&INDXUIMgr::GetUIElementsCount>(4, "GetUIElementsCount"),
        plat::method<&INDXUIMgr::GetUIElementType>(5, "GetUIElementType"),
        plat::method<&INDXUIMgr::GetUIElementPos>(6, "GetUIElementPos"),
        plat::method<&INDXUIMgr::GetUIModuleBase>(7, "GetUIModuleBase"),
        plat::method<&INDXUIMgr::SetUIScaleRect>(8, "SetUIScaleRect"),
        plat::method<&INDXUIMgr::ClearUIScaleRect>(9, "ClearUIScaleRect"),
        plat::method<&INDXUIMgr::GetUIElementParams>(10, "GetUIElementParams"),
        plat::method<&INDXUIMgr::GetUIButtonSel>(11, "GetUIButtonSel"),
        plat::method<&INDXUIMgr::SetUIButtonSel>(12, "SetUIButtonSel"),
        plat::method<&INDXUIMgr::DrawMenuLine>(13, "DrawMenuLine"),
        plat::method<&INDXUIMgr::GetUIScale>(14, "GetUIScale"),
        plat::method<&INDXUIMgr::GetUIBarSelPos>(15, "GetUIBarSelPos"),
        plat::method<&INDXUIMgr::DrawUIScroller>(16, "DrawUIScroller"),
        plat::method<&INDXUIMgr::GetUIInfoWindow>(17, "GetUIInfoWindow"),
    };
    return table;
}
