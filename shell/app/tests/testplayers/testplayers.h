#pragma once
// The two player components the shell's tests use until the real players answer there:
// "KetDVDPlayer.Ctrl" and "KetMusicPlayer.Ctrl" of the library ndx_testplayers, registered
// only in a test's own settings store under class ids of their own. Each object records
// every call (dispatch id, kind, arguments) and answers property reads with scripted
// values (0 unless scripted). Dispatch ids of their own reach them from the test:
#include <string>

namespace testplayers {

inline constexpr const char* kDvdClsid = "{5E1D0C52-7A43-4C9B-9E59-2D6B8A3F0D01}";
inline constexpr const char* kMusicClsid = "{5E1D0C52-7A43-4C9B-9E59-2D6B8A3F0D02}";
// PropertyGet: the calls so far, one "id kind arg,arg,..." line each (kind 1 method,
// 2 get, 4 put); a Method call empties the list.
inline constexpr int kDispCalls = 9000;
// PropertyPut (id, value): a later read of property id answers value.
inline constexpr int kDispScript = 9001;
// PropertyGet: the same calls with each argument's type and value ("8 1 VT_BSTR:a.mkv,
// VT_UNKNOWN:object,VT_I4:5"); emptied with the list above.
inline constexpr int kDispTypedCalls = 9002;
// PropertyGet: a picture object holding a copy of the last picture handed to the player (an
// argument that is the shell's picture object, RenderBitmapEx's first); empty when none came.
inline constexpr int kDispLastPicture = 9003;

// The music player keeps a queue model per device (any device number >= 0; -1 means every
// device known so far): its queue, current index (-1 none), state (1 playing, 2 paused,
// 3 stopped), position on the suite clock (plat::clockMilliseconds) within the entry's
// length, volume (0-100, starting at 0), mute and the full-screen flag. It answers the
// IMusicPlayer ids the shell calls with those values in their out arguments and posts the
// message registered with AddToMsgHost (wParam event, lParam device << 16 | value):
//   1, value 0         an entry starts (PlayFile, PlayQueue, PlayIndex, Pause resuming)
//   2, value 0         paused
//   3, value 0         stopped (Stop, ClearQueue of the playing entry)
//   4, value 4         the medium ended (only on the test's request below)
//   5, value = key     a key in the player's window (on the test's request below)
// The value of 1, 2 and 3 is 0 as the real player posts it: a value of 4 means an end
// whatever the event (the index is GetState's to tell).
// Forward/Backward move 5 s within the entry; GetPos answers 100-ns units.
inline constexpr int kMusicAddToMsgHost = 1;
inline constexpr int kMusicRemoveFromMsgHost = 2;
inline constexpr int kMusicAddToQueue = 3;
inline constexpr int kMusicRemoveFromQueue = 4;
inline constexpr int kMusicClearQueue = 5;
inline constexpr int kMusicPlayFile = 6;
inline constexpr int kMusicPlayQueue = 7;
inline constexpr int kMusicPause = 8;
inline constexpr int kMusicStop = 9;
inline constexpr int kMusicGetState = 10;
inline constexpr int kMusicPlayIndex = 11;
inline constexpr int kMusicForward = 12;
inline constexpr int kMusicBackward = 13;
inline constexpr int kMusicGetPos = 14;
inline constexpr int kMusicSetPos = 15;
inline constexpr int kMusicCheckEventComplete = 16;
inline constexpr int kMusicSetFileIndex = 17;
inline constexpr int kMusicGetFileIndex = 18;
inline constexpr int kMusicShowWindow = 19;
inline constexpr int kMusicFullScreen = 20;
inline constexpr int kMusicSetMute = 21;
inline constexpr int kMusicIsMute = 22;
inline constexpr int kMusicGetVolume = 23;
inline constexpr int kMusicSetVolume = 24;
inline constexpr int kMusicGetCount = 25;
inline constexpr int kMusicIsFullScreen = 26;
inline constexpr int kMusicAddDevice = 27;

// Method (device [, complete]): the device's medium ends now. complete 1 (the default): the
// entry played to its end (position = length, stopped, CheckEventComplete answers 1 until the
// next entry starts); complete 0: the player stopped by itself (stopped, CheckEventComplete
// answers 0). Posts event 4 with value 4 either way. Not recorded in the call log.
inline constexpr int kDispMusicEnd = 9004;
// PropertyPut (ms) or (file, ms): the length of every entry, or of that file (default 180 s).
inline constexpr int kDispMusicLength = 9005;
// Method (key): the player's window saw a key-down: posts event 5 with the key as value.
inline constexpr int kDispMusicKey = 9006;
// PropertyGet (device): "state index position-ms volume mute queue-entry|queue-entry|..."
// of the device, for tests that look at the model as a whole.
inline constexpr int kDispMusicDevice = 9007;

}  // namespace testplayers
