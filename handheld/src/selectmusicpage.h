#pragma once
// The "Select Music" page (dialog 132): the artists with their albums in a tree, and the
// chosen album's tracks in a report list whose check marks show which tracks are in the
// current zone's selection. Ticking a track adds it there, unticking removes it.
#include <cstdint>

#include "plat/dialog.h"

class CMusCtrlDoc;

class CSelectMusicPage : public plat::Dialog {
public:
    enum {
        IDD = 132,
        IDC_LIST = 1000,     // list box (no function)
        IDC_SELECT = 1015,   // push button "Select" (no function)
        IDC_TREE = 1018,     // artists with their albums
        IDC_TRACKS = 1019,   // the chosen album's tracks, with check boxes
    };
    static constexpr int ID_SELECT_ALL = 1011;     // "Select &All" (the main dialog's command)
    static constexpr uint32_t kListBack = 0xF80000;  // RGB(0, 0, 248)
    static constexpr uint32_t kListText = 0xFFFFFF;
    static constexpr int kGestureContextMenu = 1000;  // the tap-and-hold notification code

    static plat::DialogTemplate Template();
    CSelectMusicPage();

    // Creates the page as a hidden child dialog of the main dialog.
    bool CreatePage(plat::WindowHandle mainDialog);
    // The document the page reads and sends through (the main dialog sets it whenever it
    // makes a new one; null: none).
    void SetDocument(CMusCtrlDoc* doc) { m_pDoc = doc; }
    CMusCtrlDoc* GetDocument() const { return m_pDoc; }

    // --- answers arriving (called by the document) ------------------------------------------
    // NMS_ARTISTS: one root item per artist, each with an expand button before its albums
    // come.
    void RebuildTree();
    // NMS_ALBUMS: the selected artist's branch from its album list.
    void RebuildArtist();
    // NMS_ALBUM_FILES: the track list from the selected album's tracks, ticked from the
    // selection.
    void RebuildTracks();
    // NMS_SELECTED_FILES: the track list's check marks from the new selection (nothing
    // while the list is empty).
    void RenewChecks();
    bool HasTracks() const;

    // The tab "Select Music" was chosen (the main dialog shows the page): asks for the
    // artists and the zone's selection when connected and the tree is empty.
    void OnTabShown();

    // The track list's item for a tap (the first column); what the tap sends.
    void OnTrackTap(int item);
    // The tap-and-hold menu at a point of the track list (its client pixels).
    void OnTrackHold(plat::Point at);

    bool OnInitDialog() override;

    bool IsTreeEmpty() const;

private:
    void Layout();
    plat::LResult OnNotify(plat::WParam w, plat::LParam l);
    void OnExpanding(plat::TreeItem item);
    void OnSelChanged(plat::TreeItem item);
    // Adds the item's track to the selection, or removes it when its mark was set.
    void SendTrackRequest(int item, bool wasChecked);
    plat::TreeView* Tree() const;
    plat::ListView* Tracks() const;

    CMusCtrlDoc* m_pDoc = nullptr;
    int m_nTapItem = -1;          // the item whose check mark the running tap changed
    bool m_bTapWasChecked = false;  // its mark before the tap
    bool m_bRebuilding = false;   // the page changes its own controls
    bool m_bExpanding = false;    // an artist being expanded is made the selected item
};
