#pragma once
// Helpers the TV view's source files share (file-local: each file that includes this has its
// own copy). Include after the TV view's and the main frame's headers.
#include <utility>

#include "plat/com/binding.h"

namespace {

// A method of the control by id; its result.
template <class... A>
plat::HResult Ctl(const plat::DispatchRef& ctrl, int32_t id, A&&... a) {
    if (!ctrl) return plat::E_POINTER;
    return plat::invokeHelper<plat::Variant>(ctrl.get(), id, plat::InvokeKind::Method, nullptr,
                                             std::forward<A>(a)...);
}

// An integer property of the control; 0 without a control or when the call fails.
[[maybe_unused]] inline int32_t CtlGet(const plat::DispatchRef& ctrl, int32_t id) {
    int32_t v = 0;
    if (!ctrl || plat::failed(plat::invokeHelper(ctrl.get(), id, plat::InvokeKind::PropertyGet, &v))) return 0;
    return v;
}

[[maybe_unused]] inline bool IsDigital(const CTVView& tv) {
    const CCaptureDevice* d = tv.m_pFrame ? tv.m_pFrame->m_capDevices.GetAt(tv.m_nCapIndex) : nullptr;
    return d && d->m_bDigital;
}

}  // namespace
