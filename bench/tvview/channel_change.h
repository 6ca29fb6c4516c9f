#pragma once
// The channel-change half of bench_tvview: the control's own changes and the shell's.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "plat/com/object.h"

namespace tvbench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The value below which the fraction q of the values lie (the nearest one).
inline double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}
inline double Median(std::vector<double> v) { return Quantile(std::move(v), 0.5); }

// The settings both roads give the control.
constexpr const char* kTVSettings = "<UseVMR>1</UseVMR>";

// Changes between channels 2 and 5 of the virtual card on a live control of this process,
// each timed from its SetChannel to the first picture of the new channel its renderer
// presents; the milliseconds of each (empty when the pictures never came).
std::vector<double> OwnChannelChanges(const plat::DispatchRef& ctrl, int changes);

// The same changes in the shell (the program's CKetTVPVRApp made): the frame's live TV view (design of dataFolder) with the
// control of the recording service, each timed from CTVView::SetChannel to the view's first
// painted picture of the new channel; calls gets the milliseconds each CTVView::SetChannel
// itself took, duringCall how many of the pictures were painted before it returned.
std::vector<double> ShellChannelChanges(const std::string& dataFolder, int changes, std::vector<double>& calls,
                                        int& duringCall);

}  // namespace tvbench
