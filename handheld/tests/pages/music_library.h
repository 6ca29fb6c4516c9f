#pragma once
// The shell's music catalogue for the handheld's tests: the music tests' small library of
// tagged files written below folder (the album "Blue Hours" with a red cover of 200 x 100
// pixels) and named in the data folder's "Catalogs.xml" as the catalogue "Main". Kept apart from the handheld's own headers: the shell's test fixtures
// name the shell's frame class, which the handheld's frame class shares its name with.
#include <string>

bool WriteMusicLibrary(const std::string& folder, const std::string& dataFolder, std::string* error);
