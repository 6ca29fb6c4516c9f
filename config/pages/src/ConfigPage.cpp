/*
 * Base of the configuration pages: a child-window dialog that is made modeless in its parent and
 * reports its own destruction through a shared callback.
 */
#include "pages/ConfigPage.h"

#include "plat/dialog/consts.h"

using namespace plat;

std::function<void(const CConfigPage&)> CConfigPage::s_onDeleted;

DialogTemplate CConfigPage::PageTemplate(int id, int cx, int cy) {
    DialogTemplate t;
    t.id = id;
    t.cx = cx;
    t.cy = cy;
    t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    return t;
}

CConfigPage::CConfigPage(int templateId, std::string name, WindowHandle parent)
    : Dialog(PageTemplate(templateId)), m_nTemplate(templateId), m_sName(std::move(name)), m_parent(parent) {}

CConfigPage::~CConfigPage() {
    if (s_onDeleted) s_onDeleted(*this);
}

bool CConfigPage::CreatePage() { return createModeless(m_parent, true); }

// A page hands Cancel to its parent as a posted button click; without a parent nothing happens.
void CConfigPage::OnCancel() {
    if (m_parent) postMessage(m_parent, WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
}
