// ndx_testplayers: the recording stand-ins of the player components (see testplayers.h).
#include "testplayers.h"

#include <map>
#include <mutex>

#include "ndxui/uimgr.h"
#include "plat/base/text.h"
#include "plat/com/module.h"
#include "plat/com/registration.h"
#include "plat/com/variant.h"

namespace {

class RecordingPlayer final : public plat::Dispatch {
public:
    RecordingPlayer() { plat::detail::moduleObjects().fetch_add(1); }
    ~RecordingPlayer() override { plat::detail::moduleObjects().fetch_sub(1); }

    plat::HResult invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        std::lock_guard lk(m_);
        if (id == testplayers::kDispCalls) {
            if (kind == plat::InvokeKind::Method) calls_.clear(), typed_.clear();
            else if (result) *result = plat::Variant(calls_);
            return plat::S_OK;
        }
        if (id == testplayers::kDispScript) {
            if (args.size() != 2) return plat::E_INVALIDARG;
            answers_[args[0].toInt32()] = args[1].toInt32();
            return plat::S_OK;
        }
        if (id == testplayers::kDispTypedCalls) {
            if (result) *result = plat::Variant(typed_);
            return plat::S_OK;
        }
        if (id == testplayers::kDispLastPicture) {
            if (result) *result = plat::Variant(plat::DispatchRef(plat::makeObject<CNDXPicture>(picture_)));
            return plat::S_OK;
        }
        for (const plat::Variant& a : args)
            if (auto* p = dynamic_cast<CNDXPicture*>(a.deref().rawObject().get())) picture_ = p->Image();
        std::string typed = plat::strprintf("%d %d", id, static_cast<int>(kind));
        for (size_t i = 0; i < args.size(); ++i) {
            const plat::Variant& a = args[i].deref();
            typed += (i == 0 ? " " : ",") + plat::varTypeName(a.type());
            if (a.type() == plat::VT_BSTR || a.type() == plat::VT_I4 || a.type() == plat::VT_BOOL ||
                a.type() == plat::VT_I2)
                typed += ":" + a.toString();
            else if (a.isObject())
                typed += a.rawObject() ? ":object" : ":null";
        }
        typed_ += typed + "\n";
        std::string line = plat::strprintf("%d %d", id, static_cast<int>(kind));
        for (size_t i = 0; i < args.size(); ++i)
            line += (i == 0 ? " " : ",") + std::to_string(args[i].toInt32());
        calls_ += line + "\n";
        int32_t answer = 0;
        if (music_) answer = MusicAnswer(id, kind, args);
        if (result) {
            const auto it = answers_.find(id);
            *result = plat::Variant(static_cast<int32_t>(it == answers_.end() ? answer : it->second));
        }
        return plat::S_OK;
    }

    bool music_ = false;

private:
    // The music player's own answers (IMusicPlayer): queue and play answer 1, a device added
    // answers its number, FullScreen and ShowWindow set what IsFullScreen reads.
    int32_t MusicAnswer(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args) {
        switch (id) {
        case testplayers::kMusicAddToQueue:
        case testplayers::kMusicPlayFile: return args.size() == 2 ? 1 : 0;
        case testplayers::kMusicShowWindow: fullScreen_ = false; return 0;
        case testplayers::kMusicFullScreen: fullScreen_ = true; return 0;
        case testplayers::kMusicIsFullScreen: return kind == plat::InvokeKind::PropertyGet && fullScreen_ ? -1 : 0;
        case testplayers::kMusicAddDevice: return args.size() == 1 ? ++devices_ : 0;
        default: return 0;
        }
    }
    bool fullScreen_ = false;
    int32_t devices_ = 0;

public:

private:
    std::mutex m_;
    std::string calls_;
    std::string typed_;
    std::map<int, int> answers_;
    plat::Image picture_;
};

plat::DispatchRef Create() { return plat::makeObject<RecordingPlayer>(); }
plat::DispatchRef CreateMusic() {
    auto p = plat::makeObject<RecordingPlayer>();
    p->music_ = true;
    return p;
}

const plat::ModuleInfo& TestPlayersInfo() {
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        for (const auto& [clsid, progId] : {std::pair{testplayers::kDvdClsid, "KetDVDPlayer.Ctrl"},
                                            std::pair{testplayers::kMusicClsid, "KetMusicPlayer.Ctrl"}}) {
            plat::ClassInfo c;
            c.clsid = clsid;
            c.progId = progId;
            c.description = std::string("Test ") + progId;
            c.create = std::string(progId) == "KetMusicPlayer.Ctrl" ? &CreateMusic : &Create;
            m.classes.push_back(c);
        }
        return m;
    }();
    return info;
}

}  // namespace

NDX_COM_MODULE(TestPlayersInfo)
