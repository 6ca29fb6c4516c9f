// ndx_testplayers: the recording stand-ins of the player components (see testplayers.h).
#include "testplayers.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "ndxui/uimgr.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/com/module.h"
#include "plat/com/registration.h"
#include "plat/com/variant.h"
#include "plat/ui/window.h"

namespace {

// One class stands in for both players; music_ decides whether the queue model further down takes
// part. A call passes through up to three stages in invoke: the ids the test uses to steer or read
// the object, then the music player's own test ids, then the recorded calls. Just the last stage
// writes to the logs, so a test can inspect the object without changing what it inspects.
class RecordingPlayer final : public plat::Dispatch {
public:
    // Constructor and destructor must stay paired, or the module's object count no longer matches
    // the objects alive.
    RecordingPlayer() { plat::detail::moduleObjects().fetch_add(1); }
    ~RecordingPlayer() override { plat::detail::moduleObjects().fetch_sub(1); }

    plat::HResult invoke(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args,
                         plat::Variant* result) override {
        // The lock is held for the whole call, so the helpers below use the model without locking.
        // The mutex is not recursive: nothing reached from here may call invoke on the same
        // object.
        std::lock_guard lk(m_);
        if (id == testplayers::kDispCalls) {
            // Both logs are emptied together so that their lines keep matching. Scripted answers,
            // the last picture and the queue model survive this.
            if (kind == plat::InvokeKind::Method) calls_.clear(), typed_.clear();
            else if (result) *result = plat::Variant(calls_);
            return plat::S_OK;
        }
        if (id == testplayers::kDispScript) {
            if (args.size() != 2) return plat::E_INVALIDARG;
            // Scripting the same id again replaces the earlier value.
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
        // This comes before the recording, which keeps the test's own ids out of the logs. Without
        // music_ these ids are recorded like any other call.
        if (music_ && MusicTestCall(id, args, result)) return plat::S_OK;
        // The last picture among the arguments wins, and a call without one leaves the earlier
        // picture in place.
        for (const plat::Variant& a : args)
            if (auto* p = dynamic_cast<CNDXPicture*>(a.deref().rawObject().get())) picture_ = p->Image();
        std::string typed = plat::strprintf("%d %d", id, static_cast<int>(kind));
        for (size_t i = 0; i < args.size(); ++i) {
            const plat::Variant& a = args[i].deref();
            typed += (i == 0 ? " " : ",") + plat::varTypeName(a.type());
            // Simple values are written out after the type, objects just as present or null, and
            // other types by name alone.
            if (a.type() == plat::VT_BSTR || a.type() == plat::VT_I4 || a.type() == plat::VT_BOOL ||
                a.type() == plat::VT_I2)
                typed += ":" + a.toString();
            else if (a.isObject())
                typed += a.rawObject() ? ":object" : ":null";
        }
        typed_ += typed + "\n";
        // Both lines are finished before the model runs, so out arguments are logged with what the
        // caller passed in, not with the model's answer.
        std::string line = plat::strprintf("%d %d", id, static_cast<int>(kind));
        for (size_t i = 0; i < args.size(); ++i)
            line += (i == 0 ? " " : ",") + std::to_string(args[i].toInt32());
        calls_ += line + "\n";
        int32_t answer = 0;
        if (music_) answer = MusicAnswer(id, kind, args);
        // A scripted value replaces the return value alone: the model has already run, so its
        // state changes, out arguments and posted messages happen regardless.
        if (result) {
            const auto it = answers_.find(id);
            *result = plat::Variant(static_cast<int32_t>(it == answers_.end() ? answer : it->second));
        }
        return plat::S_OK;
    }

    // Set by CreateMusic before the object is handed out. While false, a recorded call answers 0
    // unless scripted.
    bool music_ = false;

private:
    // --- the music player's queue model ---
    struct Device {
        // Files in play order. Both calls that add a file look it up with IndexOf first, so a name
        // occurs once and can identify its entry.
        std::vector<std::string> queue;
        // Points into queue, so any change to the queue's order or size has to correct it.
        int index = -1;
        int state = 3;
        int64_t posMs = 0;     // position when last set or paused
        int64_t startMs = 0;   // suite clock when play (re)started
        int volume = 0;
        bool mute = false;
        bool complete = false;  // CheckEventComplete's answer
    };

    // Int and Text follow references first, so a caller may pass a value directly or by reference.
    static int32_t Int(const plat::Variant& v) { return v.deref().toInt32(); }
    static std::string Text(const plat::Variant& v) { return v.deref().toString(); }
    // An argument passed by value is left alone, as there is no caller's variable to write to.
    static void Out(plat::Variant& v, int32_t value) {
        if (v.isByRef()) v.deref() = plat::Variant(value);
    }
    // Positions in 100-ns units outgrow 32 bits after about 214 seconds: 300000 ms is already
    // 3000000000 units.
    static void Out64(plat::Variant& v, int64_t value) {
        if (v.isByRef()) v.deref() = plat::Variant(value);
    }

    // Naming a device makes it and all lower numbers known: if 2 is the first one named, a later
    // -1 covers 0, 1 and 2. The references stay valid while others are added, because std::map
    // does not move its elements; Targets relies on that for its pointers.
    Device& Dev(int n) {
        if (n >= 0 && n >= devices_) devices_ = n + 1;
        return model_[n];
    }
    // The devices a call names: -1 every device known so far.
    std::vector<std::pair<int, Device*>> Targets(int n) {
        // With no device known yet, -1 gives an empty list and the call changes nothing.
        std::vector<std::pair<int, Device*>> out;
        if (n >= 0) out.emplace_back(n, &Dev(n));
        else if (n == -1)
            for (int i = 0; i < devices_; ++i) out.emplace_back(i, &Dev(i));
        return out;
    }
    int64_t LengthMs(const Device& d) const {
        // Without a current entry the length is 0, which also forces PosMs to 0. A length set for
        // the file outranks the general one.
        if (d.index < 0 || d.index >= int(d.queue.size())) return 0;
        const auto it = lengths_.find(d.queue[size_t(d.index)]);
        return it == lengths_.end() ? lengthMs_ : it->second;
    }
    int64_t PosMs(const Device& d) const {
        // No timer advances the position; it is worked out on demand. With posMs 5000, startMs
        // 1000 and the clock at 3000 the answer is 7000. At the entry's length it stays put with
        // the state still 1, since an end comes just from kDispMusicEnd.
        int64_t pos = d.posMs;
        if (d.state == 1) pos += plat::clockMilliseconds() - d.startMs;
        return std::clamp<int64_t>(pos, 0, LengthMs(d));
    }
    void Post(int event, int device, int value) {
        // Nothing is posted until a host window is registered. The value is cut to 16 bits so it
        // cannot spill into the device number: device 1 with value 4 gives 65540.
        if (hostWnd_ > 0)
            plat::postMessage(hostWnd_, plat::MessageId(hostMsg_), plat::WParam(event),
                              (plat::LParam(device) << 16) | plat::LParam(value & 0xFFFF));
    }
    // The caller must pass an index that is valid in the queue. Starting an entry is also what
    // clears an earlier end.
    void Start(int n, Device& d, int index) {
        d.index = index;
        d.state = 1;
        d.posMs = 0;
        d.startMs = plat::clockMilliseconds();
        d.complete = false;
        Post(1, n, 0);
    }
    void Halt(int n, Device& d) {
        // The position has to be taken before the state changes, because PosMs adds the elapsed
        // time just while playing. The index is kept, and a device already stopped posts nothing.
        d.posMs = PosMs(d);
        const bool was = d.state != 3;
        d.state = 3;
        if (was) Post(3, n, 0);
    }
    static int IndexOf(const Device& d, const std::string& file) {
        for (size_t i = 0; i < d.queue.size(); ++i)
            if (d.queue[i] == file) return int(i);
        return -1;
    }

    // The test's own ids of the music player; true when id was one of them.
    bool MusicTestCall(plat::DispId id, std::span<plat::Variant> args, plat::Variant* result) {
        switch (id) {
        case testplayers::kDispMusicEnd: {
            // Still reported as handled, so an incomplete test call does not end up in the logs.
            if (args.empty()) return true;
            const int n = Int(args[0]);
            Device& d = Dev(n);
            d.complete = args.size() < 2 || Int(args[1]) != 0;
            // Worked out while the old state still stands; after the next line a playing entry
            // would lose its elapsed time.
            d.posMs = d.complete ? LengthMs(d) : PosMs(d);
            d.state = 3;
            Post(4, n, 4);
            return true;
        }
        case testplayers::kDispMusicLength:
            if (args.size() == 1) lengthMs_ = Int(args[0]);
            else if (args.size() == 2) lengths_[Text(args[0])] = Int(args[1]);
            return true;
        case testplayers::kDispMusicKey:
            if (!args.empty()) Post(5, 0, Int(args[0]));
            return true;
        case testplayers::kDispMusicDevice: {
            if (args.empty() || !result) return true;
            // Asking makes the device known too, so later calls with -1 include it. A typical
            // answer is "1 0 2000 50 0 a.mp3|b.mp3": playing entry 0 at 2 seconds, volume 50, not
            // muted.
            const Device& d = Dev(Int(args[0]));
            std::string q;
            for (const std::string& f : d.queue) q += (q.empty() ? "" : "|") + f;
            *result = plat::Variant(plat::strprintf("%d %d %lld %d %d %s", d.state, d.index,
                                                    static_cast<long long>(PosMs(d)), d.volume, d.mute ? 1 : 0,
                                                    q.c_str()));
            return true;
        }
        default: return false;
        }
    }

    // The music player's own answers (IMusicPlayer): queue and play answer 1, a device added
    // answers its number, FullScreen and ShowWindow set what IsFullScreen reads; out
    // arguments come from the queue model.
    int32_t MusicAnswer(plat::DispId id, plat::InvokeKind kind, std::span<plat::Variant> args) {
        // Most ids take the device first; a call without arguments therefore means device 0. Ids
        // whose first argument is something else ignore n.
        const int n = args.empty() ? 0 : Int(args[0]);
        switch (id) {
        case testplayers::kMusicAddToMsgHost:
            if (args.size() == 2) hostWnd_ = Int(args[0]), hostMsg_ = Int(args[1]);
            return 0;
        case testplayers::kMusicRemoveFromMsgHost: hostWnd_ = 0; return 0;
        case testplayers::kMusicAddToQueue:
            if (args.size() != 2) return 0;
            for (auto [i, d] : Targets(n))
                if (IndexOf(*d, Text(args[1])) < 0) d->queue.push_back(Text(args[1]));
            return 1;
        case testplayers::kMusicRemoveFromQueue:
            if (args.size() != 2) return 0;
            for (auto [i, d] : Targets(n)) {
                const int p = IndexOf(*d, Text(args[1]));
                if (p < 0) continue;
                // Halt must run before the erase, as it needs the entry's length to fix the
                // position. Afterwards the index follows its entry: with index 2, removing entry 0
                // makes it 1, and removing entry 2 itself makes it -1.
                if (p == d->index) Halt(i, *d);
                d->queue.erase(d->queue.begin() + p);
                if (p < d->index) --d->index;
                else if (p == d->index) d->index = -1;
            }
            return 0;
        case testplayers::kMusicClearQueue:
            for (auto [i, d] : Targets(n)) {
                Halt(i, *d);
                d->queue.clear();
                d->index = -1;
            }
            return 0;
        case testplayers::kMusicPlayFile:
            if (args.size() != 2) return 0;
            for (auto [i, d] : Targets(n)) {
                int p = IndexOf(*d, Text(args[1]));
                // A file not yet queued is appended and played from there. One already playing
                // starts again from 0.
                if (p < 0) d->queue.push_back(Text(args[1])), p = int(d->queue.size()) - 1;
                Start(i, *d, p);
            }
            return 1;
        case testplayers::kMusicPlayQueue:
            // A playing device is left alone, while a paused one starts over at the first entry
            // instead of resuming.
            for (auto [i, d] : Targets(n))
                if (d->state != 1 && !d->queue.empty()) Start(i, *d, 0);
            return 0;
        case testplayers::kMusicPause:
            for (auto [i, d] : Targets(n)) {
                // The same call pauses and resumes. Pausing stores the position before leaving
                // state 1; resuming restarts the clock from now, so the time spent paused is not
                // counted. A stopped device ignores it.
                if (d->state == 1) {
                    d->posMs = PosMs(*d);
                    d->state = 2;
                    Post(2, i, 0);
                } else if (d->state == 2) {
                    d->state = 1;
                    d->startMs = plat::clockMilliseconds();
                    Post(1, i, 0);
                }
            }
            return 0;
        case testplayers::kMusicStop:
            for (auto [i, d] : Targets(n)) Halt(i, *d);
            return 0;
        case testplayers::kMusicGetState:
            if (args.size() == 3 && n >= 0) {
                const Device& d = Dev(n);
                Out(args[1], d.state);
                Out(args[2], d.index);
            }
            return 0;
        case testplayers::kMusicPlayIndex:
            if (args.size() == 2)
                for (auto [i, d] : Targets(n))
                    if (const int p = Int(args[1]); p >= 0 && p < int(d->queue.size())) Start(i, *d, p);
            return 0;
        case testplayers::kMusicForward:
        case testplayers::kMusicBackward:
            for (auto [i, d] : Targets(n)) {
                const int64_t step = id == testplayers::kMusicForward ? 5000 : -5000;
                // Position and start time change together, or the time already played would be
                // added twice. Going back from 3000 ms ends at 0, not at -2000.
                d->posMs = std::clamp<int64_t>(PosMs(*d) + step, 0, LengthMs(*d));
                d->startMs = plat::clockMilliseconds();
            }
            return 0;
        case testplayers::kMusicGetPos:
            if (args.size() == 3 && n >= 0) {
                const Device& d = Dev(n);
                Out64(args[1], PosMs(d) * 10000);
                Out64(args[2], LengthMs(d) * 10000);
            }
            return 0;
        case testplayers::kMusicSetPos:
            if (args.size() == 2)
                for (auto [i, d] : Targets(n)) {
                    // The inverse of GetPos: 20000000 units become 2000 ms, and any fraction of a
                    // millisecond is dropped.
                    d->posMs = std::clamp<int64_t>(args[1].deref().toInt64() / 10000, 0, LengthMs(*d));
                    d->startMs = plat::clockMilliseconds();
                }
            return 0;
        case testplayers::kMusicCheckEventComplete:
            if (args.size() == 2 && n >= 0) Out(args[1], Dev(n).complete ? 1 : 0);
            return 0;
        case testplayers::kMusicSetFileIndex:
            if (args.size() == 3)
                for (auto [i, d] : Targets(n)) {
                    const int p = IndexOf(*d, Text(args[1]));
                    const int to = Int(args[2]);
                    if (p < 0 || to < 0) continue;
                    // The current entry is remembered by name because the move shifts positions.
                    // Moving c to 0 in a|b|c while a is current gives c|a|b and index 1. A target
                    // past the end places the file last.
                    const std::string playing = d->index >= 0 ? d->queue[size_t(d->index)] : std::string();
                    d->queue.erase(d->queue.begin() + p);
                    d->queue.insert(d->queue.begin() + std::min<size_t>(size_t(to), d->queue.size()), Text(args[1]));
                    if (!playing.empty()) d->index = IndexOf(*d, playing);
                }
            return 0;
        case testplayers::kMusicGetFileIndex:
            if (args.size() == 3 && n >= 0) Out(args[2], IndexOf(Dev(n), Text(args[1])));
            return 0;
        case testplayers::kMusicShowWindow: fullScreen_ = false; return 0;
        case testplayers::kMusicFullScreen: fullScreen_ = true; return 0;
        case testplayers::kMusicSetMute:
            if (args.size() == 2)
                for (auto [i, d] : Targets(n)) d->mute = Int(args[1]) != 0;
            return 0;
        case testplayers::kMusicIsMute:
            if (args.size() == 2 && n >= 0) Out(args[1], Dev(n).mute ? 1 : 0);
            return 0;
        case testplayers::kMusicGetVolume:
            if (args.size() == 2 && n >= 0) Out(args[1], Dev(n).volume);
            return 0;
        case testplayers::kMusicSetVolume:
            if (args.size() == 2)
                for (auto [i, d] : Targets(n)) d->volume = std::clamp(Int(args[1]), 0, 100);
            return 0;
        case testplayers::kMusicGetCount:
            if (args.size() == 2 && n >= 0) Out(args[1], int32_t(Dev(n).queue.size()));
            return 0;
        case testplayers::kMusicIsFullScreen:
            if (kind == plat::InvokeKind::PropertyPut) {
                if (!args.empty()) fullScreen_ = Int(args[0]) != 0;
                return 0;
            }
            // True is -1, the automation convention for booleans.
            return kind == plat::InvokeKind::PropertyGet && fullScreen_ ? -1 : 0;
        // Numbers start at 1. The model does not know the device until another call names it.
        case testplayers::kMusicAddDevice: return args.size() == 1 ? ++added_ : 0;
        default: return 0;
        }
    }
    bool fullScreen_ = false;
    int32_t added_ = 0;    // AddDevice calls
    int32_t devices_ = 0;  // devices known to the model (highest number named + 1)
    std::map<int, Device> model_;
    int64_t lengthMs_ = 180000;
    std::map<std::string, int64_t> lengths_;
    int32_t hostWnd_ = 0;
    int32_t hostMsg_ = 0;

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
    // Built on the first call and kept for the life of the module, so the returned reference stays
    // valid.
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        for (const auto& [clsid, progId] : {std::pair{testplayers::kDvdClsid, "KetDVDPlayer.Ctrl"},
                                            std::pair{testplayers::kMusicClsid, "KetMusicPlayer.Ctrl"}}) {
            plat::ClassInfo c;
            c.clsid = clsid;
            c.progId = progId;
            c.description = std::string("Test ") + progId;
            // Compared as std::string because == on two char pointers would compare addresses.
            c.create = std::string(progId) == "KetMusicPlayer.Ctrl" ? &CreateMusic : &Create;
            m.classes.push_back(c);
        }
        return m;
    }();
    return info;
}

}  // namespace

NDX_COM_MODULE(TestPlayersInfo)
