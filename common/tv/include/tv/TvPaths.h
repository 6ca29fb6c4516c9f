#pragma once
// Where the TV files of a capture device live in the data folder.
#include <string>

// Replaces . " ' : ; \ / ? * > < | by blanks and trims white space at both ends, so a
// device name can name a folder. Changes the text in place and returns it.
std::string& MakeSafeFileName(std::string& name);
std::string MakeSafeFileNameCopy(std::string name);

// <data>/TV/Tuners/<safe device name>
std::string TunerFolder(const std::string& deviceName);
// <data>/TV/Tuners/<safe device name>/Settings.xml
std::string TunerSettingsPath(const std::string& deviceName);
// <data>/TV/Tuners/<safe device name>/Tuned_<n>.xml
std::string TunedChannelsPath(const std::string& deviceName, int n);
// <data>/Guide/Tuners/<safe device name>/lineups.xml
std::string LineupsPath(const std::string& deviceName);
// <data>/TV/CapCurs.dat and <data>/TV/CapDefs.dat
std::string CaptureCursorPath();
std::string CaptureDefsPath();
