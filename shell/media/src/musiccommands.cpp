// The music views' command words, keys and media keys: navigation through artists and
// albums, the selection of files on the current output device, playback and play modes,
// the keyboard search, the shuffle order of a device and the music events.
#include "app/mainframe.h"
#include "media/musicprovider.h"
#include "plat/registry/profile.h"

int CDeviceRec::GetFirstIndex() { return GetFileCount() > 0 ? 0 : -1; }
int CDeviceRec::GetNextIndex(int current) { return current + 1 < GetFileCount() ? current + 1 : -1; }
int CDeviceRec::GetPrevIndex(int current) { return current > 0 ? current - 1 : -1; }
void CDeviceRec::ExtendShuffleOrder() {}

bool CMusicDataProvider::OnCommand(std::string_view, int) { return false; }
bool CMusicDataProvider::OnKey(uint32_t, int) { return false; }
bool CMusicDataProvider::OnAppCommand(plat::WindowHandle, plat::LParam, int) { return false; }
void CMusicDataProvider::OnSearch(std::string_view, int) {}

bool CMusicDataProvider::FireEvent(int event, _CDataRec* rec, int64_t length, int64_t position) {
    if (!m_events) return false;
    std::vector<CParamValue> values;
    auto add = [&](const char* name, std::string value, int type = ptString) {
        values.push_back({name, std::move(value), type});
    };
    if (auto* file = dynamic_cast<CMusicFileRec*>(rec)) {
        add("musicArtist", file->m_sArtist);
        add("musicAlbum", file->m_sAlbum);
        add("musicTrack", file->DisplayTitle());
        if (m_pDevice) add("musicDevice", m_pDevice->m_sName);
        add("playFile", file->m_sFile);
    }
    add("cdDrive", plat::appProfile().getString("Music", "CDDrive", ""));
    add("playLength", std::to_string(length), ptInt);
    add("playPosition", std::to_string(position), ptInt);
    return m_events(4, event, values);
}
