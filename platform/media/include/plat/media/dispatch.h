#pragma once
// The graph's control faces as automation objects, so another program can run, pause and
// stop a graph and read its state. Dispatch ids are those of the media control and media
// position automation interfaces (0x60020000 onwards, in interface order).
#include "plat/com/binding.h"
#include "plat/media/graph.h"

namespace plat {

class MediaControlAuto : public Dispatch {
public:
    virtual HResult Run() = 0;
    virtual HResult Pause() = 0;
    virtual HResult Stop() = 0;
    // State: 0 stopped, 1 paused, 2 running.
    virtual HResult GetState(int32_t msTimeout, int32_t* state) = 0;
    virtual HResult RenderFile(std::string name) = 0;
    virtual HResult StopWhenReady() = 0;
    static const DispatchTable& dispatchTable();
};

class MediaPositionAuto : public Dispatch {
public:
    // Seconds, as the automation face counts.
    virtual HResult get_Duration(double* seconds) = 0;
    virtual HResult put_CurrentPosition(double seconds) = 0;
    virtual HResult get_CurrentPosition(double* seconds) = 0;
    virtual HResult put_Rate(double rate) = 0;
    virtual HResult get_Rate(double* rate) = 0;
    static const DispatchTable& dispatchTable();
};

class MediaEventAuto : public Dispatch {
public:
    virtual HResult GetEvent(int32_t* code, int32_t* param1, int32_t* param2, int32_t msTimeout) = 0;
    virtual HResult WaitForCompletion(int32_t msTimeout, int32_t* code) = 0;
    static const DispatchTable& dispatchTable();
};

DispatchRef makeMediaControlDispatch(const Ref<FilterGraph>& graph);
DispatchRef makeMediaPositionDispatch(const Ref<FilterGraph>& graph);
DispatchRef makeMediaEventDispatch(const Ref<FilterGraph>& graph);

} // namespace plat
