/*
 * Supplies the neutral answers of a data provider: no rows, no records, no panel and no key or
 * command handled, so that a concrete provider need define only what it supports. The list window
 * reads these answers as "nothing to show" or "pass it on". CurrentViewMainPanel stands apart and
 * looks up the main panel of the design frame's current view.
 */
#include "providers/dataprovider.h"

#include "design/frame.h"
#include "design/records.h"

CDataProvider::~CDataProvider() = default;

int CDataProvider::GetDataCount(int) { return 0; }
_CDataRec* CDataProvider::GetDataRec(int, int) { return nullptr; }
int CDataProvider::GetItemState(int) { return kItemPlain; }
_CBasicPanelStyle* CDataProvider::GetViewPanel() { return nullptr; }
void* CDataProvider::ReservedA() { return nullptr; }
void CDataProvider::ReservedB() {}
bool CDataProvider::ReleaseViews() { return false; }
void CDataProvider::InitData() {}
// False means not consumed, and the list window then posts the key to the frame.
bool CDataProvider::OnKey(uint32_t, int) { return false; }
bool CDataProvider::OnAppCommand(plat::WindowHandle, plat::LParam, int) { return false; }
bool CDataProvider::OnCommand(std::string_view, int) { return false; }
bool CDataProvider::OnSelChanged(int, int) { return false; }
void CDataProvider::OnSearch(std::string_view, int) {}
void CDataProvider::ShowPreview(_CCustomStyle*, plat::Window*) {}
void CDataProvider::HidePreview(_CCustomStyle*, int) {}
void CDataProvider::FocusPreview(_CCustomStyle*, int) {}
bool CDataProvider::StartPreview(_CCustomStyle*) { return false; }
bool CDataProvider::PreviewKey(_CCustomStyle*, uint32_t) { return false; }
bool CDataProvider::PreviewAppCommand(_CCustomStyle*, plat::WParam, plat::LParam) { return false; }
void CDataProvider::GetPreviewRect(_CCustomStyle*, int, plat::Rect*, int, int, int) {}
void CDataProvider::GetPreviewProgram(_CCustomStyle*, CDetails*, _CDataRec*) {}
void CDataProvider::ChangePickList(std::string_view, std::string_view) {}
std::string CDataProvider::GetPickListId(std::string_view) { return {}; }
void CDataProvider::ReservedC(int) {}
// Placeholders stay in the text as they are, since there are no values here to fill them.
std::string CDataProvider::FormatText(std::string_view sText, CFeedInfo*) { return std::string(sText); }
std::shared_ptr<const plat::Image> CDataProvider::GetImage(std::string_view, CFeedInfo*, bool, bool&) {
    return nullptr;
}
void CDataProvider::GetRecTypes(std::vector<std::string>&) {}

// Rows count from 0, so -1 is free to mean that no row is playing.
int CDataProvider::FindPlayingIndex() { return -1; }
plat::Window* CDataProvider::GetPreviewWnd() { return nullptr; }
void CDataProvider::SortBy(int) {}
CChanProgData* CDataProvider::GetProgramRec(int) { return nullptr; }
bool CDataProvider::IsSlideShowOn() { return false; }

// Yields null when there is no design frame or no current view, so callers must check the result.
_CBasicPanelStyle* CurrentViewMainPanel() {
    CDesignFrame* f = GetDesignFrame();
    _CViewPanel* view = f ? f->GetCurrentView() : nullptr;
    return view ? ItemAt(view->m_mainPanels, view->m_nMainPanel) : nullptr;
}
