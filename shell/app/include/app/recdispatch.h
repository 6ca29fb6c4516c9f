#pragma once
// The recording service's calls the shell makes, by dispatch id. Each answers false when
// the call failed (no link, or the service raised an error); the caller then reconnects.
#include <cstdint>
#include <string>

#include "plat/com/object.h"

class CRecDispatch {
public:
    explicit CRecDispatch(plat::DispatchRef rec) : m_rec(std::move(rec)) {}
    bool IsAttached() const { return static_cast<bool>(m_rec); }
    // The shell no longer uses the tuner's TV control.
    bool CheckFreeTV(int32_t tuner);
    bool Cancel(int32_t tuner, const std::string& scheduleId);
    // The service reads the tuner's schedules again.
    bool Update(int32_t tuner);
    bool CancelSeries(int32_t tuner, const std::string& seriesId);
    bool EnableTrace(bool on);

private:
    bool Call(plat::DispId id, plat::Variant* args, size_t count);
    plat::DispatchRef m_rec;
};
