#pragma once
// The "Now Playing" page (dialog 135): the current zone's selection, the playing track's
// name and times, its picture, and the transport commands of the tool bar.
#include <cstdint>
#include <memory>

#include "plat/dialog.h"
#include "plat/gfx/image.h"

class CMusCtrlDoc;

class CNowPlayingPage : public plat::Dialog {
public:
    enum {
        IDD = 135,
        IDC_LIST = 1000,      // the selection: "Track", "Artist", "Album"
        IDC_PICTURE = 1016,   // hidden: holds the current picture
        IDC_TRACK = 1020,     // the playing track's name
        IDC_TIMES = 1021,     // "01:02:03/01:12:01"
        IDC_PICTURE_AREA = 1025,
    };
    // Tool bar commands (routed here whatever page is shown).
    enum {
        ID_PLAY = 1004,
        ID_STOP = 1006,
        ID_PREV_TRACK = 1008,
        ID_NEXT_TRACK = 1009,
        ID_BACKWARD = 1021,
        ID_FORWARD = 1022,
    };
    static constexpr uintptr_t kStateTimer = 10;
    static constexpr int kStatePeriodMs = 2000;
    static constexpr uint32_t kPageBack = 0xD00000;   // RGB(0, 0, 208)
    static constexpr uint32_t kListBack = 0xF80000;   // RGB(0, 0, 248)
    static constexpr int32_t kPlaying = 1;

    static plat::DialogTemplate Template();
    CNowPlayingPage();
    ~CNowPlayingPage() override;

    // Creates the page as a hidden child dialog of the main dialog (starts the state timer).
    bool CreatePage(plat::WindowHandle mainDialog);
    void SetDocument(CMusCtrlDoc* doc) { m_pDoc = doc; }
    CMusCtrlDoc* GetDocument() const { return m_pDoc; }

    // --- answers arriving (called by the document) ------------------------------------------
    // NMS_SELECTED_FILES: the list from the selection; forgets the current track.
    void RebuildList();
    // NMS_MUSIC_STATUS after NMS_MC_GET_STATE: state and position in the selection.
    void UpdateState(int32_t state, int32_t pos);
    // NMS_MUSIC_STATUS after NMS_MC_GET_POSITION: kept for the next state update.
    void StorePosition(int64_t pos, int64_t length);
    // NMS_IMAGE: the picture of the playing track (a null picture clears it).
    void SetPicture(const plat::Image& picture);

    // The tab "Now Playing" was chosen: empties the list, forgets the current track and asks
    // for the zone's selection.
    void OnTabShown();
    // Forgets the current track (-1).
    void ForgetCurrent() { m_nCurrent = -1; }
    // Tool bar commands (routed here after the main dialog): true when the id is one of
    // them (and it ran).
    bool OnCmdMsg(int id);
    // The selected list item (-1: none).
    int GetSelectedItem() const;

    // State read by the main dialog and the tests.
    int GetCurrent() const { return m_nCurrent; }
    int32_t GetState() const { return m_nState; }
    int64_t GetPosition() const { return m_nPosition; }
    int64_t GetLength() const { return m_nLength; }
    const plat::Image& GetPicture() const { return m_picture; }
    // Where a picture of that size is drawn in an area: the largest size that fits with its
    // aspect ratio kept, centred.
    static plat::Rect FitPicture(plat::Size picture, const plat::Rect& area);
    // The area the picture is drawn in (the group box's rectangle, page client pixels).
    plat::Rect PictureArea() const;
    // "hh:mm:ss" of a time in 100-ns units (whole seconds).
    static std::string FormatTime(int64_t units);

    bool OnInitDialog() override;

private:
    void Layout();
    void Play();
    void Transport(void (CMusCtrlDoc::*request)());
    void AskState();
    void OnTimer();
    void OnPaint();
    plat::ListView* List() const;

    CMusCtrlDoc* m_pDoc = nullptr;
    int m_nCurrent = -1;
    int32_t m_nState = 0;
    int64_t m_nPosition = 0;
    int64_t m_nLength = 0;
    plat::Image m_picture;
    // Timer 10 on the suite's clock (a test moves it on): WM_TIMER every period.
    class StateTimer;
    std::unique_ptr<StateTimer> m_pTimer;
};
