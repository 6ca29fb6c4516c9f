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
#include "media/musicprovider.h"
#include "media/photoprovider.h"
#include "plat/base/process.h"
#include "providers/dataprovider.h"
#include "providers/dispatch.h"
#include "store/events.h"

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
