#pragma once
// The internet radio provider behind the shell's two radio lists: the saved stations of
// the data folder's "ZidOraza.xml" (view kind 29) and the rows of a directory search (view
// kind 30). It searches the two station directories through the internet radio library
// StationSeek (Components/StationSeek.so, its exports bound by name at each use), plays a
// station on the chosen audio output (a ShoutCast station through the library's player of
// that output, an MSN station through the now-playing window's music player), and shows
// the playing station in the now-playing window.
//
// Every call into the library that waits on the network (searches, the genre list, the
// refresh) and every play-list resolution runs on the provider's one worker thread while
// the interface thread keeps serving its loop behind the busy popup; the player exports
// stay on the interface thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/base/process.h"
#include "plat/ui/loop.h"
#include "providers/dataprovider.h"
#include "thread/thinthread.h"

class CMainFrame;
class CMusicView;
class CMusicDispatch;
class CGenSearch;
class CGenDataWnd;
class CRadioProvider;

// One station.
class CRadioRec : public _CDataRec {
public:
    // The station's variables (name, title and its artist and title parts, bit rate,
    // position, total, pages, the list state); the playing station's title refreshed first.
    std::string FormatText(std::string_view templ, int index) override;
    std::string GetRecType() override { return "IRadioDataRec"; }

    std::string m_sName;
    std::string m_sTitle;     // for the playing station the last stream title shown
    std::string m_sURL;       // stream or play-list address; identifies the station
    int32_t m_iBitrate = 0;   // kbit/s
    int32_t m_nSource = 0;    // 1 the MSN directory, 0 ShoutCast
    std::string m_sPosition;  // elapsed time or buffer fill while it plays
    std::string m_sTotal;     // kept empty: a stream has no length
    int32_t m_nTotal = 0;
    int32_t m_nPosition = 0;  // elapsed seconds
};

// One audio output.
struct CRadioDeviceRec {
    std::string m_sDevice;   // the output device's name as the players know it
    std::string m_sDisplay;  // the name shown
    CRadioRec m_rStation;    // what plays on it; an empty m_sURL means nothing
};

// The provider's worker: one task at a time, started on first use. Run hands it a task and
// keeps the calling interface thread's loop going (paints, timers and tasks; input is
// dropped) until the task is done.
class CRadioWorker : public ndx::CThinThread {
public:
    ~CRadioWorker() override;
    void Run(const std::function<void()>& work);
    // Tasks run so far (the tests read it).
    std::atomic<int> m_nTasks{0};

protected:
    void DoWork() override;

private:
    std::mutex m_lock;
    std::function<void()> m_task;
    std::atomic<bool> m_bDone{false};
    plat::ThreadId m_uiThread{};
};

class CRadioProvider : public CDataProvider {
public:
    // View kinds of the two lists.
    enum { kSavedView = 29, kFoundView = 30 };

    // componentsFolder: where StationSeek is looked for; dataFolder: where "ZidOraza.xml"
    // and "AudioDevDefs.dat" are. The outputs are read here.
    CRadioProvider(std::string componentsFolder, std::string dataFolder);
    ~CRadioProvider() override;

    // --- members -------------------------------------------------------------------------
    plat::Library m_hStationLib;  // StationSeek, unloaded until first use
    bool m_bSavedList = true;     // the view shows the saved stations (else the results)
    std::vector<CRadioRec> m_aSaved;       // saved stations in file order
    std::vector<CRadioRec*> m_aSavedView;  // m_aSaved in display order
    std::vector<CRadioRec> m_aFound;       // search results in arrival order
    std::vector<CRadioRec*> m_aFoundView;  // m_aFound in display order
    int32_t m_nDevice = 0;                 // the current output
    CRadioDeviceRec* m_pDevice = nullptr;
    std::vector<CRadioDeviceRec> m_aDevices;  // never empty
    std::string m_sSearch;
    int32_t m_nSearchSource = 0;  // 1 MSN, 0 ShoutCast
    bool m_bLocalSearch = false;  // the keyboard searches within the list
    bool m_bPlaying = false;      // a station has been started
    int32_t m_nGenre = 0;         // the genre chosen last (the menu's preselection)
    int32_t m_nPage = 0;          // current result page, 0 before any search
    int32_t m_nPages = 0;         // result pages, 0 before any search
    bool m_bSortByName = true;    // display order by name, else by bit rate

    // --- what the provider works with ----------------------------------------------------
    CMainFrame* m_pFrame = nullptr;  // null: the application's frame
    std::string m_sComponents;
    std::string m_sDataFolder;
    CRadioWorker m_worker;
    std::unique_ptr<CGenSearch> m_pKeyboard;
    CMainFrame* Frame() const;
    // The frame's radio provider (the records' variables ask it), null without one.
    static CRadioProvider* FrameRadio();

    // --- the list interface --------------------------------------------------------------
    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    int GetItemState(int nIndex) override;
    void InitData() override;
    bool OnKey(uint32_t nKey, int nList) override;
    bool OnAppCommand(plat::WindowHandle wnd, plat::LParam lParam, int nList) override;
    bool OnCommand(std::string_view sCommand, int nParam) override;
    bool OnSelChanged(int nIndex, int nList) override;
    void OnSearch(std::string_view sText, int nMode) override;
    void ChangePickList(std::string_view sFunc, std::string_view sID) override;
    std::string GetPickListId(std::string_view sFunc) override;
    std::string FormatText(std::string_view sText, CFeedInfo* pContext) override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;

    // --- named operations ----------------------------------------------------------------
    // The saved stations from "ZidOraza.xml"; a missing or broken file leaves them as they
    // were. False then.
    bool LoadStations();
    // Writes "ZidOraza.xml" atomically; false when it could not be written.
    bool SaveStations();
    // The two display lists rebuilt from their arrays in the current order.
    void SortStations();
    // The first saved station with the address, -1 when none.
    int FindSaved(const std::string& url) const;
    // A search of a directory (1 MSN, 0 ShoutCast) into the result list; the page values
    // are m_nPage and m_nPages (both 0: a new search).
    void SearchStations(int source, const std::string& text, bool byGenre);
    // The first entry of a ".pls" play list (any letter case), else the address itself.
    std::string ResolvePlaylist(const std::string& url);
    void SelectDevice(int index);
    void StopPlaying();
    // The outputs from "AudioDevDefs.dat" (enabled entries), "Default" without any.
    void LoadDevices();

    // --- the output controls (now-playing window, keys, application commands) ------------
    void ToggleMute();
    void VolumeUp();
    void VolumeDown();
    // "_radio_play_" when StationSeek is loaded.
    void PlayCurrent();
    // The current output's position (100-ns units); false without StationSeek.
    bool GetPosition(int64_t* position, int64_t* total);
    // The current output's buffer fill in per cent; 0 without StationSeek.
    int32_t GetBufferState();
    // StationSeek's AddDevice for an output; none without the library or the export.
    std::optional<int16_t> AddDevice(const std::string& device);

    // --- the shell's own -----------------------------------------------------------------
    bool LoadLibrary();
    template <class Fn>
    Fn Export(const char* name) const {
        return m_hStationLib.loaded() ? m_hStationLib.function<Fn>(name) : nullptr;
    }
    // The client identity the directory service is handed: the frame's client key (the
    // application's key name and code joined by "#"), empty while it has none.
    static std::string ClientKey();
    std::string StationsPath() const;
    // The text SaveStations writes (ISO-8859-1 bytes).
    std::string StationsText() const;
    // The current list (saved or results).
    std::vector<CRadioRec*>& CurrentList() { return m_bSavedList ? m_aSavedView : m_aFoundView; }
    // The record at the list window's cursor, null when the cursor is on no row.
    CRadioRec* CursorRecord();
    int ListCursor() const;
    CGenDataWnd* ListWindow() const;
    void RepaintList();
    void ResetList();
    // The now-playing window while its window exists, else null.
    CMusicView* NowPlaying() const;
    // The now-playing window's player driver when attached, else null.
    CMusicDispatch* NowPlayingPlayer() const;
    // The keyboard over the frame's main menu window.
    void OpenKeyboard(const char* title, const std::string& text);
    // The result at the cursor saved, or the saved station with its address removed.
    bool ToggleSaved();
    // Plays the row at the list window's cursor.
    void PlayStation();
    void DeleteStation();
    void RefreshStations();
    void GenreSearch();
    void DeviceMenu();
    void LocalSearch(std::string_view text);
    // The current output's playing address.
    std::string PlayingURL() const { return m_pDevice ? m_pDevice->m_rStation.m_sURL : std::string(); }
    // The current output's station record (for the now-playing window).
    bool PlaysMSN() const { return m_pDevice && m_pDevice->m_rStation.m_nSource == 1; }
    // Runs work on the worker under the busy popup with text.
    void RunBusy(const std::string& text, const std::function<void()>& work);

    bool m_bInStop = false;
    // Messages the yes/no question would show (the tests answer through the frame).
    int m_nRefreshAsked = 0;
};
