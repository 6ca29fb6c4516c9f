// Test helper for the tests that drive the real NDXServer program:
//
//   ndx-web-testpeer recorder LOG    a recording service (ZTVRec.Ctrl) for the user's data
//                                    folder: one capture device "Tuner <1>" in CapDefs.dat,
//                                    every schedule waiting, each Update and Cancel appended
//                                    to LOG ("Update 0", "Cancel 0 ID"); prints "ready".
//   ndx-web-testpeer profile SECTION KEY VALUE
//                                    writes a value of the program profile (digits
//                                    as a number).
//   ndx-web-testpeer schedules COUNT CHANNEL
//                                    books COUNT half-hour programmes of CHANNEL from the
//                                    next hour on, through the schedule file's lock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/base/file.h"
#include "plat/base/guid.h"
#include "plat/base/paths.h"
#include "plat/base/time.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "records/schedules.h"
#include "tv/CaptureDevices.h"

namespace {

constexpr const char* kClsid = "{5A1E7C1D-2B9E-4C61-9D3A-7E5F0B1C2D3F}";

class Recorder : public plat::Dispatch {
public:
    explicit Recorder(std::string log) : log_(std::move(log)) {}
    plat::HResult invoke(plat::DispId id, plat::InvokeKind, std::span<plat::Variant> args, plat::Variant* result) override {
        if (id < 3 || id > 5 || args.empty())
            return plat::DISP_E_MEMBERNOTFOUND;
        std::string sid;
        plat::Variant s;
        if (args.size() > 1 && args[1].changeType(plat::VT_BSTR, s) == plat::S_OK)
            sid = s.rawString();
        if (id == 4)
            plat::appendFile(log_, "Update " + std::to_string(args[0].toInt32()) + "\n");
        else if (id == 3)
            plat::appendFile(log_, "Cancel " + std::to_string(args[0].toInt32()) + " " + sid + "\n");
        if (result)
            *result = plat::Variant(int16_t(id == 5 ? 1 : 0));
        return plat::S_OK;
    }

private:
    std::string log_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && !std::strcmp(argv[1], "profile")) {
        // Numbers are stored as numbers, as the settings dialog stores them.
        const std::string v = argv[4];
        if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos)
            return plat::appProfile().writeInt(argv[2], argv[3], std::atoi(v.c_str())) ? 0 : 1;
        return plat::appProfile().writeString(argv[2], argv[3], v) ? 0 : 1;
    }
    if (argc == 4 && !std::strcmp(argv[1], "schedules")) {
        const int count = std::atoi(argv[2]);
        const int64_t now = plat::now();
        const int64_t first = now - now % 3600 + 3600;
        auto res = CScheduleFiles().UpdateSchedules([&](std::vector<CRecItem>& l) {
            for (int i = 0; i < count; ++i) {
                CRecItem r;
                r.m_sChannelID = argv[3];
                r.m_nCapIndex = 0;
                r.m_start = first + int64_t(i) * 1800;
                r.m_end = r.m_start + 1800;
                r.m_sProgName = "Booking " + std::to_string(i);
                r.m_Prog.m_sProgName = r.m_sProgName;
                r.MakeId();
                InsertByStart(l, r);
            }
            return true;
        });
        return res.ok() ? 0 : 1;
    }
    if (argc != 3 || std::strcmp(argv[1], "recorder") != 0) {
        std::fprintf(stderr, "usage: ndx-web-testpeer recorder LOG | profile SECTION KEY VALUE\n");
        return 2;
    }
    plat::initUi(argc, argv);
    const std::string data = plat::dataFolder();
    std::vector<CCaptureDef> defs(1);
    defs[0].m_sDeviceName = "Tuner One";
    defs[0].m_sDisplayName = "Tuner <1>";
    defs[0].m_bInUse = true;
    defs[0].m_nRecPriority = 0;
    plat::makeFolders(data + "/TV");
    if (!WriteCaptureDefs(data + "/TV/CapDefs.dat", defs))
        return 1;
    plat::ModuleInfo info;
    plat::ClassInfo c;
    c.clsid = kClsid;
    c.progId = "ZTVRec.Ctrl";
    info.classes.push_back(c);
    if (plat::registerModule(info, data + "/no-such-program") != plat::S_OK)
        return 1;
    plat::Ref<Recorder> rec(new Recorder(argv[2]));
    uint32_t cookie = 0;
    if (plat::registerActiveObject(rec.get(), plat::Guid::parse(kClsid).value(), &cookie) != plat::S_OK)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    const int rc = plat::runMessageLoop();
    plat::revokeActiveObject(cookie);
    return rc;
}
