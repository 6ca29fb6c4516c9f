// A client of the recording service for the cross-process tests.
//
//   ndx-rec-client book COUNT PREFIX CAP     books COUNT programmes as the shell and the web
//                                            server do (the schedule file, then Update)
//   ndx-rec-client hold CAP FLAG free|check  borrows the slot's TV control, says "held", and
//                                            gives it back (FreeTV or CheckFreeTV) once FLAG exists
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "plat/base/file.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/ui/loop.h"
#include "records/guidetime.h"
#include "records/schedules.h"

namespace {

plat::DispatchRef Attach() {
    plat::DispatchRef rec;
    if (plat::getActiveObject("ZTVRec.Ctrl", &rec) != plat::S_OK || !rec)
        if (plat::createInstance("ZTVRec.Ctrl", &rec) != plat::S_OK)
            rec = nullptr;
    return rec;
}

int Book(int count, const std::string& prefix, int cap) {
    plat::DispatchRef rec = Attach();
    if (!rec)
        return 3;
    CScheduleFiles files;
    files.SetLockTimeout(60000);
    const GuideTime base = GuideTimeFromFields(2031, 1, 1, 0, 0);
    for (int i = 0; i < count; ++i) {
        const auto res = files.UpdateSchedules([&](std::vector<CRecItem>& l) {
            CRecItem r;
            r.m_sChannelID = prefix + std::to_string(i);
            r.m_nChannelNumber = 7;
            r.m_nCapIndex = cap;
            r.m_start = base + GuideTime(i) * 1800;
            r.m_end = r.m_start + 1800;
            r.m_sProgName = prefix + " " + std::to_string(i);
            r.m_Prog.m_sProgName = r.m_sProgName;
            r.MakeId();
            InsertByStart(l, r);
            return true;
        });
        if (!res.ok()) {
            std::fprintf(stderr, "booking %d failed: %s\n", i, res.sError.c_str());
            return 1;
        }
        int16_t r = 0;
        if (plat::invokeHelper(rec.get(), 4, plat::InvokeKind::Method, &r, int32_t(cap)) != plat::S_OK)
            return 2;
    }
    std::printf("done\n");
    return 0;
}

int Hold(int cap, const std::string& flag, bool checkFree) {
    plat::DispatchRef rec = Attach();
    if (!rec)
        return 3;
    int16_t r = 0;
    plat::DispatchRef tv;
    if (plat::invokeHelper(rec.get(), 7, plat::InvokeKind::Method, &r, int32_t(cap), &tv) != plat::S_OK || !tv)
        return 2;
    // The control answers across processes.
    int32_t state = -1;
    if (plat::invokeByName(tv.get(), "State", plat::InvokeKind::PropertyGet, &state) != plat::S_OK)
        return 4;
    std::printf("held %d\n", plat::isRemoteObject(tv.get()) ? 1 : 0);
    std::fflush(stdout);
    plat::LoopOptions o;
    o.pollMs = 5;
    o.timeoutMs = 60000;
    if (plat::runUntil([&] { return plat::fileExists(flag); }, o) != plat::LoopResult::Done)
        return 5;
    tv = nullptr;
    if (plat::invokeHelper(rec.get(), checkFree ? 13 : 8, plat::InvokeKind::Method, &r, int32_t(cap)) != plat::S_OK)
        return 6;
    std::printf("freed\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    if (argc == 5 && !std::strcmp(argv[1], "book"))
        return Book(std::atoi(argv[2]), argv[3], std::atoi(argv[4]));
    if (argc == 5 && !std::strcmp(argv[1], "hold"))
        return Hold(std::atoi(argv[2]), argv[3], !std::strcmp(argv[4], "check"));
    std::fprintf(stderr, "usage: ndx-rec-client book COUNT PREFIX CAP | hold CAP FLAG free|check\n");
    return 2;
}
