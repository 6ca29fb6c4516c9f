#pragma once
// A music catalogue of real files for the music library's tests: tagged tones and covers
// (musicfiles.h), the data folder's "Catalogs.xml" with a music module written by the store's
// own writer, and the stage's Components folder where the real DiscMeta lies. A provider
// pointed at these (UseLibrary) scans the folders through DiscMeta as the shell does.
#include <string>
#include <utility>
#include <vector>

#include "media/musicprovider.h"
#include "movie_frame.h"
#include "musicfiles.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "store/catalogs.h"

namespace music_test {

// The music settings a test starts from: no fades, nothing played on adding, the player
// component of the shell's own, the library's filter, view and place forgotten.
inline void StartFromMusicDefaults() {
    plat::Profile& profile = plat::appProfile();
    profile.writeInt("Settings", "UseFade", 0);
    profile.writeInt("Music", "AutoPlay", 0);
    profile.writeInt("Music", "PlayerType", 0);
    profile.deleteEntry("Music", "InitView");
    for (const char* key : {"MusicFilterName", "MusicFilterDesc", "MusicFilterVal", "MusicArtistView",
                            "MusicSortArtist", "MusicDataRow", "MusicDataCol", "MusicRowIndex", "MusicCatIndex"})
        profile.deleteEntry("Settings", key);
}

// The stage's Components folder, where DiscMeta.so lies.
inline std::string Components() { return plat::joinPath(NDX_STAGE_DIR, "Components"); }

// A music catalogue: name, folders, flags, types, excluded types, protection and password
// (the catalogue builder the movie tests use).
using movie_test::Cat;

// The data folder's "Catalogs.xml" with a movies module (so the music module is not the
// first) and a music module of the catalogues, written by the store's writer; the modules as
// read back from the file. With no catalogues, only the movies module is written.
inline CCatModules WriteCatalogs(const std::string& dataFolder, const std::vector<CCatRec>& music) {
    CCatModules modules;
    auto movies = std::make_unique<CCatModule>();
    movies->m_nModule = CCatModule::modVideos;
    movies->m_arCatalogs.push_back(Cat("Films", "/nowhere"));
    modules.push_back(std::move(movies));
    if (!music.empty()) {
        auto module = std::make_unique<CCatModule>();
        module->m_nModule = CCatModule::modMusic;
        module->m_arCatalogs = music;
        modules.push_back(std::move(module));
    }
    plat::makeFolders(dataFolder);
    CCatModules read;
    if (SaveCatalogs(modules, dataFolder)) read.Load(dataFolder);
    return read;
}

// The database file DiscMeta's scan writes for a catalogue of that (already valid) name.
inline std::string DatabasePath(const std::string& dataFolder, const std::string& name) {
    return plat::joinPath(dataFolder, "DataCache/Music/" + name + ".db3");
}

// Points the provider at a data folder, the catalogues and the stage's DiscMeta.
inline void UseLibrary(CMusicDataProvider& p, const std::string& dataFolder, const CCatModules* catalogs) {
    p.m_sDataFolder = dataFolder;
    p.m_pCatalogs = catalogs;
    p.m_sComponents = Components();
}

// A small library: three artists (one with two albums), four albums, seven tracks, genres
// Jazz and Rock, an apostrophe in a name; the album "Blue Hours" has a cover picture.
inline std::vector<Track> SmallLibrary() {
    return {
        {"Ann Arbor/Blue Hours/01 Dawn.mp3", "Ann Arbor", "Blue Hours", "Dawn", "Jazz", "2001", "1"},
        {"Ann Arbor/Blue Hours/02 Noon.mp3", "Ann Arbor", "Blue Hours", "Noon", "Jazz", "2001", "2"},
        {"Ann Arbor/Late Set/01 Dusk.mp3", "Ann Arbor", "Late Set", "Dusk", "Jazz", "2003", "1"},
        {"Bo Carter/Road/01 Miles.mp3", "Bo Carter", "Road", "Miles", "Rock", "1999", "1"},
        {"Bo Carter/Road/02 Gravel.mp3", "Bo Carter", "Road", "Gravel", "Rock", "1999", "2"},
        {"Cleo O'Hara/First Light/01 Spark.mp3", "Cleo O'Hara", "First Light", "Spark", "Rock", "2010", "1"},
        {"Cleo O'Hara/First Light/02 Flame.mp3", "Cleo O'Hara", "First Light", "Flame", "Rock", "2010", "2"},
    };
}

// An audio disc's records as the disc code keeps them: the artist on drive /dev/sr0 with its
// one album of the given tracks ("Track 1", ...), neither owned by a list; the provider
// deletes them with the disc artist.
inline void InsertDisc(CMusicDataProvider& p, const std::string& artistTitle, int64_t artistId,
                       const std::string& albumTitle, int64_t albumId, int tracks) {
    auto* artist = new CMusicArtistData;
    artist->m_sTitle = artistTitle;
    artist->m_nId = artistId;
    artist->m_sDrive = "/dev/sr0";
    artist->m_bListOwned = false;
    auto* album = new CMusicAlbumData;
    album->m_sTitle = albumTitle;
    album->m_sArtist = artistTitle;
    album->m_nId = albumId;
    album->m_nArtistId = artistId;
    album->m_bListOwned = false;
    for (int k = 1; k <= tracks; ++k) {
        CMusicFileRec track;
        track.m_sFile = plat::strprintf("CD:/dev/sr0Track%02d", k);
        track.m_sTitle = "Track " + std::to_string(k);
        album->m_aFiles.push_back(track);
    }
    artist->m_aAlbums.push_back(album);
    p.m_pDiscArtist = artist;
    p.m_pDiscAlbum = album;
}

}  // namespace music_test
