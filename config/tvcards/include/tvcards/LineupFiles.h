#pragma once
// The files the Lineup dialog reads and rewrites: the guide channel list channels.xml in
// <data>/Guide/Data and a tuner's lineups.xml. Both go through the same reader and writer
// as the guide service, the shell and the web server use.
#include <string>

#include "records/records.h"
#include "tv/Lineups.h"

// <data>/Guide/Data/channels.xml
std::string GuideChannelsPath();

// Appends the guide channels, in file order; a missing or unreadable file gives none.
void LoadGuideChannels(CChannelTransArray& guide);
// Appends the line-ups of the device's lineups.xml, in file order; none when it is missing.
void LoadLineupFile(const std::string& deviceName, CLineupArray& lineups);
// Writes channels.xml from the guide channel list, then the device's lineups.xml from the
// line-ups (also when channels.xml could not be written). Each file is replaced whole; a
// file that cannot be written is skipped. False when either was not written.
bool SaveChannels(const std::string& deviceName, const CChannelTransArray& guide, const CLineupArray& lineups);

// Appends the guide channel to the line-up as a new entry (copying rule of CopyGuideChannel).
CChannelTrans& AppendGuideCopy(CChannelTransArray& lineup, const CChannelData& guide);
// Appends the tuned channels of the device's input tunedIndex: digital ones as tuned;
// an analogue one is a copy of the first guide channel with its number when there is one.
void AppendTunedToLineup(CChannelTransArray& lineup, const std::string& deviceName, int deviceType, int tunedIndex,
                         const CChannelTransArray& guide);
