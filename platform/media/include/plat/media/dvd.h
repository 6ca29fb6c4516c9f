#pragma once
// The DVD faces of the media layer: a place on a disc, and the parts of the navigator's
// information and control faces that a player asks first (where playback stands, which
// disc it is, which folder it plays). The navigator filter answers them; a player keeps
// the faces it got from the navigator or from the DVD graph builder.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/com/object.h"
#include "plat/media/graph.h"
#include "plat/media/mediatype.h"

namespace plat {

// A title time code: hours, minutes, seconds, frames, one byte each.
struct DvdTimecode {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t frames = 0;
    bool operator==(const DvdTimecode&) const = default;
};

// A place on a disc as players store it (16 bytes, little-endian when stored).
struct DvdPlaybackLocation {
    uint32_t titleNum = 0;
    uint32_t chapterNum = 0;
    DvdTimecode timeCode;
    uint32_t timeCodeFlags = 0;
    bool operator==(const DvdPlaybackLocation&) const = default;
};
static_assert(sizeof(DvdPlaybackLocation) == 16);

// Where the navigator plays.
enum class DvdDomain : int32_t { FirstPlay = 1, VideoManagerMenu = 2, VideoTitleSetMenu = 3, Title = 4, Stop = 5 };
enum class DvdMenuId : int32_t { Title = 2, Root = 3, Subpicture = 4, Audio = 5, Angle = 6, Chapter = 7 };
enum class DvdRelativeButton : int32_t { Upper = 1, Lower = 2, Left = 3, Right = 4 };
enum class DvdAudioFormat : int32_t { AC3 = 0, MPEG1 = 1, MPEG1_DRC = 2, MPEG2 = 3, MPEG2_DRC = 4, LPCM = 5, DTS = 6, SDDS = 7, Other = 8 };

// Command flags: Block returns when the command took effect (within the navigator's limit).
constexpr uint32_t DVD_CMD_FLAG_None = 0x0;
constexpr uint32_t DVD_CMD_FLAG_Flush = 0x1;
constexpr uint32_t DVD_CMD_FLAG_SendEvents = 0x2;
constexpr uint32_t DVD_CMD_FLAG_Block = 0x4;
constexpr uint32_t DVD_CMD_FLAG_StartWhenRendered = 0x8;
constexpr uint32_t DVD_CMD_FLAG_EndAfterRendered = 0x10;

// Navigator options (setOption).
enum class DvdOption : int32_t { ResetOnStop = 1, NotifyParentalLevelChange = 2, HMSF_TimeCodeEvents = 3, AudioDuringFFwdRew = 4 };

// Results of the navigator.
constexpr HResult VFW_E_DVD_OPERATION_INHIBITED = hresultOf(0x80040276);
constexpr HResult VFW_E_DVD_INVALIDDOMAIN = hresultOf(0x80040277);
constexpr HResult VFW_E_DVD_NO_BUTTON = hresultOf(0x80040278);
constexpr HResult VFW_E_DVD_STREAM_DISABLED = hresultOf(0x8004027D);
constexpr HResult VFW_E_DVD_INVALID_DISC = hresultOf(0x80040282);

// The navigator's events, queued on its graph (param meanings as each code says).
constexpr int32_t EC_DVD_DOMAIN_CHANGE = 0x101;            // p1: DvdDomain
constexpr int32_t EC_DVD_TITLE_CHANGE = 0x102;             // p1: title
constexpr int32_t EC_DVD_CHAPTER_START = 0x103;            // p1: chapter
constexpr int32_t EC_DVD_AUDIO_STREAM_CHANGE = 0x104;      // p1: stream
constexpr int32_t EC_DVD_SUBPICTURE_STREAM_CHANGE = 0x105; // p1: stream, p2: shown
constexpr int32_t EC_DVD_ANGLE_CHANGE = 0x106;             // p1: angles, p2: current
constexpr int32_t EC_DVD_BUTTON_CHANGE = 0x107;            // p1: buttons, p2: current
constexpr int32_t EC_DVD_VALID_UOPS_CHANGE = 0x108;
constexpr int32_t EC_DVD_STILL_ON = 0x109;                 // p1: buttons on, p2: seconds (-1: endless)
constexpr int32_t EC_DVD_STILL_OFF = 0x10A;
constexpr int32_t EC_DVD_CURRENT_TIME = 0x10B;
constexpr int32_t EC_DVD_ERROR = 0x10C;                    // p1: error kind
constexpr int32_t EC_DVD_WARNING = 0x10D;
constexpr int32_t EC_DVD_PLAYBACK_RATE_CHANGE = 0x110;     // p1: rate * 10000
constexpr int32_t EC_DVD_PLAYBACK_STOPPED = 0x112;
constexpr int32_t EC_DVD_CURRENT_HMSF_TIME = 0x11A;        // p1: DvdTimecode packed h,m,s,f from the low byte
constexpr int32_t DVD_ERROR_InvalidDisc = 6;

struct DvdAudioAttributes {
    DvdAudioFormat format = DvdAudioFormat::Other;
    uint32_t frequency = 0;
    uint8_t quantization = 0;
    uint8_t channels = 0;
    uint32_t language = 0;  // two ISO 639 letters of the disc's code ('e' << 8 | 'n'), 0: none
};
struct DvdSubpictureAttributes {
    uint32_t language = 0;
};
struct DvdVideoAttributes {
    uint32_t aspectX = 4, aspectY = 3;
    uint32_t frameRate = 25;  // 25 (PAL) or 30 (NTSC)
    uint32_t sourceWidth = 720, sourceHeight = 576;
    bool letterboxed = false;
    bool panScanPermitted = false, letterboxPermitted = false;
};
struct DvdTitleAttributes {
    DvdVideoAttributes video;
    uint32_t audioStreams = 0;
    DvdAudioAttributes audio[8];
    uint32_t subpictureStreams = 0;
    DvdSubpictureAttributes subpicture[32];
};

// The language value's English name ("English", "German"; empty for 0 or an unknown code).
std::string dvdLanguageName(uint32_t language);

class DvdInfo : public virtual Object {
public:
    // The navigator answers every call; a stand-in may answer only some (E_NOTIMPL).
    virtual HResult getCurrentDomain(DvdDomain* /*domain*/) { return E_NOTIMPL; }
    virtual HResult getCurrentLocation(DvdPlaybackLocation* location) = 0;
    virtual HResult getTotalTitleTime(DvdTimecode* /*total*/, uint32_t* /*timeCodeFlags*/) { return E_NOTIMPL; }
    virtual HResult getNumberOfChapters(uint32_t /*title*/, uint32_t* /*chapters*/) { return E_NOTIMPL; }
    virtual HResult getNumberOfTitles(uint32_t* /*titles*/) { return E_NOTIMPL; }
    virtual HResult getTitleAttributes(uint32_t /*title*/, DvdTitleAttributes* /*attributes*/) { return E_NOTIMPL; }
    virtual HResult getCurrentAudio(uint32_t* /*streams*/, uint32_t* /*current*/) { return E_NOTIMPL; }
    virtual HResult getAudioLanguage(uint32_t /*stream*/, uint32_t* /*language*/) { return E_NOTIMPL; }
    virtual HResult getAudioAttributes(uint32_t /*stream*/, DvdAudioAttributes* /*attributes*/) { return E_NOTIMPL; }
    virtual HResult getCurrentSubpicture(uint32_t* /*streams*/, uint32_t* /*current*/, bool* /*disabled*/) { return E_NOTIMPL; }
    virtual HResult getSubpictureLanguage(uint32_t /*stream*/, uint32_t* /*language*/) { return E_NOTIMPL; }
    virtual HResult getCurrentAngle(uint32_t* /*angles*/, uint32_t* /*current*/) { return E_NOTIMPL; }
    virtual HResult getCurrentVideoAttributes(DvdVideoAttributes* /*attributes*/) { return E_NOTIMPL; }
    virtual HResult getCurrentButton(uint32_t* /*buttons*/, uint32_t* /*current*/) { return E_NOTIMPL; }
    // The languages the disc's menus are authored in (language values, in the order the
    // video manager and then the title sets list them, each once; empty when the menus
    // carry no language), and the menu language the navigator prefers.
    virtual HResult getMenuLanguages(std::vector<uint32_t>* /*languages*/) { return E_NOTIMPL; }
    virtual HResult getDefaultMenuLanguage(uint32_t* /*language*/) { return E_NOTIMPL; }
    // The disc's id: the first 8 bytes of the MD5 over its IFO files, little-endian. An
    // empty path: the disc the navigator plays.
    virtual HResult getDiscID(const std::string& path, uint64_t* id) = 0;
};

class DvdControl : public virtual Object {
public:
    // The disc's VIDEO_TS folder (or its parent, or an image file).
    virtual HResult setDVDDirectory(const std::string& path) = 0;
    virtual HResult setOption(DvdOption /*option*/, bool /*on*/) { return E_NOTIMPL; }
    // The menu language the disc's menus are shown in from its next start (a stop with
    // ResetOnStop, or a new disc); a disc without that language shows its first one.
    virtual HResult selectDefaultMenuLanguage(uint32_t /*language*/) { return E_NOTIMPL; }
    virtual HResult playTitle(uint32_t /*title*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult playChapterInTitle(uint32_t /*title*/, uint32_t /*chapter*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult playAtTimeInTitle(uint32_t /*title*/, const DvdTimecode& /*time*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult playAtTime(const DvdTimecode& /*time*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult playChapter(uint32_t /*chapter*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult playNextChapter(uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult playPrevChapter(uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult replayChapter(uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult showMenu(DvdMenuId /*menu*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult resume(uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult returnFromSubmenu(uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult stop() { return E_NOTIMPL; }
    virtual HResult selectAudioStream(uint32_t /*stream*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult selectSubpictureStream(uint32_t /*stream*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult setSubpictureState(bool /*on*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult selectAngle(uint32_t /*angle*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    // 0: letterbox/pan-scan as the disc says, 1: letterbox, 2: pan-scan.
    virtual HResult selectVideoModePreference(uint32_t /*mode*/) { return E_NOTIMPL; }
    virtual HResult selectRelativeButton(DvdRelativeButton /*button*/) { return E_NOTIMPL; }
    virtual HResult activateButton() { return E_NOTIMPL; }
    virtual HResult selectButton(uint32_t /*button*/) { return E_NOTIMPL; }
    virtual HResult selectAndActivateButton(uint32_t /*button*/) { return E_NOTIMPL; }
    // Positions in the window: mapped through the graph's video renderer destination.
    virtual HResult selectAtPosition(int32_t /*x*/, int32_t /*y*/) { return E_NOTIMPL; }
    virtual HResult activateAtPosition(int32_t /*x*/, int32_t /*y*/) { return E_NOTIMPL; }
    virtual HResult stillOff() { return E_NOTIMPL; }
    virtual HResult playForwards(double /*speed*/, uint32_t /*flags*/) { return E_NOTIMPL; }
    virtual HResult playBackwards(double /*speed*/, uint32_t /*flags*/) { return E_NOTIMPL; }
};

// Sub-types of a disc's streams.
inline const Guid MEDIASUBTYPE_DVD_SUBPICTURE = guidOf("E06D802D-DB46-11CF-B4D1-00805F6CBBEA");
inline const Guid MEDIASUBTYPE_DTS = guidOf("E06D8033-DB46-11CF-B4D1-00805F6CBBEA");
inline const Guid MEDIASUBTYPE_DVD_LPCM_AUDIO = guidOf("E06D8032-DB46-11CF-B4D1-00805F6CBBEA");

// "DVD Navigator" (legacy category) and the DVD graph builder.
extern const Guid CLSID_DVDNavigator;
extern const Guid CLSID_DvdGraphBuilder;

// What rendering a disc achieved (kept for callers; a player may ignore it).
struct DvdRenderStatus {
    HResult failedStreams = S_OK;
    bool failedVideo = false;
    bool failedAudio = false;
    bool failedSubpicture = false;
};

constexpr uint32_t AM_DVD_HWDEC_PREFER = 0x1;

// The DVD graph builder: a graph of its own, which it fills with a navigator, decoders and
// default renderers for a disc.
class DvdGraphBuilder : public virtual Object {
public:
    virtual HResult getFiltergraph(Ref<FilterGraph>* graph) = 0;
    // path null: the navigator looks for a disc itself.
    virtual HResult renderDvdVideoVolume(const std::string* path, uint32_t flags, DvdRenderStatus* status) = 0;
    virtual HResult getDvdInfo(Ref<DvdInfo>* info) = 0;
    virtual HResult getDvdControl(Ref<DvdControl>* control) = 0;
};
HResult createDvdGraphBuilder(Ref<DvdGraphBuilder>* out);

} // namespace plat
