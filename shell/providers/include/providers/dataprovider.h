#pragma once
// The list data source of the shell. Every list view gets its rows from an object of a
// class derived from CDataProvider: the list window draws them, the frame sends it keys,
// application commands, design commands and searches, and the design engine asks it for
// view-level variables and pictures. The base provides nothing and takes nothing; a
// provider overrides only what it needs.
//
// List number (nList): -1 is the list of the frame's current view (what the frame always
// passes); any other value is a view id of the frame naming a second list of the same
// provider. A provider with one list ignores it.
//
// Records: a record GetDataRec hands out belongs to the provider and lives until its next
// InitData (or refresh) or its end; callers neither delete nor keep it across a reload.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "design/datarec.h"
#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/ui/window.h"

class _CBasicPanelStyle;
class _CCustomStyle;
class CFeedInfo;
class CDetails;
class CChanProgData;

// The marking of a row (GetItemState).
enum : int {
    kItemPlain = 0,    // nothing special
    kItemMarked = 1,   // selected, queued or downloading
    kItemCurrent = 2,  // the row playing now
};

class CDataProvider {
public:
    CDataProvider() = default;
    CDataProvider(const CDataProvider&) = delete;
    CDataProvider& operator=(const CDataProvider&) = delete;
    // The frame keeps its providers by this base, so the destructor is virtual; it does
    // nothing here.
    virtual ~CDataProvider();

    // --- the 27 operations, in this order --------------------------------------------
    // Rows of a list.
    virtual int GetDataCount(int nList);
    // The record of row nIndex, owned by the provider; null for an index outside the list.
    virtual _CDataRec* GetDataRec(int nIndex, int nList);
    // The marking (kItemPlain, kItemMarked, kItemCurrent) of row nIndex of the current list.
    virtual int GetItemState(int nIndex);
    // The design panel the list is drawn in; its first two child panels are the ordinary
    // and the current-cell styles. Null: the list window draws nothing.
    virtual _CBasicPanelStyle* GetViewPanel();
    virtual void* ReservedA();
    virtual void ReservedB();
    // True when the provider closed windows it had made for its view.
    virtual bool ReleaseViews();
    // (Re)loads the list; every record handed out before is invalid afterwards.
    virtual void InitData();
    // A key (virtual-key code or character) the list window and the frame do not use;
    // true when taken.
    virtual bool OnKey(uint32_t nKey, int nList);
    // An application command (its code in bits 16-27 of lParam); true when taken.
    virtual bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList);
    // A design command such as "_music_track_next_" (the frame passes -1); true when taken.
    virtual bool OnCommand(std::string_view sCommand, int nParam);
    // The list window drew row nIndex as the current one. The result is not used.
    virtual bool OnSelChanged(int nIndex, int nList);
    // The search keyboard's text: nMode -1 while typing, 0 when confirmed.
    virtual void OnSearch(std::string_view sText, int nMode);
    // The live previews of "previewtv" elements (the TV gallery's).
    virtual void ShowPreview(_CCustomStyle* pElement, plat::Window* pParent);
    virtual void HidePreview(_CCustomStyle* pElement, int nUnused);
    virtual void FocusPreview(_CCustomStyle* pElement, int nFlag);
    virtual bool StartPreview(_CCustomStyle* pElement);
    virtual bool PreviewKey(_CCustomStyle* pElement, uint32_t nKey);
    virtual bool PreviewAppCommand(_CCustomStyle* pElement, plat::WParam wParam, plat::LParam lParam);
    // pRect: the caller's window rectangle on the screen; the other values are reserved.
    virtual void GetPreviewRect(_CCustomStyle* pElement, int nReserved, plat::Rect* pRect,
                                int nReserved2, int nReserved3, int nReserved4);
    // Before the information window pWnd formats its texts; may give it another record.
    virtual void GetPreviewProgram(_CCustomStyle* pElement, CDetails* pWnd, _CDataRec* pRec);
    // The choice sID of the pick list sFunc (sort order, filter, mode).
    virtual void ChangePickList(std::string_view sFunc, std::string_view sID);
    // The current entry of the pick list sFunc (or the current form of a state-dependent
    // command); empty when there is none.
    virtual std::string GetPickListId(std::string_view sFunc);
    virtual void ReservedC(int nValue);
    // The view-level variables of a design text expanded. pContext: the panel's feed block
    // when the text belongs to a feed panel, else null.
    virtual std::string FormatText(std::string_view sText, CFeedInfo* pContext);
    // A view-level picture named by sName (which may hold variables), from the frame's
    // picture cache (bCopy asks for a copy of the cached one); bCached becomes true
    // whenever a picture is returned and is left alone otherwise.
    virtual std::shared_ptr<const plat::Image> GetImage(std::string_view sName, CFeedInfo* pContext,
                                                        bool bCopy, bool& bCached);
    // Appends the type names of the records the provider hands out (none: any record).
    virtual void GetRecTypes(std::vector<std::string>& arTypes);

    // --- what the frame further asks of particular providers ---------------------------
    // The music provider: the index of the playing track in its list (-1 none).
    virtual int FindPlayingIndex();
    // The TV gallery: the window of its current live preview (none: null).
    virtual plat::Window* GetPreviewWnd();
    // The recorded-TV provider: its list sorted by title (0), date, size or channel (3).
    virtual void SortBy(int key);
    // The guide row at the list's cursor, or null.
    virtual CChanProgData* GetProgramRec(int list);
    // The photos provider: a slide show runs.
    virtual bool IsSlideShowOn();
};

// The design panel almost every provider draws its list in: the main panel of the design
// frame's current view (null without a view or a main panel). Providers answer it from
// GetViewPanel.
_CBasicPanelStyle* CurrentViewMainPanel();
