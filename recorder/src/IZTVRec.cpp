/*
 * Builds the table that ties each dispatch id and method name to a member of IZTVRec. A row points
 * to the interface's pure virtual member, so a call made through it lands in the override of the
 * actual object, such as CZTVRecDlgAutoProxy. Id, name and member must agree within a row: the
 * compiler would accept kStop beside Start, and callers using that id would then run the wrong
 * method.
 */
#include "IZTVRec.h"

// The table is built on the first call, which C++ makes safe against concurrent first calls, and
// later calls return the same object. Callers may keep the reference while the program runs.
const plat::DispatchTable& IZTVRec::dispatchTable() {
    static const plat::DispatchTable table{
        plat::method<&IZTVRec::Start>(ztvrec_id::kStart, "Start"),
        plat::method<&IZTVRec::Stop>(ztvrec_id::kStop, "Stop"),
        plat::method<&IZTVRec::Cancel>(ztvrec_id::kCancel, "Cancel"),
        plat::method<&IZTVRec::Update>(ztvrec_id::kUpdate, "Update"),
        plat::method<&IZTVRec::GetState>(ztvrec_id::kGetState, "GetState"),
        plat::method<&IZTVRec::SetPVRNotify>(ztvrec_id::kSetPVRNotify, "SetPVRNotify"),
        plat::method<&IZTVRec::GetTV>(ztvrec_id::kGetTV, "GetTV"),
        plat::method<&IZTVRec::FreeTV>(ztvrec_id::kFreeTV, "FreeTV"),
        plat::method<&IZTVRec::StartRecording>(ztvrec_id::kStartRecording, "StartRecording"),
        plat::method<&IZTVRec::StopRecording>(ztvrec_id::kStopRecording, "StopRecording"),
        plat::method<&IZTVRec::GetRunningTV>(ztvrec_id::kGetRunningTV, "GetRunningTV"),
        plat::method<&IZTVRec::Close>(ztvrec_id::kClose, "Close"),
        plat::method<&IZTVRec::CheckFreeTV>(ztvrec_id::kCheckFreeTV, "CheckFreeTV"),
        plat::method<&IZTVRec::ChannelsChanged>(ztvrec_id::kChannelsChanged, "ChannelsChanged"),
        plat::method<&IZTVRec::DrawOnScreen>(ztvrec_id::kDrawOnScreen, "DrawOnScreen"),
        plat::method<&IZTVRec::GoForward>(ztvrec_id::kGoForward, "GoForward"),
        plat::method<&IZTVRec::GoBackward>(ztvrec_id::kGoBackward, "GoBackward"),
        plat::method<&IZTVRec::CancelSeries>(ztvrec_id::kCancelSeries, "CancelSeries"),
        plat::method<&IZTVRec::UpdateSeries>(ztvrec_id::kUpdateSeries, "UpdateSeries"),
        plat::method<&IZTVRec::CanClose>(ztvrec_id::kCanClose, "CanClose"),
        plat::method<&IZTVRec::UpdateSchedule>(ztvrec_id::kUpdateSchedule, "UpdateSchedule"),
        plat::method<&IZTVRec::SetTVParent>(ztvrec_id::kSetTVParent, "SetTVParent"),
        plat::method<&IZTVRec::EnableTrace>(ztvrec_id::kEnableTrace, "EnableTrace"),
    };
    return table;
}
