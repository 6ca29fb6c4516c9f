/*
 * Implements the host objects that plug-ins call by number or name, and passes their requests to
 * the shell's main frame. The dispatch tables bind those numbers to methods. Each CNDXConfig call
 * finds the frame through Frame(), then either reads a design value from it or sends it a window
 * message. A missing frame is no error: these methods still return S_OK and leave a default or
 * untouched output, so a caller has to judge by the outputs.
 */
#include "providers/hostobjects.h"

#include <algorithm>
#include <cstring>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/colorref.h"
#include "design/colors.h"
#include "design/records.h"
#include "ndxui/messages.h"

using plat::HResult;
using plat::S_OK;

const plat::DispatchTable& INDXConfig::dispatchTable() {
    static const plat::DispatchTable table{
        plat::method<&INDXConfig::GetColor>(1, "GetColor"),
        plat::method<&INDXConfig::GetTextStyle>(2, "GetTextStyle"),
        plat::method<&INDXConfig::ShowPopMessage>(3, "ShowPopMessage"),
        plat::method<&INDXConfig::ShowInfo>(4, "ShowInfo"),
        plat::method<&INDXConfig::ClearInfo>(5, "ClearInfo"),
        plat::method<&INDXConfig::RelayMsg>(6, "RelayMsg"),
        plat::method<&INDXConfig::SetDVDEvent>(7, "SetDVDEvent"),
        plat::method<&INDXConfig::SetDVDMsg>(8, "SetDVDMsg"),
    };
    return table;
}

const plat::DispatchTable& IPluginSrvcs::dispatchTable() {
    // The getter and the setter share number 1, which makes them two sides of one property.
    static const plat::DispatchTable table{
        plat::propGet<&IPluginSrvcs::get_lDataIndex>(1, "lDataIndex"),
        plat::propPut<&IPluginSrvcs::put_lDataIndex>(1, "lDataIndex"),
        plat::method<&IPluginSrvcs::RedrawData>(2, "RedrawData"),
    };
    return table;
}

namespace {

// An explicitly set s_pFrame wins over the application's main window. The result is null when
// neither exists, so callers test it.
CMainFrame* Frame() {
    if (CNDXConfig::s_pFrame) return CNDXConfig::s_pFrame;
    CKetTVPVRApp* app = GetApp();
    return app ? app->m_pMainWnd.get() : nullptr;
}

} // namespace

// An unknown name, or no frame, gives -1; a null lValue makes the call do nothing.
HResult CNDXConfig::GetColor(std::string sName, int32_t* lValue) {
    if (!lValue) return S_OK;
    CMainFrame* f = Frame();
    const CAttrVal* v = f ? f->FindNamedValue(sName) : nullptr;
    *lValue = v ? static_cast<int32_t>(ParseRGB(v->m_sValue)) : -1;
    return S_OK;
}

HResult CNDXConfig::GetTextStyle(std::string sName, std::string* sFont, std::string* sColor, int32_t* lSize,
                                 int32_t* lFlags, int32_t* lHAlign, int32_t* lVAlign) {
    CMainFrame* f = Frame();
    _CTextStyle* s = f ? f->FindTextStyle(sName) : nullptr;
    // For an unknown style the outputs keep whatever the caller had in them. For a known one, each
    // output may be null and is then skipped.
    if (!s) return S_OK;
    if (sFont) *sFont = s->m_sFont;
    if (sColor) *sColor = s->m_sColor;
    if (lSize) *lSize = s->m_nSize;
    // One bit per property: a style that is bold and shadowed gives 1 + 4 = 5.
    if (lFlags)
        *lFlags = (s->m_bBold ? 1 : 0) | (s->m_bItalic ? 2 : 0) | (s->m_bShadow ? 4 : 0) | (s->m_bMultiline ? 8 : 0) |
                  (s->m_bSizeByWidth ? 16 : 0) | (s->m_bSizeByHeight ? 32 : 0);
    if (lHAlign) *lHAlign = s->m_nAlign;
    if (lVAlign) *lVAlign = s->m_nVAlign;
    return S_OK;
}

HResult CNDXConfig::ShowPopMessage(std::string sMsg, int32_t lFlags, int32_t lRetWnd, int32_t* lRet) {
    ndx::ui::CShowMessageRequest req;
    // The record holds 127 characters and the terminator; a longer text is cut there.
    std::memcpy(req.text, sMsg.data(), std::min(sMsg.size(), sizeof req.text - 1));
    req.buttons = lFlags;
    req.owner = lRetWnd;
    int32_t r = 0;
    if (CMainFrame* f = Frame(); f && f->exists())
        r = static_cast<int32_t>(f->send(ndx::ui::WM_NDX_SHOW_MESSAGE, 0, reinterpret_cast<plat::LParam>(&req)));
    // Any answer other than 1, and also no frame window, is reported as 0.
    if (lRet) *lRet = r == 1 ? 1 : 0;
    return S_OK;
}

HResult CNDXConfig::ShowInfo(int32_t lType, int32_t lSrcW, int32_t lSrcH, int32_t lDstX, int32_t lDstY, int32_t lDstW,
                             int32_t lDstH, int32_t lWnd) {
    // The handler reads these seven values by position, so the order is part of the message. The
    // array lives on this stack and must not be kept after send returns.
    int32_t info[7] = {lSrcW, lSrcH, lDstX, lDstY, lDstW, lDstH, lWnd};
    if (CMainFrame* f = Frame(); f && f->exists())
        f->send(ndx::ui::WM_NDX_PLAYER_INFO, static_cast<plat::WParam>(lType), reinterpret_cast<plat::LParam>(info));
    return S_OK;
}

HResult CNDXConfig::ClearInfo() {
    // Same message as ShowInfo, but with type 0 and a null array, so the handler must not read the
    // array unchecked.
    if (CMainFrame* f = Frame(); f && f->exists()) f->send(ndx::ui::WM_NDX_PLAYER_INFO, 0, 0);
    return S_OK;
}

HResult CNDXConfig::RelayMsg(int32_t lMsg, int32_t lWParam, int32_t lHParam) {
    // The message number comes from the caller; lHParam travels as the LParam.
    if (CMainFrame* f = Frame(); f && f->exists())
        f->send(static_cast<plat::MessageId>(lMsg), static_cast<plat::WParam>(lWParam), static_cast<plat::LParam>(lHParam));
    return S_OK;
}

HResult CNDXConfig::SetDVDEvent(int32_t lWParam, int32_t lHParam) {
    if (CMainFrame* f = Frame(); f && f->exists())
        f->send(ndx::ui::WM_NDX_PLAYER_EVENT, static_cast<plat::WParam>(lWParam), static_cast<plat::LParam>(lHParam));
    return S_OK;
}

HResult CNDXConfig::SetDVDMsg(int32_t lWParam, int32_t lHParam) {
    if (CMainFrame* f = Frame(); f && f->exists())
        f->send(ndx::ui::WM_NDX_PLAYER_NOTIFY, static_cast<plat::WParam>(lWParam), static_cast<plat::LParam>(lHParam));
    return S_OK;
}
