// The DVD player window's right-click menu: the menu's items (the disc's chapters, titles,
// streams and angles, the decoder tables, the renderer's deinterlace modes and the ffdshow
// presets and switches filled as each part opens), and the chosen command carried out.
// The renderer's deinterlace modes are listed here for both player windows.
#include <cstdlib>

#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "ffdshow.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/media/deinterlace.h"
#include "plat/media/mediatype.h"
#include "plat/ui/loop.h"
#include "video/Presenter.h"

namespace ketdvd {

using plat::HResult;

// ---- the renderer's deinterlace modes ----

const char* DeinterlaceTechniqueName(uint32_t technique) {
    // The whole value is compared, not its single bits, so a mode that reports two techniques at
    // once, such as 0x3, gets nullptr and the list below leaves it out. The texts also serve as
    // keys: `wanted` is matched against them, so a changed spelling no longer finds a name kept
    // under the old one.
    switch (technique) {
    case 0x1: return "BOB Line Replicate";
    case 0x2: return "BOB Vertical Stretch";
    case 0x4: return "Median Filtering";
    case 0x10: return "Edge Filtering";
    case 0x20: return "Field Adaptive";
    case 0x40: return "Pixel Adaptive";
    case 0x80: return "Motion Vector Steered";
    default: return nullptr;
    }
}

// Describes the video from the media type on the renderer's first input pin, asks the renderer
// which modes suit it, and keeps those with a known technique. False means that the question could
// not be asked or that `wanted` was not among the answers, so `out` may hold modes even then.
// `chosen` is written only on a match; otherwise the caller's earlier value stays.
bool ListRendererDeinterlaceModes(const plat::Ref<plat::Filter>& renderer, bool vmr7, const std::string& wanted,
                                  std::vector<CDeintRec>* out, plat::Guid* chosen) {
    out->clear();
    auto modes = renderer ? plat::queryInterface<plat::VmrDeinterlaceModes>(renderer) : nullptr;
    if (!modes) return false;
    plat::Ref<plat::Pin> pin;
    if (GetPin(renderer.get(), plat::PinDirection::Input, 0, &pin) < 0 || !pin) return false;
    // An unconnected pin has no media type to give, so the modes can be listed only once the
    // renderer has been connected. Before that the list comes out empty.
    plat::MediaType mt;
    if (pin->connectionMediaType(&mt) < 0) return false;
    plat::DeinterlaceVideoDesc desc;
    uint32_t interlace = 0;
    bool interlacedFormat = false;
    if (mt.formatType == plat::FORMAT_VideoInfo2) {
        const auto vi = plat::decodeVideoInfo2(mt.format);
        if (!vi) return false;
        // A bitmap header marks a top-down picture with a negative height, while the description
        // needs the plain size.
        desc.width = std::abs(vi->bmi.width), desc.height = std::abs(vi->bmi.height);
        interlace = vi->interlaceFlags;
        // Bit 0 marks interlaced video. The plain VideoInfo format below carries no such flags, so
        // its streams keep 0 and false and are described as progressive.
        interlacedFormat = (interlace & 1) != 0;
    } else if (mt.formatType == plat::FORMAT_VideoInfo) {
        const auto vi = plat::decodeVideoInfo(mt.format);
        if (!vi) return false;
        desc.width = std::abs(vi->bmi.width), desc.height = std::abs(vi->bmi.height);
    } else {
        return false;
    }
    // The mixing renderer 7 takes whole frames (not one field per sample).
    desc.sampleFormat = vmr7 ? (interlacedFormat ? plat::DeinterlaceSample_InterleavedEvenFirst
                                                 : plat::DeinterlaceSample_ProgressiveFrame)
                             : ConvertInterlaceFlags(interlace);
    desc.fourcc = 0x32595559;  // "YUY2"
    // The rates are fixed rather than read from the stream: 30000/1001 is about 29.97 frames a
    // second. Interlaced video asks for 60000/1001, about 59.94, which is one output picture for
    // each field.
    desc.inputRateNum = 30000, desc.inputRateDen = 1001;
    desc.outputRateNum = interlacedFormat ? 60000 : 30000, desc.outputRateDen = 1001;
    std::vector<plat::Guid> ids;
    if (modes->getDeinterlaceModes(desc, &ids) < 0) return false;
    bool found = false;
    for (const plat::Guid& id : ids) {
        plat::DeinterlaceModeInfo caps;
        // A mode that cannot describe itself is passed over without giving up the rest.
        if (modes->getDeinterlaceModeCaps(id, desc, &caps) < 0) continue;
        const char* name = DeinterlaceTechniqueName(caps.technique);
        if (!name) continue;
        out->push_back(CDeintRec{name, id.toString()});
        // Two modes can share a technique and therefore a name. The loop does not stop at the
        // first match, so the last of them ends up in `chosen`.
        if (wanted == name) {
            if (chosen) *chosen = id;
            found = true;
        }
    }
    return found;
}

// Refills the list that the Deinterlace part of the menu and DeinterlaceCommand both index into.
// The stored mode id changes only when `wanted` is found; otherwise it keeps its old value.
bool CDVDPlayer::ListDeinterlaceModes(const std::string& wanted) {
    return ListRendererDeinterlaceModes(m_pVideo, m_bUseVMR7, wanted, &m_aDeintModes, &m_guidDeinterlace);
}

// Reads the mode in force on the renderer's stream 0, in the same text form as the ids in
// m_aDeintModes, so that the menu can compare the two as strings. Without a renderer, or when the
// call fails, the result is empty and the menu checks "None".
std::string CDVDPlayer::GetDeinterlaceModeString() {
    auto control = m_pVideo ? plat::queryInterface<plat::VmrDeinterlaceControl>(m_pVideo) : nullptr;
    if (!control) return {};
    plat::Guid mode;
    if (control->getDeinterlaceMode(0, &mode) < 0) return {};
    return mode.toString();
}

// ---- the menu's items ----

namespace {

// The order must follow m_aFFDSwitches: entry i here labels the parameter at index i there, and
// the command id is 42382 + i. A doubled && shows as one ampersand, since a single one marks the
// access key.
constexpr const char* const kSwitchNames[13] = {"Postprocessing", "Deinterlace", "Picture properties", "Sharpen",
                                                "Blur", "Noise", "Offset", "Perspective", "Crop && Zoom",
                                                "Warpsharp", "Visualization", "OSD", "Resize"};

void Add(std::vector<CMenuItem>& out, int id, std::string text, bool checked = false, bool grey = false) {
    out.push_back(CMenuItem{id, std::move(text), checked, grey, false});
}
void Separator(std::vector<CMenuItem>& out, int id = 0) { out.push_back(CMenuItem{id, {}, false, false, true}); }

} // namespace

// Builds one part's items from the live state of the disc, the tables or the filters at the moment
// of the call. Each id is a base plus an index, which the command handlers subtract again. An
// exception ends the part early, and the items gathered so far are still returned.
std::vector<CMenuItem> CDVDPlayer::SubmenuItems(int position) {
    std::vector<CMenuItem> out;
    try {
        switch (position) {
        case kMenuChapter: {
            plat::DvdPlaybackLocation loc;
            uint32_t n = 0;
            if (!pDvdInfo || pDvdInfo->getCurrentLocation(&loc) < 0 || pDvdInfo->getNumberOfChapters(loc.titleNum, &n) < 0)
                break;
            // Chapters count from 1, so chapter 5 gets 42005. Chapter 99 gets 42099, just below
            // the menu languages, which start at 42100.
            for (uint32_t i = 1; i <= n; ++i) Add(out, 42000 + int(i), plat::strprintf("Chapter %d", int(i)), i == loc.chapterNum);
            break;
        }
        case kMenuTitle: {
            plat::DvdPlaybackLocation loc;
            uint32_t n = 0;
            if (!pDvdInfo || pDvdInfo->getNumberOfTitles(&n) < 0) break;
            // The result is not tested: the titles are listed even if the current position cannot
            // be read, as it only decides the check mark.
            pDvdInfo->getCurrentLocation(&loc);
            for (uint32_t i = 1; i <= n; ++i) Add(out, 41100 + int(i), plat::strprintf("Title %d", int(i)), i == loc.titleNum);
            break;
        }
        case kMenuAudio: {
            uint32_t n = 0, current = 0;
            if (!pDvdInfo || pDvdInfo->getCurrentAudio(&n, &current) < 0) break;
            // A stream without a name is skipped, but the ids keep the stream's own index. With
            // streams 0 and 2 named, the items are 41020 and 41022, so the number taken back from
            // the id still selects the right stream.
            for (uint32_t i = 0; i < n; ++i)
                if (const std::string name = GetAudioStreamName(i, false); !name.empty())
                    Add(out, 41020 + int(i), name, i == current);
            break;
        }
        case kMenuSubtitles: {
            uint32_t n = 0, current = 0;
            bool off = false;
            if (!pDvdInfo || pDvdInfo->getCurrentSubpicture(&n, &current, &off) < 0) break;
            Add(out, 40071, "&Off", off);
            if (n > 0) Separator(out);
            if (pDvdControl) pDvdControl->setSubpictureState(!off, plat::DVD_CMD_FLAG_None);
            // A stream is checked only while subpictures are shown, so "Off" and a stream are not
            // checked together.
            for (uint32_t i = 0; i < n; ++i)
                if (const std::string name = GetSubpictureName(i, false); !name.empty())
                    Add(out, 41000 + int(i), name, i == current && !off);
            break;
        }
        case kMenuAngle: {
            uint32_t n = 0, current = 0;
            if (!pDvdInfo || pDvdInfo->getCurrentAngle(&n, &current) < 0) break;
            // With fewer than two angles there is nothing to choose, and one unchecked item stands
            // in. Real angles count from 1 and start at 41041, so they never share the id 41040.
            if (n < 2) Add(out, 41040, "Default Angle");
            else
                for (uint32_t i = 1; i <= n; ++i) Add(out, 41040 + int(i), plat::strprintf("Angle %d", int(i)), i == current);
            break;
        }
        case kMenuVideoDecoders:
        case kMenuAudioDecoders: {
            const bool video = position == kMenuVideoDecoders;
            const CDecoderRow* rows = DecoderRows(video ? DecoderTable::DvdVideo : DecoderTable::DvdAudio);
            const int32_t chosen = video ? m_nDecoderIndex : m_nAudioDecoderIndex;
            // The table ends at the row without a filter name. Decoders that were not found are
            // left out, but i still counts them: a found decoder in row 3 gets 42203 even if rows
            // 0 to 2 are missing, and OnContextCommand stores that same 3.
            for (int i = 0; rows && rows[i].filterName; ++i)
                if (rows[i].found) Add(out, (video ? 42200 : 42450) + i, rows[i].shortName, i == chosen);
            break;
        }
        case kMenuDeinterlace: {
            const std::string current = GetDeinterlaceModeString();
            bool any = false;
            Add(out, 42301, "None");
            for (size_t i = 0; i < m_aDeintModes.size(); ++i) {
                const bool on = m_aDeintModes[i].guid == current;
                any |= on;
                Add(out, 42302 + int(i), m_aDeintModes[i].name, on);
            }
            // "None" was added first, so it is out[0]. It can be checked only now, after the loop
            // has shown that no listed mode is the active one.
            out[0].checked = !any;
            break;
        }
        case kMenuFFDShow: {
            Add(out, 42351, "None", m_sFFDPreset.empty());
            auto base = m_pFddShow ? plat::queryInterface<ffdshow::IffdshowBase>(m_pFddShow) : nullptr;
            auto dec = m_pFddShow ? plat::queryInterface<ffdshow::IffdshowDecVideo>(m_pFddShow) : nullptr;
            // Without ffdshow, or without either interface, the part ends after "None", as
            // everything below needs both.
            if (!base || !dec) break;
            // The presets are loaded before they are counted and named. FFDShowCommand does the
            // same before it turns an id back into a name, so both rely on one numbering.
            dec->initPresets();
            uint32_t n = 0;
            dec->getNumPresets(&n);
            std::string active;
            dec->getActivePresetName(&active);
            for (uint32_t i = 0; i < n; ++i) {
                std::string name;
                dec->getPresetName(i, &name);
                Add(out, 42352 + int(i), name, name == m_sFFDPreset);
            }
            Separator(out, 99);
            Add(out, 42381, "Clear All");
            Separator(out);
            // A zero in m_aFFDSwitches ends the list early, so fewer than 13 switches may appear.
            for (int i = 0; i < 13 && m_aFFDSwitches[i]; ++i) {
                int32_t v = 0;
                base->getParam(uint32_t(m_aFFDSwitches[i]), &v);
                Add(out, 42382 + i, kSwitchNames[i], v != 0);
            }
            Separator(out);
            Add(out, 42421, "Settings...");
            break;
        }
        case kMenuLanguage: {
            // The disc's menu languages, the preferred one checked; a disc whose menus carry
            // no language (or a navigator that does not tell) keeps the greyed placeholder.
            std::vector<uint32_t> langs;
            uint32_t preferred = 0;
            if (pDvdInfo && pDvdInfo->getMenuLanguages(&langs) >= 0) {
                pDvdInfo->getDefaultMenuLanguage(&preferred);
                // At most 51 languages are listed, with ids 42100 to 42150, which keeps them well
                // below the video decoders at 42200.
                for (size_t i = 0; i < langs.size() && i <= 50; ++i) {
                    std::string name = plat::dvdLanguageName(langs[i]);
                    // A language without a known name is shown by its two-letter code, packed with
                    // the first letter in the higher byte: 0x656E becomes "en".
                    if (name.empty()) name = {char((langs[i] >> 8) & 0xFF), char(langs[i] & 0xFF)};
                    Add(out, 42100 + int(i), name, langs[i] == preferred);
                }
            }
            if (out.empty()) Add(out, 42100, "Default Menu Language", false, true);
            break;
        }
        default: break;
        }
    } catch (...) {
    }
    return out;
}

// ---- the menu ----

namespace {

// One line of the fixed menu. An id makes it a command; no id but a text makes it the title of a
// part; neither makes it a separator. A titled part with no items of its own is filled by
// SubmenuItems when the menu opens.
struct Entry {
    // ContextMenuItems hands this number to SubmenuItems and compares it with the kMenu constants,
    // so moving an entry means keeping the two in step.
    int position;
    int id;  // 0 for a submenu or separator
    const char* text;
    std::vector<std::pair<int, const char*>> items;  // a fixed submenu's items
};

// The table is built once, on first use, and shared from then on, so it holds only what does not
// change. Check marks and greying are added in ContextMenuItems. The text after \t is shown as the
// shortcut; nothing here binds the key.
const std::vector<Entry>& Menu201() {
    static const std::vector<Entry> menu = {
        {0, 40003, "&Play\tL", {}},
        {1, 40004, "P&ause\tP", {}},
        {2, 40005, "&Stop\tS", {}},
        {3, 40007, "&Mute/Unmute\tM", {}},
        {4, 0, nullptr, {}},
        {5, 0, "&Forward", {{40022, "&Normal Forward\t1"}, {40023, "&Half Forward\t<Keypad />"}, {40024, "4X Forward"},
                            {40025, "8X Forward"}, {40026, "16X Forward"}}},
        {6, 0, "&Backward", {{40032, "4X Reverse"}, {40033, "8X Reverse"}, {40034, "16X Reverse"}}},
        {7, 0, "&Rate", {{40020, "Faster\t<Keypad +>"}, {40021, "Slower\t<Keypad ->"}}},
        {8, 0, nullptr, {}},
        {9, 40040, "&Next Chapter\tN", {}},
        {10, 40041, "&Previous Chapter\tB", {}},
        {11, 40042, "&Replay Chapter\tR", {}},
        {12, 0, nullptr, {}},
        {13, 0, "&Chapter", {}},
        {14, 0, "&Title", {}},
        {15, 372, "Edit Chapters...\tAlt+C", {}},
        {16, 0, nullptr, {}},
        {17, 0, "&Audio", {}},
        {18, 0, "&Video", {{322, "Zoom Controls\tAlt+Z"}, {310, "Zoom &In\tAlt++"}, {311, "Zoom &Out\tAlt+-"},
                          {312, "Zoom X In\tAlt+Right"}, {313, "Zoom X Out\tAlt+Left"}, {314, "Zoom Y In\tAlt+Up"},
                          {315, "Zoom Y Out\tAlt+Down"}, {316, "Reset Zoom\tAlt+/"}}},
        {19, 0, "Aspect &Ratio", {{360, "Stretch\tCtrl+1"}, {361, "Force 4x3\tCtrl+2"}, {362, "Force 16x9\tCtrl+3"},
                                  {363, "Auto\tCtrl+4"}, {364, "Original\tCtrl+5"}, {42554, "Pan && Scan 1.85\tCtrl+6"},
                                  {42561, "Pan && Scan 2.35\tCtrl+7"}, {365, "Toggle\tCtrl+0"}, {41060, "Default"},
                                  {41061, "16x9"}, {41062, "Pan Scan"}, {41063, "Letterbox"}}},
        {20, 0, nullptr, {}},
        {21, 0, "&DVD Menu", {{40051, "Root &Menu\tO"}, {40050, "&Title Menu\tT"}, {40052, "&Subtitle Menu\tK"},
                              {40053, "&Audio Menu\tA"}, {40054, "&Angle Menu\tG"}, {40055, "&Chapter Menu\tC"}}},
        {22, 0, "S&ubtitles", {}},
        {23, 0, "A&ngle", {}},
        {24, 0, nullptr, {}},
        {25, 0, "Video Decoders", {}},
        {26, 0, "Audio Decoders", {}},
        {27, 0, "VMR", {{307, "Use VMR9"}, {308, "Use VMR7"}}},
        {28, 0, "Deinterlace", {}},
        {29, 0, "FFDShow", {}},
        {30, 0, nullptr, {}},
        {31, 0, "&Options", {{132, "&Video Decoder..."}, {133, "&Audio Decoder..."}}},
        {32, 0, nullptr, {}},
        {33, 57665, "E&xit\tBackspace", {}},
    };
    return menu;
}

} // namespace

// Flattens the table into a single list: instead of opening a submenu, each part becomes a greyed
// title followed by its items, indented by four spaces. Everything is computed afresh on each
// call, so the checks show the state at the time of opening.
std::vector<CMenuItem> CDVDPlayer::ContextMenuItems() {
    std::vector<CMenuItem> out;
    // Greyed parts: no chapters in the title, no titles, no audio stream.
    auto greyed = [this](int position) {
        // Without disc information nothing is counted as greyed here; SubmenuItems then returns no
        // items for the disc's parts, and their titles stand alone.
        if (!pDvdInfo) return false;
        uint32_t n = 0, current = 0;
        plat::DvdPlaybackLocation loc;
        switch (position) {
        case kMenuChapter:
            pDvdInfo->getCurrentLocation(&loc);
            return pDvdInfo->getNumberOfChapters(loc.titleNum, &n) < 0 || n == 0;
        case kMenuTitle: return pDvdInfo->getNumberOfTitles(&n) < 0 || n == 0;
        case kMenuAudio: return pDvdInfo->getCurrentAudio(&n, &current) < 0 || n == 0;
        default: return false;
        }
    };
    // Turns the stored aspect mode into the id of the item to check: -1 gives 364, 2 gives 362 and
    // 5 gives 42561. A value outside -1 to 5 gives 0, which no fixed item uses, so none is
    // checked.
    const int aspectChecked = m_nAspectMode == -1 ? 364
                            : m_nAspectMode >= 0 && m_nAspectMode <= 3 ? 360 + m_nAspectMode
                            : m_nAspectMode == 4 ? 42554
                            : m_nAspectMode == 5 ? 42561 : 0;
    for (const Entry& e : Menu201()) {
        if (!e.text) {
            Separator(out);
            continue;
        }
        if (e.id) {
            Add(out, e.id, e.text);
            continue;
        }
        // A part of the menu: its title, then its items.
        const bool grey = greyed(e.position);
        // The title has id 0 and is greyed, so it cannot be chosen. When the part itself is
        // greyed, the title is all that is shown.
        out.push_back(CMenuItem{0, e.text, false, true, false});
        if (grey) continue;
        std::vector<CMenuItem> items;
        for (const auto& [id, text] : e.items) {
            bool checked = id == aspectChecked;
            // The VMR7 flag outranks the other one, in line with RenderDVDManually, so "Use VMR9"
            // is checked only while VMR7 is off.
            if (id == 308) checked = m_bUseVMR7;
            if (id == 307) checked = !m_bUseVMR7 && m_bUseVMR;
            bool off = (id == 132 && !m_pVideoDecFilter) || (id == 133 && !m_pAudioDecFilter);
            items.push_back(CMenuItem{id, text, checked, off, false});
        }
        // The language list sits one level deeper, inside Options. The two fixed items are put out
        // here, then `items` is replaced by the languages, which get four spaces now and four more
        // in the common loop below, eight in all.
        if (e.position == kMenuOptions) {
            for (CMenuItem& i : items) i.text = "    " + i.text;
            out.insert(out.end(), items.begin(), items.end());
            out.push_back(CMenuItem{0, "    &Menu Language", false, true, false});
            items = SubmenuItems(kMenuLanguage);
            for (CMenuItem& i : items) i.text = "    " + i.text;
        } else if (e.items.empty()) {
            items = SubmenuItems(e.position);
        }
        for (CMenuItem& i : items)
            if (!i.separator) i.text = "    " + i.text;
        out.insert(out.end(), items.begin(), items.end());
    }
    return out;
}

void CDVDPlayer::OnContextMenu(plat::Point screen) {
    // While the presenter holds the screen exclusively, no menu is opened at all.
    if (m_bVMR9Exclusive)
        if (auto* p = dynamic_cast<CAllocator*>(m_pPresenter.get()); p && p->IsExclusive()) return;
    plat::PopupMenu menu;
    for (const CMenuItem& i : ContextMenuItems()) {
        if (i.separator) {
            menu.appendMenu(plat::MF_SEPARATOR, i.id);
            continue;
        }
        uint32_t flags = plat::MF_STRING;
        if (i.checked) flags |= plat::MF_CHECKED;
        if (i.greyed) flags |= plat::MF_GRAYED;
        menu.appendMenu(flags, i.id, i.text);
    }
    plat::Point at = screen;
    if (m_bFullScreen) at = screenToClient(screen);
    // trackPopupMenu does not return until the menu closes, so the flag covers the whole time it
    // is open. It is cleared before the command runs, as a command may open a window of its own.
    m_bModalOpen = true;
    const int chosen = menu.trackPopupMenu(plat::TPM_RETURNCMD, at.x, at.y, handle());
    // Key presses still queued from the time the menu was open are dropped, so that they do not
    // reach the player as shortcuts.
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
    m_bModalOpen = false;
    // With TPM_RETURNCMD the chosen id is returned instead of being sent as a command message; 0
    // means the menu was dismissed.
    if (chosen) OnContextCommand(chosen);
}

// Carries out a menu id. The four number ranges are handled first and return at once, as each does
// its own saving; other ids go through the switch and then the common ending. The ranges do not
// overlap, and 42554 and 42561 lie above the audio decoders' 42550, so these aspect items do reach
// the switch.
void CDVDPlayer::OnContextCommand(int id) {
    if (id >= 42200 && id <= 42300) {
        // Only the table row is stored and saved, and only if it changed. This branch does not
        // touch the running graph.
        if (id - 42200 != m_nDecoderIndex) {
            m_nDecoderIndex = id - 42200;
            SaveSettings();
        }
        return;
    }
    if (id >= 42450 && id <= 42550) {
        if (id - 42450 != m_nAudioDecoderIndex) {
            m_nAudioDecoderIndex = id - 42450;
            SaveSettings();
        }
        return;
    }
    if (id >= 42351 && id <= 42421) {
        FFDShowCommand(id);
        return;
    }
    if (id >= 42301 && id <= 42350) {
        DeinterlaceCommand(id);
        return;
    }
    // Cleared by commands that must skip the common ending, which saves the settings and redraws
    // the window.
    bool after = true;
    try {
        switch (id) {
        case 40003:
            if (!m_bPlaying || m_bPaused) {
                m_bPlaying = true;
                m_bPaused = false;
                HideIdleLogo();
                TraceLog("ID_PLAY");
                SizeVideo();
            }
            // Done even if the disc is already playing, so Play also brings fast, slow or reverse
            // playback back to normal speed.
            SetRate(1.0);
            if (pMC) pMC->run();
            break;
        case 40004:
            if (pMC) {
                // The choice between pause and run is made from the graph's own state, not from
                // m_bPaused. If the state cannot be read, `st` keeps Stopped and the command
                // pauses.
                plat::FilterState st = plat::FilterState::Stopped;
                pMC->getState(0, &st);
                // The window's paused flag follows the graph (the shell reads it as the state).
                if (st == plat::FilterState::Paused) {
                    pMC->run();
                    m_bPaused = false;
                } else {
                    pMC->pause();
                    m_bPaused = true;
                }
            }
            ShowStatusPanel(false);
            break;
        case 40005: Stop(true); break;
        case 40007: {
            int32_t volume = 0;
            // The volume itself is not used; reading it shows whether there is sound to mute. If
            // that fails, nothing is muted, saved or redrawn.
            if (!pBA || pBA->getVolume(&volume) != plat::S_OK) {
                after = false;
                break;
            }
            ToggleMute();
            break;
        }
        case 40020: ChangeRate(0.5), ShowStatusPanel(false); break;
        case 40021: ChangeRate(-0.5), ShowStatusPanel(false); break;
        case 40022: SetRate(1), ShowStatusPanel(false); break;
        case 40023: SetRate(0.5), ShowStatusPanel(false); break;
        case 40024: SetRate(4), ShowStatusPanel(false); break;
        case 40025: SetRate(8), ShowStatusPanel(false); break;
        case 40026: SetRate(16), ShowStatusPanel(false); break;
        case 40032: SetRate(-4), ShowStatusPanel(false); break;
        case 40033: SetRate(-8), ShowStatusPanel(false); break;
        case 40034: SetRate(-16), ShowStatusPanel(false); break;
        case 40040: case 40041: case 40042:
        case 40050: case 40051: case 40052: case 40053: case 40054: case 40055:
        case 40071: OnDvdCommand(id); break;
        case 41060: case 41061: case 41062: case 41063: SelectVideoMode(uint32_t(id - 41060)); break;
        case 132: if (m_pVideoDecFilter) ShowFilterProperties(m_pVideoDecFilter); break;
        case 133: if (m_pAudioDecFilter) ShowFilterProperties(m_pAudioDecFilter); break;
        case 307: m_bUseVMR = !m_bUseVMR; break;
        case 308:
            // Turning VMR7 on switches the other flag off. Turning it off again leaves both false,
            // which makes RenderDVDManually use the plain renderer unless m_bUseEVP is set.
            m_bUseVMR7 = !m_bUseVMR7;
            if (m_bUseVMR7) m_bUseVMR = false;
            break;
        case 310: ZoomIn(); break;
        case 311: ZoomOut(); break;
        case 312: ZoomXIn(); break;
        case 313: ZoomXOut(); break;
        case 314: ZoomYIn(); break;
        case 315: ZoomYOut(); break;
        case 316: ResetZoom(); break;
        case 322: ShowZoomControls(); break;
        case 360: case 361: case 362: case 363: case 364: case 42554: case 42561:
        case 365: {
            static const std::pair<int, int32_t> modes[] = {{360, 0}, {361, 1}, {362, 2}, {363, 3},
                                                             {364, -1}, {42554, 4}, {42561, 5}};
            // The starting value is the next mode in the cycle -1, 0, 1 and so on to 5, then back
            // to -1. Only the toggle, 365, keeps it: a direct command is found in the table and
            // overrides it, so 362 always gives 2.
            int32_t mode = m_nAspectMode + 1 > 5 ? -1 : m_nAspectMode + 1;
            for (const auto& [cmd, m] : modes)
                if (cmd == id) mode = m;
            m_nAspectMode = mode;
            // Zoom and offsets made for the old shape are cleared before the picture is sized with
            // the new one.
            m_nZoomX = m_nZoomXLeft = m_nZoomY = m_nZoomYTop = 0;
            SizeVideo();
            if (id == 365) after = false;
            break;
        }
        case 372: ShowChapters(); break;
        // The close request is posted, not sent, so this handler finishes, including its saving,
        // before the window acts on it.
        case 57665: post(plat::WM_CLOSE, 0, 0); break;
        // Ids built from an index, such as 42005 for chapter 5, have no case of their own and go
        // on from here.
        default: OnRangeCommand(id); break;
        }
    } catch (...) {
    }
    // A command that threw still gets here with `after` set, so the settings are saved and the
    // window redrawn all the same.
    if (!after) return;
    if (m_bVMR9Exclusive)
        if (auto* p = dynamic_cast<CAllocator*>(m_pPresenter.get()); p && p->IsExclusive()) {
            p->ResetDevice(true, true);
            Settle(250);
            TraceLog("ID1");
            SizeVideo();
            TraceLog("ID2");
        }
    SaveSettings();
    invalidate();
    update();
}

// The tests run in rising order and each relies on the ones before: 42351 is "None", up to 42380
// are presets, 42381 clears, up to 42420 are switches, and 42421 opens the settings. Without both
// interfaces nothing happens; otherwise the preset is saved at the end, even after an exception.
void CDVDPlayer::FFDShowCommand(int id) {
    auto base = m_pFddShow ? plat::queryInterface<ffdshow::IffdshowBase>(m_pFddShow) : nullptr;
    auto dec = m_pFddShow ? plat::queryInterface<ffdshow::IffdshowDecVideo>(m_pFddShow) : nullptr;
    if (!base || !dec) return;
    try {
        if (id == 42351) {
            m_sFFDPreset.clear();
            base->putParam(ffdshow::kParam1009, 0);
            dec->setActivePreset(std::string(), 0);
            base->saveGlobalSettings();
        } else if (id <= 42380) {
            std::string name;
            dec->initPresets();
            dec->getPresetName(uint32_t(id - 42352), &name);
            m_sFFDPreset = name;
            base->putParam(ffdshow::kParam1009, 1);
            dec->setActivePreset(name, 0);
            base->saveGlobalSettings();
        } else if (id == 42381) {
            for (int i = 0; i < 14 && m_aFFDSwitches[i]; ++i) base->putParam(uint32_t(m_aFFDSwitches[i]), 0);
        } else if (id <= 42420) {
            const int index = id - 42382;
            // The range reaches index 38, but only 13 switches have names, so the bound must be
            // tested before the array is read.
            if (index < 13 && m_aFFDSwitches[index]) {
                int32_t v = 0;
                base->getParam(uint32_t(m_aFFDSwitches[index]), &v);
                // 1 - v turns 0 into 1 and 1 into 0, so a switch is expected to hold one of these
                // two values.
                base->putParam(uint32_t(m_aFFDSwitches[index]), 1 - v);
            }
        } else {
            ShowFilterProperties(m_pFddShow);
        }
    } catch (...) {
    }
    SaveFFDPreset();
}

// Stores the chosen mode and, if it differs from the old one, configures the renderer and rebuilds
// its input connections. A mixing renderer applies a deinterlace mode when a pin is connected, so
// setting it alone would not change the picture already playing.
void CDVDPlayer::DeinterlaceCommand(int id) {
    const plat::Guid before = m_guidDeinterlace;
    if (id == 42301) {
        m_guidDeinterlace = plat::Guid();
        m_sDeinterlaceName.clear();
    } else {
        const size_t index = size_t(id - 42302);
        // The id range has room for more modes than the renderer may offer, so an id beyond the
        // list is ignored.
        if (index >= m_aDeintModes.size()) return;
        const std::optional<plat::Guid> g = plat::Guid::parse(m_aDeintModes[index].guid);
        // If the text does not parse, the old id stays, the comparison below finds no change, and
        // the graph is left alone.
        if (g) m_guidDeinterlace = *g;
        m_sDeinterlaceName = m_aDeintModes[index].name;
    }
    if (m_guidDeinterlace == before) return;
    SaveSettings();
    ConfigVMR(m_pVideo, m_bUseVMR);
    // Pins can be disconnected only while the graph is stopped, so the stop has to come before the
    // reconnection.
    if (pMC) pMC->stop();
    ReconnectRendererInputs();
    if (pMC) pMC->run();
}

// Breaks and remakes each live connection into the renderer, keeping the same upstream pins. The
// graph must be stopped beforehand, as DeinterlaceCommand does.
void CDVDPlayer::ReconnectRendererInputs() {
    if (!m_pVideo || !pGB) return;
    for (const plat::Ref<plat::Pin>& in : m_pVideo->pins()) {
        if (in->direction() != plat::PinDirection::Input) continue;
        // The upstream pin is fetched first, because after the disconnection the input no longer
        // knows its partner.
        plat::Ref<plat::Pin> up = in->connectedTo();
        if (!up) continue;
        // A disconnect frees only the pin it is given, so both ends need one before they can be
        // joined again.
        pGB->disconnect(up.get());
        pGB->disconnect(in.get());
        // A direct connection keeps the graph from putting further filters between the two pins.
        pGB->connectDirect(up.get(), in.get());
    }
}

} // namespace ketdvd
