#pragma once
// What the view set-ups build besides the frame's own windows: the list window of a list
// view, the records the user, plug-in and module views hand out, the TV gallery's
// provider and the gallery's layout steps.
#include <memory>
#include <string>
#include <vector>

#include "app/mainframe.h"
#include "design/records.h"
#include "providers/datawnd.h"
#include "plat/ui/window.h"

// The list window of a list view: the provider's rows drawn by the common list window,
// with the positions the view history keeps (top row, cursor row, column) and the id of its
// view.
class CViewListWnd : public CGenDataWnd {
public:
    explicit CViewListWnd(CDataProvider* provider, CMainFrame* frame = nullptr) : CGenDataWnd(provider, frame) {}
    // A child of parent at rc (double clicks, arrow pointer, white background), hidden; the
    // list number and the positions stay as they were set.
    bool Create(plat::WindowHandle parent, const plat::Rect& rc);
    int GetDataCount() const { return m_pProvider ? m_pProvider->GetDataCount(m_nList) : 0; }
    // Puts the list at a saved place: first visible row, cursor row within the page and
    // cursor column, with the current index they name (by the grid's columns once it has
    // been laid out, one column before).
    void SetPositions(int topRow, int cursorRow, int cursorCol);
};

// The general module's record: a number, two texts and the item's files.
class CGenDataRec : public _CDataRec {
public:
    std::string GetRecType() override { return "GenDataRec"; }
    // The module's texts and pictures for the item (its real index in m_nNumber), through
    // the general module provider that made it (null: the frame's); the base's without one.
    std::string FormatText(std::string_view templ, int index) override;
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;
    int m_nNumber = 0;                   // the item's real index
    std::string m_sText1, m_sText2;      // the file to play, the information text
    std::vector<std::string> m_arFiles;
    class CGenModuleProvider* m_pOwner = nullptr;  // not owned
};

// The TV gallery's provider: one live preview per capture device a details window asks for
// (a custom element with a "capindex" attribute), once per device.
class CTVGallery : public CDataProvider {
public:
    void InitData() override { m_bStarted = true; }
    int GetDataCount(int) override { return static_cast<int>(m_arPreviews.size()); }
    void ShowPreview(_CCustomStyle* custom, plat::Window* parent) override;

    struct CPreview {
        int nCapIndex;
        plat::WindowHandle hParent;
        plat::Rect rc;  // in the parent's client area
    };
    std::vector<CPreview> m_arPreviews;
    bool m_bStarted = false;
};

// The gallery's template: the details panels named "tvtemplate" or "tv_…" are taken out of
// the view, walking from the last; the first met (the last in the list) is returned.
std::unique_ptr<_CBasicPanelStyle> TakeGalleryTemplate(_CViewPanel& view);
// Whether a details panel or layout cell name is one of the gallery's.
bool IsGalleryName(const std::string& name);
// The first layout row holding a gallery cell gets one cell per device, "tv_1" … "tv_<count>",
// each 32 % wide from (100 - 32 x count) / 2 on; with more than three devices the cells
// narrow to 100 / count % from 0 so that every preview is on the screen. False when no row
// has a gallery cell.
bool LayoutGalleryRow(_CViewPanel& view, int count);
