/*
 * Writes the tagged tracks, then one album's cover, then the catalogue naming the folder, and
 * stops with false at the first step that fails; files already written stay.
 */
#include "music_library.h"

#include "musicfixture.h"
#include "plat/gfx/image.h"

bool WriteMusicLibrary(const std::string& folder, const std::string& dataFolder, std::string* error) {
    if (!music_test::WriteTracks(folder, music_test::SmallLibrary(), error)) return false;
    // The cover of "Blue Hours": 200 x 100, red.
    plat::Image cover(200, 100);
    cover.fill(0xFFFF0000);
    if (!cover.save(folder + "/Ann Arbor/Blue Hours/folder.jpg", "JPEG", 95)) {
        if (error) *error = "the cover could not be written";
        return false;
    }
    const CCatModules read = music_test::WriteCatalogs(dataFolder, {music_test::Cat("Main", folder)});
    // An empty result is the only failure sign checked here, so the message is set here.
    if (read.empty()) {
        if (error) *error = "Catalogs.xml could not be written";
        return false;
    }
    return true;
}
