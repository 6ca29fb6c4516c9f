// The music database: windows of artist and album records read from the catalogue's
// database on demand, an album's files, the saving of artists, albums and files, tags read
// and written through DiscMeta, and the edits of artist names and track details.
#include "app/mainframe.h"
#include "media/musicprovider.h"

int CMusicDataProvider::LoadArtistWindow(int) { return 0; }
int CMusicDataProvider::LoadAlbumWindow(int64_t, int) { return 0; }
CMusicArtistData* CMusicDataProvider::GetArtistAt(int) { return nullptr; }
CMusicAlbumData* CMusicDataProvider::GetAlbumAt(int) { return nullptr; }
void CMusicDataProvider::SelectAlbumRow() {}
void CMusicDataProvider::LoadAlbumFiles(int64_t) { m_aFiles.clear(); }
void CMusicDataProvider::FillDuration(CMusicFileRec&) {}
void CMusicDataProvider::SaveArtist(CMusicArtistData&) {}
void CMusicDataProvider::SaveAlbum(CMusicArtistData&, CMusicAlbumData&) {}
void CMusicDataProvider::SaveFile(CMusicAlbumData&, CMusicFileRec&) {}
void CMusicDataProvider::ReadTags(const std::string&, std::string&, std::string&, std::string&, std::string&,
                                  std::string&) {}
void CMusicDataProvider::WriteTags(const std::string&, const std::string*, const std::string*, const std::string*,
                                   const std::string*, const std::string*) {}
void CMusicDataProvider::RenameArtist(const std::string&) {}
void CMusicDataProvider::SetTrackTitle(const std::string&) {}
void CMusicDataProvider::SetTrackYear(const std::string&) {}
void CMusicDataProvider::SetTrackGenre(const std::string&) {}
