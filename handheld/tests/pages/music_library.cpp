#include "music_library.h"

#include "musicfixture.h"

bool WriteMusicLibrary(const std::string& folder, const std::string& dataFolder, std::string* error) {
    if (!music_test::WriteTracks(folder, music_test::SmallLibrary(), error)) return false;
    const CCatModules read = music_test::WriteCatalogs(dataFolder, {music_test::Cat("Main", folder)});
    if (read.empty()) {
        if (error) *error = "Catalogs.xml could not be written";
        return false;
    }
    return true;
}
