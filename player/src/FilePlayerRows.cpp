// The file player's on-screen menu rows that change a value in place (speed, aspect,
// programme, audio track, ffdshow preset, subtitles, the splitter's streams and ffdshow's
// subtitle files), the marks list's key, the stream lists, and the right-click menu with its
// commands.
#include <algorithm>
#include <cctype>

#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "QuickSel.h"
#include "ffdshow.h"
#include "ndxtsfile.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/media/dvd.h"
#include "plat/media/streamselect.h"
#include "plat/ui/messages.h"
#include "video/Presenter.h"

namespace ketdvd {

namespace {

// Major types a splitter may give sound and subtitle streams besides the usual ones.
const plat::Guid kMediaTypeAnalogAudio = *plat::Guid::parse("{0482DEE1-7817-11CF-8A03-00AA006ECB65}");
const plat::Guid kMediaTypeSubtitle = *plat::Guid::parse("{E487EB08-6B26-4BE9-9DD3-993434D313FD}");

// Returns null without a menu, without a selection or when the selection lies past the last row.
// The pointer goes into the menu's own row list and holds only until rows are added or removed.
CMenuSel* SelectedRow(CHTPCMenu* menu) {
    if (!menu || menu->m_nSel < 0 || size_t(menu->m_nSel) >= menu->m_aItems.size()) return nullptr;
    return &menu->m_aItems[size_t(menu->m_nSel)];
}

// A string of blanks alone becomes empty; otherwise the inner blanks stay. For " a b " the first
// and last kept positions are 1 and 3, which gives a length of 3.
std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
    // The cast matters for bytes above 127: tolower is undefined for negative values, which a
    // signed char would give.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void Repaint(CHTPCMenu* menu) {
    if (!menu || !menu->exists()) return;
    menu->invalidate();
    menu->update();
}

// "label [^name^]", or "label [^Unknown (n/count)^]" for a stream without name.
std::string StreamRowText(const std::string& label, const std::vector<CStreamRec>& list, size_t at) {
    if (!list[at].name.empty()) return plat::strprintf("%s [^%s^]", label.c_str(), list[at].name.c_str());
    return plat::strprintf("%s [^Unknown (%d/%d)^]", label.c_str(), int(at + 1), int(list.size()));
}

} // namespace

// ---- the stream lists ----

void CFilePlayer::FillStreamList(const plat::Ref<plat::Filter>& splitter, int32_t kind, std::vector<CStreamRec>& list) {
    // Appends the splitter's streams of one kind to the list: 0 is video, 1 audio and 2 subtitles.
    // A filter without a stream selector, or one that fails to give its count, leaves the list as
    // it was.
    auto select = plat::queryInterface<plat::StreamSelect>(splitter);
    if (!select) return;
    int32_t count = 0;
    if (select->count(&count) < 0) return;
    // The state of the subtitle output is looked up once, at the first subtitle stream, and then
    // holds for all later ones.
    bool subtitleChecked = false, subtitleConnected = false;
    bool haveSubGroup = false;
    uint32_t subGroup = 0;
    for (int32_t i = 0; i < count; ++i) {
        plat::StreamSelectInfo info;
        if (select->info(i, &info) < 0) continue;
        const plat::Guid& major = info.mt.majorType;
        int32_t k = -1;
        if (major == plat::MEDIATYPE_Video || major == plat::MEDIATYPE_Stream) k = 0;
        else if (major == plat::MEDIATYPE_Audio || major == kMediaTypeAnalogAudio) k = 1;
        else if (major == plat::MEDIATYPE_Text || major == kMediaTypeSubtitle ||
                 (major == plat::GUID_NULL && haveSubGroup && info.group == subGroup))
            k = 2;
        // An entry without a major type counts as a subtitle only when it shares the group of the
        // last subtitle before it. With a text stream in group 2, a following untyped entry of
        // group 2 is taken and one of group 3 is not. The group has to be noted before the filter
        // on kind below.
        if (k == 2) {
            haveSubGroup = true;
            subGroup = info.group;
        }
        if (k != kind) continue;
        CStreamRec r;
        // This is the selector's own number and not the row's position; QuickRowKey passes it back
        // to the selector when the stream is chosen.
        r.index = i;
        r.selected = (info.flags & plat::AMSTREAMSELECTINFO_ENABLED) != 0;
        r.kind = kind;
        if (kind != 2) {
            r.name = info.name;
            // Keeps what follows the first colon: "Audio: English" becomes "English". A name
            // without a colon is used as it stands.
            const size_t colon = r.name.find(':');
            if (colon != std::string::npos) r.name = Trimmed(r.name.substr(colon + 1));
        } else {
            if (!subtitleChecked) {
                subtitleChecked = true;
                plat::Ref<plat::Pin> out = FindPinByMajorType(splitter.get(), plat::PinDirection::Output,
                                                              major == plat::GUID_NULL ? kMediaTypeSubtitle : major,
                                                              nullptr);
                // The output may offer its subtitles as plain text although the stream list names
                // another type, so a second search is made for text.
                if (!out && major != plat::MEDIATYPE_Text)
                    out = FindPinByMajorType(splitter.get(), plat::PinDirection::Output, plat::MEDIATYPE_Text, nullptr);
                // A splitter that draws its subtitles over its own pictures uses the output itself.
                auto* overlay = dynamic_cast<plat::SubtitleOverlay*>(splitter.get());
                subtitleConnected = out && (out->connectedTo() || (overlay && overlay->drawsSubtitles(out.get())));
            }
            // With no connected output and no overlay of its own, the splitter couldn't show a
            // subtitle, so no rows are offered at all.
            if (!subtitleConnected) return;
            std::string name = Trimmed(info.name);
            // A nameless stream is called by the language of its locale id, and "English" is the
            // last resort.
            if (name.empty() && info.lcid) name = plat::dvdLanguageName(info.lcid).substr(0, 128);
            if (name.empty()) name = "English";
            // The colon is handled first and the bracket second: "Subtitle: French [fre]" becomes
            // "French [fre]" and then "French".
            const size_t colon = name.find(':');
            if (colon != std::string::npos) name = Trimmed(name.substr(colon + 1));
            const size_t bracket = name.find('[');
            if (bracket != std::string::npos) name = Trimmed(name.substr(0, bracket));
            r.name = name;
        }
        list.push_back(std::move(r));
    }
}

// Turns a subtitle file's path into the language name shown in its row. "Film.ger.srt" gives the
// tag "ger" and so German; "Film.srt" has no tag and counts as English. A tag that isn't in the
// list is returned itself, in lower case.
std::string CFilePlayer::SubtitleLanguage(const std::string& path) {
    // The tag is the last dotted part of the file's own name without its extension: a dot in
    // a folder's name is no tag.
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t ext = name.rfind('.');
    if (ext != std::string::npos) name.resize(ext);
    const size_t dot = name.rfind('.');
    const std::string tag = dot == std::string::npos ? std::string() : Lower(name.substr(dot + 1));
    CKetDVDPlayerApp& app = App();
    if (tag.empty() || tag == "eng") return app.Translate("@English");
    if (tag == "de" || tag == "ger") return app.Translate("@German");
    if (tag == "es" || tag == "spa") return app.Translate("@Spanish");
    if (tag == "ita") return app.Translate("@Italian");
    if (tag == "fr") return app.Translate("@French");
    return tag;
}

// Offers the subtitle files lying beside the file last started, followed by a "None" row. Rows are
// added only when an ffdshow filter is in the graph and its parameter 801, the subtitle switch,
// reads 1.
void CFilePlayer::FillSubtitleFileList(std::vector<CStreamRec>& list) {
    plat::Ref<plat::Filter> f = FindAnyFFDShow();
    auto* base = f ? dynamic_cast<ffdshow::IffdshowBase*>(f.get()) : nullptr;
    if (!base) return;
    int32_t shown = 0;
    if (base->getParam(ffdshow::kParam801, &shown) < 0 || shown != 1) return;
    std::string inUse;
    base->getParamStr(ffdshow::kParam821, &inUse);
    if (inUse.size() > 255) inUse.resize(255);
    // Held in lower case, as is each file's path when the two are compared below; otherwise a
    // difference in case would leave the active file unmarked.
    inUse = Lower(Trimmed(inUse));
    const size_t slash = m_sLastStarted.find_last_of("\\/");
    if (slash == std::string::npos) return;
    const std::string folder = m_sLastStarted.substr(0, slash);
    std::string stem = m_sLastStarted.substr(slash + 1);
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
    static const char* const kKinds[] = {"srt", "smi", "utf", "ssa", "aqt", "sub"};
    const size_t first = list.size();
    for (const plat::DirEntry& e : plat::listFolder(folder.empty() ? "/" : folder, "*", false)) {
        // The name must go on with a dot right after the film's own name. For "Film.avi", the
        // files "Film.srt" and "Film.ger.srt" pass, while "Film2.srt" doesn't. The film's name is
        // compared with its case, the extension without.
        if (e.isFolder || e.name.size() <= stem.size() || e.name.compare(0, stem.size(), stem) != 0 ||
            e.name[stem.size()] != '.')
            continue;
        const std::string ext = Lower(e.name.substr(e.name.rfind('.') + 1));
        if (std::find_if(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return ext == k; }) == std::end(kKinds))
            continue;
        CStreamRec r;
        // Here the index is just the position in the list. What selects the file is the path in
        // value, which QuickRowKey writes to parameter 821.
        r.index = int32_t(list.size());
        r.kind = 2;
        r.value = folder + "/" + e.name;
        r.selected = Lower(r.value) == inUse;
        r.name = SubtitleLanguage(r.value);
        list.push_back(std::move(r));
    }
    // Without any subtitle file there is nothing to switch off, so the "None" row is left out as
    // well.
    if (list.size() == first) return;
    // This row's value stays empty, so choosing it writes an empty path to ffdshow. It is marked
    // as selected when no file is in use.
    CStreamRec none;
    none.index = int32_t(list.size());
    none.kind = 2;
    none.selected = inUse.empty();
    none.name = App().Translate("@None");
    list.push_back(std::move(none));
}

// ---- the menu's value rows ----

std::string CFilePlayer::CycleFFDPreset() {
    // An empty result tells the caller that no preset could be set and that the row keeps its
    // text. A preset with an empty name is a valid step of the cycle and is shown as "None".
    const std::optional<std::string> preset = CycleFFDShowPreset(m_pFddShow);
    if (!preset) return {};
    SaveFFDPreset(m_sPlayingPath);
    return plat::strprintf("FFDShow [^%s^]", preset->empty() ? "None" : preset->c_str());
}

// Carries out a key on a value row. The return value says whether the key was used up, and the
// text is filled only when the row is to change. True with an empty text therefore means that the
// key belongs to this row but had no effect, for example at the end of a range.
bool CFilePlayer::QuickRowKey(int32_t id, uint32_t key, CHTPCMenu* menu, std::string* text) {
    CKetDVDPlayerApp& app = App();
    const bool enter = key == plat::VK_RETURN, left = key == plat::VK_LEFT, right = key == plat::VK_RIGHT;
    switch (id) {
    case 155:
    case 150:
    case 151:
    case 152: {
        if (!enter) return false;
        std::vector<CStreamRec>& list = id == 150   ? m_VideoStreams
                                        : id == 151 ? m_AudioStreams
                                        : id == 152 ? m_SubStreams
                                                    : m_FFDSubStreams;
        const char* label = id == 150 ? "@Video" : id == 151 ? "@Audio" : "@Subtitles";
        // Subtitle files are switched in ffdshow; the other three lists belong to the splitter's
        // stream selector.
        plat::Ref<plat::Filter> f = id == 155 ? FindAnyFFDShow() : FindStreamSelector();
        if (!f) return true;
        // The step starts from the selected stream. If none is marked, there is no place to go on
        // from and the key does nothing.
        auto at = std::find_if(list.begin(), list.end(), [](const CStreamRec& r) { return r.selected; });
        if (at == list.end()) return true;
        // Goes round at the end: in a list of three, position 2 is followed by 0. With a single
        // stream, the same one is selected again.
        const size_t cur = size_t(at - list.begin()), next = cur + 1 < list.size() ? cur + 1 : 0;
        if (id == 155) {
            auto* base = dynamic_cast<ffdshow::IffdshowBase*>(f.get());
            if (!base || base->putParamStr(ffdshow::kParam821, list[next].value) < 0) return true;
        } else {
            auto select = plat::queryInterface<plat::StreamSelect>(f);
            if (!select || select->enable(list[next].index, plat::AMSTREAMSELECTENABLE_ENABLE) < 0) return true;
        }
        // The marks move only after the filter has accepted the change, so the list goes on
        // showing what is really playing after a refusal. The old mark is cleared first, which
        // also gives the right result when both positions are the same.
        list[cur].selected = false;
        list[next].selected = true;
        *text = StreamRowText(app.Translate(label), list, next);
        return true;
    }
    case 22:
    case 26: {
        if (!left && !right) return false;
        // Only a reader with the programme interface can serve these two rows; with any other the
        // key is taken and nothing changes.
        auto ts = plat::queryInterface<ndxtsfile::INdxTsProgram>(m_pFileReader);
        if (!ts) return true;
        if (id == 22) {
            uint16_t count = 0, current = 0;
            ts->GetProgramCount(&count);
            ts->GetCurrentProgram(&current);
            // Programmes are counted from 1, which leaves 0 free to mean "no move". There is no
            // wrap-around: Left on programme 1 and Right on the last one change nothing.
            uint16_t to = 0;
            if (left && current > 1) to = uint16_t(current - 1);
            if (right && current < count) to = uint16_t(current + 1);
            if (to && ts->SelectProgram(to) >= 0)
                *text = plat::strprintf("< Program: %d/%d >", int(to), int(count));
            return true;
        }
        uint16_t count = 0, current = 0;
        if (ts->GetAudioTracks(&count, &current) < 0) return true;
        // Tracks are counted from 0, so -1 means "no move" here and the text adds one. Right on
        // track 0 of 3 selects track 1 and shows "Audio: 2/3".
        int32_t to = -1;
        if (left && current != 0) to = current - 1;
        if (right && current + 1 < count) to = current + 1;
        if (to >= 0 && ts->SelectAudioTrack(uint16_t(to)) >= 0)
            *text = plat::strprintf("< Audio: %d/%d >", to + 1, int(count));
        return true;
    }
    case 8:
        if (!enter) return false;
        // The modes run from -1 to 4 and start again: after 4 comes -1.
        m_nAspectMode = m_nAspectMode + 1 > 4 ? -1 : m_nAspectMode + 1;
        // A zoom set by hand belongs to the former aspect, so it is cleared before the picture is
        // sized anew.
        m_nZoomX = m_nZoomXLeft = m_nZoomY = m_nZoomYTop = 0;
        SizeVideo(false);
        m_bGeometryChanged = true;
        *text = app.Translate("@Aspect") + " [^" + AspectName(m_nAspectMode) + "^]";
        return true;
    case 38:
        if (!enter) return false;
        *text = CycleFFDPreset();
        return true;
    case 55: {
        if (!enter) return false;
        // The search is forced, so the switch also works when m_pFddShow isn't set, as long as a
        // connected decoder is found.
        plat::Ref<plat::Filter> f = GetConnectedFFDShow(true);
        auto* base = f ? dynamic_cast<ffdshow::IffdshowBase*>(f.get()) : nullptr;
        auto* dec = f ? dynamic_cast<ffdshow::IffdshowDecVideo*>(f.get()) : nullptr;
        auto* general = f ? dynamic_cast<ffdshow::IffdshowDec*>(f.get()) : nullptr;
        // The row changes only for a filter that offers all three interfaces, though the switch
        // itself goes through the first alone.
        if (base && dec && general) {
            int32_t on = 0;
            base->getParam(ffdshow::kParam801, &on);
            if (on != 0) {
                base->putParam(ffdshow::kParam801, 0);
                *text = "@SubTitle [^None^]";
            } else {
                base->putParam(ffdshow::kParam801, 1);
                *text = "@SubTitle [^On^]";
            }
        }
        if (menu) menu->setFocus();
        return true;
    }
    case 5: {
        // Each press halves or doubles the speed, between 0.125 and 8. From normal speed, Left
        // gives 0.5, 0.25 and 0.125, and a fourth press is refused. At a limit the key is reported
        // as unused, unlike the programme and track rows, which keep it.
        if (!m_pMediaSeek || (!left && !right)) return false;
        double rate = 1;
        m_pMediaSeek->getRate(&rate);
        if (left) {
            if (rate <= 0.125) return false;
            rate /= 2;
        } else {
            if (rate >= 8) return false;
            rate *= 2;
        }
        // The rate is set first, because SpeedRowText takes no value from here and has to find the
        // new one for itself.
        m_pMediaSeek->setRate(rate);
        *text = SpeedRowText();
        if (menu) menu->setFocus();
        return true;
    }
    default: return false;
    }
}

// The menu's key callback for the value rows; data must be the CFilePlayer that opened the menu.
// It hands the key to QuickRowKey, puts any new text into the row and repaints. Exceptions end
// here and count as a used key, so that none reaches the menu's own code.
bool CFilePlayer::QuickMenuKey(uint32_t key, CHTPCMenu* menu, void* data) {
    auto* w = static_cast<CFilePlayer*>(data);
    CMenuSel* row = SelectedRow(menu);
    if (!row || !w) return true;
    try {
        std::string text;
        // The row pointer is used again after this call, so QuickRowKey must not add or remove
        // rows of the menu.
        const bool used = w->QuickRowKey(row->nId, key, menu, &text);
        if (!text.empty()) {
            row->sText = text;
            Repaint(menu);
        }
        return used;
    } catch (...) {
        return true;
    }
}

// Ctrl+M on a row moves that mark to the current playing position and saves the file's entry.
// Other keys, and any key on row 500, are reported as unused. As in QuickMenuKey, data must be the
// player.
bool CFilePlayer::MarksMenuKey(uint32_t key, CHTPCMenu* menu, void* data) {
    auto* w = static_cast<CFilePlayer*>(data);
    CMenuSel* row = SelectedRow(menu);
    if (!row || !w || row->nId == 500) return false;
    if (key != 'M' || !plat::isKeyDown(plat::VK_CONTROL)) return false;
    for (size_t e = 0; e < w->m_aFilesToPlay.size(); ++e)
        for (CFileMark& mark : w->m_aFilesToPlay[e].marks) {
            // A row carries its mark's key as its id, so the marks of every file in the play list
            // are searched, up to the first match.
            if (mark.key != row->nId) continue;
            // The playing position only has a meaning for the file that is open. For a mark of
            // another file the key is used up without a change.
            if (int32_t(e) == w->m_nCurFile && w->m_pMediaSeek) {
                plat::RefTime now = 0, stop = 0;
                if (Positions(w->m_pMediaSeek, &now, &stop) >= 0) {
                    mark.position = uint64_t(now);
                    w->SavePlayItems(w->m_aFilesToPlay[e]);
                }
            }
            return true;
        }
    return true;
}

// ---- the right-click menu ----

namespace {

// One entry of the menu template in one of three forms: a command with its id, a popup with its
// items, or a separator. ContextMenuItems flattens it, so that a popup appears as a greyed title
// with its items indented below.
struct ContextEntry {
    int id;  // 0: a popup's title or, without text, a separator
    const char* text;
    std::vector<std::pair<int, const char*>> items;
};

// The first popup of the player's menu resource 202.
const std::vector<ContextEntry>& Menu202() {
    // Built at the first call and then shared, so callers get a reference to constant data. The
    // ids must agree with the branches in OnContextCommand, and the text after the tab is only the
    // shortcut shown at the right of the row.
    static const std::vector<ContextEntry> menu = {
        {40003, "&Play\tCtrl+L", {}},
        {40004, "P&ause\tP", {}},
        {40005, "&Stop\tS", {}},
        {40007, "&Mute/Unmute\tCtrl+M", {}},
        {0, nullptr, {}},
        {328, "&Forward\tCtrl+Shift+F", {}},
        {329, "&Backward\tCtrl+Shift+B", {}},
        {0, "&Rate", {{40020, "Faster\t<Keypad +>"}, {40021, "Slower\t<Keypad ->"}, {40022, "Normal\t1"}}},
        {0, nullptr, {}},
        {40040, "&Next Track", {}},
        {40041, "&Previous Track", {}},
        {0, nullptr, {}},
        {0, "&Video", {{322, "Zoom Controls\tCtrl+Z"}, {310, "Zoom &In\tAlt++"}, {311, "Zoom &Out\tAlt+-"},
                       {312, "Zoom X In"}, {313, "Zoom X Out"}, {314, "Zoom Y In"}, {315, "Zoom Y Out"},
                       {316, "Reset Zoom\tCtrl+/"}}},
        {0, "Aspect &Ratio", {{360, "Stretch\tCtrl+1"}, {361, "Force 4x3\tCtrl+2"}, {362, "Force 16x9\tCtrl+3"},
                              {363, "Auto\tCtrl+4"}, {364, "Original\tCtrl+5"}, {42554, "Pan && Scan\tCtrl+6"},
                              {365, "Toggle\tCtrl+0"}}},
        {0, nullptr, {}},
        {57665, "E&xit\tBackspace", {}},
    };
    return menu;
}

// The four blanks indent an item beneath its title, in place of a real submenu.
void Item(std::vector<CMenuItem>& out, int id, const std::string& text, bool checked = false, bool grey = false) {
    out.push_back(CMenuItem{id, "    " + text, checked, grey, false});
}
// Greyed and with id 0, so a title can't be chosen, and it also can't be mistaken for a command.
void Title(std::vector<CMenuItem>& out, const std::string& text) { out.push_back(CMenuItem{0, text, false, true, false}); }
void Separator(std::vector<CMenuItem>& out) { out.push_back(CMenuItem{0, {}, false, false, true}); }

// The position ties three things together: the name here, the parameter in m_nFFDFilterParams and
// the command id 42382 + position. A change in the order has to be made in both arrays. The
// doubled ampersand shows as a single one in a menu.
const char* const kFFDSwitchNames[13] = {"Postprocessing", "Deinterlace", "Picture properties", "Sharpen", "Blur",
                                         "Noise", "Offset", "Perspective", "Crop && Zoom", "Warpsharp",
                                         "Visualization", "OSD", "Resize"};

} // namespace

// Builds the menu as a flat list from the template and the player's present state. The numbered
// ids are a base plus a position, which OnContextCommand subtracts again, so the bases must match
// there. As a side effect the deinterlace modes are stored in m_DeintRecs, and the later command
// looks up its mode in that list.
std::vector<CMenuItem> CFilePlayer::ContextMenuItems() {
    std::vector<CMenuItem> out;
    // Turns the mode into the id of the item to check: mode 2 gives 362, -1 gives 364 and 4 gives
    // 42554. Any other mode gives 0, which no popup item has, so none is checked.
    const int aspectChecked = m_nAspectMode == -1 ? 364
                            : m_nAspectMode >= 0 && m_nAspectMode <= 3 ? 360 + m_nAspectMode
                            : m_nAspectMode == 4 ? 42554 : 0;
    plat::FilterState st = plat::FilterState::Stopped;
    // The timeout of 0 asks for the state without waiting, so opening the menu isn't held up by a
    // graph that is still changing its state.
    const bool running = m_pFileMediaControl && m_pFileMediaControl->getState(0, &st) >= 0 &&
                         st == plat::FilterState::Running;
    const bool tracks = m_aFilesToPlay.size() > 1;
    for (const ContextEntry& e : Menu202()) {
        if (!e.text) {
            Separator(out);
            continue;
        }
        // The tracks are put in ahead of "Next Track", which is then added as usual by the code
        // below.
        if (e.id == 40040 && tracks) {
            // The play list's entries, the current one checked.
            Title(out, "Tracks");
            for (size_t i = 0; i < m_aFilesToPlay.size(); ++i) {
                std::string name = m_aFilesToPlay[i].file;
                if (const size_t s = name.find_last_of("\\/"); s != std::string::npos) name = name.substr(s + 1);
                // The extension goes after the folder, so a dot in a folder's name can't cut the
                // text short.
                if (const size_t d = name.rfind('.'); d != std::string::npos) name.resize(d);
                Item(out, 1600 + int(i), name, int32_t(i) == m_nCurFile);
            }
        }
        if (e.id) {
            // With one file or none, there is no other track to go to.
            const bool grey = (e.id == 40040 || e.id == 40041) && !tracks;
            out.push_back(CMenuItem{e.id, e.text, false, grey, false});
            continue;
        }
        // The popup is recognised by its text, so renaming it in the template would make the
        // deinterlace modes disappear from the menu.
        if (std::string(e.text) == "&Video" && m_nRendererType >= 0 && m_nRendererType <= 3 && running &&
            m_pFileVideoFilter) {
            Title(out, "Deinterlace");
            ListRendererDeinterlaceModes(m_pFileVideoFilter, m_nRendererType == 1, std::string(), &m_DeintRecs, nullptr);
            const std::string current = GetDeinterlaceModeText();
            bool any = false;
            for (size_t i = 0; i < m_DeintRecs.size(); ++i) {
                const bool on = !current.empty() && plat::iequals(m_DeintRecs[i].guid, current);
                any |= on;
                Item(out, 42302 + int(i), m_DeintRecs[i].name, on);
            }
            // "None" belongs above the modes, but its check mark depends on whether one of them
            // matched. It is therefore inserted afterwards, counted back from the end: with three
            // modes, just before the last three items.
            out.insert(out.end() - int(m_DeintRecs.size()), CMenuItem{42301, "    None", !any, false, false});
        }
        Title(out, e.text);
        for (const auto& [id, text] : e.items) Item(out, id, text, id == aspectChecked);
    }
    // The graph's filters.
    const plat::Ref<plat::Filter> filters[4] = {m_pFileVideoFilter, m_pFileAudioFilter, m_pFileVideoDecFilter,
                                                m_pFileAudioDecFilter};
    if (filters[0] || filters[1] || filters[2] || filters[3]) {
        Separator(out);
        Title(out, "Filters");
        const char* const names[4] = {"Video Filter", "Audio Filter", "Video Decoder", "Audio Decoder"};
        // The order of the four names must match the filter array in OnContextCommand. A filter
        // that isn't there keeps its row, greyed, so the ids don't shift.
        for (int i = 0; i < 4; ++i) Item(out, 1105 + i, names[i], false, !filters[i]);
    }
    Title(out, "Filtering");
    static const std::pair<int, const char*> kFiltering[] = {{3116, "BiLinearFiltering"},
                                                             {3132, "PointFiltering"},
                                                             {3164, "AnisotropicFiltering"},
                                                             {3228, "PyramidalQuadFiltering"},
                                                             {3356, "GaussianQuadFiltering"}};
    uint32_t prefs = 0;
    auto mix = plat::queryInterface<plat::VmrMixerControl>(m_pFileVideoFilter);
    if (mix) mix->getMixingPrefs(&prefs);
    // The id less 3100 is the bit of the mixing preferences: 3116 gives 0x10, 3132 gives 0x20 and
    // 3356 gives 0x100. Only the bits in 0xFF0 are compared, and nothing is checked when the
    // renderer has no mixer control.
    for (const auto& [id, text] : kFiltering) Item(out, id, text, mix && (prefs & 0xFF0u) == uint32_t(id - 3100));
    // ffdshow.
    if (m_bPlaying && m_pFddShow) {
        plat::Ref<plat::Filter> f = GetConnectedFFDShow(false);
        auto* base = f ? dynamic_cast<ffdshow::IffdshowBase*>(f.get()) : nullptr;
        auto* dec = f ? dynamic_cast<ffdshow::IffdshowDecVideo*>(f.get()) : nullptr;
        Separator(out);
        if (base && dec) {
            Title(out, "FFDShow Filter");
            Title(out, "    Presets");
            dec->initPresets();
            uint32_t count = 0;
            dec->getNumPresets(&count);
            std::string active;
            dec->getActivePresetName(&active);
            for (uint32_t k = 0; k < count; ++k) {
                std::string name;
                dec->getPresetName(k, &name);
                Item(out, 42352 + int(k), "    " + name, plat::iequals(name, active));
            }
            Separator(out);
            Item(out, 42381, "Clear All");
            Separator(out);
            for (int k = 0; k < 13; ++k) {
                int32_t v = 0;
                base->getParam(uint32_t(m_nFFDFilterParams[k]), &v);
                Item(out, 42382 + k, kFFDSwitchNames[k], v != 0);
            }
            Separator(out);
            Item(out, 42421, "Settings...");
        } else {
            // Without a connected decoder that has both interfaces, the presets and switches can't
            // be read, so a single row stands for the whole section. It has the same id as
            // "Settings...".
            out.push_back(CMenuItem{42421, "FFDShow Filter...", false, false, false});
        }
    }
    return out;
}

// Shows the menu, waits for the choice and carries it out before the repaint. With renderer type 3
// there is no menu.
void CFilePlayer::ShowContextMenu(plat::Point screen) {
    if (m_nRendererType == 3) return;
    plat::PopupMenu menu;
    for (const CMenuItem& i : ContextMenuItems()) {
        if (i.separator) {
            menu.appendMenu(plat::MF_SEPARATOR, 0);
            continue;
        }
        uint32_t flags = plat::MF_STRING;
        if (i.checked) flags |= plat::MF_CHECKED;
        if (i.greyed) flags |= plat::MF_GRAYED;
        menu.appendMenu(flags, i.id, i.text);
    }
    m_bContextMenuOpen = true;
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message. The
    // result is 0 when the menu was closed without a choice.
    const int chosen = menu.trackPopupMenu(plat::TPM_RETURNCMD, screen.x, screen.y, handle());
    m_bContextMenuOpen = false;
    // Drops key presses still waiting in the queue, so that keys typed at the menu don't act on
    // the player afterwards.
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
    if (chosen) OnContextCommand(chosen);
    invalidate();
}

// The preset is saved for the playing file even when no decoder is connected; ffdshow's global
// settings are saved only through a connected one.
void CFilePlayer::SaveFFDShowState() {
    SaveFFDPreset(m_sPlayingPath);
    plat::Ref<plat::Filter> f = GetConnectedFFDShow(true);
    if (auto* base = f ? dynamic_cast<ffdshow::IffdshowBase*>(f.get()) : nullptr) base->saveGlobalSettings();
}

// Carries out an item of ContextMenuItems by its id. The decoder is looked up for every command
// and may be missing, so each ffdshow branch checks what it needs. An id that fits no branch is
// ignored.
void CFilePlayer::OnContextCommand(int32_t id) {
    plat::Ref<plat::Filter> ffd = GetConnectedFFDShow(true);
    auto* base = ffd ? dynamic_cast<ffdshow::IffdshowBase*>(ffd.get()) : nullptr;
    auto* dec = ffd ? dynamic_cast<ffdshow::IffdshowDecVideo*>(ffd.get()) : nullptr;
    if (id >= 1600 && id < 1600 + int32_t(m_aFilesToPlay.size())) {
        SwitchToEntry(id - 1600, 0);
    } else if (id >= 42352 && id < 42381) {
        if (!base || !dec) return;
        std::string name;
        if (dec->getPresetName(uint32_t(id - 42352), &name) < 0) return;
        // The preset's name is also noted in the entry for the playing file, if there is one,
        // before the decoder is switched to it.
        if (CSelCodecInfo* entry = FindSelCodec(m_sPlayingFile)) entry->m_sFFDPreset = name;
        base->putParam(ffdshow::kParam1009, 1);
        dec->setActivePreset(name, 0);
        base->saveGlobalSettings();
        SaveFFDShowState();
    } else if (id == 42381) {
        if (!base) return;
        for (int k = 0; k < 13; ++k) base->putParam(uint32_t(m_nFFDFilterParams[k]), 0);
        SaveFFDShowState();
    } else if (id >= 42382 && id <= 42394) {
        if (!base) return;
        // The id gives the position in the table: 42384 is position 2, the third switch. Its value
        // is then turned round, any non-zero value counting as on.
        const uint32_t p = uint32_t(m_nFFDFilterParams[id - 42382]);
        int32_t v = 0;
        base->getParam(p, &v);
        base->putParam(p, v ? 0 : 1);
        SaveFFDShowState();
    } else if (id == 42421) {
        if (ffd) ShowFilterProperties(ffd);
        SaveFFDShowState();
    } else if (id == 42301 || (id >= 42302 && id < 42302 + int32_t(m_DeintRecs.size()))) {
        const std::string name = id == 42301 ? std::string() : m_DeintRecs[size_t(id - 42302)].name;
        const std::string guid = id == 42301 ? std::string() : m_DeintRecs[size_t(id - 42302)].guid;
        // Choosing the active mode again ends here, which spares the stop and the reconnection of
        // the graph below.
        if (name == m_sDeinterlaceName) return;
        m_sDeinterlaceName = name;
        // "None" has no id text, and a text that can't be parsed is treated the same way: both
        // give the default Guid.
        m_guidDeinterlace = guid.empty() ? plat::Guid() : plat::Guid::parse(guid).value_or(plat::Guid());
        SaveSettings();
        if (!m_pFileVideoFilter || !m_pFileGraph) return;
        ConfigVMR(m_pFileVideoFilter);
        // The new mode is set up first, and then the graph is stopped, because pins can't be
        // reconnected while it runs.
        if (m_pFileMediaControl) m_pFileMediaControl->stop();
        for (const plat::Ref<plat::Pin>& in : m_pFileVideoFilter->pins()) {
            if (in->direction() != plat::PinDirection::Input) continue;
            // The partner has to be fetched before the disconnection, as the input no longer knows
            // it afterwards. Both ends are then released separately, since a connection is
            // recorded at each of them.
            plat::Ref<plat::Pin> up = in->connectedTo();
            if (!up) continue;
            m_pFileGraph->disconnect(up.get());
            m_pFileGraph->disconnect(in.get());
            m_pFileGraph->connectDirect(up.get(), in.get());
        }
        if (m_pFileMediaControl) m_pFileMediaControl->run();
        SizeVideo(false);
    } else if (id == 3116 || id == 3132 || id == 3164 || id == 3228 || id == 3356) {
        if (auto mix = plat::queryInterface<plat::VmrMixerControl>(m_pFileVideoFilter)) {
            uint32_t prefs = 0;
            // Replaces only the filtering bits and keeps the rest: preferences of 0x11 with item
            // 3132 become 0x01 | 0x20 = 0x21. If the old value can't be read, nothing is written.
            if (mix->getMixingPrefs(&prefs) >= 0) mix->setMixingPrefs((prefs & ~0xFF0u) | uint32_t(id - 3100));
        }
    } else if (id >= 360 && id <= 364) {
        // The reverse of the check mark's choice in ContextMenuItems: 360 to 363 are the modes 0
        // to 3, and 364 is -1.
        static const int32_t kModes[] = {0, 1, 2, 3, -1};
        SetAspect(kModes[id - 360]);
    } else if (id == 42554) {
        SetAspect(4);
    } else if (id == 365) {
        SetAspect(NextAspect(m_nAspectMode));
    } else if (id >= 1105 && id <= 1108) {
        const plat::Ref<plat::Filter> f[4] = {m_pFileVideoFilter, m_pFileAudioFilter, m_pFileVideoDecFilter,
                                              m_pFileAudioDecFilter};
        if (f[id - 1105]) ShowFilterProperties(f[id - 1105]);
    } else if (id == 40003 || id == 40004 || id == 40005 || id == 40007) {
        // Posted, so these commands run from the message queue after the menu's own handling is
        // over.
        post(plat::WM_COMMAND, plat::WParam(id), 0);
    } else if (id == 40020) {
        ChangeRate(2);
    } else if (id == 40021) {
        ChangeRate(0.5);
    } else if (id == 40022) {
        // The other two rate items pass a factor; the 0 passed here is the request for normal
        // speed.
        ChangeRate(0);
    } else if (id == 328 || id == 329) {
        // Forward and Backward act as their keys.
        OnCommand(id);
    } else if (id == 40040) {
        // An application command message carries its command in the upper half of the parameter,
        // hence the shift by 16.
        OnAppCommand(plat::LParam(plat::APPCOMMAND_MEDIA_NEXTTRACK) << 16);
    } else if (id == 40041) {
        OnAppCommand(plat::LParam(plat::APPCOMMAND_MEDIA_PREVIOUSTRACK) << 16);
    } else if (id == 57665) {
        // The close request is posted too, so ShowContextMenu can still finish its work on the
        // window before it goes away.
        post(plat::WM_CLOSE, 0, 0);
    } else if ((id >= 310 && id <= 316) || id == 322) {
        OnCommand(id);
    }
}

} // namespace ketdvd
