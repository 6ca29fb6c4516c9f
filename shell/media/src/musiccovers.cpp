// Music cover art: cover addresses found through DiscMeta, a cover downloaded into the image
// cache, and the picture of a disc in the drive with its cover drawn on it.
#include "app/mainframe.h"
#include "media/musicprovider.h"

bool CMusicDataProvider::FindCoverArtURLs(const std::string&, const std::string&, std::vector<std::string>& urls,
                                          bool) {
    return !urls.empty();
}
bool CMusicDataProvider::DownloadCover(const std::string&, std::string&) { return false; }
std::string CMusicDataProvider::DefaultDiscPicture() { return {}; }
void CMusicDataProvider::ComposeDiscImage() {}
