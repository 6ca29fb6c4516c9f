/*
 * Turns typed recording calls into late-bound method calls on m_rec, each packing its arguments
 * into a local array that Call passes on by dispatch id.
 */
#include "app/recdispatch.h"

#include <span>

#include "plat/com/variant.h"

namespace {
// These ids must match the methods of the object behind m_rec, since calls go by number.
constexpr plat::DispId kDispCancel = 3, kDispUpdate = 4, kDispCheckFreeTV = 13, kDispCancelSeries = 18,
                       kDispEnableTrace = 23;
}

bool CRecDispatch::Call(plat::DispId id, plat::Variant* args, size_t count) {
    // Without an object each request just reports false. Other success codes, such as S_FALSE,
    // also count as false, and the returned value is dropped.
    if (!m_rec) return false;
    plat::Variant result;
    return m_rec->invoke(id, plat::InvokeKind::Method, std::span<plat::Variant>(args, count), &result) ==
           plat::S_OK;
}

bool CRecDispatch::CheckFreeTV(int32_t tuner) {
    plat::Variant a[1] = {plat::Variant(tuner)};
    return Call(kDispCheckFreeTV, a, 1);
}

bool CRecDispatch::Cancel(int32_t tuner, const std::string& scheduleId) {
    plat::Variant a[2] = {plat::Variant(tuner), plat::Variant(scheduleId)};
    return Call(kDispCancel, a, 2);
}

bool CRecDispatch::Update(int32_t tuner) {
    plat::Variant a[1] = {plat::Variant(tuner)};
    return Call(kDispUpdate, a, 1);
}

bool CRecDispatch::CancelSeries(int32_t tuner, const std::string& seriesId) {
    plat::Variant a[2] = {plat::Variant(tuner), plat::Variant(seriesId)};
    return Call(kDispCancelSeries, a, 2);
}

bool CRecDispatch::EnableTrace(bool on) {
    plat::Variant a[1] = {plat::Variant(on)};
    return Call(kDispEnableTrace, a, 1);
}
