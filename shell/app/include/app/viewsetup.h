#pragma once
// What the view set-ups build besides the frame's own windows: the list window of a list
// view, the records the user, plug-in and module views hand out, the TV gallery's
// provider and the gallery's layout steps.
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// The TV gallery's provider: a live preview, a TV view of its own device, over each
// "previewtv" element the page's information windows draw, once per capture device (the
// element's "capindex"). The focused preview plays its sound and becomes the frame's main TV
// view, which it stays after the gallery has gone. The gallery owns every preview but the
// frame's main TV view.
class CTVGallery : public CDataProvider {
public:
    explicit CTVGallery(CMainFrame* frame = nullptr) : m_pFrame(frame) {}
    ~CTVGallery() override;
    CTVGallery(const CTVGallery&) = delete;
    CTVGallery& operator=(const CTVGallery&) = delete;
    void InitData() override { m_bStarted = true; }
    // The previews count as the page's rows (the frame's focus step asks for them).
    int GetDataCount(int) override { return static_cast<int>(m_arPreviews.size()); }
    // Every preview but the main TV view closed and deleted, the list emptied, the main
    // view's focus target cleared. Always true.
    bool ReleaseViews() override;
    // The element's preview over the parent window (screen coordinates, a popup): the main
    // TV view when it shows the device already, else a new view with live TV, muted.
    void ShowPreview(_CCustomStyle* element, plat::Window* parent) override;
    // The element's preview out of the list; closed and deleted unless it is the main view.
    void HidePreview(_CCustomStyle* element, int unused) override;
    // Focus (the preview's window has the keyboard focus, or force): its sound on, it becomes
    // the main view and shows its programme information; else it is muted. Nothing while the
    // frame lays out the page.
    void FocusPreview(_CCustomStyle* element, int force) override;
    // The preview full screen; false when the element has none.
    bool StartPreview(_CCustomStyle* element) override;
    // The key or command handed to the preview's window; true whenever the element has one.
    bool PreviewKey(_CCustomStyle* element, uint32_t key) override;
    bool PreviewAppCommand(_CCustomStyle* element, plat::WParam wParam, plat::LParam lParam) override;
    // The caller moved or changed size to *rect (screen): the preview follows its panel there.
    void GetPreviewRect(_CCustomStyle* element, int reserved, plat::Rect* rect, int, int, int) override;
    // The programme on air on the preview's device becomes the record the window shows.
    void GetPreviewProgram(_CCustomStyle* element, CDetails* wnd, _CDataRec* record) override;
    // The last focused preview's window.
    plat::Window* GetPreviewWnd() override;

    // The index in m_arPreviews of the first preview of that capture device, -1 none.
    int FindPreview(int capIndex) const;
    // The element's capture index: its "capindex" attribute read as a decimal integer (blanks
    // and a sign allowed before the digits; no digits read as 0); none without a value.
    static std::optional<int> CapIndex(const _CCustomStyle& element);

    CMainFrame* m_pFrame;                 // not owned
    std::vector<CTVView*> m_arPreviews;   // in the order shown; all but the main view owned
    int m_nSelPreview = 0;                // the preview last focused
    bool m_bLayingOut = false;            // the frame lays the page out: focus changes wait
    bool m_bStarted = false;

private:
    CTVView* PreviewOf(_CCustomStyle* element) const;
    // A view leaving the list: closed and deleted unless it is the main view now.
    void Drop(CTVView* view);
    // The programme records handed to the information windows, by window.
    std::vector<std::pair<CDetails*, std::unique_ptr<_CDataRec>>> m_arProgRecs;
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
