// The exports of Components/KetMusicPlayer.so: the component's class factory and
// registration, and the two hook procedures of the media-player window. Profile values are
// the shell's own ("Nuvadex"), read through the application object (MusicPlayerApp.h); the host initialises the
// automation layer and hosts controls itself.
#include "FullScreenHooks.h"
#include "MusicPlayer.h"
#include "plat/com/registration.h"

NDX_COM_MODULE(ketmusic::MusicPlayerModuleInfo)

extern "C" __attribute__((visibility("default"))) plat::LResult KeyHookProc(int nCode, plat::WParam wParam,
                                                                             plat::LParam lParam) {
    return ketmusic::KeyHookProc(nCode, wParam, lParam);
}

extern "C" __attribute__((visibility("default"))) plat::LResult ShellProc(int nCode, plat::WParam wParam,
                                                                          plat::LParam lParam) {
    return ketmusic::ShellProc(nCode, wParam, lParam);
}
