// "DVD Navigator": plays a DVD-Video disc (a VIDEO_TS folder, its parent or a UDF image)
// with libdvdnav. Its streaming thread runs the disc's virtual machine and hands the packs'
// streams to three output pins by kind: MPEG-2 video, sub-pictures (with their palette and
// button highlights as the sub-picture blender's events) and the chosen sound track (AC-3,
// DTS, LPCM or MPEG audio; the pin's format follows the track). Times are made continuous
// across the disc's cells and jumps, so renderers never see time run back.
//
// libdvdnav has no demultiplexer of its own; a disc pack is a fixed layout (a pack header
// and whole PES packets, the private stream's first byte naming its sub-stream), read here.
#include "builtin.h"
#include "gst_util.h"
#include "plat/base/testclock.h"
#include "plat/media/dvd.h"

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QLocale>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace plat {

// Reads a disc through libdvdnav and turns it into three timed streams, with playback commands and
// queries on the same object. Callers' threads use the library under nav_; the thread started in
// prepareRun loops in run(), taking one block or event at a time and releasing nav_ while it
// pushes data into the appsrc elements. Jumps are matched to their effect by two counters,
// commandSeq_ and appliedSeq_. Disc times become output times by adding offset_, which restamp()
// sets at each break. The thread must be joined, through endThread(), before a new one starts or
// the filter goes.
const Guid CLSID_DVDNavigator = guidOf("9B8C4620-2C1A-11D0-8493-00A02438AD48");

// The code holds two ISO 639-1 letters, the first in the high byte: 0x656E is 'e' (0x65) and 'n'
// (0x6E), which gives "English". Zero and codes Qt does not know give an empty string.
std::string dvdLanguageName(uint32_t language) {
    if (language == 0) return {};
    const char code[3] = {char((language >> 8) & 0xFF), char(language & 0xFF), 0};
    const QLocale::Language l = QLocale::codeToLanguage(QString::fromLatin1(code), QLocale::ISO639Part1);
    if (l == QLocale::AnyLanguage || l == QLocale::C) return {};
    return QLocale::languageToString(l).toStdString();
}

namespace {

// Bytes in one disc sector, which is the block libdvdnav hands over. run() sizes its buffer by it,
// and split() stops at a packet whose length would pass it.
constexpr int kPack = 2048;
// Disc times, libdvdnav's title times and offset_ all share this unit; they become nanoseconds
// only where buffers and gap events are made.
constexpr int64_t kTicks = 90000;  // PTS ticks per second
constexpr int kBlockLimitMs = 10000;  // how long a command flagged Block waits for its effect

// The folder libdvdread opens: a VIDEO_TS folder stands for its parent.
std::string discRoot(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // With a real folder, "/media/film/VIDEO_TS/" loses its end slash and gives "/media/film",
    // "/VIDEO_TS" gives "/", and a bare "VIDEO_TS" gives ".". Case is ignored. A plain file of
    // that name is no folder and is returned unchanged.
    if (strcasecmp(last.c_str(), "VIDEO_TS") == 0) {
        struct stat st{};
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    }
    return path;
}

// Both 0 and libdvdnav's 0xFFFF become 0, meaning no language. A caller that must tell a missing
// stream from one without a language has to test for that before calling.
uint32_t langCode(uint16_t code) { return code == 0xFFFF || code == 0 ? 0 : code; }

// At 25 frames a second, 335295000 ticks are 3725 seconds and 45000 ticks over: 1 hour, 2 minutes,
// 5 seconds and frame 12 (45000 * 25 / 90000, rounded down). Negative times count as 0, and hours
// stop at 255 because the field is one byte.
DvdTimecode timecodeOf(int64_t ticks, int fps) {
    if (ticks < 0) ticks = 0;
    const int64_t secs = ticks / kTicks;
    DvdTimecode t;
    t.hours = uint8_t(std::min<int64_t>(secs / 3600, 255));
    t.minutes = uint8_t(secs / 60 % 60);
    t.seconds = uint8_t(secs % 60);
    t.frames = uint8_t((ticks % kTicks) * fps / kTicks);
    return t;
}
// Frames are left out, so a time given to a search falls on a whole second: 0:01:30 is 8100000
// ticks whatever its frame number.
int64_t ticksOf(const DvdTimecode& t) { return ((int64_t(t.hours) * 60 + t.minutes) * 60 + t.seconds) * kTicks; }
uint32_t timecodeFlags(int fps) { return fps == 30 ? 0x2 : 0x1; }

DvdAudioFormat audioFormatOf(uint16_t dvdnavFormat) {
    switch (dvdnavFormat) {
    case DVD_AUDIO_FORMAT_AC3: return DvdAudioFormat::AC3;
    case DVD_AUDIO_FORMAT_MPEG: return DvdAudioFormat::MPEG1;
    case DVD_AUDIO_FORMAT_MPEG2_EXT: return DvdAudioFormat::MPEG2;
    case DVD_AUDIO_FORMAT_LPCM: return DvdAudioFormat::LPCM;
    case DVD_AUDIO_FORMAT_DTS: return DvdAudioFormat::DTS;
    case DVD_AUDIO_FORMAT_SDDS: return DvdAudioFormat::SDDS;
    default: return DvdAudioFormat::Other;
    }
}
DvdAudioAttributes audioAttributesOf(const audio_attr_t& a) {
    DvdAudioAttributes r;
    switch (a.audio_format) {
    case 0: r.format = DvdAudioFormat::AC3; break;
    case 2: r.format = DvdAudioFormat::MPEG1; break;
    case 3: r.format = DvdAudioFormat::MPEG2; break;
    case 4: r.format = DvdAudioFormat::LPCM; break;
    case 6: r.format = DvdAudioFormat::DTS; break;
    case 7: r.format = DvdAudioFormat::SDDS; break;
    default: r.format = DvdAudioFormat::Other;
    }
    // The fields hold codes, not amounts. Quantization 1 means 20 bits and a code above 2 gives 0
    // for unknown; the channel field counts from zero, so 5 means six channels. The language is
    // read only when lang_type says that one is present.
    r.frequency = a.sample_frequency == 1 ? 96000 : 48000;
    r.quantization = a.quantization == 0 ? 16 : a.quantization == 1 ? 20 : a.quantization == 2 ? 24 : 0;
    r.channels = uint8_t(a.channels + 1);
    r.language = a.lang_type == 1 ? langCode(a.lang_code) : 0;
    return r;
}

// Formats without a subtype here, SDDS among them, are offered as AC-3. chooseAudio() makes the
// same choice for the stream id and caps, and the two must agree.
const Guid& subtypeOf(DvdAudioFormat f) {
    switch (f) {
    case DvdAudioFormat::DTS: return MEDIASUBTYPE_DTS;
    case DvdAudioFormat::LPCM: return MEDIASUBTYPE_DVD_LPCM_AUDIO;
    case DvdAudioFormat::MPEG1:
    case DvdAudioFormat::MPEG1_DRC:
    case DvdAudioFormat::MPEG2:
    case DvdAudioFormat::MPEG2_DRC: return MEDIASUBTYPE_MPEG2_AUDIO;
    default: return MEDIASUBTYPE_DOLBY_AC3;
    }
}

// The disc's title attributes read from its IFO files.
HResult readTitleAttributes(const std::string& root, uint32_t title, DvdTitleAttributes* out) {
    // The disc is opened a second time, apart from dvd_, so this needs no lock. Each handle is
    // closed on every path, inner ones first, and *out is written only on success.
    dvd_reader_t* dvd = DVDOpen(root.c_str());
    if (!dvd) return VFW_E_DVD_INVALID_DISC;
    // This answer stands when the title number is 0 or beyond the disc's title table; failures to
    // open replace it.
    HResult hr = E_INVALIDARG;
    if (ifo_handle_t* vmg = ifoOpen(dvd, 0)) {
        if (vmg->tt_srpt && title >= 1 && title <= vmg->tt_srpt->nr_of_srpts) {
            // Titles are numbered across the disc while attributes are kept per title set, so two
            // titles of one set report the same ones.
            const int vts = vmg->tt_srpt->title[title - 1].title_set_nr;
            if (ifo_handle_t* v = ifoOpen(dvd, vts)) {
                const vtsi_mat_t* m = v->vtsi_mat;
                DvdTitleAttributes a;
                a.video.aspectX = m->vts_video_attr.display_aspect_ratio == 3 ? 16 : 4;
                a.video.aspectY = m->vts_video_attr.display_aspect_ratio == 3 ? 9 : 3;
                a.video.frameRate = m->vts_video_attr.video_format == 1 ? 25 : 30;
                a.video.sourceHeight = m->vts_video_attr.video_format == 1 ? 576 : 480;
                // The field is a code, not a width, and the mask keeps the index inside the four
                // entries.
                static const uint32_t widths[] = {720, 704, 352, 352};
                a.video.sourceWidth = widths[m->vts_video_attr.picture_size & 3];
                a.video.letterboxed = m->vts_video_attr.letterboxed;
                // These bits are prohibitions, so a set bit takes the permission away: 0 permits
                // both pan-scan and letterbox, 1 permits letterbox only, 3 neither.
                a.video.panScanPermitted = !(m->vts_video_attr.permitted_df & 1);
                a.video.letterboxPermitted = !(m->vts_video_attr.permitted_df & 2);
                // Capped at the eight sound and, below, 32 sub-picture entries that the disc
                // structure has, so a damaged count cannot run the loops past them.
                a.audioStreams = std::min<uint32_t>(m->nr_of_vts_audio_streams, 8);
                for (uint32_t i = 0; i < a.audioStreams; ++i) a.audio[i] = audioAttributesOf(m->vts_audio_attr[i]);
                a.subpictureStreams = std::min<uint32_t>(m->nr_of_vts_subp_streams, 32);
                for (uint32_t i = 0; i < a.subpictureStreams; ++i)
                    a.subpicture[i].language = m->vts_subp_attr[i].type == 1 ? langCode(m->vts_subp_attr[i].lang_code) : 0;
                *out = a;
                hr = S_OK;
                ifoClose(v);
            } else {
                hr = VFW_E_DVD_INVALID_DISC;
            }
        }
        ifoClose(vmg);
    } else {
        hr = VFW_E_DVD_INVALID_DISC;
    }
    DVDClose(dvd);
    return hr;
}

// The languages of the disc's menus: the video manager's language units, then each title
// set's, each language once.
HResult readMenuLanguages(const std::string& root, std::vector<uint32_t>* out) {
    dvd_reader_t* dvd = DVDOpen(root.c_str());
    if (!dvd) return VFW_E_DVD_INVALID_DISC;
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    if (!vmg) {
        DVDClose(dvd);
        return VFW_E_DVD_INVALID_DISC;
    }
    // Done only after the video manager opened, so a disc that cannot be read leaves the caller's
    // list as it was.
    out->clear();
    // Order of first appearance is kept. A manager with en and de and a title set with de and fr
    // give en, de, fr. A part without a menu table adds nothing.
    auto take = [out](const ifo_handle_t* ifo) {
        if (!ifo->pgci_ut) return;
        for (uint16_t i = 0; i < ifo->pgci_ut->nr_of_lus; ++i) {
            const uint32_t l = langCode(ifo->pgci_ut->lu[i].lang_code);
            if (l != 0 && std::find(out->begin(), out->end(), l) == out->end()) out->push_back(l);
        }
    };
    take(vmg);
    // A missing manager table means no title sets are visited, and a set that cannot be opened is
    // passed over, so the list may be shorter while the call still succeeds.
    const int sets = vmg->vmgi_mat ? vmg->vmgi_mat->vmg_nr_of_title_sets : 0;
    for (int vts = 1; vts <= sets; ++vts)
        if (ifo_handle_t* v = ifoOpen(dvd, vts)) {
            take(v);
            ifoClose(v);
        }
    ifoClose(vmg);
    DVDClose(dvd);
    return S_OK;
}

// One elementary stream's piece out of a pack.
struct Piece {
    int pin;  // 0 video, 1 sub-picture, 2 sound
    // Points into the pack's buffer, so it holds only until the next block is read. push() copies
    // the bytes before that.
    const uint8_t* data;
    size_t size;
    int64_t pts;  // -1: none
};

// The numbers index src_, pins_ and the per-pin flags, and Piece::pin uses them too, so the order
// here must match the tables in the constructor.
enum PinIndex { kVideo = 0, kSub = 1, kAudio = 2, kPins = 3 };

// nav_ guards the library handle and the playback state shared with the streaming thread. Public
// methods take it themselves; it is not recursive, so the private helpers that expect it held must
// not lock again, and a method must not call another that does.
class DvdNavigator final : public Filter, public DvdControl, public DvdInfo {
public:
    DvdNavigator() : Filter(CLSID_DVDNavigator, "DVD Navigator") {
        const MediaType video(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
        const MediaType sub(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE);
        const char* names[kPins] = {"Video", "SubPicture", "AC3"};
        const char* caps[kPins] = {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)false", "subpicture/x-dvd",
                                   "audio/x-ac3"};
        // What waits in a pin's queue: about a second of video and sound, so the disc's
        // machine (and the place it reports) keeps close to what is shown.
        const guint64 limits[kPins] = {4u << 20, 1u << 20, 1u << 20};
        // Zero turns the time limit off, so sub-pictures, which are few and far apart, are held
        // back by bytes alone.
        const guint64 times[kPins] = {GST_SECOND, 0, GST_SECOND};
        for (int i = 0; i < kPins; ++i) {
            GstElement* src = gst_element_factory_make("appsrc", nullptr);
            if (!src || !gst_bin_add(GST_BIN(bin_), src)) return;
            GstCaps* c = gst_caps_from_string(caps[i]);
            // With "block" on, a push waits while the queue is full, which slows the disc's
            // machine to the pace of the renderers. It is also why nav_ is released around pushes
            // and why endThread() has to break such a wait.
            g_object_set(src, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", TRUE, "max-bytes", limits[i], "max-time",
                         times[i], "caps", c, nullptr);
            gst_caps_unref(c);
            src_[i] = src;
            GstRef<GstPad> pad(gst_element_get_static_pad(src, "src"));
            pins_[i] = addOutputPin(names[i], i == kVideo ? std::vector<MediaType>{video}
                                              : i == kSub ? std::vector<MediaType>{sub}
                                                          : audioTypes(DvdAudioFormat::AC3),
                                    pad.get());
        }
    }
    ~DvdNavigator() override {
        // Joined before nav_ is taken: the loop needs that mutex to reach its end, so the other
        // order would hang.
        endThread();
        std::lock_guard lock(nav_);
        closeDisc();
    }

    // ---- the filter ----
    HResult prepareRun() override {
        // A thread left over from the last run is joined here, before the lock, as it needs nav_
        // to finish.
        endThread();
        std::lock_guard lock(nav_);
        // A disc that is already open is kept with its position, so a start after a stop can go on
        // from there when ResetOnStop is off. Otherwise the remembered path is opened, or the
        // default drives if there is none.
        if (!dvd_ && (root_.empty() ? !openDefault() : openDisc(root_) < 0)) {
            graphEvent(EC_DVD_ERROR, DVD_ERROR_InvalidDisc, 0);
            return VFW_E_DVD_INVALID_DISC;
        }
        // endThread() has just set this to true, so it must be cleared before the thread is made,
        // or the loop would end at once.
        quit_ = false;
        ended_ = false;
        for (bool& s : sent_) s = false;
        thread_ = std::thread([this] { run(); });
        return S_OK;
    }
    void stopping() override {
        // Only asks the loop to end and returns. Joining is left to endThread(), at the next
        // prepareRun() or in the destructor.
        quit_ = true;
        wake_.notify_all();
    }

    // ---- DvdControl ----
    HResult setDVDDirectory(const std::string& path) override {
        // Refused unless the graph is headed for the stopped state, since openDisc() closes the
        // handle the streaming thread works with. A filter outside a graph skips this test.
        if (graph() && graph()->targetState() != FilterState::Stopped) return VFW_E_DVD_INVALIDDOMAIN;
        std::lock_guard lock(nav_);
        return openDisc(path);
    }
    HResult setOption(DvdOption option, bool on) override {
        std::lock_guard lock(nav_);
        switch (option) {
        case DvdOption::ResetOnStop: resetOnStop_ = on; return S_OK;
        // Accepted but not stored, so setting this changes nothing in playback.
        case DvdOption::NotifyParentalLevelChange: return S_OK;
        case DvdOption::HMSF_TimeCodeEvents: hmsfEvents_ = on; return S_OK;
        case DvdOption::AudioDuringFFwdRew: return S_OK;
        }
        return E_INVALIDARG;
    }
    HResult selectDefaultMenuLanguage(uint32_t language) override {
        const char code[3] = {char((language >> 8) & 0xFF), char(language & 0xFF), 0};
        // The range test comes first because the two casts above drop higher bits unnoticed. The
        // uint8_t casts matter as well: isalpha() is undefined for a negative char.
        if (language > 0xFFFF || !std::isalpha(uint8_t(code[0])) || !std::isalpha(uint8_t(code[1]))) return E_INVALIDARG;
        std::lock_guard lock(nav_);
        menuLanguage_ = language;
        // Without a disc the choice just waits in menuLanguage_, and configureNav() applies it
        // when one is opened.
        if (dvd_) applyMenuLanguage();
        return S_OK;
    }
    HResult playTitle(uint32_t title, uint32_t flags) override {
        return command(flags, [&] { return dvdnav_title_play(dvd_, int32_t(title)); });
    }
    HResult playChapterInTitle(uint32_t title, uint32_t chapter, uint32_t flags) override {
        return command(flags, [&] { return dvdnav_part_play(dvd_, int32_t(title), int32_t(chapter)); });
    }
    HResult playAtTimeInTitle(uint32_t title, const DvdTimecode& time, uint32_t flags) override {
        return command(flags, [&] {
            if (dvdnav_title_play(dvd_, int32_t(title)) != DVDNAV_STATUS_OK) return DVDNAV_STATUS_ERR;
            // A search for the very start is pointless, so the title simply plays. Otherwise the
            // machine has not entered the title yet, and run() makes the search at the first
            // navigation packet inside it: 0:01:30 waits as 8100000 ticks.
            if (time.hours == 0 && time.minutes == 0 && time.seconds == 0) return DVDNAV_STATUS_OK;
            pendingTime_ = ticksOf(time);  // searched once the title plays
            return DVDNAV_STATUS_OK;
        });
    }
    HResult playAtTime(const DvdTimecode& time, uint32_t flags) override {
        return command(flags, [&] {
            // A time has a meaning only inside a title, so in a menu the command is refused.
            if (!dvdnav_is_domain_vts(dvd_)) return DVDNAV_STATUS_ERR;
            return timeSearch(ticksOf(time));
        });
    }
    HResult playChapter(uint32_t chapter, uint32_t flags) override {
        return command(flags, [&] { return dvdnav_part_search(dvd_, int32_t(chapter)); });
    }
    HResult playNextChapter(uint32_t flags) override {
        return command(flags, [&] { return dvdnav_next_pg_search(dvd_); });
    }
    HResult playPrevChapter(uint32_t flags) override {
        return command(flags, [&] { return dvdnav_prev_pg_search(dvd_); });
    }
    HResult replayChapter(uint32_t flags) override {
        return command(flags, [&] { return dvdnav_top_pg_search(dvd_); });
    }
    HResult showMenu(DvdMenuId menu, uint32_t flags) override {
        // The number is passed on unchanged, so DvdMenuId has to keep libdvdnav's menu values.
        return command(flags, [&] { return dvdnav_menu_call(dvd_, DVDMenuID_t(int(menu))); });
    }
    HResult resume(uint32_t flags) override {
        return command(flags, [&] {
            // Resuming leads from a menu back to the title, so it is refused when a title is
            // already playing. libdvdnav does it through its Escape menu call.
            if (dvdnav_is_domain_vts(dvd_)) return DVDNAV_STATUS_ERR;
            return dvdnav_menu_call(dvd_, DVD_MENU_Escape);
        });
    }
    HResult returnFromSubmenu(uint32_t flags) override {
        return command(flags, [&] { return dvdnav_go_up(dvd_); });
    }
    HResult stop() override {
        // No Block flag is passed, so the caller gets its answer before the streaming thread has
        // met the stop.
        return command(0, [&] {
            const dvdnav_status_t r = dvdnav_stop(dvd_);
            if (r == DVDNAV_STATUS_OK) {
                navStopped_ = true;
                // With ResetOnStop the next start begins the disc afresh, whatever the
                // option says by then.
                if (resetOnStop_) resetPending_ = true;
            }
            return r;
        });
    }
    HResult selectAudioStream(uint32_t stream, uint32_t flags) override {
        (void)flags;
        std::lock_guard lock(nav_);
        if (!dvd_) return VFW_E_DVD_INVALIDDOMAIN;
        // The limit is tested first because the cast to uint8_t would turn 256 into 0. libdvdnav
        // answers 0xFFFF for a stream the title does not have.
        if (stream > 7 || dvdnav_audio_stream_format(dvd_, uint8_t(stream)) == 0xFFFF) return VFW_E_DVD_STREAM_DISABLED;
        // A logical stream number. It outranks the disc's own choice until the title set changes
        // or playback starts afresh, when run() puts it back to -1.
        audioOverride_ = int(stream);
        chooseAudio();
        graphEvent(EC_DVD_AUDIO_STREAM_CHANGE, intptr_t(stream), 0);
        return S_OK;
    }
    HResult selectSubpictureStream(uint32_t stream, uint32_t flags) override {
        (void)flags;
        std::lock_guard lock(nav_);
        if (!dvd_) return VFW_E_DVD_INVALIDDOMAIN;
        if (stream > 31 || dvdnav_spu_stream_to_lang(dvd_, uint8_t(stream)) == 0xFFFF) return VFW_E_DVD_STREAM_DISABLED;
        spuOverride_ = int(stream);
        // Sets the id that split() compares with. Packs read from now on follow the new choice,
        // while those already queued still play out.
        chooseSubpicture();
        graphEvent(EC_DVD_SUBPICTURE_STREAM_CHANGE, intptr_t(stream), spuShown() ? 1 : 0);
        return S_OK;
    }
    HResult setSubpictureState(bool on, uint32_t flags) override {
        (void)flags;
        std::lock_guard lock(nav_);
        spuStateOverride_ = on ? 1 : 0;
        spuModeSent_ = false;  // told to the blender with the next sub-picture
        graphEvent(EC_DVD_SUBPICTURE_STREAM_CHANGE, currentSpu(), on ? 1 : 0);
        return S_OK;
    }
    HResult selectAngle(uint32_t angle, uint32_t flags) override {
        return command(flags, [&] { return dvdnav_angle_change(dvd_, int32_t(angle)); });
    }
    HResult selectVideoModePreference(uint32_t mode) override {
        if (mode > 2) return E_INVALIDARG;
        std::lock_guard lock(nav_);
        // Looked at only when the disc next reports a sub-picture stream change, so a new mode has
        // no effect before then.
        videoMode_ = int(mode);
        return S_OK;
    }
    HResult selectRelativeButton(DvdRelativeButton button) override {
        return buttonCommand([&](pci_t* pci) {
            switch (button) {
            case DvdRelativeButton::Upper: return dvdnav_upper_button_select(dvd_, pci);
            case DvdRelativeButton::Lower: return dvdnav_lower_button_select(dvd_, pci);
            case DvdRelativeButton::Left: return dvdnav_left_button_select(dvd_, pci);
            case DvdRelativeButton::Right: return dvdnav_right_button_select(dvd_, pci);
            }
            return DVDNAV_STATUS_ERR;
        });
    }
    HResult activateButton() override {
        return buttonCommand([&](pci_t* pci) { return dvdnav_button_activate(dvd_, pci); });
    }
    HResult selectButton(uint32_t button) override {
        return buttonCommand([&](pci_t* pci) { return dvdnav_button_select(dvd_, pci, int32_t(button)); });
    }
    HResult selectAndActivateButton(uint32_t button) override {
        return buttonCommand([&](pci_t* pci) { return dvdnav_button_select_and_activate(dvd_, pci, int32_t(button)); });
    }
    HResult selectAtPosition(int32_t x, int32_t y) override {
        // Must come before buttonCommand(), as each of the two locks nav_ for itself.
        mapToPicture(&x, &y);
        return buttonCommand([&](pci_t* pci) { return dvdnav_mouse_select(dvd_, pci, x, y); });
    }
    HResult activateAtPosition(int32_t x, int32_t y) override {
        mapToPicture(&x, &y);
        return buttonCommand([&](pci_t* pci) { return dvdnav_mouse_activate(dvd_, pci, x, y); });
    }
    HResult stillOff() override {
        std::lock_guard lock(nav_);
        if (!dvd_) return VFW_E_DVD_INVALIDDOMAIN;
        // Helps only a still that is being waited on now: run() clears the flag when a still
        // begins, so an earlier call does not shorten a later one.
        stillSkip_ = true;
        wake_.notify_all();
        return S_OK;
    }
    HResult playForwards(double speed, uint32_t flags) override {
        (void)flags;
        if (speed != 1.0) return E_NOTIMPL;  // the renderers play a disc at its own pace only
        graphEvent(EC_DVD_PLAYBACK_RATE_CHANGE, 10000, 0);
        return S_OK;
    }
    HResult playBackwards(double, uint32_t) override { return E_NOTIMPL; }

    // ---- DvdInfo ----
    HResult getCurrentDomain(DvdDomain* domain) override {
        if (!domain) return E_POINTER;
        std::lock_guard lock(nav_);
        *domain = domainLocked();
        return S_OK;
    }
    HResult getCurrentLocation(DvdPlaybackLocation* location) override {
        if (!location) return E_POINTER;
        std::lock_guard lock(nav_);
        // started_ turns true when the machine delivers its first block. Before that there is no
        // title or stream to report, so this and the queries like it refuse.
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t title = 0, part = 0;
        dvdnav_current_title_info(dvd_, &title, &part);
        DvdPlaybackLocation l;
        // A negative answer becomes 0; converted directly it would turn into a huge unsigned
        // number.
        l.titleNum = uint32_t(std::max(title, 0));
        l.chapterNum = uint32_t(std::max(part, 0));
        // titleTicks_ is taken at each navigation packet, so it moves in steps of one video unit.
        // It tells what has been read, which runs ahead of the screen by what waits in the queues.
        l.timeCode = timecodeOf(titleTicks_, fps_);
        l.timeCodeFlags = timecodeFlags(fps_);
        *location = l;
        return S_OK;
    }
    HResult getTotalTitleTime(DvdTimecode* total, uint32_t* flags) override {
        if (!total) return E_POINTER;
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t title = 0, part = 0;
        dvdnav_current_title_info(dvd_, &title, &part);
        if (title <= 0) return VFW_E_DVD_INVALIDDOMAIN;
        uint64_t* times = nullptr;
        uint64_t duration = 0;
        dvdnav_describe_title_chapters(dvd_, title, &times, &duration);
        // libdvdnav allocates this array and the caller must free it. Only the duration is wanted
        // here; it stays 0, and so does the reported time, if the library cannot describe the
        // title.
        free(times);
        *total = timecodeOf(int64_t(duration), fps_);
        if (flags) *flags = timecodeFlags(fps_);
        return S_OK;
    }
    HResult getNumberOfChapters(uint32_t title, uint32_t* chapters) override {
        if (!chapters) return E_POINTER;
        std::lock_guard lock(nav_);
        if (!dvd_) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t parts = 0;
        if (dvdnav_get_number_of_parts(dvd_, int32_t(title), &parts) != DVDNAV_STATUS_OK) return E_INVALIDARG;
        *chapters = uint32_t(parts);
        return S_OK;
    }
    HResult getNumberOfTitles(uint32_t* titles) override {
        if (!titles) return E_POINTER;
        std::lock_guard lock(nav_);
        if (!dvd_) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t n = 0;
        if (dvdnav_get_number_of_titles(dvd_, &n) != DVDNAV_STATUS_OK) return VFW_E_DVD_INVALID_DISC;
        *titles = uint32_t(n);
        return S_OK;
    }
    HResult getTitleAttributes(uint32_t title, DvdTitleAttributes* attributes) override {
        if (!attributes) return E_POINTER;
        std::string root;
        {
            std::lock_guard lock(nav_);
            if (!dvd_) return VFW_E_DVD_INVALIDDOMAIN;
            // Title 0 asks for the current one. When no title is playing the number stays 0, and
            // readTitleAttributes() then answers E_INVALIDARG.
            if (title == 0) {
                int32_t t = 0, p = 0;
                dvdnav_current_title_info(dvd_, &t, &p);
                title = uint32_t(std::max(t, 0));
            }
            root = root_;
        }
        // Called after the lock is released, on a copy of the path, so that reading the disc's
        // files does not hold up the streaming thread.
        return readTitleAttributes(root, title, attributes);
    }
    HResult getCurrentAudio(uint32_t* streams, uint32_t* current) override {
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        if (streams) *streams = titleAudioStreams();
        if (current) *current = uint32_t(std::max(currentAudio(), 0));
        return S_OK;
    }
    HResult getAudioLanguage(uint32_t stream, uint32_t* language) override {
        if (!language) return E_POINTER;
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        if (stream > 7 || dvdnav_audio_stream_format(dvd_, uint8_t(stream)) == 0xFFFF) return E_INVALIDARG;
        *language = langCode(dvdnav_audio_stream_to_lang(dvd_, uint8_t(stream)));
        return S_OK;
    }
    HResult getAudioAttributes(uint32_t stream, DvdAudioAttributes* attributes) override {
        if (!attributes) return E_POINTER;
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        audio_attr_t a{};
        if (stream > 7 || dvdnav_get_audio_attr(dvd_, uint8_t(stream), &a) != DVDNAV_STATUS_OK) return E_INVALIDARG;
        *attributes = audioAttributesOf(a);
        // The stream's own attributes tell MPEG-1 from MPEG-2 (the navigator library gives
        // one code for both); its format code serves when they name no known format.
        if (attributes->format == DvdAudioFormat::Other)
            attributes->format = audioFormatOf(dvdnav_audio_stream_format(dvd_, uint8_t(stream)));
        return S_OK;
    }
    HResult getCurrentSubpicture(uint32_t* streams, uint32_t* current, bool* disabled) override {
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        uint32_t n = 0;
        // The result is the highest valid number plus one, not a tally: streams 0 and 3 alone give
        // 4. A caller counting up from 0 thus reaches each stream but may meet missing ones on the
        // way.
        for (uint8_t s = 0; s < 32; ++s)
            if (dvdnav_spu_stream_to_lang(dvd_, s) != 0xFFFF) n = s + 1u;
        if (streams) *streams = n;
        if (current) *current = uint32_t(std::max(currentSpu(), 0));
        if (disabled) *disabled = !spuShown();
        return S_OK;
    }
    HResult getSubpictureLanguage(uint32_t stream, uint32_t* language) override {
        if (!language) return E_POINTER;
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        if (stream > 31) return E_INVALIDARG;
        const uint16_t code = dvdnav_spu_stream_to_lang(dvd_, uint8_t(stream));
        if (code == 0xFFFF) return E_INVALIDARG;
        *language = langCode(code);
        return S_OK;
    }
    HResult getCurrentAngle(uint32_t* angles, uint32_t* current) override {
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t cur = 0, num = 0;
        if (dvdnav_get_angle_info(dvd_, &cur, &num) != DVDNAV_STATUS_OK) return VFW_E_DVD_INVALIDDOMAIN;
        if (angles) *angles = uint32_t(num);
        if (current) *current = uint32_t(cur);
        return S_OK;
    }
    HResult getCurrentVideoAttributes(DvdVideoAttributes* attributes) override {
        if (!attributes) return E_POINTER;
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        DvdVideoAttributes a;
        uint32_t w = 0, h = 0;
        // The library returns 0 for success. If it fails or reports an empty size, the structure
        // keeps its initial width and height.
        if (dvdnav_get_video_resolution(dvd_, &w, &h) == 0 && w && h) {
            a.sourceWidth = w;
            a.sourceHeight = h;
        }
        const uint8_t aspect = dvdnav_get_video_aspect(dvd_);
        a.aspectX = aspect == 3 ? 16 : 4;
        a.aspectY = aspect == 3 ? 9 : 3;
        a.frameRate = uint32_t(fps_);
        const uint8_t perm = dvdnav_get_video_scale_permission(dvd_);
        a.panScanPermitted = !(perm & 1);
        a.letterboxPermitted = !(perm & 2);
        *attributes = a;
        return S_OK;
    }
    HResult getCurrentButton(uint32_t* buttons, uint32_t* current) override {
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        pci_t* pci = dvdnav_get_current_nav_pci(dvd_);
        int32_t button = 0;
        dvdnav_get_current_highlight(dvd_, &button);
        // The low six bits hold the number of buttons; with no current navigation packet the count
        // is 0. A highlighted button of 0 means none.
        if (buttons) *buttons = pci ? pci->hli.hl_gi.btn_ns & 0x3F : 0;
        if (current) *current = uint32_t(button);
        return S_OK;
    }
    HResult getMenuLanguages(std::vector<uint32_t>* languages) override {
        if (!languages) return E_POINTER;
        std::string root;
        {
            std::lock_guard lock(nav_);
            if (!dvd_) return VFW_E_DVD_INVALIDDOMAIN;
            root = root_;
        }
        return readMenuLanguages(root, languages);
    }
    HResult getDefaultMenuLanguage(uint32_t* language) override {
        if (!language) return E_POINTER;
        std::lock_guard lock(nav_);
        *language = menuLanguage_;
        return S_OK;
    }
    HResult getDiscID(const std::string& path, uint64_t* id) override {
        if (!id) return E_POINTER;
        std::string root = path;
        // An empty path asks for the disc last opened, whose path stays in root_ even when the
        // handle is closed.
        if (root.empty()) {
            std::lock_guard lock(nav_);
            root = root_;
        }
        if (root.empty()) return VFW_E_DVD_INVALID_DISC;
        dvd_reader_t* dvd = DVDOpen(discRoot(root).c_str());
        if (!dvd) return VFW_E_DVD_INVALID_DISC;
        unsigned char md5[16];
        const int r = DVDDiscID(dvd, md5);
        DVDClose(dvd);
        if (r < 0) return VFW_E_DVD_INVALID_DISC;
        uint64_t v = 0;
        // Takes the first eight of the sixteen digest bytes with byte 0 lowest: bytes 01 02 03 04
        // 05 06 07 08 make 0x0807060504030201. Players may store this number, so the byte order
        // has to stay.
        for (int i = 7; i >= 0; --i) v = v << 8 | md5[i];
        *id = v;
        return S_OK;
    }

private:
    static std::vector<MediaType> audioTypes(DvdAudioFormat first) {
        // The preferred format leads and the rest follow without a repeat: DTS gives DTS, AC-3,
        // LPCM, MPEG-2 audio. All stay in the list because the track can change format during
        // play.
        std::vector<MediaType> t;
        t.emplace_back(MEDIATYPE_Audio, subtypeOf(first));
        for (const Guid* g : {&MEDIASUBTYPE_DOLBY_AC3, &MEDIASUBTYPE_DTS, &MEDIASUBTYPE_DVD_LPCM_AUDIO, &MEDIASUBTYPE_MPEG2_AUDIO})
            if (*g != t.front().subType) t.emplace_back(MEDIATYPE_Audio, *g);
        return t;
    }

    // ---- the disc ----
    HResult openDisc(const std::string& path) {
        if (path.empty()) return E_INVALIDARG;
        const std::string root = discRoot(path);
        dvdnav_t* nav = nullptr;
        // The new disc is opened and tested under its own handle before the old one is closed, so
        // a bad path leaves the current disc in place.
        if (dvdnav_open(&nav, root.c_str()) != DVDNAV_STATUS_OK || !nav) {
            if (nav) dvdnav_close(nav);
            return VFW_E_DVD_INVALID_DISC;
        }
        int32_t titles = 0;
        // A source can open and still hold nothing to play; one without titles is turned down
        // here.
        if (dvdnav_get_number_of_titles(nav, &titles) != DVDNAV_STATUS_OK || titles <= 0) {
            dvdnav_close(nav);
            return VFW_E_DVD_INVALID_DISC;
        }
        closeDisc();
        dvd_ = nav;
        root_ = root;
        configureNav();
        // The sound pin offers the first title's first track's format first.
        DvdTitleAttributes a;
        if (readTitleAttributes(root, 1, &a) == S_OK && a.audioStreams > 0 && pins_[kAudio])
            pins_[kAudio]->setMediaTypes(audioTypes(a.audio[0].format));
        started_ = false;
        return S_OK;
    }
    bool openDefault() {
        // The first drive that opens wins, and openDisc() stores its path in root_, which the
        // queries that read the disc separately depend on.
        for (const char* dev : {"/dev/dvd", "/dev/sr0"})
            if (openDisc(dev) == S_OK) return true;
        return false;
    }
    void configureNav() {
        dvdnav_set_readahead_flag(dvd_, 1);
        // With this flag off, libdvdnav gives positions and sector searches relative to the
        // current chapter, not the whole program chain. The fraction search in run() relies on
        // that.
        dvdnav_set_PGC_positioning_flag(dvd_, 0);
        applyMenuLanguage();
        // The library takes a plain char*, hence the casts. Sound and sub-pictures prefer English
        // whatever the menu language is.
        dvdnav_audio_language_select(dvd_, const_cast<char*>("en"));
        dvdnav_spu_language_select(dvd_, const_cast<char*>("en"));
    }
    // Back to the disc's start. A machine that has stopped sets its registers back to their
    // first values when it starts again, so it is opened afresh to keep the preferences.
    void resetNav() {
        dvdnav_t* fresh = nullptr;
        // The handle is replaced only when the new one has opened.
        if (navStopped_ && dvdnav_open(&fresh, root_.c_str()) == DVDNAV_STATUS_OK && fresh) {
            dvdnav_close(dvd_);
            dvd_ = fresh;
            configureNav();
        } else {
            // Also taken when a stopped machine could not be opened anew, so dvd_ stays usable
            // either way.
            if (fresh) dvdnav_close(fresh);
            dvdnav_reset(dvd_);
            applyMenuLanguage();
        }
        navStopped_ = false;
    }
    void applyMenuLanguage() {
        char code[3] = {char((menuLanguage_ >> 8) & 0xFF), char(menuLanguage_ & 0xFF), 0};
        dvdnav_menu_language_select(dvd_, code);
    }
    void closeDisc() {
        if (dvd_) dvdnav_close(dvd_);
        dvd_ = nullptr;
        navStopped_ = false;
        started_ = false;
    }

    // ---- commands ----
    template <class F>
    HResult command(uint32_t flags, F&& f) {
        uint64_t seq;
        {
            std::lock_guard lock(nav_);
            if (!dvd_) return VFW_E_DVD_INVALIDDOMAIN;
            if (!started_) return VFW_E_DVD_INVALIDDOMAIN;  // the disc starts with its first-play program
            // Runs with nav_ held, so the streaming thread is between two library calls. A refusal
            // returns before the counter moves, and a still in progress is left alone.
            if (f() != DVDNAV_STATUS_OK) return VFW_E_DVD_OPERATION_INHIBITED;
            stillSkip_ = true;  // a jump ends a still
            // Taken under the same lock as the command, so the number belongs to this jump. If it
            // is 7, run() sets appliedSeq_ to 7 with the next block it gets, and the wait below
            // ends.
            seq = ++commandSeq_;
            wake_.notify_all();
        }
        if (!(flags & DVD_CMD_FLAG_Block)) return S_OK;
        std::unique_lock lock(nav_);
        // The wait releases nav_ so that the loop can go on. It tests its condition before
        // sleeping, so an effect that came between the two locks is not missed. It also ends, with
        // S_OK, when playback has ended or no thread runs.
        const bool done = applied_.wait_for(lock, std::chrono::milliseconds(kBlockLimitMs),
                                            [&] { return appliedSeq_ >= seq || !thread_.joinable() || ended_; });
        return done ? S_OK : VFW_E_TIMEOUT;
    }
    // A time in the title: the disc's time map when it has one, else the place in the
    // title's program chain in proportion to the time.
    dvdnav_status_t timeSearch(int64_t ticks) {
        if (dvdnav_time_search(dvd_, uint64_t(ticks)) == DVDNAV_STATUS_OK) return DVDNAV_STATUS_OK;
        int32_t title = 0, part = 0;
        if (dvdnav_current_title_info(dvd_, &title, &part) != DVDNAV_STATUS_OK || title <= 0) return DVDNAV_STATUS_ERR;
        uint64_t* times = nullptr;
        uint64_t duration = 0;
        const uint32_t chapters = dvdnav_describe_title_chapters(dvd_, title, &times, &duration);
        // The chapter holding the time, then the place in it in proportion.
        int32_t chapter = 1;
        int64_t chapterStart = 0, chapterEnd = int64_t(duration);
        for (uint32_t i = 0; i < chapters && times; ++i) {
            // times[i] is the end of chapter i + 1, so each chapter begins where the one before
            // ends. With ends at 600, 1200 and 1800 seconds, a search for 900 settles on chapter
            // 2, from 600 to 1200.
            const int64_t begin = i == 0 ? 0 : int64_t(times[i - 1]);
            if (begin <= ticks) {
                chapter = int32_t(i + 1);
                chapterStart = begin;
                chapterEnd = int64_t(times[i]);
            }
        }
        free(times);
        // Without a duration there is nothing to measure against, and a time at or past the end
        // has no place in the title.
        if (duration == 0 || ticks >= int64_t(duration)) return DVDNAV_STATUS_ERR;
        // This only reaches the chapter's start. The rest of the way is left in pendingFraction_
        // for run(): 900 seconds in a chapter from 600 to 1200 leaves 0.5. Within half a second of
        // the start no second search is made.
        if (dvdnav_part_play(dvd_, title, chapter) != DVDNAV_STATUS_OK) return DVDNAV_STATUS_ERR;
        if (ticks - chapterStart > kTicks / 2 && chapterEnd > chapterStart)
            pendingFraction_ = double(ticks - chapterStart) / double(chapterEnd - chapterStart);
        return DVDNAV_STATUS_OK;
    }
    uint32_t titleAudioStreams() {
        int32_t title = 0, part = 0;
        dvdnav_current_title_info(dvd_, &title, &part);
        DvdTitleAttributes a;
        // Opens the disc's files anew with nav_ held by the caller, so the streaming thread waits
        // while they are read.
        if (title > 0 && readTitleAttributes(root_, uint32_t(title), &a) == S_OK) return a.audioStreams;
        return 0;
    }
    template <class F>
    HResult buttonCommand(F&& f) {
        std::lock_guard lock(nav_);
        if (!dvd_ || !started_) return VFW_E_DVD_INVALIDDOMAIN;
        pci_t* pci = dvdnav_get_current_nav_pci(dvd_);
        if (!pci || (pci->hli.hl_gi.btn_ns & 0x3F) == 0) return VFW_E_DVD_NO_BUTTON;
        if (f(pci) != DVDNAV_STATUS_OK) return VFW_E_DVD_NO_BUTTON;
        // Raised without setting stillSkip_, unlike in command(). A still being waited on then
        // goes back to the machine without being skipped, so moving between the buttons of a still
        // menu does not leave it.
        ++commandSeq_;
        wake_.notify_all();
        return S_OK;
    }
    // Window position to picture position through the graph's video renderer destination.
    void mapToPicture(int32_t* x, int32_t* y) {
        FilterGraph* g = graph();
        if (!g) return;
        int32_t l = 0, t = 0, w = 0, h = 0;
        // Without a picture area the point stays as given, which also avoids dividing by zero.
        // With the area starting at x 100 and 1440 wide, and a picture 720 wide, 820 becomes (820
        // - 100) * 720 / 1440 = 360.
        if (g->getDestinationPosition(&l, &t, &w, &h) != S_OK || w <= 0 || h <= 0) return;
        uint32_t pw = 720, ph = 576;
        {
            std::lock_guard lock(nav_);
            if (dvd_) dvdnav_get_video_resolution(dvd_, &pw, &ph);
        }
        *x = int32_t(int64_t(*x - l) * int64_t(pw) / w);
        *y = int32_t(int64_t(*y - t) * int64_t(ph) / h);
    }

    // ---- state under nav_ ----
    DvdDomain domainLocked() const {
        if (!dvd_ || !started_) return DvdDomain::Stop;
        // Tested before the library is asked, so after the end the answer is Stop whatever domain
        // the machine would name.
        if (ended_) return DvdDomain::Stop;
        if (dvdnav_is_domain_fp(dvd_)) return DvdDomain::FirstPlay;
        if (dvdnav_is_domain_vmgm(dvd_)) return DvdDomain::VideoManagerMenu;
        if (dvdnav_is_domain_vtsm(dvd_)) return DvdDomain::VideoTitleSetMenu;
        if (dvdnav_is_domain_vts(dvd_)) return DvdDomain::Title;
        return DvdDomain::Stop;
    }
    int currentAudio() const {
        // Gives the logical number, which chooseAudio() then turns into the physical one found in
        // the packs.
        if (audioOverride_ >= 0) return audioOverride_;
        return dvd_ ? dvdnav_get_active_audio_stream(dvd_) : -1;
    }
    int currentSpu() const {
        if (spuOverride_ >= 0) return spuOverride_;
        const int s = dvd_ ? dvdnav_get_active_spu_stream(dvd_) : -1;
        // The low five bits are the stream number, 0 to 31. Higher ones are flags, such as the
        // 0x80 that run() reads as hidden.
        return s < 0 ? -1 : s & 0x1F;
    }
    bool spuShown() const {
        // The viewer's choice has three states: -1 follows the disc, 0 hides and 1 shows.
        if (spuStateOverride_ >= 0) return spuStateOverride_ == 1;
        return spuPhysicalHidden_ == false;
    }
    // The stream ids of the chosen sound track.
    void chooseAudio() {
        // Matches no stream in split(), so the sound pin gets nothing if no track is chosen.
        audioId_ = -1;
        const int logical = currentAudio();
        if (logical < 0 || !dvd_) return;
        // Packs carry physical numbers while the viewer and the disc's program choose logical
        // ones. The eight physical streams are searched for the one mapped to the wanted number;
        // if none is, the two are taken as equal.
        int physical = -1;
        for (uint8_t p = 0; p < 8 && physical < 0; ++p)
            if (dvdnav_get_audio_logical_stream(dvd_, p) == logical) physical = p;
        if (physical < 0) physical = logical;
        const DvdAudioFormat f = audioFormatOf(dvdnav_audio_stream_format(dvd_, uint8_t(logical)));
        // Each format has its own range of ids. Physical stream 3 is 0x8B as DTS, 0xA3 as LPCM and
        // 0x83 as AC-3, all sub-streams of the private stream; as MPEG audio it is 0xC3, a packet
        // id of its own.
        switch (f) {
        case DvdAudioFormat::DTS: audioId_ = 0x88 + physical; break;
        case DvdAudioFormat::LPCM: audioId_ = 0xA0 + physical; break;
        case DvdAudioFormat::MPEG1:
        case DvdAudioFormat::MPEG2: audioId_ = 0xC0 + physical; break;
        default: audioId_ = 0x80 + physical;
        }
        const char* caps = f == DvdAudioFormat::DTS    ? "audio/x-dts"
                           : f == DvdAudioFormat::LPCM ? "audio/x-private1-lpcm"
                           : audioId_ >= 0xC0          ? "audio/mpeg, mpegversion=(int)1"
                                                       : "audio/x-ac3";
        if (audioCaps_ != caps) {
            audioCaps_ = caps;
            // Sent before the new caps are set, because the sound decoder builds the matching
            // parser and decoder when it sees this event. With unchanged caps neither is sent, so
            // a change between two AC-3 tracks is only a new id.
            sendEvent(kAudio, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM,
                                                   gst_structure_new(kFormatChange, "caps", G_TYPE_STRING, caps, nullptr)));
            GstCaps* c = gst_caps_from_string(caps);
            gst_app_src_set_caps(GST_APP_SRC(src_[kAudio]), c);
            gst_caps_unref(c);
        }
    }
    void chooseSubpicture() {
        // The viewer's choice is logical and has to be mapped, while spuPhysical_ comes from the
        // disc's event already physical. Ids start at 0x20, so stream 2 is 0x22; -1 matches
        // nothing in split().
        if (spuOverride_ >= 0) {
            int physical = -1;
            for (uint8_t p = 0; p < 32 && physical < 0; ++p)
                if (dvdnav_get_spu_logical_stream(dvd_, p) == spuOverride_) physical = p;
            spuId_ = 0x20 + (physical < 0 ? spuOverride_ : physical);
        } else {
            spuId_ = spuPhysical_ < 0 ? -1 : 0x20 + spuPhysical_;
        }
    }

    void graphEvent(int32_t code, intptr_t p1, intptr_t p2) {
        // Often reached with nav_ held, so a handler must not call back into this filter from
        // within notifyEvent().
        if (FilterGraph* g = graph()) g->notifyEvent(code, p1, p2);
    }

    // ---- the streaming thread ----
    void endThread() {
        // Set before the wake-up, so that a waiting loop finds it. The caller must not hold nav_,
        // since the join below waits for a thread that needs it.
        quit_ = true;
        wake_.notify_all();
        if (thread_.joinable()) {
            // A push waiting for room ends when the sources flush (the bin stops).
            for (GstElement* s : src_)
                if (s) gst_element_set_state(s, GST_STATE_NULL);
            thread_.join();
            // The sources go back to the state of their bin, so that they can be used in the next
            // run.
            for (GstElement* s : src_)
                if (s) gst_element_sync_state_with_parent(s);
        }
        // A blocked command sees that the thread is gone and returns without waiting out its
        // limit.
        applied_.notify_all();
    }

    bool connected(int pin) const { return pins_[pin] && pins_[pin]->connectedTo(); }

    void sendEvent(int pin, GstEvent* ev) {
        // This function owns the event in either case: it is freed here or handed on to the
        // source.
        if (!connected(pin)) {
            gst_event_unref(ev);
            return;
        }
        gst_element_send_event(src_[pin], ev);
    }
    GstEvent* dvdEvent(const char* name) {
        GstStructure* s = gst_structure_new("application/x-gst-dvd", "event", G_TYPE_STRING, name, nullptr);
        return gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s);
    }

    bool push(int pin, const uint8_t* data, size_t size, int64_t pts) {
        // A pin nobody listens to counts as a success, since run() drops the rest of the pack
        // after a failure.
        if (!connected(pin) || size == 0) return true;
        GstBuffer* buf = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_fill(buf, 0, data, size);
        // 90000 ticks become one second in nanoseconds, computed by GStreamer without overflow. A
        // piece without a time keeps its buffer's time unset.
        if (pts >= 0) GST_BUFFER_PTS(buf) = gst_util_uint64_scale(uint64_t(pts), GST_SECOND, kTicks);
        // The first buffer after a break carries the mark, which tells decoders not to join it to
        // what came before. restamp() sets the flag for each pin.
        if (discont_[pin]) {
            GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
            discont_[pin] = false;
        }
        sent_[pin] = true;
        got_[pin] = true;
        // The source takes over the buffer. The push may wait for room, and it fails once the
        // source is shut down, which ends the wait at a stop.
        return gst_app_src_push_buffer(GST_APP_SRC(src_[pin]), buf) == GST_FLOW_OK;
    }

    // The pack's pieces on the chosen streams.
    void split(const uint8_t* p, std::vector<Piece>* out) {
        // A pack opens with 00 00 01 BA; a block without it yields no pieces.
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA) return;
        // The pack header is 14 bytes, followed by as many stuffing bytes as the low three bits of
        // its last byte say.
        int i = 14 + (p[13] & 7);
        while (i + 6 <= kPack) {
            if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) return;
            const int sid = p[i + 3];
            const int len = p[i + 4] << 8 | p[i + 5];
            const int end = i + 6 + len;
            if (end > kPack) return;
            // Video is 0xE0, private stream 1 is 0xBD and MPEG sound is 0xC0 to 0xC7. Other
            // packets, such as navigation data and padding, are stepped over by their length.
            if ((sid == 0xE0 || sid == 0xBD || (sid >= 0xC0 && sid <= 0xC7)) && len >= 3) {
                const int hdr = p[i + 8];
                int64_t pts = -1;
                if ((p[i + 7] & 0x80) && hdr >= 5) {
                    const uint8_t* q = p + i + 9;
                    // The 33-bit time is spread over five bytes with marker bits between, which
                    // the masks and shifts drop. Bytes 21 00 05 BF 21 give 0 + 0 + 65536 + 24448 +
                    // 16 = 90000, one second.
                    pts = (int64_t(q[0] & 0x0E) << 29) | (int64_t(q[1]) << 22) | (int64_t(q[2] & 0xFE) << 14) |
                          (int64_t(q[3]) << 7) | (q[4] >> 1);
                }
                const int payload = i + 9 + hdr;
                if (payload < end) {
                    const uint8_t* d = p + payload;
                    const int n = end - payload;
                    if (sid == 0xE0) {
                        out->push_back({kVideo, d, size_t(n), pts});
                    } else if (sid == 0xBD) {
                        const int sub = d[0];
                        if (sub >= 0x20 && sub <= 0x3F) {
                            // The first byte is the sub-stream id and no part of the sub-picture,
                            // so it is left out.
                            if (sub == spuId_) out->push_back({kSub, d + 1, size_t(n - 1), pts});
                        } else if (sub == audioId_ && n > 4) {
                            // AC-3 and DTS have a four-byte header before their data: the id, a
                            // frame count and a two-byte offset. For LPCM only the id is cut off,
                            // because the decoder reads the sample format from the header that
                            // follows.
                            if (sub >= 0xA0 && sub <= 0xA7)
                                out->push_back({kAudio, d + 1, size_t(n - 1), pts});
                            else
                                out->push_back({kAudio, d + 4, size_t(n - 4), pts});
                        }
                    } else if (sid == audioId_) {
                        out->push_back({kAudio, d, size_t(n), pts});
                    }
                }
            }
            i = end;
        }
    }

    // The running time of the graph now, in PTS ticks (-1: not running).
    int64_t runningTicks() {
        GstClock* clock = gst_element_get_clock(bin_);
        if (!clock) return -1;
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        const GstClockTime base = gst_element_get_base_time(bin_);
        // A clock still before the base time would wrap in the unsigned subtraction, so it is
        // treated as not running.
        if (now == GST_CLOCK_TIME_NONE || now < base) return -1;
        return int64_t(gst_util_uint64_scale(now - base, kTicks, GST_SECOND));
    }

    // A new stretch of the disc: its times follow on from what went out, and never lie
    // behind the graph's clock (after a still or a jump nothing arrives late).
    void restamp(int64_t vobuStart) {
        int64_t base = outEnd_;
        const int64_t now = runningTicks();
        // The margin is 18000 ticks, 0.2 seconds. If output has reached 900000 and the clock
        // 990000, a stretch starting at disc time 45000 gets base 1008000 and offset_ 963000, so
        // its first picture is due just ahead of the clock.
        if (now >= 0) base = std::max(base, now + kTicks / 5);
        offset_ = base - vobuStart;
        for (bool& d : discont_) d = true;
    }

    void sendClut(const uint32_t* clut) {
        GstStructure* s = gst_structure_new("application/x-gst-dvd", "event", G_TYPE_STRING, "dvd-spu-clut-change", nullptr);
        for (int i = 0; i < 16; ++i) {
            char name[16];
            // The blender looks the sixteen colours up by name, from clut00 to clut15, so the two
            // digits matter.
            std::snprintf(name, sizeof name, "clut%02d", i);
            gst_structure_set(s, name, G_TYPE_INT, int(clut[i]), nullptr);
        }
        sendEvent(kSub, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
    }
    void sendHighlight(int32_t button, pci_t* pci) {
        dvdnav_highlight_area_t area{};
        // Button 0 stands for no highlight, and a button without an area is handled alike: the old
        // highlight is removed so that it does not stay on screen. Mode 0 asks for the colours of
        // a selected button, not of an activated one.
        if (button <= 0 || !pci || dvdnav_get_highlight_area(pci, button, 0, &area) != DVDNAV_STATUS_OK) {
            sendEvent(kSub, dvdEvent("dvd-spu-reset-highlight"));
            return;
        }
        GstStructure* s = gst_structure_new("application/x-gst-dvd", "event", G_TYPE_STRING, "dvd-spu-highlight", "button",
                                            G_TYPE_INT, int(button), "palette", G_TYPE_INT, int(area.palette), "sx",
                                            G_TYPE_INT, int(area.sx), "sy", G_TYPE_INT, int(area.sy), "ex", G_TYPE_INT,
                                            int(area.ex), "ey", G_TYPE_INT, int(area.ey), nullptr);
        sendEvent(kSub, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
    }
    void sendSpuMode() {
        // Switching sub-pictures off still lets forced ones through in a title. In menus the
        // blender shows them all, because their buttons are drawn as sub-pictures.
        GstStructure* s = gst_structure_new("application/x-gst-dvd", "event", G_TYPE_STRING, "dvd-set-subpicture-track",
                                            "forced-only", G_TYPE_BOOLEAN, gboolean(!spuShown() && domainLocked() == DvdDomain::Title),
                                            nullptr);
        sendEvent(kSub, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, s));
        spuModeSent_ = true;
    }
    // Streams that carried nothing in a stretch are told so, so renderers never wait for them.
    void fillGaps(int64_t start, int64_t end) {
        for (int pin : {kAudio, kSub}) {
            // got_ covers the time since the last call, so a pin that had data then gets no gap
            // now. The flag is cleared for the next round, and video gets no gaps.
            if (!got_[pin] && end > start)
                sendEvent(pin, gst_event_new_gap(gst_util_uint64_scale(uint64_t(start), GST_SECOND, kTicks),
                                                 gst_util_uint64_scale(uint64_t(end - start), GST_SECOND, kTicks)));
            got_[pin] = false;
        }
    }

    void endOfStream() {
        for (int i = 0; i < kPins; ++i)
            if (connected(i)) gst_app_src_end_of_stream(GST_APP_SRC(src_[i]));
    }

    void run() {
        std::vector<uint8_t> block(kPack);
        std::vector<Piece> pieces;
        // Values no disc reports, so the first title and chapter met are announced as changes.
        int32_t lastTitle = -1, lastPart = -1;
        DvdDomain lastDomain = DvdDomain::Stop;
        int64_t lastSecond = -1;
        int64_t vobuEnd = -1;
        outEnd_ = 0;
        offset_ = 0;
        for (bool& d : discont_) d = true;
        // Held for the rest of the loop except while pushing, ending the streams or waiting on a
        // condition. Commands get in only at those points, so they never meet the library in the
        // middle of a call.
        std::unique_lock lock(nav_);
        // The sources take samples once the graph has started them.
        while (!quit_ && std::any_of(std::begin(src_), std::end(src_), [](GstElement* e) { return GST_STATE(e) < GST_STATE_PAUSED; }))
            wake_.wait_for(lock, std::chrono::milliseconds(5));
        // With ResetOnStop on, each run begins at the disc's start; with it off, play goes on
        // where the machine stood unless a stop() asked for the reset earlier. Stream choices made
        // by the viewer go with the old position.
        if (resetOnStop_ || resetPending_ || !started_) {
            resetPending_ = false;
            resetNav();
            started_ = false;
            audioOverride_ = spuOverride_ = -1;
        }
        while (!quit_) {
            int event = 0, len = 0;
            uint8_t* buf = block.data();
            if (dvdnav_get_next_block(dvd_, buf, &event, &len) != DVDNAV_STATUS_OK) {
                mediaWarn("DVD navigator: %s", dvdnav_err_to_string(dvd_));
                graphEvent(EC_DVD_ERROR, DVD_ERROR_InvalidDisc, 0);
                // Set before the streams are ended, so that a blocked command and the domain query
                // see the end. The lock is let go meanwhile to keep both from waiting on the
                // sources.
                ended_ = true;
                lock.unlock();
                endOfStream();
                lock.lock();
                break;
            }
            started_ = true;
            // Commands run only while nav_ is free, so those counted by now were given before this
            // block was fetched, and the block already shows their effect.
            appliedSeq_ = commandSeq_;
            applied_.notify_all();
            switch (event) {
            case DVDNAV_BLOCK_OK: {
                pieces.clear();
                split(buf, &pieces);
                // Comes ahead of the pack's sub-pictures, so the blender treats them by the
                // current setting.
                if (!spuModeSent_) sendSpuMode();
                const int64_t offset = offset_;
                // A push can wait until the queue has room, and commands need nav_ during that
                // time. Once a push fails the rest of the pack is dropped. Times are kept at 0 or
                // above, because push() reads a negative one as none.
                lock.unlock();
                for (const Piece& pc : pieces)
                    if (!push(pc.pin, pc.data, pc.size, pc.pts < 0 ? -1 : std::max<int64_t>(0, pc.pts + offset))) break;
                lock.lock();
                break;
            }
            case DVDNAV_NAV_PACKET: {
                pci_t* pci = dvdnav_get_current_nav_pci(dvd_);
                if (!pci) break;
                // The tolerance below is 3600 ticks, one frame at 25 a second. After an end of
                // 180000, a start of 181000 keeps the offset, while a start of 5000 gets a new
                // one.
                const int64_t s = pci->pci_gi.vobu_s_ptm, e = pci->pci_gi.vobu_e_ptm;
                // Units that follow on (to within a frame: authoring tools round their
                // times) keep the stream continuous; anything else starts a new stretch.
                if (vobuEnd < 0 || std::llabs(s - vobuEnd) > kTicks / 25) restamp(s);
                fillGaps(s + offset_, e + offset_);
                vobuEnd = e;
                // Kept at the highest end so far, so the next restamp() cannot go behind what was
                // sent.
                outEnd_ = std::max(outEnd_, e + offset_);
                titleTicks_ = dvdnav_get_current_time(dvd_);
                // Where playback stands, told as it changes.
                const DvdDomain domain = domainLocked();
                if (domain != lastDomain) {
                    lastDomain = domain;
                    graphEvent(EC_DVD_DOMAIN_CHANGE, intptr_t(domain), 0);
                    // The blender's forced-only setting depends on the domain, so it is sent
                    // again.
                    spuModeSent_ = false;
                }
                // A search under way (a time in a title, or in a chapter reached through the
                // chapter's start) goes on before the place is told: the title and chapter
                // are announced where it lands, so whoever reads the place when a chapter
                // starts finds the time searched for, not the chapter's first unit.
                if (pendingFraction_ > 0 && domain == DvdDomain::Title) {
                    // Into the chapter just started: its sectors in proportion.
                    const double f = pendingFraction_;
                    // Cleared first, so the search is made once and the unit it lands on is
                    // announced as usual. Half of a chapter 20000 sectors long is sector 10000,
                    // counted from the chapter's start.
                    pendingFraction_ = 0;
                    uint32_t pos = 0, len = 0;
                    if (dvdnav_get_position(dvd_, &pos, &len) == DVDNAV_STATUS_OK && len > 0)
                        dvdnav_sector_search(dvd_, int64_t(f * len), SEEK_SET);
                    break;
                }
                if (pendingTime_ >= 0 && domain == DvdDomain::Title) {
                    const int64_t t = pendingTime_;
                    // Cleared before the call, as timeSearch() may leave a fraction to be handled
                    // at the next navigation packet.
                    pendingTime_ = -1;
                    timeSearch(t);
                    break;
                }
                int32_t title = 0, part = 0;
                dvdnav_current_title_info(dvd_, &title, &part);
                if (title != lastTitle) {
                    lastTitle = title;
                    // Makes chapter 1 of the new title count as a change even when the old title
                    // was in its chapter 1.
                    lastPart = -1;
                    if (title > 0) graphEvent(EC_DVD_TITLE_CHANGE, title, 0);
                }
                if (part != lastPart) {
                    lastPart = part;
                    if (title > 0 && part > 0) graphEvent(EC_DVD_CHAPTER_START, part, 0);
                }
                if (domain == DvdDomain::Title && titleTicks_ / kTicks != lastSecond) {
                    lastSecond = titleTicks_ / kTicks;
                    const DvdTimecode tc = timecodeOf(titleTicks_, fps_);
                    // Hours go in the lowest byte, then minutes, seconds and frames: 1:02:05 with
                    // frame 12 is 0x0C050201. Both events carry the same value, and the
                    // whole-second test above keeps them to one for each new second.
                    if (hmsfEvents_)
                        graphEvent(EC_DVD_CURRENT_HMSF_TIME, intptr_t(tc.hours | tc.minutes << 8 | tc.seconds << 16 | tc.frames << 24),
                                   timecodeFlags(fps_));
                    else
                        graphEvent(EC_DVD_CURRENT_TIME, intptr_t(tc.hours | tc.minutes << 8 | tc.seconds << 16 | tc.frames << 24),
                                   timecodeFlags(fps_));
                }
                break;
            }
            case DVDNAV_STILL_FRAME: {
                const int length = reinterpret_cast<dvdnav_still_event_t*>(buf)->length;
                pci_t* pci = dvdnav_get_current_nav_pci(dvd_);
                const bool buttons = pci && (pci->hli.hl_gi.btn_ns & 0x3F) > 0;
                graphEvent(EC_DVD_STILL_ON, buttons ? 0 : 1, length == 0xFF ? -1 : length);
                // Renderers waiting for sound or sub-pictures may start on the still picture.
                fillGaps(outEnd_, outEnd_ + kTicks / 2);
                // Cleared because any earlier jump left it set, which would end this still at
                // once.
                stillSkip_ = false;
                const uint64_t seq = commandSeq_;
                // A length of 0xFF is a still without end; other lengths are seconds.
                const int64_t deadline = length == 0xFF ? -1 : clockMilliseconds() + int64_t(length) * 1000;
                while (!quit_ && !stillSkip_ && commandSeq_ == seq) {
                    if (deadline >= 0 && clockMilliseconds() >= deadline) break;
                    // Releases nav_, so commands and queries work during a still. The short step
                    // lets a timed still notice its deadline; an endless one is mostly ended by a
                    // wake-up.
                    wake_.wait_for(lock, std::chrono::milliseconds(deadline >= 0 ? 20 : 200));
                }
                // A still that ran out, was switched off or was left by a jump is skipped. A
                // button command changes only the counter, so the machine is asked again with the
                // still in force and can report the new highlight.
                if (commandSeq_ == seq || stillSkip_) dvdnav_still_skip(dvd_);
                stillSkip_ = false;
                graphEvent(EC_DVD_STILL_OFF, 0, 0);
                vobuEnd = -1;  // the next stretch starts anew on the clock
                break;
            }
            case DVDNAV_WAIT:
                // libdvdnav offers this point to players that must empty their queues first; here
                // the machine goes on at once.
                dvdnav_wait_skip(dvd_);
                break;
            case DVDNAV_SPU_CLUT_CHANGE: {
                uint32_t clut[16];
                // Copied out, because the block is a plain byte buffer and may not be read
                // directly as 32-bit values.
                std::memcpy(clut, buf, sizeof clut);
                sendClut(clut);
                break;
            }
            case DVDNAV_SPU_STREAM_CHANGE: {
                const auto* ev = reinterpret_cast<dvdnav_spu_stream_change_event_t*>(buf);
                // The disc names one stream for each way of showing the picture. The low five bits
                // are its number and 0x80 marks it hidden: 0x83 is stream 3, hidden. A negative
                // value means no stream.
                const int phys = videoMode_ == 2 ? ev->physical_pan_scan : videoMode_ == 1 ? ev->physical_letterbox : ev->physical_wide;
                spuPhysicalHidden_ = phys >= 0 && (phys & 0x80);
                spuPhysical_ = phys < 0 ? -1 : phys & 0x1F;
                chooseSubpicture();
                spuModeSent_ = false;
                break;
            }
            case DVDNAV_AUDIO_STREAM_CHANGE:
                chooseAudio();
                break;
            case DVDNAV_HIGHLIGHT: {
                const auto* ev = reinterpret_cast<dvdnav_highlight_event_t*>(buf);
                pci_t* pci = dvdnav_get_current_nav_pci(dvd_);
                // An event that switches the display off is passed on as button 0, which removes
                // the highlight.
                sendHighlight(ev->display ? int32_t(ev->buttonN) : 0, pci);
                graphEvent(EC_DVD_BUTTON_CHANGE, pci ? pci->hli.hl_gi.btn_ns & 0x3F : 0, intptr_t(ev->buttonN));
                break;
            }
            case DVDNAV_VTS_CHANGE: {
                // Stream numbers belong to one title set, so the viewer's choices would point at
                // unrelated tracks in the next.
                audioOverride_ = -1;
                spuOverride_ = -1;
                uint32_t w = 0, h = 0;
                dvdnav_get_video_resolution(dvd_, &w, &h);
                // Only a height of 480 gives 30; any other, including 0 when the size is unknown,
                // gives 25.
                fps_ = h == 480 ? 30 : 25;
                chooseAudio();
                chooseSubpicture();
                break;
            }
            case DVDNAV_CELL_CHANGE:
                break;
            case DVDNAV_HOP_CHANNEL:
                // Forces a new offset at the next navigation packet, even if its time happens to
                // follow on.
                vobuEnd = -1;
                // What follows is a new stretch: a sub-picture still running from before
                // the jump ends here (the blender would otherwise keep the new stretch's
                // sub-pictures waiting until its last command, seconds on).
                sendEvent(kSub, gst_event_new_custom(GST_EVENT_CUSTOM_DOWNSTREAM, gst_structure_new_empty(kSubpictureJump)));
                break;
            case DVDNAV_STOP: {
                ended_ = true;
                // Makes the next resetNav() open the disc afresh.
                navStopped_ = true;
                graphEvent(EC_DVD_DOMAIN_CHANGE, intptr_t(DvdDomain::Stop), 0);
                graphEvent(EC_DVD_PLAYBACK_STOPPED, 0, 0);
                lock.unlock();
                endOfStream();
                lock.lock();
                // Set only after the streams have ended, and it closes the loop. stopping() sets
                // the same flag from outside.
                quit_ = true;
                break;
            }
            default:
                break;
            }
        }
        // Lets blocked commands look again; after an end or an error ended_ releases them.
        applied_.notify_all();
    }

    std::mutex nav_;  // libdvdnav is used by one thread at a time
    std::condition_variable wake_;     // a still or a command waits here
    std::condition_variable applied_;  // commands flagged Block wait here
    std::thread thread_;
    // Atomic because stopping() and endThread() write it without nav_.
    std::atomic<bool> quit_{false};
    dvdnav_t* dvd_ = nullptr;
    // The path after discRoot(). Queries that read the disc's files open it by this path with a
    // handle of their own.
    std::string root_;
    bool started_ = false;  // the disc's virtual machine ran (first play done)
    bool ended_ = false;
    bool stillSkip_ = false;
    // The first rises with each accepted command; the second catches up when the loop gets its
    // next block. A difference means a command has not taken effect yet.
    uint64_t commandSeq_ = 0, appliedSeq_ = 0;
    // In title ticks; -1 means no search is waiting.
    int64_t pendingTime_ = -1;
    // A share of the current chapter between 0 and 1; 0 means none is waiting.
    double pendingFraction_ = 0;
    GstElement* src_[kPins] = {};
    Ref<Pin> pins_[kPins];
    bool discont_[kPins] = {};
    bool sent_[kPins] = {};
    bool got_[kPins] = {};
    // offset_ is added to disc times to get output times, and outEnd_ is the latest output time
    // reached. Both return to 0 at the start of run().
    int64_t offset_ = 0, outEnd_ = 0;
    int64_t titleTicks_ = 0;
    int fps_ = 25;
    // The ids split() compares with: a sub-stream of the private stream, or from 0xC0 up an MPEG
    // sound packet id. -1 selects nothing.
    int audioId_ = 0x80, spuId_ = -1;
    int audioOverride_ = -1, spuOverride_ = -1, spuStateOverride_ = -1;
    int spuPhysical_ = -1;
    // Starts hidden, so until the disc names a stream spuShown() is false unless the viewer has
    // chosen otherwise.
    bool spuPhysicalHidden_ = true;
    // Cleared when something the mode depends on changes; the loop sends it with the next pack.
    bool spuModeSent_ = false;
    std::string audioCaps_ = "audio/x-ac3";
    // 0 is wide, 1 letterbox and 2 pan-scan.
    int videoMode_ = 0;
    bool resetOnStop_ = true;
    bool resetPending_ = false;
    bool navStopped_ = false;  // the machine has reported its stop
    // The letters "en" as 0x656E, in the byte order dvdLanguageName() reads.
    uint32_t menuLanguage_ = uint32_t('e') << 8 | 'n';
    bool hmsfEvents_ = true;
};

} // namespace

Ref<Filter> makeDvdNavigator() { return Ref<Filter>(makeObject<DvdNavigator>()); }

} // namespace plat
