#pragma once
// The two player components the shell's tests use until the real players answer there:
// "KetDVDPlayer.Ctrl" and "KetMusicPlayer.Ctrl" of the library ndx_testplayers, registered
// only in a test's own settings store under class ids of their own. Each object records
// every call (dispatch id, kind, arguments) and answers property reads with scripted
// values (0 unless scripted). Two dispatch ids of their own reach both from the test:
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

// The music player's ids it answers itself (IMusicPlayer): AddToQueue and PlayFile answer 1,
// AddDevice the number of devices added so far, IsFullScreen true after FullScreen until
// ShowWindow (a scripted value still wins).
inline constexpr int kMusicAddToQueue = 3;
inline constexpr int kMusicPlayFile = 6;
inline constexpr int kMusicShowWindow = 19;
inline constexpr int kMusicFullScreen = 20;
inline constexpr int kMusicIsFullScreen = 26;
inline constexpr int kMusicAddDevice = 27;

}  // namespace testplayers
