// The file player's small operations around the graph: the audio channels of a Windows
// Media file, the multichannel decoder set-up, shortcuts, pin and filter searches, the audio
// renderers, a source set through its property page, property pages, messages through the
// shell, and the backdrop and background picture.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "FilePlayer.h"
#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "ffdshow.h"
#include "plat/base/file.h"
#include "plat/base/shortcut.h"
#include "plat/dialog/dialog.h"
#include "plat/media/proppage.h"
#include "plat/base/text.h"
#include "plat/media/streamselect.h"

namespace ketdvd {

namespace {

// ASF objects: the header, the stream properties inside it and the audio stream type.
constexpr uint8_t kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr uint8_t kAsfStreamProperties[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                              0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kAsfAudioMedia[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                        0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

// Builds the value from the last byte down, since the formats read here store the low byte first:
// the bytes 1E 00 with n = 2 give 30. The caller must have checked that n bytes are readable, and
// n may be 8 at most.
uint64_t Le(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

} // namespace

// Reads the whole file, walks the objects inside the ASF header and returns the largest channel
// count among its audio streams. The result is 0 when the file can't be read, is no ASF file or
// holds no audio stream, so 0 means "not known" and not "silent".
int32_t CFilePlayer::GetMaxAudioChannels(const std::string& path) {
    const std::optional<std::string> data = plat::readFile(path);
    // The header object takes 30 bytes before its first inner object: id (16), size (8), object
    // count (4) and two reserved bytes. The walk below starts at that offset.
    if (!data || data->size() < 30) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(data->data());
    if (std::memcmp(p, kAsfHeader, 16) != 0) return 0;
    // The size comes from the file itself, so it is capped at the bytes really read; a cut-off
    // file then ends the walk early.
    const uint64_t headerSize = std::min<uint64_t>(Le(p + 16, 8), data->size());
    int32_t channels = 0;
    uint64_t at = 30;
    // An object needs at least its id (16) and size (8) before either can be read.
    while (at + 24 <= headerSize) {
        const uint8_t* o = p + at;
        const uint64_t size = Le(o + 16, 8);
        // The size includes these 24 bytes, so a smaller one is malformed, and a size of 0 would
        // keep the walk on the same object for ever.
        if (size < 24 || at + size > headerSize) break;
        // Stream properties: type (16), error correction (16), offset (8), type data length
        // (4), error data length (4), flags (2), reserved (4), then the type data.
        if (std::memcmp(o, kAsfStreamProperties, 16) == 0 && size >= 24 + 54 + 4 &&
            std::memcmp(o + 24, kAsfAudioMedia, 16) == 0) {
            const uint64_t typeLen = Le(o + 24 + 40, 4);
            if (typeLen >= 4 && 24 + 54 + typeLen <= size) {
                // The type data is a wave format: a two-byte format tag, then the two-byte channel
                // count. That is why 4 bytes of type data are enough.
                const int32_t n = static_cast<int32_t>(Le(o + 24 + 54 + 2, 2));
                channels = std::max(channels, n);
            }
        }
        at += size;
    }
    return channels;
}

// Writes two settings through the filter's property bag and stops at the first failure, so a
// failed second write leaves the first one in place. The result is E_NOINTERFACE for a filter
// without a property bag.
plat::HResult SetWMADecoderProps(const plat::Ref<plat::Filter>& wrapper) {
    auto bag = plat::queryInterface<plat::PropertyBag>(wrapper);
    if (!bag) return plat::E_NOINTERFACE;
    const plat::HResult hr = bag->write("_HIRESOUTPUT", plat::Variant(plat::VariantBool(true)));
    if (hr < 0) return hr;
    return bag->write("SpeakerConfig", plat::Variant(int32_t(0)));
}

// Either output may be null. Both are cleared before the lookup, so a caller that ignores the
// result finds empty strings after a failure and no leftovers. Results are cut to 259 bytes.
plat::HResult CFilePlayer::ResolveShortcut(plat::WindowHandle window, const std::string& shortcut, std::string* path,
                                           std::string* description) {
    (void)window;
    if (path) path->clear();
    if (description) description->clear();
    std::string target, desc;
    if (!plat::resolveShortcut(shortcut, &target, &desc)) return plat::E_FAIL;
    if (path) *path = target.substr(0, 259);
    if (description) *description = desc.substr(0, 259);
    return plat::S_OK;
}

// Returns the first pin of the wanted direction that lists the major type among its media types.
// The index counts pins of both directions: with an input, a video output and an audio output, a
// search for the audio output gives 2. Without a match the index is left untouched.
plat::Ref<plat::Pin> CFilePlayer::FindPinByMajorType(plat::Filter* filter, plat::PinDirection dir,
                                                     const plat::Guid& major, int32_t* index) {
    if (!filter) return nullptr;
    int32_t pos = 0;
    for (const plat::Ref<plat::Pin>& p : filter->pins()) {
        if (p->direction() == dir)
            for (const plat::MediaType& mt : p->mediaTypes())
                if (mt.majorType == major) {
                    if (index) *index = pos;
                    return p;
                }
        ++pos;
    }
    return nullptr;
}

// Matches any pin whose name contains the text, ignoring case, and compares only the first 255
// bytes of each. An empty text matches the first pin. As in the search by type, the index counts
// every pin passed and is not written when nothing matches.
plat::Ref<plat::Pin> CFilePlayer::FindPinByName(plat::Filter* filter, const std::string& text, int32_t* index) {
    if (!filter) return nullptr;
    auto upper = [](std::string s) {
        if (s.size() > 255) s.resize(255);
        for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = upper(text);
    int32_t pos = 0;
    for (const plat::Ref<plat::Pin>& p : filter->pins()) {
        if (upper(p->name()).find(wanted) != std::string::npos) {
            if (index) *index = pos;
            return p;
        }
        ++pos;
    }
    return nullptr;
}

// Finds the decoder by either of its two graph names and returns it only when it is wired into the
// chain. With force set, the check of m_pFddShow is skipped, but a graph is still needed. An
// exception on the way counts as "not found", so callers only have to test for null.
plat::Ref<plat::Filter> CFilePlayer::GetConnectedFFDShow(bool force) {
    try {
        if (!m_pFileGraph || (!force && !m_pFddShow)) return nullptr;
        plat::Ref<plat::Filter> f = m_pFileGraph->findFilterByName("ffdshow MPEG-4 Video Decoder");
        if (!f) f = m_pFileGraph->findFilterByName("ffdshow Video Decoder");
        if (!f) return nullptr;
        plat::Ref<plat::Pin> out;
        if (m_pFileBuilder) {
            m_pFileBuilder->findPin(f, plat::PinDirection::Output, nullptr, nullptr, false, 0, &out);
        } else {
            GetPin(f.get(), plat::PinDirection::Output, 0, &out);
        }
        // A decoder may sit in the graph without taking part in playback; an output without a
        // partner tells that case apart.
        if (!out || !out->connectedTo()) return nullptr;
        return f;
    } catch (...) {
        return nullptr;
    }
}

// Goes by the interface and not by the filter's name, and doesn't ask whether the filter is
// connected. It therefore also finds variants that GetConnectedFFDShow would pass over.
plat::Ref<plat::Filter> CFilePlayer::FindAnyFFDShow() {
    if (!m_pFileGraph) return nullptr;
    for (const plat::Ref<plat::Filter>& f : m_pFileGraph->filters())
        if (dynamic_cast<ffdshow::IffdshowBase*>(f.get())) return f;
    return nullptr;
}

// Picks the first filter whose stream list holds both picture and sound. A selector with audio
// entries alone is passed over, because the caller needs the one that switches all the kinds of
// stream.
plat::Ref<plat::Filter> CFilePlayer::FindStreamSelector() {
    if (!m_pFileGraph) return nullptr;
    for (const plat::Ref<plat::Filter>& f : m_pFileGraph->filters()) {
        auto select = plat::queryInterface<plat::StreamSelect>(f);
        if (!select) continue;
        int32_t n = 0;
        if (select->count(&n) < 0) continue;
        bool video = false, audio = false;
        for (int32_t i = 0; i < n; ++i) {
            plat::StreamSelectInfo info;
            if (select->info(i, &info) < 0) continue;
            // A multiplexed stream counts as video here, as it does in FillStreamList.
            if (info.mt.majorType == plat::MEDIATYPE_Video || info.mt.majorType == plat::MEDIATYPE_Stream) video = true;
            if (info.mt.majorType == plat::MEDIATYPE_Audio) audio = true;
        }
        if (video && audio) return f;
    }
    return nullptr;
}

// Appends to the list without clearing it and returns how many entries were added, not the list's
// new length. The list must not be null.
int32_t CFilePlayer::ListAudioRenderers(std::vector<plat::DeviceMoniker>* list) {
    int32_t n = 0;
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(plat::CLSID_AudioRendererCategory)) {
        list->push_back(m);
        ++n;
    }
    return n;
}

// Succeeds as soon as one output of the source could be rendered, so a file with playable sound
// and an unknown picture format still plays. When no output leads anywhere, the source is taken
// out again.
plat::HResult CFilePlayer::RenderFile(const std::string& path) {
    if (!m_pFileGraph) return plat::E_POINTER;
    plat::Ref<plat::Filter> source;
    plat::HResult hr = m_pFileGraph->addSourceFilter(path, "", &source);
    if (plat::failed(hr)) return hr;
    int rendered = 0;
    for (const plat::Ref<plat::Pin>& p : source->pins())
        if (p->direction() == plat::PinDirection::Output && plat::succeeded(RenderPin(p.get()))) ++rendered;
    if (rendered == 0) {
        m_pFileGraph->removeFilter(source);
        return plat::VFW_E_CANNOT_RENDER;
    }
    return plat::S_OK;
}

// An output goes to the first filter whose free input takes it and whose own outputs then
// render in turn (a renderer ends the chain): first the filters the chain put in the graph,
// then the catalogue's in merit order, each added for the try and taken out again when it
// leads nowhere.
plat::HResult CFilePlayer::RenderPin(plat::Pin* out, int depth) {
    plat::FilterGraph* g = m_pFileGraph.get();
    if (!g || !out) return plat::E_POINTER;
    if (out->connectedTo()) return plat::VFW_E_ALREADY_CONNECTED;
    // RenderPin and its tryFilter call each other for every further link; this limit ends chains
    // that would otherwise keep growing through filters that accept each other's output.
    if (depth >= 6) return plat::VFW_E_CANNOT_RENDER;
    auto tryFilter = [&](const plat::Ref<plat::Filter>& f) {
        for (const plat::Ref<plat::Pin>& in : f->pins()) {
            if (in->direction() != plat::PinDirection::Input || in->connectedTo() ||
                plat::failed(g->connectDirect(out, in.get())))
                continue;
            // Taken when f is already in the graph, so the clean-up below removes only what the
            // deeper calls added. Removing f itself is left to the catalogue loop, which added it.
            const std::vector<plat::Ref<plat::Filter>> before = g->filters();
            int rendered = 0;
            for (const plat::Ref<plat::Pin>& next : f->pins())
                if (next->direction() == plat::PinDirection::Output && !next->connectedTo() &&
                    plat::succeeded(RenderPin(next.get(), depth + 1)))
                    ++rendered;
            if (f->isRenderer() || rendered > 0) return true;
            // Nothing came of it: what the try added goes, and the input is free again.
            for (const plat::Ref<plat::Filter>& added : g->filters())
                if (std::find(before.begin(), before.end(), added) == before.end()) g->removeFilter(added);
            g->disconnect(in.get());
            return false;
        }
        return false;
    };
    // The chain's own decoders and processors before its renderers: a renderer takes a
    // coded picture too, and would leave out the decoder the chain was built around.
    const std::vector<plat::Ref<plat::Filter>> inGraph = g->filters();
    // The loop runs over a copy of the filter list, because each try may add and remove filters.
    // The pin's own filter is left out, or it could be connected to itself.
    for (const bool renderers : {false, true})
        for (const plat::Ref<plat::Filter>& f : inGraph)
            if (f.get() != out->filter() && f->isRenderer() == renderers && tryFilter(f)) return plat::S_OK;
    // A pin that names no types still gets one round, with a blank media type for the catalogue
    // search.
    std::vector<plat::MediaType> offered = out->mediaTypes();
    if (offered.empty()) offered.emplace_back();
    for (const plat::MediaType& t : offered)
        for (const plat::FilterRegistration& reg :
             plat::FilterMapper::enumMatchingFilters(plat::MERIT_DO_NOT_USE + 1, &t, nullptr)) {
            // The search asks for merits one above MERIT_DO_NOT_USE, so filters registered with
            // that merit are not tried.
            plat::Ref<plat::Filter> f;
            if (plat::failed(plat::createFilter(reg.clsid, &f)) || plat::failed(g->addFilter(f, ""))) continue;
            if (tryFilter(f)) return plat::S_OK;
            g->removeFilter(f);
        }
    return plat::VFW_E_CANNOT_RENDER;
}

// Sets up a source that takes its path only through its own property page: the page is opened in a
// window that is never shown, filled in and applied. The result is that of the activation alone,
// so success doesn't tell whether the source accepted the path.
plat::HResult CFilePlayer::SetSourceByPropertyPage(const plat::Ref<plat::Filter>& source, const std::string& path) {
    if (!source) return plat::E_FAIL;
    auto specify = plat::queryInterface<plat::SpecifyPropertyPages>(source);
    if (!specify) return plat::E_NOINTERFACE;
    std::vector<plat::Ref<plat::FilterPropertyPage>> pages = specify->propertyPages();
    if (pages.empty()) return plat::E_FAIL;
    plat::Ref<plat::FilterPropertyPage> page = pages.front();
    plat::Window host;
    plat::CreateParams cp;
    cp.className = "NdxHiddenPageHost";
    cp.classStyle = plat::CS_DBLCLKS;
    cp.style = plat::WS_POPUP;
    cp.rect = plat::Rect{-200, -200, -100, -100};
    if (!host.create(cp)) return plat::E_FAIL;
    page->setPageSite(plat::makeObject<CMyPropertyPageSite>());
    page->setObjects({source});
    const plat::HResult hr = page->activate(host.handle());
    if (hr >= 0) {
        // The page's controls exist only after activation, hence the search for the child window
        // at this point.
        const std::vector<plat::WindowHandle> kids = host.children();
        if (!kids.empty()) {
            if (auto* dlg = dynamic_cast<plat::Dialog*>(plat::Window::fromHandle(kids.front()))) {
                dlg->checkDlgButton(1007, 1);
                dlg->setDlgItemText(1017, path);
            }
        }
        page->apply();
        page->deactivate();
    }
    // The page lets go of the filter and the site before its host window is destroyed; this also
    // runs when the activation failed.
    page->setObjects({});
    page->setPageSite(nullptr);
    host.destroy();
    return hr;
}

plat::HResult CFilePlayer::ShowFilterProperties(const plat::Ref<plat::Filter>& filter) {
    if (!filter) return plat::E_FAIL;
    if (!plat::queryInterface<plat::SpecifyPropertyPages>(filter)) return plat::E_NOINTERFACE;
    const std::string caption = filter->name().empty() ? filter->friendlyName() : filter->name();
    // The old value is kept and put back, so that a call made while another modal window is open
    // doesn't clear the flag too early.
    const bool was = m_bModal;
    m_bModal = true;
    plat::showFilterPropertyPages(handle(), 50, 50, caption, filter);
    m_bModal = was;
    return plat::S_OK;
}

// Hands the text to the shell's window and returns the shell's answer, or -1 when that window
// isn't there. The record lives on this function's stack and only its address is passed, so the
// message must be sent and waited for, not posted.
int32_t CFilePlayer::ShowMessage(const std::string& text, uint32_t flags) {
    const plat::WindowHandle shell = plat::findWindow("NuvadexClass", {});
    if (shell == plat::kNoWindow) return -1;
    ndx::ui::CShowMessageRequest rec;
    // 127 characters at most, never cut inside a character.
    const std::string cut = text.size() > 127 ? plat::truncateUtf8(text, 127) : text;
    std::memcpy(rec.text, cut.data(), cut.size());
    rec.buttons = static_cast<int32_t>(flags);
    rec.owner = static_cast<int32_t>(handle());
    return static_cast<int32_t>(
        plat::sendMessage(shell, ndx::ui::WM_NDX_SHOW_MESSAGE, 0, reinterpret_cast<plat::LParam>(&rec)));
}

void CFilePlayer::StartBackdrop() {
    if (m_bmpLogo.isNull()) return;
    m_PlasmaThread.Start(m_bmpLogo, this, 0, 0);
}

void CFilePlayer::StopBackdrop() { m_PlasmaThread.Stop(); }

// Renders the effect into a copy of the bitmap's pixels and keeps the result in m_bmpWork. Nothing
// is drawn here; the invalidated rectangle leaves that to the next paint.
void CFilePlayer::DrawPlasmaBitmap(int32_t x, int32_t y, const plat::Image& bitmap) {
    if (bitmap.isNull()) return;
    const int w = bitmap.width(), h = bitmap.height();
    std::vector<uint8_t> bits = bitmap.toBits(32);
    CPlasmaRoutine plasma;
    plasma.Create(w, h);
    plasma.Render(bits.data(), w, h, w, 32);
    m_bmpWork = plat::Image::fromBits(w, h, 32, bits.data());
    invalidate(plat::Rect{x, y, x + w, y + h});
}

void CFilePlayer::HidePicture() {
    if (!m_pPicture) return;
    const plat::Rect c = clientRect();
    // The rectangle must be taken before the picture is released, as it starts at the picture's
    // corner. It reaches to the window's lower right edge.
    const plat::Rect r{m_pPicture->m_nX, m_pPicture->m_nY, c.right, c.bottom};
    m_pPicture.reset();
    invalidate(r);
    update();
}

// The bytes are copied in memory order, so on a little-endian machine 0x31435641 reads "AVC1". The
// buffer is shared by all calls: use or copy the text before the next call.
const char* FourCCText(uint32_t code) {
    static char text[5];
    std::memcpy(text, &code, 4);
    text[4] = 0;
    return text;
}

} // namespace ketdvd
