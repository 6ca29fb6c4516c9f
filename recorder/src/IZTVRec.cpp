#include "IZTVRec.h"

const plat::DispatchTable& IZTVRec::dispatchTable() {
    static const plat::DispatchTable table{
        plat::method<&IZTVRec::Start>(1, "Start"),
        plat::method<&IZTVRec::Stop>(2, "Stop"),
        plat::method<&IZTVRec::Cancel>(3, "Cancel"),
        plat::method<&IZTVRec::Update>(4, "Update"),
        plat::method<&IZTVRec::GetState>(5, "GetState"),
        plat::method<&IZTVRec::SetPVRNotify>(6, "SetPVRNotify"),
        plat::method<&IZTVRec::GetTV>(7, "GetTV"),
        plat::method<&IZTVRec::FreeTV>(8, "FreeTV"),
        plat::method<&IZTVRec::StartRecording>(9, "StartRecording"),
        plat::method<&IZTVRec::StopRecording>(10, "StopRecording"),
        plat::method<&IZTVRec::GetRunningTV>(11, "GetRunningTV"),
        plat::method<&IZTVRec::Close>(12, "Close"),
        plat::method<&IZTVRec::CheckFreeTV>(13, "CheckFreeTV"),
        plat::method<&IZTVRec::ChannelsChanged>(14, "ChannelsChanged"),
        plat::method<&IZTVRec::DrawOnScreen>(15, "DrawOnScreen"),
        plat::method<&IZTVRec::GoForward>(16, "GoForward"),
        plat::method<&IZTVRec::GoBackward>(17, "GoBackward"),
        plat::method<&IZTVRec::CancelSeries>(18, "CancelSeries"),
        plat::method<&IZTVRec::UpdateSeries>(19, "UpdateSeries"),
        plat::method<&IZTVRec::CanClose>(20, "CanClose"),
        plat::method<&IZTVRec::UpdateSchedule>(21, "UpdateSchedule"),
        plat::method<&IZTVRec::SetTVParent>(22, "SetTVParent"),
        plat::method<&IZTVRec::EnableTrace>(23, "EnableTrace"),
    };
    return table;
}
