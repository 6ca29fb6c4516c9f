// A client of the recording service for the cross-process tests.
//
//   ndx-rec-client book COUNT PREFIX CAP     books COUNT programmes as the shell and the web
//                                            server do (the schedule file, then Update)
//   ndx-rec-client add CAP START END GAP CHANNEL NUMBER TITLE SUBTITLE
//                                            books one programme (guide times, seconds since
//                                            1970 UTC; GAP before and after) as the shell does
//                                            and prints its id
//   ndx-rec-client cancel CAP ID             cancels a booking as the web server does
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

// Carries out one command against the recording service and reports through its exit code and a
// line on stdout. Every command attaches first and ends with 3 when no service can be had, before
// the schedule file is touched. Bookings are written into the shared file under its lock and then
// announced to the service, while a cancel is left to the service itself. Holding a control pairs
// a printed line with a flag file, so that another program decides when it is given back.
plat::DispatchRef Attach() {
    plat::DispatchRef rec;
    if (plat::getActiveObject("ZTVRec.Ctrl", &rec) != plat::S_OK || !rec)
        if (plat::createInstance("ZTVRec.Ctrl", &rec) != plat::S_OK)
            rec = nullptr;
    return rec;
}

// Each programme gets its own file update and its own call, so other writers can get in between
// two bookings. A failure stops the run, and bookings already made stay in the file.
int Book(int count, const std::string& prefix, int cap) {
    plat::DispatchRef rec = Attach();
    if (!rec)
        return 3;
    CScheduleFiles files;
    files.SetLockTimeout(60000);
    const GuideTime base = GuideTimeFromFields(2031, 1, 1, 0, 0);
    for (int i = 0; i < count; ++i) {
        // The new booking goes into the list handed in, which keeps the entries other programs
        // have added.
        const auto res = files.UpdateSchedules([&](std::vector<CRecItem>& l) {
            CRecItem r;
            r.m_sChannelID = prefix + std::to_string(i);
            r.m_nChannelNumber = 7;
            r.m_nCapIndex = cap;
            // Half-hour slots lie end to end: i = 2 starts 3600 seconds after base and ends at
            // 5400.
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

int Add(int cap, GuideTime start, GuideTime end, int gap, const std::string& channel, int number,
        const std::string& title, const std::string& subtitle) {
    plat::DispatchRef rec = Attach();
    if (!rec)
        return 3;
    CRecItem r;
    r.m_sChannelID = channel;
    r.m_nChannelNumber = number;
    r.m_Channel.m_sId = channel;
    r.m_Channel.m_nNumber = number;
    r.m_nCapIndex = cap;
    r.m_start = start;
    r.m_end = end;
    r.m_nBeforeGap = gap;
    r.m_nAfterGap = gap;
    r.m_Prog.m_sProgName = title;
    r.m_Prog.m_sProgSubTitle = subtitle;
    r.m_Prog.m_start = start;
    r.m_Prog.m_end = end;
    // "News" and "Late" give "News : Late"; an empty subtitle still leaves the separator, "News :
    // ".
    r.m_sProgName = title + " : " + subtitle;
    // Made before the update, so the id printed at the end is the one put in the list.
    r.MakeId();
    CScheduleFiles files;
    files.SetLockTimeout(60000);
    const auto res = files.UpdateSchedules([&](std::vector<CRecItem>& l) {
        InsertByStart(l, r);
        return true;
    });
    if (!res.ok()) {
        std::fprintf(stderr, "booking failed: %s\n", res.sError.c_str());
        return 1;
    }
    int16_t ret = 0;
    // A failure here comes after the file was written: the booking stays, but its id is not
    // printed.
    if (plat::invokeHelper(rec.get(), 4, plat::InvokeKind::Method, &ret, int32_t(cap)) != plat::S_OK)
        return 2;
    std::printf("%s\n", r.m_sID.c_str());
    return 0;
}

int Cancel(int cap, const std::string& id) {
    plat::DispatchRef rec = Attach();
    if (!rec)
        return 3;
    int16_t ret = 0;
    if (plat::invokeHelper(rec.get(), 3, plat::InvokeKind::Method, &ret, int32_t(cap), id) != plat::S_OK)
        return 2;
    // Printed once the call has gone through; the service's own result in ret is not looked at.
    std::printf("canceled\n");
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
    // Stdout to a pipe is buffered in full. Without the flush the starting program would wait for
    // "held" while this one waits for the flag.
    std::fflush(stdout);
    plat::LoopOptions o;
    o.pollMs = 5;
    o.timeoutMs = 60000;
    if (plat::runUntil([&] { return plat::fileExists(flag); }, o) != plat::LoopResult::Done)
        return 5;
    // Our reference goes before the service is told, so this client no longer holds the control
    // when the slot is checked or freed.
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
    // START and END are read as 64-bit values, since seconds since 1970 outgrow a 32-bit int in
    // 2038.
    if (argc == 10 && !std::strcmp(argv[1], "add"))
        return Add(std::atoi(argv[2]), std::atoll(argv[3]), std::atoll(argv[4]), std::atoi(argv[5]), argv[6],
                   std::atoi(argv[7]), argv[8], argv[9]);
    if (argc == 4 && !std::strcmp(argv[1], "cancel"))
        return Cancel(std::atoi(argv[2]), argv[3]);
    // Any last word other than "check" frees the control with FreeTV.
    if (argc == 5 && !std::strcmp(argv[1], "hold"))
        return Hold(std::atoi(argv[2]), argv[3], !std::strcmp(argv[4], "check"));
    std::fprintf(stderr, "usage: ndx-rec-client book COUNT PREFIX CAP | add CAP START END GAP CHANNEL NUMBER TITLE SUBTITLE |"
                         " cancel CAP ID | hold CAP FLAG free|check\n");
    return 2;
}
