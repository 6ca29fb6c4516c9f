#pragma once
// The media library providers the frame's media views show: movies, music, photos and
// internet radio. Each keeps the state the view set-ups read and write (view mode, lists,
// current indexes) and loads its list in InitData through its source; the library readers
// that fill the lists plug in as sources, so a provider without one keeps the lists it was
// given.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/moviedata.h"
#include "media/movieprovider.h"
#include "media/musicdata.h"
#include "plat/base/process.h"
#include "providers/dataprovider.h"
#include "providers/dispatch.h"
#include "store/events.h"

// The music library.
class CMusicDataProvider : public CDataProvider {
public:
    enum { kStart = 0, kAlbums = 1, kFiles = 2, kSelFiles = 3, kArtRes = 4, kDetails = 6, kOnly = 7 };
    // The list number of the music view's second list window.
    enum { kSecondList = 14 };
    CMusicDataProvider() = default;
    ~CMusicDataProvider() override;

    // List -1: the rows of the view mode; list 14: the second list (the current artist's
    // albums in the start view, else the current device's selection).
    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    void InitData() override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;
    int FindPlayingIndex() override;
    // The music module's event with the record's values (rec may be null) and the player's
    // length and position. True when an action replaces the caller's own handling.
    bool FireEvent(int event, _CDataRec* rec, int64_t length = 0, int64_t position = 0);
    // The current output device, or null.
    CDeviceRec* CurrentDevice();
    // The tags of a file through the disc library's GetFileDetails (loaded from the
    // Components folder on first use); the fields stay as they are without it.
    void ReadFileDetails(const std::string& path, CMusicFileRec& rec);
    // A disc arrived in or left drive (a device path). Removal stops the now-playing music
    // that plays from that drive (m_stopPlaying) and clears the playing file; both refresh
    // the CD state (m_sCDDrive, m_bCDPresent).
    void OnDiscArrival(const std::string& drive);
    void OnDiscRemoval(const std::string& drive);
    std::string m_sComponents;   // where the disc library is looked for (empty: the install's)
    std::string m_sCDDrive;      // the drive whose disc the provider knows about
    bool m_bCDPresent = false;
    std::function<void()> m_stopPlaying;
    plat::Library m_discLib;

    int m_nViewMode = kStart;
    int m_nCatIndex = 0;
    int64_t m_nCurArtistId = 0, m_nCurAlbumId = 0;
    std::vector<std::unique_ptr<CMusicArtistData>> m_arArtists;
    std::vector<std::unique_ptr<CMusicAlbumData>> m_arAlbums;
    std::vector<CMusicFileRec> m_arFiles;
    int m_nCurFile = -1;
    unsigned char m_bDeviceSel = 0;  // m_nCurFile indexes the current device's selection
    std::vector<CDeviceRec> m_arDevices;
    int m_nCurDevice = 0;
    unsigned char m_bFilesMode = 0;  // serving played files rather than a library
    unsigned char m_bDataLoaded = 0;
    int m_nStartTop = 0, m_nStartRow = 0, m_nStartCol = 0;  // the start view's list position
    std::string m_sPlayingFile;  // the file the now-playing view plays (FindPlayingIndex)
    int m_nLoads = 0;
    std::function<void(CMusicDataProvider&)> m_source;
    CMediaEventSink m_events;
};

// The photo library.
class CPhotoDataProvider : public CDataProvider {
public:
    explicit CPhotoDataProvider(int catIndex) : m_nCatIndex(catIndex) {}
    ~CPhotoDataProvider() override;

    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    void InitData() override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;

    int m_nCatIndex = 0;
    std::vector<std::unique_ptr<CPhotoFileRec>> m_arPhotos;
    int m_nLoads = 0;
    std::function<void(CPhotoDataProvider&)> m_source;
};

// One internet radio station of the stored list or of a search.
class CRadioStationRec : public _CDataRec {
public:
    std::string GetRecType() override { return "RadioDataRec"; }
    std::string FormatText(std::string_view templ, int index) override;
    std::string m_sName, m_sTitle, m_sUrl;
    int32_t m_nSource = 0;  // 1: the MSN directory, 0: ShoutCast
    int32_t m_nBitrate = 0;
};

// The internet radio provider over the radio library (Components/StationSeek).
class CRadioProvider : public CDataProvider {
public:
    // componentsFolder: where the radio library is looked for; dataFolder: where the stored
    // station list "ZidOraza.xml" is.
    CRadioProvider(std::string componentsFolder, std::string dataFolder)
        : m_sComponents(std::move(componentsFolder)), m_sDataFolder(std::move(dataFolder)) {}
    ~CRadioProvider() override;

    _CBasicPanelStyle* GetViewPanel() override { return CurrentViewMainPanel(); }
    int GetDataCount(int nList) override;
    _CDataRec* GetDataRec(int nIndex, int nList) override;
    // Loads the library when not loaded (nothing more when that fails); with the browse
    // flag the stored station list is read again; then the rows are rebuilt.
    void InitData() override;
    void GetRecTypes(std::vector<std::string>& arTypes) override;
    // The library's AddDevice for an output: its answer, none when the library is not
    // loaded or lacks the export.
    std::optional<int16_t> AddDevice(const std::string& device);
    bool LoadLibrary();
    // The stations of the data folder's "ZidOraza.xml" (every "station" of the document
    // element); none when the file is missing or broken.
    std::vector<CRadioStationRec> ReadStations() const;

    unsigned char m_bBrowse = 1;
    std::vector<CDeviceRec> m_arDevices;  // output devices, by name
    int m_nCurDevice = 0;
    std::vector<CRadioStationRec> m_arStations;  // the stored list
    std::vector<CRadioStationRec> m_arResults;   // the last search's rows
    int m_nListLoads = 0;                         // stored-list reads so far
    // Reads the stored list; empty: ReadStations.
    std::function<void(CRadioProvider&)> m_stationSource;
    std::function<void(bool on)> m_waitCursor;
    std::function<void()> m_resetView;  // the list window starts again at its top

    // --- the output controls: a station of type 1 plays through the music player
    // component, any other through the radio library; nothing happens (false, 0) while the
    // library is not loaded.
    int32_t m_nStationType = 0;  // the current station's type
    // The frame's music player link and its current music device, asked at each call.
    std::function<plat::DispatchRef()> m_musicLink;
    std::function<int32_t()> m_musicDevice;
    // Position and length (100-nanosecond units).
    bool GetLocation(int64_t* current, int64_t* total);
    int32_t GetBufferState();
    void ToggleMute();
    // The volume 5 up (at most 100) or down (at least 0).
    void VolumeUp();
    void VolumeDown();
    // The provider's own command "_radio_play_" (when the library is loaded).
    void PlayCurrent();

private:
    // The output controls over the provider's library, device and station.
    template <class Fn>
    auto WithOutput(Fn fn);
    std::string m_sComponents;
    std::string m_sDataFolder;
    plat::Library m_lib;
};
