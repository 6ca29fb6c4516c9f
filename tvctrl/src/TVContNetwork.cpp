// Network modes: the client's graph from the network source, and the server's network
// renderer configured through its own property page, filled in without being shown.
#include "PlaybackGraph.h"
#include "plat/base.h"
#include "plat/dialog/dialog.h"
#include "plat/media/capture.h"
#include "plat/media/proppage.h"
#include "plat/media/streambuffer.h"
#include "plat/registry/registry.h"
#include "plat/ui/window.h"
#include "TVCont.h"
#include "TVContGraphTypes.h"

using plat::Filter;
using plat::HResult;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

constexpr const char* kNetPlayerKey = "Software\\Moonlight\\NetPlayer";

// GetPin's status is dropped, so a null result is the only sign that the pin was not found.
// Callers pass .get() of the returned temporary straight into a call; the reference lasts until
// that whole expression ends, which holds the pin for the call.
Ref<Pin> NthPin(Filter* f, PinDirection dir, int n = 0) {
    Ref<Pin> p;
    GetPin(f, dir, n, &p);
    return p;
}

// Nothing is reserved: a second call returns the same pin until that pin is connected. Callers
// therefore wire one branch before asking for the next.
Ref<Pin> FreePin(Filter* f, PinDirection dir) {
    if (f)
        for (const Ref<Pin>& p : f->pins())
            if (p->direction() == dir && !p->connectedTo()) return p;
    return nullptr;
}

// Can be called again for a filter already in g, which it leaves alone with its present name. A
// filter belongs to one graph at a time, so one held by another graph is taken out there first.
void Place(plat::FilterGraph* g, const Ref<Filter>& f, const char* name) {
    if (g && f && f->graph() != g) {
        if (f->graph()) f->graph()->removeFilter(f);
        g->addFilter(f, name);
    }
}

// The page site handed to the network renderer's page: the same behaviour as the site
// of any filter page applied without being shown.
class CNetServerPropertyPageSite final : public CMyPropertyPageSite {};

// Edit fields of the two known network renderer pages: rate, port, group.
struct CNetPageLayout {
    int rate, port, group;
};
// Filled by position: rate goes to field 1008, port to 1006, group to 1002. Reordering the
// struct's members would silently type values into the wrong fields.
constexpr CNetPageLayout kMoonlightLayout{1008, 1006, 1002};
constexpr CNetPageLayout kElecardLayout{1016, 1014, 1013};

} // namespace

std::string CTVCont::NetStreamAddress() const {
    // The casts make the port match %ld whatever the member's own integer width.
    return plat::strprintf("moonlight://%s:%ld:s=%s/udp", m_sServerUDPGrp.c_str(), long(m_nServerUDPPort),
                           m_sServerIPName.c_str());
}

void CTVCont::WriteNetPlayerValues() {
    // The vendor's key is only written when its player is installed; it is never created.
    std::optional<plat::RegKey> key = plat::RegKey::open(plat::Hive::CurrentUser, kNetPlayerKey);
    if (!key) return;
    key->setDword("Profile", 7);
    key->setDword("GraphMode", 2);
    key->setDword("ClockMode", 1);
    key->setDword("DecodeAllFrames", 1);
}

// With both decoders set, the graph is wired pin by pin; otherwise it renders itself and is
// altered afterwards. Every path returns true, even without a graph or source, so the result does
// not say whether a connection was made.
bool CTVCont::connectClient() {
    static const char* const kFn = "CTVCont::connectClient";
    plat::FilterGraph* g = m_pGraph.get();
    if (!g || !m_pNetSource) return true;
    Place(g, m_pNetSource, "Net Source");
    if (auto* fs = dynamic_cast<plat::FileSourceFilter*>(m_pNetSource.get())) {
        TraceStep(kFn, 0, "Load Address");
        fs->load(NetStreamAddress(), nullptr);
        std::string current;
        fs->getCurFile(&current, nullptr);
    }
    Ref<Pin> netOut = NthPin(m_pNetSource.get(), PinDirection::Output);

    if (m_pVideoDecFilter && m_pAudioDecFilter) {
        WriteNetPlayerValues();
        // Filters must be in the graph before their pins can be connected, so all three are placed
        // first.
        Place(g, m_pMpegDemuxFilter, "Demux");
        Place(g, m_pTeeFilter, "Tee Filter");
        Place(g, m_pOutFileFilter, "File Out");
        TraceStep(kFn, 0, "Source to Tee");
        // The tee's input comes first, because a tee offers on its outputs what arrives at its
        // input. The demultiplexer then takes the first free output and the file the next one.
        Connect(netOut.get(), NthPin(m_pTeeFilter.get(), PinDirection::Input).get());
        g->connectDirect(FreePin(m_pTeeFilter.get(), PinDirection::Output).get(),
                         NthPin(m_pMpegDemuxFilter.get(), PinDirection::Input).get());
        // Runs before the outputs are looked up by name, so the lookup sees the pins as this
        // configuration leaves them.
        ConfigClientDemux(m_pMpegDemuxFilter.get());
        if (m_pOutFileFilter)
            Connect(FreePin(m_pTeeFilter.get(), PinDirection::Output).get(),
                    NthPin(m_pOutFileFilter.get(), PinDirection::Input).get());
        Ref<Pin> audioOut = m_pMpegDemuxFilter ? m_pMpegDemuxFilter->findPin("Audio Out") : nullptr;
        Ref<Pin> videoOut = m_pMpegDemuxFilter ? m_pMpegDemuxFilter->findPin("Video Out") : nullptr;
        if (m_pStreamBufferSink && m_pSourceGraph) {
            SplitForTimeshift(*this, kFn);
            // The demultiplexed streams go straight into the buffer's inputs.
            auto intoSink = [&](const Ref<Pin>& out) {
                if (!out || out->connectedTo()) return;
                // Each free input is tried until one accepts the stream, so the order of the
                // sink's pins need not be known. Audio goes first, and video then skips the input
                // audio took. A stream no input accepts stays unconnected.
                for (const Ref<Pin>& in : m_pStreamBufferSink->pins())
                    if (in->direction() == PinDirection::Input && !in->connectedTo() &&
                        plat::succeeded(g->connectDirect(out.get(), in.get())))
                        return;
            };
            TraceStep(kFn, 0, "render audio");
            intoSink(audioOut);
            TraceStep(kFn, 0, "render video");
            intoSink(videoOut);
            RenderTimeshiftSource(*this, kFn);
            if (auto* face = dynamic_cast<plat::VideoWindow*>(m_pVideoFilter.get()))
                m_pVidWin = Ref<plat::Object>(static_cast<plat::Object*>(face));
        } else {
            TraceStep(kFn, 0, "Demux to Decoders");
            // connect lets the graph insert filters where the audio types differ; connectDirect
            // joins the video pins with nothing between them.
            g->connect(audioOut.get(), NthPin(m_pAudioDecFilter.get(), PinDirection::Input).get());
            g->connectDirect(videoOut.get(), NthPin(m_pVideoDecFilter.get(), PinDirection::Input).get());
            Connect(NthPin(m_pAudioDecFilter.get(), PinDirection::Output).get(),
                    NthPin(m_pAudioFilter.get(), PinDirection::Input).get());
            Connect(NthPin(m_pVideoDecFilter.get(), PinDirection::Output).get(),
                    NthPin(m_pVideoFilter.get(), PinDirection::Input).get());
            // Cleared first, so that a renderer without a window interface leaves null here and
            // not the window of an earlier graph.
            m_pVidWin = nullptr;
            if (auto* face = dynamic_cast<plat::VideoWindow*>(m_pVideoFilter.get()))
                m_pVidWin = Ref<plat::Object>(static_cast<plat::Object*>(face));
        }
        // The sender's stream sets the pace: its samples are shown as they arrive rather
        // than held against a clock of this machine that they were never stamped by.
        g->setSyncSource(false);
        if (!m_pMediaControl) m_pMediaControl = Ref<plat::MediaControl>(g);
        return true;
    }

    // Without both decoders the graph renders the stream by itself; the recording branch
    // goes in front of what it built.
    TraceStep(kFn, 0, "Render Source");
    if (netOut) g->render(netOut.get());
    if (m_pOutFileFilter && m_pTeeFilter && netOut) {
        Place(g, m_pOutFileFilter, "File Out");
        Place(g, m_pTeeFilter, "Tee Filter");
        // The peer must be remembered now: after the disconnects nothing else tells where the
        // stream went.
        Ref<Pin> downstream = netOut->connectedTo();
        if (downstream) {
            // Disconnecting acts on one pin only, so both ends of a link are released.
            g->disconnect(netOut.get());
            g->disconnect(downstream.get());
            Connect(netOut.get(), NthPin(m_pTeeFilter.get(), PinDirection::Input).get());
            Connect(FreePin(m_pTeeFilter.get(), PinDirection::Output).get(), downstream.get());
            Connect(FreePin(m_pTeeFilter.get(), PinDirection::Output).get(),
                    NthPin(m_pOutFileFilter.get(), PinDirection::Input).get());
        }
    }
    // Swaps the decoder the graph chose for the configured one. The walk goes from the Sync2Async
    // output to the filter behind it, its "Video 0" pin, the decoder there and the pin that
    // decoder feeds. If any step finds nothing, target stays null and the graph is left as
    // rendered.
    if (m_pVideoDecFilter)
        if (Ref<Filter> sync = g->findFilterByName("Sync2Async")) {
            Ref<Pin> syncOut = NthPin(sync.get(), PinDirection::Output);
            Ref<Pin> behind = syncOut ? syncOut->connectedTo() : nullptr;
            Ref<Pin> video0 = behind ? behind->filter()->findPin("Video 0") : nullptr;
            Ref<Pin> decIn = video0 ? video0->connectedTo() : nullptr;
            Filter* chosen = decIn ? decIn->filter() : nullptr;
            Ref<Pin> decOut = chosen ? NthPin(chosen, PinDirection::Output) : nullptr;
            Ref<Pin> target = decOut ? decOut->connectedTo() : nullptr;
            if (target) {
                // Two links are opened, video0 to decIn and decOut to target, which makes four
                // pins.
                for (Pin* p : {video0.get(), decIn.get(), decOut.get(), target.get()}) g->disconnect(p);
                Place(g, m_pVideoDecFilter, "Video Decoder");
                g->connect(video0.get(), NthPin(m_pVideoDecFilter.get(), PinDirection::Input).get());
                g->connect(NthPin(m_pVideoDecFilter.get(), PinDirection::Output).get(), target.get());
                // Rendering may have picked the configured decoder itself; removing it then would
                // take out the filter just connected.
                if (chosen != m_pVideoDecFilter.get()) g->removeFilter(Ref<Filter>(chosen));
            }
        }
    m_pVidWin = nullptr;
    if (auto* face = dynamic_cast<plat::VideoWindow*>(m_pVideoFilter.get()))
        m_pVidWin = Ref<plat::Object>(static_cast<plat::Object*>(face));
    g->setSyncSource(false);
    return true;
}

// The result is that of activating the page, so success does not say that the values were
// accepted. Only the first page the filter offers is used.
HResult CTVCont::ConfigureNetRender(Filter* filter, const std::string& group, int32_t port, int32_t rate,
                                    int32_t serverMode) {
    if (!filter) return plat::E_FAIL;
    auto* pages = dynamic_cast<plat::SpecifyPropertyPages*>(filter);
    if (!pages) return plat::E_NOINTERFACE;
    std::vector<Ref<plat::FilterPropertyPage>> list = pages->propertyPages();
    Ref<plat::FilterPropertyPage> page = list.empty() ? nullptr : list.front();
    if (!page) return plat::E_FAIL;
    Ref<CNetServerPropertyPageSite> site = plat::makeObject<CNetServerPropertyPageSite>();

    // A hidden pop-up holds the page's dialog while its fields are typed in.
    plat::Window host;
    plat::CreateParams cp;
    cp.className = "NDXPropClass";
    cp.style = plat::WS_POPUP | plat::WS_CLIPCHILDREN;
    cp.background = 0;
    host.create(cp);

    // A property page needs its site and objects before it is activated, and the fields exist only
    // after that.
    page->setPageSite(Ref<plat::PropertyPageSite>(site.get()));
    page->setObjects({Ref<Filter>(filter)});
    HResult hr = page->activate(host.exists() ? host.handle() : plat::kNoWindow);
    const std::vector<plat::WindowHandle> children = host.exists() ? host.children() : std::vector<plat::WindowHandle>{};
    // The page's dialog is expected as the host's first child; a child of another kind gives null
    // and leads to the named fields.
    auto* dlg = children.empty() ? nullptr : dynamic_cast<plat::Dialog*>(plat::Window::fromHandle(children.front()));
    if (dlg) {
        // Mode 1 takes the first layout and any other value the second: the port is typed into
        // field 1006 for mode 1 and into 1014 for mode 2.
        const CNetPageLayout& l = serverMode == 1 ? kMoonlightLayout : kElecardLayout;
        dlg->setDlgItemText(l.rate, plat::strprintf("%d", rate));
        dlg->setDlgItemText(l.port, plat::strprintf("%d", port));
        dlg->setDlgItemText(l.group, group);
    } else if (plat::succeeded(hr)) {
        // No dialog without a widget application: a page that names its fields takes the
        // values that way.
        page->setField("Rate", plat::strprintf("%d", rate));
        page->setField("Port", plat::strprintf("%d", port));
        page->setField("Group", group);
    }
    // Typed values stay in the page until apply hands them to the filter, so it must come before
    // deactivate.
    page->apply();
    page->deactivate();
    // The page lets go of the filter and the site before the host window goes, so it keeps no
    // reference to either after this call.
    page->setObjects({});
    page->setPageSite(nullptr);
    host.destroy();
    return hr;
}
