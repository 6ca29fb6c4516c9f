/*
 * Fixes the number of each IZTVRec operation; IZTVRec::dispatchTable pairs these numbers with the
 * interface's methods. Service and callers share only the value, so changing or reusing a number
 * would send a caller built with the old one to a different method. A new operation should
 * therefore take the next unused number, after 23.
 */
#pragma once
// The recording service's dispatch ids (IZTVRec), shared by the service and its callers.
#include <cstdint>

namespace ztvrec_id {
inline constexpr int32_t kStart = 1;
inline constexpr int32_t kStop = 2;
inline constexpr int32_t kCancel = 3;
inline constexpr int32_t kUpdate = 4;
inline constexpr int32_t kGetState = 5;
inline constexpr int32_t kSetPVRNotify = 6;
inline constexpr int32_t kGetTV = 7;
inline constexpr int32_t kFreeTV = 8;
inline constexpr int32_t kStartRecording = 9;
inline constexpr int32_t kStopRecording = 10;
inline constexpr int32_t kGetRunningTV = 11;
inline constexpr int32_t kClose = 12;
inline constexpr int32_t kCheckFreeTV = 13;
inline constexpr int32_t kChannelsChanged = 14;
inline constexpr int32_t kDrawOnScreen = 15;
inline constexpr int32_t kGoForward = 16;
inline constexpr int32_t kGoBackward = 17;
inline constexpr int32_t kCancelSeries = 18;
inline constexpr int32_t kUpdateSeries = 19;
inline constexpr int32_t kCanClose = 20;
inline constexpr int32_t kUpdateSchedule = 21;
inline constexpr int32_t kSetTVParent = 22;
inline constexpr int32_t kEnableTrace = 23;
}  // namespace ztvrec_id
