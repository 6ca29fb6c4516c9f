// The exports of Components/KetMusicPlayer.so.
#include "MusicPlayer.h"
#include "plat/com/registration.h"

NDX_COM_MODULE(ketmusic::MusicPlayerModuleInfo)
