/*
 * Builds the paths of tuner, lineup and capture files below the data folder. Device names pass
 * through MakeSafeFileNameCopy before they become folder names, so that punctuation such as a
 * backslash cannot split them into further folders.
 */
#include "tv/TvPaths.h"

#include "plat/base/paths.h"
#include "plat/base/text.h"

#include <string_view>

std::string& MakeSafeFileName(std::string& name) {
    for (char& c : name) {
        if (std::string_view(".\"':;\\/?*><|").find(c) != std::string_view::npos)
            c = ' ';
    }
    // Trimming has to follow the replacement, because a replaced character at the end leaves a
    // space: "Card?" turns into "Card " and then "Card".
    name = plat::trim(name);
    return name;
}

std::string MakeSafeFileNameCopy(std::string name) {
    MakeSafeFileName(name);
    return name;
}

std::string TunerFolder(const std::string& deviceName) {
    return plat::joinPath(plat::dataPath("\\TV\\Tuners"), MakeSafeFileNameCopy(deviceName));
}

std::string TunerSettingsPath(const std::string& deviceName) {
    return plat::joinPath(TunerFolder(deviceName), "Settings.xml");
}

std::string TunedChannelsPath(const std::string& deviceName, int n) {
    return plat::joinPath(TunerFolder(deviceName), plat::strprintf("Tuned_%d.xml", n));
}

std::string LineupsPath(const std::string& deviceName) {
    return plat::joinPath(plat::joinPath(plat::dataPath("\\Guide\\Tuners"), MakeSafeFileNameCopy(deviceName)),
                          "lineups.xml");
}

std::string CaptureCursorPath() { return plat::dataPath("\\TV\\CapCurs.dat"); }
std::string CaptureDefsPath() { return plat::dataPath("\\TV\\CapDefs.dat"); }
