/*
 * Records a live transport stream into a ring of numbered files and plays it back at a shifted
 * time. SinkFilter takes a ready transport stream, or multiplexes video and sound into one, and
 * hands the bytes to StreamBufferRing::write with their arrival time. SourceFilterImpl gets the
 * same ring through the sink's control interface, places a cursor with seek and paces its reads by
 * the clock, the rate and an anchor; without a sink it plays a loaded recording. The ring exists
 * from the sink's first successful prepareRun, so the source keeps asking for it. A source takes
 * its own mutex before the ring's, never the other way round.
 */
#include "plat/media/streambuffer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "builtin.h"
#include "gst_util.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/media/filters.h"
#include "plat/media/mpegts.h"
#include "plat/media/source.h"
#include "plat/registry/registry.h"

namespace plat {

const Guid CLSID_StreamBufferSink = guidOf("2DB47AE5-CF39-43C2-B4D6-0CD8D90946F4");
const Guid CLSID_StreamBufferSource = guidOf("C9F5FE02-F851-4EB5-99EE-AD602AF1E619");

namespace {
constexpr RefTime kIndexStep = 1000000;  // an index entry every 100 ms
constexpr const char* kConfigKey = "SOFTWARE\\KetTV\\SBE";
} // namespace

StreamBufferConfig loadStreamBufferConfig() {
    StreamBufferConfig c;
    c.folder = dataFolder() + "/TimeShift";
    // An empty or missing registry value leaves the default standing, and so does a zero in the
    // three numbers that follow.
    if (auto v = readRegString(Hive::CurrentUser, kConfigKey, "Folder"); v && !v->empty()) c.folder = *v;
    if (auto v = readRegDword(Hive::CurrentUser, kConfigKey, "BackingFileDuration"); v && *v > 0) c.fileSeconds = int32_t(*v);
    if (auto v = readRegDword(Hive::CurrentUser, kConfigKey, "MinBackingFiles"); v && *v > 0) c.minFiles = int32_t(*v);
    if (auto v = readRegDword(Hive::CurrentUser, kConfigKey, "MaxBackingFiles"); v && *v > 0) c.maxFiles = int32_t(*v);
    // Given in megabytes and kept in bytes: 500 becomes 524,288,000. Zero is accepted here, unlike
    // above, and turns the free space check in write off.
    if (auto v = readRegDword(Hive::CurrentUser, kConfigKey, "FreeSpaceFloorMB")) c.freeSpaceFloor = uint64_t(*v) << 20;
    c.maxFiles = std::max(c.maxFiles, c.minFiles);
    return c;
}

// Rounds up, so the files cover at least the minutes asked for: 45 minutes in files of 600 s is
// (45 + 9) / 10 = 5 files. Files shorter than a minute count as one minute, and the result is at
// least 1.
int32_t backingFilesFor(int32_t minutes, int32_t fileSeconds) {
    int32_t perFile = std::max(1, fileSeconds / 60);
    return std::max(1, (std::max(0, minutes) + perFile - 1) / perFile);
}

// One file of the ring with its side index. Both lists are appended to as data is written, so they
// are sorted by time and by offset, which the binary searches in seek and read depend on. size
// counts the bytes written in full, and read goes no further.
struct StreamBufferRing::File {
    uint64_t n = 0;
    int fd = -1;
    int idx = -1;
    uint64_t size = 0;
    RefTime start = -1;
    RefTime last = -1;
    std::vector<std::pair<RefTime, uint64_t>> index;  // time, offset
    std::vector<std::pair<RefTime, uint64_t>> keys;   // time, offset of packets a picture can start at
};

namespace {

// Whether a transport packet starts a picture a decoder can begin with: the start of a video
// PES packet marked as a random access point in its adaptation field, or carrying an MPEG-2
// sequence header or an H.264 sequence parameter set at its start.
bool startsKeyPicture(const uint8_t* p) {
    // Needs the sync byte and the flag that a payload unit starts in this packet; a picture's
    // later packets fail here at once.
    if (p[0] != 0x47 || !(p[1] & 0x40)) return false;
    // Bit 1 says an adaptation field is present, bit 0 a payload.
    const int control = p[3] >> 4 & 3;
    size_t at = 4;
    bool randomAccess = false;
    if (control & 2) {
        const size_t length = p[4];
        randomAccess = length > 0 && (p[5] & 0x40);
        // The payload follows the 4 header bytes, the length byte and the field itself: a field of
        // 7 bytes puts it at 12.
        at = 5 + length;
    }
    // The 9 fixed bytes of the PES header must lie inside the packet, as pes[3] and pes[8] are
    // read below.
    if (!(control & 1) || at + 9 > ts::kPacketSize) return false;
    const uint8_t* pes = p + at;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xF0) != 0xE0) return false;
    if (randomAccess) return true;
    // pes[8] is the length of the optional header fields, so the search begins at the first byte
    // of video. It covers this one packet, not the rest of the picture.
    for (size_t i = at + 9 + pes[8]; i + 4 <= ts::kPacketSize; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
        if (p[i + 3] == 0xB3 || (p[i + 3] & 0x1F) == 7) return true;
    }
    return false;
}

} // namespace

std::string StreamBufferRing::pathOf(uint64_t n, const char* ext) const {
    return cfg_.folder + "/sbe-" + session_ + "-" + std::to_string(n) + ext;
}

// Deletes the files of sessions whose owner is gone. A running ring holds a lock on its .lock file
// which the system lets go when the process ends, even by a crash, so getting the lock proves the
// session dead. Returns the number of data and index files deleted, without the lock files.
int StreamBufferRing::removeLeftovers(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind("sbe-", 0) == 0) names.push_back(name);
    }
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        // 9 is the length of "sbe-" and ".lock" together; a shorter name can't hold a session, and
        // the substr below would underflow.
        if (name.size() < 9 || name.compare(name.size() - 5, 5, ".lock") != 0) continue;
        std::string session = name.substr(4, name.size() - 9);
        std::string lockPath = folder + "/" + name;
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        // Doesn't wait: a lock that is taken means a live ring, also one in this process, because
        // the lock belongs to the open file and not to the process.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const std::string prefix = "sbe-" + session + "-";
            for (const std::string& other : names)
                if (other.rfind(prefix, 0) == 0 && ::unlink((folder + "/" + other).c_str()) == 0) ++removed;
            ::unlink(lockPath.c_str());
        }
        ::close(fd);
    }
    return removed;
}

std::shared_ptr<StreamBufferRing> StreamBufferRing::open(const StreamBufferConfig& config, HResult* hr) {
    auto fail = [hr](HResult r) {
        if (hr) *hr = r;
        return nullptr;
    };
    // The mkdir below isn't checked; a folder that can't be made shows up as a lock file that
    // can't be opened, which gives E_ACCESSDENIED.
    if (config.folder.empty() || config.fileSeconds <= 0 || config.maxFiles < 1) return fail(E_INVALIDARG);
    ::mkdir(config.folder.c_str(), 0755);
    removeLeftovers(config.folder);
    std::shared_ptr<StreamBufferRing> r(new StreamBufferRing);
    r->cfg_ = config;
    r->cfg_.maxFiles = std::max(config.maxFiles, std::max(1, config.minFiles));
    static std::atomic<int> counter{0};
    // The process id keeps processes apart and the counter keeps apart the rings of one process,
    // so two rings can share a folder.
    r->session_ = std::to_string(::getpid()) + "x" + std::to_string(counter++);
    std::string lockPath = config.folder + "/sbe-" + r->session_ + ".lock";
    // Held open for the ring's whole life, since closing it gives up the lock. O_CLOEXEC keeps a
    // program started from here from holding on to it.
    r->lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (r->lockFd_ < 0 || ::flock(r->lockFd_, LOCK_EX | LOCK_NB) != 0) return fail(E_ACCESSDENIED);
    if (hr) *hr = S_OK;
    return r;
}

StreamBufferRing::~StreamBufferRing() {
    // The data goes before the lock file: should the process die in between, the lock file still
    // leads the next removeLeftovers to what is left.
    close();
    if (lockFd_ >= 0) {
        ::unlink((cfg_.folder + "/sbe-" + session_ + ".lock").c_str());
        ::close(lockFd_);
    }
}

// A source may still hold the ring through its shared_ptr after this. It then finds no files, so
// seek fails and read gives 0, while closed_ keeps a late write from starting a new file.
void StreamBufferRing::close() {
    std::lock_guard<std::mutex> g(m_);
    closed_ = true;
    while (!files_.empty()) dropOldest();
}

// Needs m_ held and at least one file. Reads also run under m_, so a descriptor is not closed in
// the middle of one; cursors into the file are moved on by read.
void StreamBufferRing::dropOldest() {
    auto& f = files_.front();
    if (f->fd >= 0) ::close(f->fd);
    if (f->idx >= 0) ::close(f->idx);
    ::unlink(pathOf(f->n, ".ts").c_str());
    ::unlink(pathOf(f->n, ".idx").c_str());
    files_.erase(files_.begin());
}

// Starts a new file and drops the oldest beyond maxFiles; the caller holds m_. Numbers only rise,
// which read uses to tell a dropped file from a later one. With 4 files of 600 s the ring, once
// full, holds between 30 and 40 minutes.
bool StreamBufferRing::roll(RefTime time) {
    auto f = std::make_unique<File>();
    f->n = nextFile_++;
    f->fd = ::open(pathOf(f->n, ".ts").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    f->idx = ::open(pathOf(f->n, ".idx").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    f->start = time;
    if (f->fd < 0 || f->idx < 0) {
        if (f->fd >= 0) ::close(f->fd);
        if (f->idx >= 0) ::close(f->idx);
        return false;
    }
    files_.push_back(std::move(f));
    while (files_.size() > size_t(cfg_.maxFiles)) dropOldest();
    return true;
}

// Appends whole packets and keeps the rest for the next call. Times must not go back from one call
// to the next, as the searches need sorted entries. A failure to open, write or keep the free
// space sets failed_, after which further writes are refused.
HResult StreamBufferRing::write(const uint8_t* data, size_t size, RefTime time) {
    std::lock_guard<std::mutex> g(m_);
    if (failed_ || closed_) return E_FAIL;
    partial_.insert(partial_.end(), data, data + size);
    // Rounded down to whole packets of 188 bytes: of 400 bytes 376 are written and 24 wait in
    // partial_, so files begin and end on a packet boundary.
    const size_t whole = partial_.size() / ts::kPacketSize * ts::kPacketSize;
    if (!whole) return S_OK;
    // fileSeconds is turned into units of 100 ns. The test is made between writes, so a file may
    // run a little longer than its nominal length.
    if (files_.empty() || time - files_.back()->start >= RefTime(cfg_.fileSeconds) * 10000000) {
        if (!roll(time)) {
            failed_ = true;
            return E_FAIL;
        }
    }
    // Keep the floor of free space: give up old files first, fail when that is not enough.
    struct statvfs vfs{};
    if (cfg_.freeSpaceFloor && ::statvfs(cfg_.folder.c_str(), &vfs) == 0) {
        // The newest file is spared, since the packets at hand are about to go into it. The space
        // is asked for again after each file because the gain depends on how much that file held.
        while (uint64_t(vfs.f_bavail) * vfs.f_frsize < cfg_.freeSpaceFloor + whole && files_.size() > 1) {
            dropOldest();
            if (::statvfs(cfg_.folder.c_str(), &vfs) != 0) break;
        }
        if (uint64_t(vfs.f_bavail) * vfs.f_frsize < cfg_.freeSpaceFloor + whole) {
            failed_ = true;
            return E_OUTOFMEMORY;
        }
    }
    File& f = *files_.back();
    // The first write to a file makes an entry at offset 0 with the file's start time, so a file
    // with data has an index. seek and read rely on that when they step back one entry.
    if (f.index.empty() || time - f.index.back().first >= kIndexStep) {
        f.index.push_back({time, f.size});
        int64_t rec[2] = {time, int64_t(f.size)};
        if (::write(f.idx, rec, sizeof rec) != ssize_t(sizeof rec)) {
            failed_ = true;
            return E_FAIL;
        }
    }
    // All packets of one write share its time; their offsets tell them apart.
    for (size_t i = 0; i < whole; i += ts::kPacketSize)
        if (startsKeyPicture(partial_.data() + i)) f.keys.push_back({time, f.size + i});
    size_t done = 0;
    while (done < whole) {
        // A short write goes on where it stopped. f.size moves after the loop, so a write that
        // fails halfway leaves no partial data for read to hand out.
        ssize_t n = ::pwrite(f.fd, partial_.data() + done, whole - done, off_t(f.size + done));
        if (n <= 0) {
            failed_ = true;
            return E_FAIL;
        }
        done += size_t(n);
    }
    f.size += whole;
    f.last = time;
    partial_.erase(partial_.begin(), partial_.begin() + long(whole));
    return S_OK;
}

// False until the oldest file has data. The range runs from the start of the oldest kept file to
// the time of the last write, and its beginning jumps forward when a file is dropped.
bool StreamBufferRing::available(RefTime* earliest, RefTime* latest) const {
    std::lock_guard<std::mutex> g(m_);
    if (files_.empty() || files_.front()->index.empty()) return false;
    if (earliest) *earliest = files_.front()->start;
    if (latest) *latest = files_.back()->last;
    return true;
}

std::vector<std::string> StreamBufferRing::files() const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::string> out;
    for (const auto& f : files_) out.push_back(pathOf(f->n, ".ts"));
    return out;
}

// Puts the cursor on the last key picture at or before the time, or on an index entry when there
// is none. A time outside the range is pulled to its nearer end. With key pictures at 0, 5,000,000
// and 10,000,000, a seek to 7,000,000 lands on 5,000,000. Fails while the ring is empty and then
// leaves the cursor alone.
bool StreamBufferRing::seek(RefTime time, Cursor* c) const {
    std::lock_guard<std::mutex> g(m_);
    if (files_.empty() || files_.front()->index.empty()) return false;
    time = std::clamp(time, files_.front()->start, files_.back()->last);
    // The last picture a decoder can begin with at or before the time: playing from there
    // shows a picture at once instead of after the rest of a group of pictures.
    const File* keyFile = nullptr;
    const std::pair<RefTime, uint64_t>* key = nullptr;
    // Goes from old to new, so a hit in a later file replaces an earlier one; the picture found
    // may lie in a file before the one that holds the time.
    for (const auto& x : files_) {
        auto it = std::upper_bound(x->keys.begin(), x->keys.end(), time,
                                   [](RefTime t, const std::pair<RefTime, uint64_t>& e) { return t < e.first; });
        // No key picture in this file is early enough; a hit from an older file stands.
        if (it == x->keys.begin()) continue;
        keyFile = x.get();
        key = &*std::prev(it);
    }
    if (key) {
        *c = Cursor{keyFile->n, key->second, key->first, true};
        return true;
    }
    const File* f = files_.front().get();
    for (const auto& x : files_)
        if (!x->index.empty() && x->index.front().first <= time) f = x.get();
    auto it = std::upper_bound(f->index.begin(), f->index.end(), time,
                               [](RefTime t, const std::pair<RefTime, uint64_t>& e) { return t < e.first; });
    // upper_bound gives the first entry after the time, and the one before it is wanted. If the
    // first entry is already later, that one is used.
    if (it != f->index.begin()) --it;
    *c = Cursor{f->n, it->second, it->first, true};
    return true;
}

// Reads from one file per call and moves the cursor on, crossing into the next file once the
// current one is read out and a newer one exists. 0 means nothing to read now: at the live edge
// the cursor stays where it is and a later call picks up the new data.
size_t StreamBufferRing::read(Cursor* c, uint8_t* out, size_t capacity) const {
    std::lock_guard<std::mutex> g(m_);
    if (files_.empty() || !c->valid) return 0;
    // The cursor's file has been dropped, so playing goes on from the oldest data still kept.
    if (c->file < files_.front()->n) *c = Cursor{files_.front()->n, 0, files_.front()->start, true};
    for (const auto& f : files_) {
        if (f->n < c->file) continue;
        if (f->n > c->file) *c = Cursor{f->n, 0, f->start, true};
        if (c->offset >= f->size) continue;  // this file is read out: try the next one
        // Whole packets only, so that the offset stays on a packet boundary; a capacity below 188
        // bytes therefore reads nothing.
        size_t n = size_t(std::min<uint64_t>(capacity / ts::kPacketSize * ts::kPacketSize, f->size - c->offset));
        ssize_t got = ::pread(f->fd, out, n, off_t(c->offset));
        if (got <= 0) return 0;
        c->offset += uint64_t(got);
        // The time is that of the last index entry at or before the new offset, so it moves in
        // steps of about 100 ms and speaks of the data to be read next.
        auto it = std::upper_bound(f->index.begin(), f->index.end(), c->offset,
                                   [](uint64_t o, const std::pair<RefTime, uint64_t>& e) { return o < e.second; });
        if (it != f->index.begin()) c->time = std::prev(it)->first;
        return size_t(got);
    }
    return 0;
}

namespace {

const MediaType& tsType() {
    static const MediaType mt(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    return mt;
}

class SinkFilter final : public Filter, public StreamBufferSinkControl {
public:
    explicit SinkFilter(StreamBufferConfig cfg) : Filter(CLSID_StreamBufferSink, "StreamBufferSink"), cfg_(std::move(cfg)) {
        sink_ = gst_element_factory_make("appsink", "sink");
        if (!sink_ || !gst_bin_add(GST_BIN(bin_), sink_)) return;
        // The sink stores data as it comes, so it must not wait for buffer times; without async it
        // reaches the paused state although no data has arrived, as happens on an input nobody
        // connected.
        g_object_set(sink_, "sync", FALSE, "async", FALSE, nullptr);
        GstAppSinkCallbacks cb{};
        cb.new_sample = &SinkFilter::newSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &cb, this, nullptr);
        GstPad* pad = gst_element_get_static_pad(sink_, "sink");
        addInputPin("In", {tsType()}, pad);
        gst_object_unref(pad);
        // Elementary streams are multiplexed here into the transport stream the ring keeps;
        // raw sound is encoded to MPEG audio first. The chains are made when their input
        // connects: a sink fed a transport stream never pays for them.
        if (addElements("identity name=vfirst  identity name=afirst")) {
            addInputPin("Video", {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)},
                        staticPad(byName("vfirst"), "sink"));
            addInputPin("Audio",
                        {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM), MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload),
                         MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO)},
                        staticPad(byName("afirst"), "sink"));
        }
    }
    ~SinkFilter() override {
        // Stops the streaming threads first: newSample and stampFrames work on this object and
        // must not run while its members go.
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
        for (auto& [pin, req] : requested_) gst_object_unref(req);
        if (auto r = ring()) r->close();
    }
    bool isRenderer() const override { return true; }

    // An elementary input gets its multiplexer input (and so its PID) when it connects, so
    // the multiplexer never waits for an input nobody feeds.
    void pinConnected(Pin* pin) override {
        if (pin->direction() != PinDirection::Input || requested_.count(pin)) return;
        const bool video = pin->name() == "Video";
        if (!video && pin->name() != "Audio") return;
        // The multiplexer is built once, on the first elementary input, and ends in an appsink of
        // its own that shares newSample with the transport stream input.
        if (!mux_) {
            if (!addElements("mpegtsmux name=mux ! appsink name=esink")) return;
            mux_ = byName("mux");
            GstAppSinkCallbacks cb{};
            cb.new_sample = &SinkFilter::newSample;
            GstElement* esink = byName("esink");
            g_object_set(esink, "sync", FALSE, "async", FALSE, nullptr);
            gst_app_sink_set_callbacks(GST_APP_SINK(esink), &cb, this, nullptr);
        }
        MediaType mt;
        pin->connectionMediaType(&mt);
        const bool pcm = !video && mt.subType == MEDIASUBTYPE_PCM;
        // One chain per kind of input: PCM is encoded, MPEG audio only parsed.
        const char* last = video ? "vlast" : pcm ? "alast" : "mlast";
        // A chain stays in the bin after a disconnect and is found again here, so its probe is
        // added once.
        if (!byName(last)) {
            const char* chain = video ? "mpegvideoparse name=vlast"
                                : pcm ? "audioconvert name=aconv ! audioresample ! avenc_mp2 ! mpegaudioparse name=alast"
                                      : "mpegaudioparse name=mlast";
            if (!addElements(chain) ||
                !gst_element_link(byName(video ? "vfirst" : "afirst"), byName(video ? "vlast" : pcm ? "aconv" : "mlast")))
                return;
            if (GstPad* out = gst_element_get_static_pad(byName(last), "src")) {
                Stamp* st = &stamps_[video ? 0 : pcm ? 1 : 2];
                // Placed behind the parser, because stampFrames needs the duration the parser
                // gives a frame.
                gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, &SinkFilter::stampFrames, st, nullptr);
                gst_object_unref(out);
            }
        }
        // mpegtsmux takes the PID from the number in the name of the requested pad, so video and
        // sound get the same PIDs in each recording.
        const std::string padName = "sink_" + std::to_string(video ? kStreamBufferVideoPid : kStreamBufferAudioPid);
        GstPad* req = gst_element_request_pad_simple(mux_, padName.c_str());
        if (!req) return;
        GstPad* src = gst_element_get_static_pad(byName(last), "src");
        bool linked = src && gst_pad_link(src, req) == GST_PAD_LINK_OK;
        if (src) gst_object_unref(src);
        if (!linked) {
            gst_element_release_request_pad(mux_, req);
            gst_object_unref(req);
            return;
        }
        // Keeps our reference to the pad until pinDisconnected or the destructor gives it back;
        // the entry also marks the input as set up.
        requested_[pin] = req;
    }
    void pinDisconnected(Pin* pin) override {
        auto it = requested_.find(pin);
        if (it == requested_.end()) return;
        // The peer is unlinked before the pad is released; get_peer hands out a reference of its
        // own, which is given back here.
        if (GstPad* peer = gst_pad_get_peer(it->second)) {
            gst_pad_unlink(peer, it->second);
            gst_object_unref(peer);
        }
        gst_element_release_request_pad(mux_, it->second);
        gst_object_unref(it->second);
        requested_.erase(it);
    }

    HResult prepareRun() override {
        std::lock_guard<std::mutex> g(m_);
        for (Stamp& st : stamps_) st.next = 0;  // the streams start again at nought
        // A ring from an earlier run is kept, so stopping and running again adds to the same
        // recording. startMs_ isn't set anew either, and the time spent stopped shows as a gap in
        // the ring's times.
        if (ring_) return S_OK;
        HResult hr = S_OK;
        ring_ = StreamBufferRing::open(cfg_, &hr);
        startMs_ = clockMilliseconds();
        return ring_ ? S_OK : hr;
    }
    std::shared_ptr<StreamBufferRing> ring() const override {
        std::lock_guard<std::mutex> g(m_);
        return ring_;
    }

private:
    static GstFlowReturn newSample(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<SinkFilter*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        GstFlowReturn ret = GST_FLOW_OK;
        GstBuffer* buf = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // A shared_ptr of its own keeps the ring alive during the write. Samples that come while
        // there is no ring are let go.
        auto ring = self->ring();
        if (ring && buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
            // Milliseconds since the ring was opened, in units of 100 ns: 1,500 ms gives
            // 15,000,000. The ring's times are thus times of arrival, not those inside the stream.
            RefTime t = (clockMilliseconds() - self->startMs_) * 10000;
            HResult hr = ring->write(map.data, map.size, t);
            gst_buffer_unmap(buf, &map);
            if (failed(hr)) {
                // Never drop data silently: the graph hears of it and the stream stops.
                if (!self->reported_.exchange(true) && self->graph()) self->graph()->notifyEvent(EC_ERRORABORT, hr, 0);
                ret = GST_FLOW_ERROR;
            }
        }
        gst_sample_unref(sample);
        return ret;
    }

    // A live demultiplexer fed a stream without arrival times passes its elementary streams
    // on unstamped, and the video parser does not make up times: the multiplexer can place
    // no such picture and holds it, and with it the demultiplexer, for good. Unstamped frames
    // are timed by the frames before them (the parsers give each frame its duration), so
    // pictures and sound interleave by their content; stamped frames keep their own times.
    struct Stamp {
        GstClockTime next = 0;
    };
    static GstPadProbeReturn stampFrames(GstPad*, GstPadProbeInfo* info, gpointer data) {
        auto* st = static_cast<Stamp*>(data);
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buf) return GST_PAD_PROBE_OK;
        // An unknown duration counts as nothing, so an unstamped frame that follows gets the same
        // time.
        const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buf) ? GST_BUFFER_DURATION(buf) : 0;
        if (GST_BUFFER_DTS_IS_VALID(buf) || GST_BUFFER_PTS_IS_VALID(buf)) {
            // The decoding time is preferred because it rises from frame to frame, while
            // presentation times jump where pictures are reordered. A frame at 1,000 ms lasting 40
            // ms sets next to 1,040 ms; an unstamped one after it gets 1,040 and moves next to
            // 1,080.
            st->next = (GST_BUFFER_DTS_IS_VALID(buf) ? GST_BUFFER_DTS(buf) : GST_BUFFER_PTS(buf)) + duration;
            return GST_PAD_PROBE_OK;
        }
        // May return a copy when the buffer is shared, so the result has to be put back into the
        // probe info below.
        buf = gst_buffer_make_writable(buf);
        GST_BUFFER_PTS(buf) = GST_BUFFER_DTS(buf) = st->next;
        st->next += duration;
        GST_PAD_PROBE_INFO_DATA(info) = buf;
        return GST_PAD_PROBE_OK;
    }

    StreamBufferConfig cfg_;
    GstElement* sink_ = nullptr;
    GstElement* mux_ = nullptr;
    // Multiplexer pads by connected input pin, each with a reference held here.
    std::map<Pin*, GstPad*> requested_;
    mutable std::mutex m_;
    std::shared_ptr<StreamBufferRing> ring_;
    // Clock reading when the ring was opened, the zero of the ring's times.
    int64_t startMs_ = 0;
    Stamp stamps_[3];  // video, encoded sound, MPEG sound; used on their streaming threads
    std::atomic<bool> reported_{false};
};

class SourceFilterImpl final : public SourceFilter, public StreamBufferSeeking, public FileSourceFilter {
public:
    explicit SourceFilterImpl(Ref<Filter> sink)
        : SourceFilter(CLSID_StreamBufferSource, "StreamBufferSource"), sink_(std::move(sink)) {
        control_ = queryInterface<StreamBufferSinkControl>(sink_);
        // 348 packets are 65,424 bytes, the most that fit in 64 KiB; up to 8 such samples are
        // queued.
        addSourcePin("Output", tsType(), 348 * ts::kPacketSize, 8);
    }
    ~SourceFilterImpl() override {
        // The flag has to be set and the waiters woken before the state change, which joins the
        // streaming thread; it may be in fillBuffer's endless loop. The bin is stopped here and
        // not left to the base class because fillBuffer uses members that are gone by then.
        stopping_ = true;
        wakeClockWaiters();
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
        if (fd_ >= 0) ::close(fd_);
    }

    // A recording of the buffer's transport stream, played from its start instead of a
    // sink's ring.
    HResult load(std::string_view path, const MediaType*) override {
        // A source made for a sink plays that sink's ring and takes no file.
        if (control_) return E_UNEXPECTED;
        int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
        // Carries errno in the low 16 bits of an error result: a missing file (2) gives
        // 0x80070002.
        if (fd < 0) return hresultOf(0x80070000u | uint32_t(errno & 0xFFFF));
        uint8_t first = 0;
        // Checks the first byte for a transport packet's sync byte. pread leaves the file position
        // at the start, where fillFromFile begins reading.
        if (::pread(fd, &first, 1, 0) != 1 || first != 0x47) {
            ::close(fd);
            return E_FAIL;
        }
        std::lock_guard<std::mutex> g(m_);
        // Swapped under m_, which fillFromFile holds while it reads, so the old descriptor is not
        // closed during a read.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
        file_ = std::string(path);
        return S_OK;
    }
    HResult getCurFile(std::string* path, MediaType* mt) override {
        std::lock_guard<std::mutex> g(m_);
        if (fd_ < 0) return E_FAIL;
        if (path) *path = file_;
        if (mt) *mt = tsType();
        return S_OK;
    }

    HResult getAvailable(RefTime* earliest, RefTime* latest) override {
        auto r = ring();
        return r && r->available(earliest, latest) ? S_OK : E_FAIL;
    }
    // The time of the read cursor. It fails until playing or setPosition has placed the cursor,
    // and when playing a file, which uses none.
    HResult getCurrentPosition(RefTime* position) override {
        if (!position) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        if (!cursor_.valid) return E_FAIL;
        *position = cursor_.time;
        return S_OK;
    }
    HResult setPosition(RefTime position) override {
        auto r = ring();
        StreamBufferRing::Cursor c;
        // The seek goes to a local cursor first, so a failed one leaves playing where it was.
        if (!r || !r->seek(position, &c)) return E_FAIL;
        std::lock_guard<std::mutex> g(m_);
        cursor_ = c;
        // Makes fillBuffer take the new cursor time and the present clock as its anchor; with the
        // old anchor it would race or stall to make up for the jump.
        anchorMs_ = -1;
        return S_OK;
    }
    HResult setRate(double rate) override {
        if (rate == 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> g(m_);
        rate_ = rate;
        // A new anchor is needed here too: the old one would apply the new rate to the time
        // already played.
        anchorMs_ = -1;
        return S_OK;
    }
    HResult getRate(double* rate) override {
        if (!rate) return E_POINTER;
        std::lock_guard<std::mutex> g(m_);
        *rate = rate_;
        return S_OK;
    }
    void stopping() override {
        stopping_ = true;
        wakeClockWaiters();
    }

protected:
    void onStreamStart(Pin*) override {
        // Undoes the last stop, without which fillBuffer would end the stream at once. The cursor
        // is kept, so a new run goes on from the old position.
        stopping_ = false;
        std::lock_guard<std::mutex> g(m_);
        anchorMs_ = -1;
        lastFillMs_ = -1;
    }

    // Returns the next piece of the ring once it is due, looking again about every 10 ms. It has
    // no end of its own: at the live edge, or before the sink has a ring, it goes on waiting until
    // stopping_ is set. The samples carry no times, as the transport stream has its own.
    HResult fillBuffer(Pin*, uint8_t* data, size_t capacity, size_t* size, RefTime* start, RefTime* stop) override {
        *start = *stop = -1;
        if (!control_) return fillFromFile(data, capacity, size);
        // Judged once, against the last sample delivered: one delivered at 10,000 ms and the next
        // asked for at 12,500 ms is a gap over kIdleMs.
        bool idle = lastFillMs_ >= 0 && clockMilliseconds() - lastFillMs_ > kIdleMs;
        for (;;) {
            if (stopping_) return S_FALSE;
            if (pausedGraph()) {
                // A paused picture holds the source at its place: nothing is read ahead
                // while the graph waits, and running goes on from here.
                waitForClock(clockMilliseconds() + 10, &stopping_);
                idle = true;
                continue;
            }
            auto r = ring();
            if (r) {
                std::lock_guard<std::mutex> g(m_);
                if (!cursor_.valid) {
                    // Start at the live edge.
                    RefTime latest = 0;
                    // seek goes back to the last key picture, so playing starts slightly behind
                    // the newest data.
                    if (r->available(nullptr, &latest)) r->seek(latest, &cursor_);
                }
                if (cursor_.valid) {
                    // Played at the rate from where playing began, a little ahead: the
                    // position read back is the picture's, and a pause or a skip finds
                    // no seconds read ahead.
                    const int64_t now = clockMilliseconds();
                    if (anchorMs_ < 0) {
                        anchorMs_ = now;
                        anchorTime_ = cursor_.time;
                    }
                    if (idle && cursor_.time >= 0) {
                        // Nothing was asked for a while (the graph was paused): playing goes
                        // on from the cursor instead of racing to catch up.
                        anchorMs_ = now;
                        anchorTime_ = cursor_.time;
                        idle = false;
                    }
                    // At rate 2, one second after the anchor, 1,000 * 10,000 * 2 = 20,000,000 plus
                    // the 5,000,000 read ahead lets data up to 2.5 s past the anchor time through.
                    const RefTime due = anchorTime_ + RefTime(double(now - anchorMs_) * 10000 * rate_) + kReadAhead;
                    if (cursor_.time < 0 || cursor_.time <= due) {
                        // Nothing read means the live edge; the loop waits for the sink to write
                        // more.
                        size_t n = r->read(&cursor_, data, capacity);
                        if (n) {
                            *size = n;
                            lastFillMs_ = clockMilliseconds();
                            return S_OK;
                        }
                    }
                }
            }
            waitForClock(clockMilliseconds() + 10, &stopping_);
        }
    }

private:
    // Asked for anew each time, because the sink makes its ring when it first runs, which may be
    // after the source starts.
    std::shared_ptr<StreamBufferRing> ring() const { return control_ ? control_->ring() : nullptr; }

    // Whether the graph around the source has settled in the paused state (its picture
    // prerolled); a graph on its way to pause or run still takes data.
    bool pausedGraph() const {
        if (!bin_) return false;
        GstObject* top = GST_OBJECT(gst_object_ref(bin_));
        // Climbs to the outermost bin, the one whose state is the graph's. get_parent returns a
        // reference, so the child's is given up at each step and exactly one is held at the end.
        while (GstObject* parent = gst_object_get_parent(top)) {
            gst_object_unref(top);
            top = parent;
        }
        GST_OBJECT_LOCK(top);
        // All three are needed: with a state still pending, or with another target, the graph is
        // on its way and may need data to get there.
        const bool paused = GST_STATE(top) == GST_STATE_PAUSED && GST_STATE_PENDING(top) == GST_STATE_VOID_PENDING &&
                            GST_STATE_TARGET(top) == GST_STATE_PAUSED;
        GST_OBJECT_UNLOCK(top);
        gst_object_unref(top);
        return paused;
    }

    HResult fillFromFile(uint8_t* data, size_t capacity, size_t* size) {
        if (stopping_) return S_FALSE;
        std::lock_guard<std::mutex> g(m_);
        if (fd_ < 0) return E_FAIL;
        // Asks for whole packets, rounding the capacity down to a multiple of 188.
        const size_t want = capacity - capacity % ts::kPacketSize;
        ssize_t n;
        // A read broken off by a signal is tried again; otherwise it would count as a failure and
        // stop the graph with an error.
        do {
            n = ::read(fd_, data, want);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return E_FAIL;
        if (n == 0) return S_FALSE;
        *size = size_t(n);
        return S_OK;
    }

    // Holds the sink filter for as long as this source may ask it for its ring.
    Ref<Filter> sink_;
    // Null when there is no sink, which is what switches fillBuffer and load to playing a file.
    Ref<StreamBufferSinkControl> control_;
    std::mutex m_;
    static constexpr RefTime kReadAhead = 5'000'000;  // 0.5 s
    static constexpr int64_t kIdleMs = 2000;  // no sample asked for this long: a pause
    std::atomic<int64_t> lastFillMs_{-1};
    StreamBufferRing::Cursor cursor_;
    double rate_ = 1.0;
    int64_t anchorMs_ = -1;  // clock and position where playing at the rate began
    RefTime anchorTime_ = 0;
    std::atomic<bool> stopping_{false};
    int fd_ = -1;  // a loaded recording
    std::string file_;
};

} // namespace

Ref<Filter> createStreamBufferSink(const StreamBufferConfig& config) {
    return Ref<Filter>(makeObject<SinkFilter>(config));
}

Ref<Filter> createStreamBufferSource(const Ref<Filter>& sink) {
    // Refuses a filter that is no stream buffer sink; the source made from it would have no
    // control interface and would quietly behave as a file player.
    if (!queryInterface<StreamBufferSinkControl>(sink)) return nullptr;
    return Ref<Filter>(makeObject<SourceFilterImpl>(sink));
}

Ref<Filter> createStreamBufferSource() { return Ref<Filter>(makeObject<SourceFilterImpl>(nullptr)); }

void appendStreamBufferFilters(std::vector<FilterRegistration>& out) {
    // Without these GStreamer elements the class is not offered at all.
    for (const char* e : {"appsrc", "queue"})
        if (!hasElement(e)) return;
    // The source made by its class plays recordings of a buffer's stream (a player loads
    // the file into it); only found by its class, never by intelligent connection.
    FilterRegistration r;
    r.clsid = CLSID_StreamBufferSource;
    r.friendlyName = "StreamBufferSource";
    r.merit = MERIT_DO_NOT_USE;
    r.category = CLSID_LegacyAmFilterCategory;
    r.outputTypes = {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT)};
    r.create = [] { return createStreamBufferSource(); };
    out.push_back(std::move(r));
}

} // namespace plat
