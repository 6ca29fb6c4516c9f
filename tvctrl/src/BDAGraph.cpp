/*
 * Assembles the receiving part of a digital TV graph inside the owner's filter graph and switches
 * it between multiplexes and services. BuildGraph clears earlier state through Reset, finds the
 * provider, submits a first tune request, adds the receiver and a new demultiplexer, and ends in
 * ConnectDemux, which wires the outputs and the optional network tap. After that a service is
 * shown by tuning (Tune or ChangeChannel), reading its tables with ReadTables, and calling
 * ShowProgram, which hands the PIDs to MapProgramStreams. These steps share the owner's filters,
 * the network code with its tuning space, and the PIDs currently mapped, so the members must
 * always match what the demultiplexers really carry.
 */
#include "BDAGraph.h"

#include <algorithm>
#include <cstdio>

#include "TVCont.h"
#include "plat/base/text.h"
#include "plat/media/capture.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"
#include "plat/media/mediatype.h"
#include "plat/media/propset.h"
#include "plat/media/transportinfo.h"

using plat::E_FAIL;
using plat::E_POINTER;
using plat::HResult;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;
using plat::S_OK;

namespace {

// BDA receiver components.
const plat::Guid KSCATEGORY_BDA_RECEIVER_COMPONENT = *plat::Guid::parse("{FD0A5AF4-B41D-11D2-9C95-00C04F7971E0}");

// Passed on as text in CTuningSpace::sNetworkType. Only the DVB cases of CreateTuningSpace set
// one; the ATSC cases leave the field at its default.
const char* const kDvbTNetworkType = "{216C62DF-6D7F-4E9A-8571-05F14EDB766A}";
const char* const kDvbSNetworkType = "{FA4B375A-45B4-4D45-8440-263957B11623}";
const char* const kDvbCNetworkType = "{DC0C0FE7-0485-4266-B93F-68FBF80ED834}";

// The filter has an output pin that offers a transport stream.
bool HasTransportOutput(plat::Filter* f) {
    // A null filter counts as having no such output, so callers need no check of their own. Only
    // the subtype is compared, not the major type.
    if (f)
        for (const plat::Ref<plat::Pin>& p : f->pins())
            if (p->direction() == plat::PinDirection::Output)
                for (const plat::MediaType& mt : p->mediaTypes())
                    if (mt.subType == plat::MEDIASUBTYPE_MPEG2_TRANSPORT) return true;
    return false;
}

// The device name up to its first space, trimmed.
std::string BaseName(const std::string& name) {
    // Trimming first matters: a leading space would otherwise be the first one found and cut the
    // name to nothing. " Alpha, T200 Tuner" becomes "Alpha, T200 Tuner" and then "Alpha,"; the
    // comma stays, and BuildGraph deals with it when it looks for an analogue tuner.
    std::string s = plat::trim(name);
    size_t sp = s.find(' ');
    if (sp != std::string::npos) s = s.substr(0, sp);
    return plat::trim(s);
}

} // namespace

// The reader is made once and afterwards only cleared, never replaced. Tune, ChangeChannel,
// ReadTables and ShowProgram rely on this and use it without a null check.
CBDAGraph::CBDAGraph() : m_pReader(std::make_unique<CPsiReader>()) {}

// The reader holds the section reader interface it was given in ReadTables, so it is let go first,
// while the filter members are still alive; those are destroyed after this body.
CBDAGraph::~CBDAGraph() {
    m_pReader.reset();
}

// Messages sent through here carry the BuildGraph name even when CreateTuningSpace or
// CreateNetworkProvider sends them. Without an owner they are dropped.
void CBDAGraph::Trace(const char* text) {
    if (m_pOwner) m_pOwner->TraceStep("CBDAGraph::BuildGraph", 0, text);
}

// ---- tuning spaces and requests ----

HResult CBDAGraph::CreateTuningSpace() {
    // The space is filled aside and moved into m_pTuningSpace only at the end, so an unknown
    // network code leaves the member as it was.
    auto space = std::make_unique<CTuningSpace>();
    space->nNetworkCode = m_nNetworkCode;
    switch (m_nNetworkCode) {
    case plat::kNetworkCodeDvbT:
        Trace("Tuning Space For DVB_T");
        space->nSystemType = 1;
        space->sNetworkType = kDvbTNetworkType;
        break;
    case plat::kNetworkCodeDvbS:
        space->nSystemType = 2;
        space->sNetworkType = kDvbSNetworkType;
        break;
    case plat::kNetworkCodeDvbC:
        space->nSystemType = 0;
        space->sNetworkType = kDvbCNetworkType;
        break;
    // For ATSC the space carries the range of physical channels instead of a network type.
    // CreateATSCTuneRequest checks against it: 2 to 69 for antenna, 1 to 158 for cable.
    case plat::kNetworkCodeAtscAntenna:
        space->nMinPhysical = 2;
        space->nMaxPhysical = 69;
        break;
    case plat::kNetworkCodeAtscCable:
        space->nMinPhysical = 1;
        space->nMaxPhysical = 158;
        break;
    default:
        // The system knows tuning spaces 3 and 5 only.
        return E_FAIL;
    }
    m_pTuningSpace = std::move(space);
    return S_OK;
}

const CCaptureDevice* CBDAGraph::CurrentDevice() const {
    // Looked up anew on each call, so the answer follows the owner's m_nCaptureIndex. Callers must
    // expect null: CreateNetworkProvider then assumes an ATSC device, and DeviceName falls back to
    // the owner's capture name.
    return m_pOwner ? m_pOwner->m_aCaptureDevices.GetAt(m_pOwner->m_nCaptureIndex) : nullptr;
}

bool CBDAGraph::IsNetworkTunerDevice() const {
    // BuildGraph uses this answer twice: to decide whether a missing network provider is final or
    // the device's own capture filter may stand in, and to choose how the receiver is found.
    const CCaptureDevice* dev = CurrentDevice();
    return dev && dev->m_bDigital;
}

Ref<plat::Filter> CBDAGraph::FindFilter(const plat::Guid& category, const std::string& name, bool whole, int index) {
    // When the hook is set it replaces the owner's search completely: a null from it is the final
    // answer and is not followed by a second search.
    if (m_pfnFindFilter) return m_pfnFindFilter(category, name, whole, index);
    return m_pOwner ? m_pOwner->EnumerateAndBindFilter(category, name.c_str(), whole, index) : nullptr;
}

std::string CBDAGraph::DeviceName() const {
    const CCaptureDevice* dev = CurrentDevice();
    if (!dev) return m_pOwner ? m_pOwner->m_sCaptureName : std::string();
    // The tuner name goes before the friendly name; the latter serves only when the former is
    // empty.
    return dev->m_sTunerName.empty() ? dev->m_sFriendlyName : dev->m_sTunerName;
}

// Devices whose names share their first word (two tuners of one maker) would all find
// the first of them by that word: a filter of the device's whole name is the device itself.
Ref<plat::Filter> CBDAGraph::FindDeviceFilter(const plat::Guid& category, int index) {
    // For "Alpha T200" the first search asks for the full name as a whole and the second for
    // "Alpha" as a part. A name of one word equals its base, so only the second search runs. The
    // index tells apart devices of the same name.
    const std::string name = plat::trim(DeviceName());
    const std::string base = BaseName(name);
    if (!name.empty() && name != base)
        if (Ref<plat::Filter> own = FindFilter(category, name, true, index)) return own;
    return FindFilter(category, base, false, index);
}

HResult CBDAGraph::CreateNetworkProvider() {
    const CCaptureDevice* dev = CurrentDevice();
    // Without a device the type is ATSC, which lands in the default case below together with every
    // type that is not one of the three DVB ones. There m_nATSCInput decides: 1 is antenna, any
    // other value is cable.
    const int32_t type = dev ? dev->m_nType : kDeviceATSC;
    switch (type) {
    case kDeviceDVBT: m_nNetworkCode = plat::kNetworkCodeDvbT; break;
    case kDeviceDVBS: m_nNetworkCode = plat::kNetworkCodeDvbS; break;
    case kDeviceDVBC: m_nNetworkCode = plat::kNetworkCodeDvbC; break;
    default: m_nNetworkCode = m_nATSCInput == 1 ? plat::kNetworkCodeAtscAntenna : plat::kNetworkCodeAtscCable; break;
    }
    // An existing space is kept as it is, even if the network code has just changed. BuildGraph
    // avoids a mismatch by calling Reset first, which drops the old space.
    if (!m_pTuningSpace) {
        HResult hr = CreateTuningSpace();
        if (plat::failed(hr)) {
            Trace("Call Tuning Space Failed");
            return hr;
        }
    }
    // The network code and the tuning space are set before this point on purpose: when no network
    // tuner is found and BuildGraph falls back to the capture filter, its first tune request still
    // needs both.
    if (!m_pOwner || !m_pGraph) return E_FAIL;
    // The media layer's network tuner device takes the tune requests of the tuning space
    // itself: it is the network provider of its network, found among the network tuners
    // by the device's name.
    Ref<plat::Filter> f = FindDeviceFilter(plat::KSCATEGORY_BDA_NETWORK_TUNER, dev ? dev->m_nNamesake : 0);
    // Finding a filter by name is not enough; it must also take tune requests. The member is set
    // only after this test, so a failed search leaves no provider behind.
    if (!plat::queryInterface<plat::DigitalTuner>(f)) {
        Trace("Create Network Provider Failed");
        return E_FAIL;
    }
    m_pNetworkProvider = f;
    return m_pGraph->addFilter(f, "Network Provider");
}

// The values go into a local request that is copied to *out at the end, so a refused call leaves
// the caller's request untouched. Ids and frequencies are not checked: -1 passes through and
// stands for an open value, as in the first request of BuildGraph.
HResult CBDAGraph::CreateDVBTuneRequest(int32_t code, int32_t frequency, int32_t symbolRate, int32_t onid, int32_t tsid,
                                       int32_t sid, plat::TuneRequest* out) {
    if (!out) return E_POINTER;
    if (!m_pTuningSpace || m_pTuningSpace->IsATSC()) return E_FAIL;
    plat::TuneRequest r;
    r.networkCode = code;
    r.frequencyKHz = frequency;
    // Stored for every network, also where the same argument is a bandwidth. For DVB-T a value of
    // 8 gives symbolRate 8 and bandwidthMHz 8, while 6875 or -1 leaves bandwidthMHz at its
    // default.
    r.symbolRate = symbolRate;
    // The terrestrial locator's second value is the channel bandwidth (MHz).
    if (code == plat::kNetworkCodeDvbT && symbolRate > 0 && symbolRate <= 10) r.bandwidthMHz = symbolRate;
    // Callers pass neither polarisation nor LNB frequencies. The first comes from m_nPolarisation,
    // which must therefore be set before the request is built, the others from the tuning space.
    if (code == plat::kNetworkCodeDvbS) {
        r.polarisation = m_nPolarisation;
        r.lnbLowKHz = m_pTuningSpace->nLnbLowKHz;
        r.lnbHighKHz = m_pTuningSpace->nLnbHighKHz;
        r.lnbSwitchKHz = m_pTuningSpace->nLnbSwitchKHz;
    }
    r.onid = onid;
    r.tsid = tsid;
    r.sid = sid;
    *out = r;
    return S_OK;
}

HResult CBDAGraph::CreateDVBTTuneRequest(int32_t f, int32_t s, int32_t onid, int32_t tsid, int32_t sid, plat::TuneRequest* out) {
    return CreateDVBTuneRequest(plat::kNetworkCodeDvbT, f, s, onid, tsid, sid, out);
}
HResult CBDAGraph::CreateDVBCTuneRequest(int32_t f, int32_t s, int32_t onid, int32_t tsid, int32_t sid, plat::TuneRequest* out) {
    return CreateDVBTuneRequest(plat::kNetworkCodeDvbC, f, s, onid, tsid, sid, out);
}
HResult CBDAGraph::CreateDVBSTuneRequest(int32_t f, int32_t s, int32_t onid, int32_t tsid, int32_t sid, plat::TuneRequest* out) {
    return CreateDVBTuneRequest(plat::kNetworkCodeDvbS, f, s, onid, tsid, sid, out);
}

// Needs an ATSC tuning space and writes *out only on success. With the cable range of 1 to 158,
// channel 39 stays 39, while 0 and 200 both become 158.
HResult CBDAGraph::CreateATSCTuneRequest(int32_t physical, int32_t major, int32_t minor, plat::TuneRequest* out) {
    if (!out) return E_POINTER;
    if (!m_pTuningSpace || !m_pTuningSpace->IsATSC()) return E_FAIL;
    plat::TuneRequest r;
    r.networkCode = m_pTuningSpace->nNetworkCode;
    // A value of -2 means "not given" and leaves the field at the default of TuneRequest. A value
    // of -1 is passed on, and CurrentRequest later treats it as open.
    if (major != -2) r.majorChannel = major;
    if (minor != -2) r.minorChannel = minor;
    // Out of range (either side) gives the highest channel.
    r.physicalChannel = physical < m_pTuningSpace->nMinPhysical || physical > m_pTuningSpace->nMaxPhysical
                            ? m_pTuningSpace->nMaxPhysical
                            : physical;
    *out = r;
    return S_OK;
}

// ---- assembly ----

HResult CBDAGraph::BuildGraph(CTVCont* owner, bool timeShift) {
    m_pOwner = owner;
    m_bTimeShift = timeShift;
    // Cleared before the first check, so a build that stops early does not keep the flag of an
    // earlier one.
    m_bGraphBuilt = false;
    if (!owner || !owner->m_pGraph) return E_FAIL;
    // Borrowed from the owner, not owned: the filter graph has to outlive every later call that
    // uses m_pGraph. The many tests of a filter's graph() against it find out whether an owner's
    // filter is part of this graph or of another.
    m_pGraph = owner->m_pGraph.get();
    // Has to come before CreateNetworkProvider, which keeps a tuning space it finds: without this
    // step a change from a DVB-T to a cable device would go on with the old space.
    Reset(m_pGraph);

    // Network provider.
    const CCaptureDevice* dev = CurrentDevice();
    const bool networkTuner = IsNetworkTunerDevice();
    HResult hr = CreateNetworkProvider();
    if (plat::failed(hr)) {
        // A network tuner device has no other way in, so its failure ends the build. Other devices
        // go on to the fallback below.
        if (networkTuner) {
            Trace("LoadNetwork Failed");
            return hr;
        }
        // Another device: its own capture filter, when it takes tune requests, is the
        // provider (the ATSC network provider of other systems has no counterpart here).
        Ref<plat::Filter> direct = FindFilter(plat::CLSID_VideoInputDeviceCategory, plat::trim(DeviceName()), false,
                                              dev ? dev->m_nNamesake : 0);
        // No filter and a filter that takes no tune requests are treated alike: both give
        // REGDB_E_CLASSNOTREG.
        hr = plat::queryInterface<plat::DigitalTuner>(direct) ? S_OK : plat::REGDB_E_CLASSNOTREG;
        if (hr != S_OK) {
            Trace("Direct LoadNetwork Failed");
            return hr;
        }
        m_pNetworkProvider = direct;
        m_pGraph->addFilter(direct, "Network Provider");
    }

    // First tune request.
    plat::TuneRequest req;
    switch (m_nNetworkCode) {
    case plat::kNetworkCodeDvbT:
    case plat::kNetworkCodeDvbS:
    case plat::kNetworkCodeDvbC: {
        const bool dvbt = m_nNetworkCode == plat::kNetworkCodeDvbT;
        if (dvbt) Trace("Tune DVB_T");
        // All five values are open, because no channel is chosen yet. For satellite the request
        // still carries the polarisation and the LNB frequencies.
        hr = CreateDVBTuneRequest(m_nNetworkCode, -1, -1, -1, -1, -1, &req);
        if (plat::failed(hr)) {
            if (dvbt) Trace("Tune DVB_T Failed");
            return hr;
        }
        // The interface is kept in m_pTuner, and every later tune, signal query and CurrentRequest
        // goes through it. A provider without it therefore ends the build here.
        m_pTuner = plat::queryInterface<plat::DigitalTuner>(m_pNetworkProvider);
        if (!m_pTuner) {
            Trace("Get ITuner Failed");
            return plat::E_NOINTERFACE;
        }
        // The tuner takes the tuning space with each request. A request without a
        // frequency tunes nothing yet: the tuner's refusal of it is no failure.
        hr = m_pTuner->tune(req);
        if (plat::failed(hr) && hr != plat::E_INVALIDARG) {
            if (dvbt) Trace(plat::strprintf("Tune Request Failed (0x%x)", unsigned(hr)).c_str());
            return hr;
        }
        break;
    }
    default:
        // Reset has just set these to physical channel 39 with major and minor -1. Channel 39 lies
        // inside both ATSC ranges, so it is used unchanged. Unlike the DVB case this request names
        // a channel, and any refusal of it ends the build.
        hr = CreateATSCTuneRequest(m_nPhysical, m_nMajor, m_nMinor, &req);
        if (plat::failed(hr)) return hr;
        m_pTuner = plat::queryInterface<plat::DigitalTuner>(m_pNetworkProvider);
        if (!m_pTuner) {
            Trace("Get ITuner Failed");
            return plat::E_NOINTERFACE;
        }
        hr = m_pTuner->tune(req);
        if (plat::failed(hr)) return hr;
        break;
    }

    // Set as soon as the provider has taken the first request. The receiver and the demultiplexer
    // follow, and what happens to them is told by the return value, not by this flag.
    m_bGraphBuilt = true;
    if (networkTuner) {
        // Tuner, analogue tuner and receiver of a network tuner device.
        const std::string base = BaseName(DeviceName());
        const int index = dev ? dev->m_nNamesake : 0;
        // The network tuner device is the provider found above; its filter is the tuner.
        m_pTunerFilter = m_pNetworkProvider;
        if (!m_pTunerFilter) {
            Trace("Cannot Find Tuner");
        } else {
            // The owner's analogue tuner is searched only while it has none. The tries get looser:
            // for "Alpha,Pro T200" first "Alpha,Pro", then "Alpha" (the part before the last
            // comma), then an empty name. Finding none is no error, and the filter is handed to
            // the owner only once the graph has taken it.
            if (!owner->m_pTunerFilter) {
                Ref<plat::Filter> analog = FindFilter(plat::AM_KSCATEGORY_TVTUNER, base, false, 0);
                const size_t comma = base.rfind(',');
                if (!analog && comma != std::string::npos)
                    analog = FindFilter(plat::AM_KSCATEGORY_TVTUNER, base.substr(0, comma), false, 0);
                if (!analog) analog = FindFilter(plat::AM_KSCATEGORY_TVTUNER, "", false, 0);
                if (analog && plat::succeeded(m_pGraph->addFilter(analog, "Analog Tuner"))) owner->m_pTunerFilter = analog;
            }
            // The media layer's tuners deliver the transport stream themselves: such a
            // tuner is its own receiver. Others get a receiver component of their own.
            if (!HasTransportOutput(m_pTunerFilter.get())) {
                // A receiver component is preferred, and a capture device of the same name is the
                // second choice. The index keeps the receiver paired with the right one of two
                // devices of the same name.
                m_pCapture = FindDeviceFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, index);
                if (!m_pCapture) m_pCapture = FindDeviceFilter(plat::CLSID_VideoInputDeviceCategory, index);
                if (m_pCapture) m_pGraph->addFilter(m_pCapture, "Capture");
                if (!m_pCapture || ConnectFilters(m_pTunerFilter.get(), m_pCapture.get(), false) != S_OK) {
                    // A receiver that cannot be connected is taken out again before the owner
                    // looks for another, so no unconnected filter stays in the graph.
                    if (m_pCapture) m_pGraph->removeFilter(m_pCapture);
                    m_pCapture = nullptr;
                    // Last resort: the tuner's first output pin is given to the owner, which tries
                    // filters of the receiver category on it. If this fails too, m_pCapture stays
                    // null and ConnectDemux has nothing to connect the receiver side with.
                    Ref<Pin> out;
                    for (const Ref<Pin>& p : m_pTunerFilter->pins())
                        if (!out && p->direction() == PinDirection::Output) out = p;
                    if (out) {
                        m_pCapture = owner->AddCategoryFilterAndConnect(out.get(), KSCATEGORY_BDA_RECEIVER_COMPONENT);
                        Trace(m_pCapture ? "Connected" : "Cannot Find Capture To Connect");
                    } else {
                        Trace("Cannot Find Tuner Pin");
                    }
                }
            } else {
                // Tuner, provider and receiver are now one and the same filter under three
                // members. Reset allows for this and removes it only once.
                m_pCapture = m_pTunerFilter;
            }
        }
    } else {
        // Any other device: its receiver by the device name as it stands, unless the
        // provider found for it delivers the stream itself.
        if (HasTransportOutput(m_pNetworkProvider.get())) {
            m_pCapture = m_pNetworkProvider;
        } else {
            const std::string name = plat::trim(DeviceName());
            const int index = dev ? dev->m_nNamesake : 0;
            // Here the full trimmed name is searched as a part, without the cut to the first word
            // that network tuners get. If both categories give nothing, the build goes on; without
            // a tee in the graph, ConnectDemux then returns E_FAIL.
            m_pCapture = FindFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, name, false, index);
            if (!m_pCapture) m_pCapture = FindFilter(plat::CLSID_VideoInputDeviceCategory, name, false, index);
            if (m_pCapture) m_pGraph->addFilter(m_pCapture, "Capture");
        }
    }

    // Demultiplexer.
    if (owner->m_pMpegDemuxFilter) {
        // This filter belongs to the owner, so Reset does not remove it. It has to be a new one
        // for each build: Reset set m_nMappedVideo and m_nMappedAudio to 0, which is true only of
        // a demultiplexer with nothing mapped.
        m_pGraph->removeFilter(owner->m_pMpegDemuxFilter);
        owner->m_pMpegDemuxFilter = nullptr;
    }
    Ref<plat::Filter> demux;
    hr = m_pfnCreateFilter ? m_pfnCreateFilter(plat::CLSID_MPEG2Demultiplexer, &demux)
                           : plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &demux);
    if (plat::failed(hr)) return hr;
    owner->m_pMpegDemuxFilter = demux;
    hr = m_pGraph->addFilter(demux, "Demux");
    if (plat::failed(hr)) return hr;
    return ConnectDemux();
}

// Brings the object back to its state before a build. The members are cleared after the try block,
// so they end up empty even if removing a filter throws. The owner's filters, m_nNetworkCode and
// m_nATSCInput are left alone. The return value is -1 in every case and tells nothing about
// success.
int CBDAGraph::Reset(plat::FilterGraph* graph) {
    try {
        if (m_pReader) m_pReader->Clear();
        if (graph) {
            // Several members may hold the same filter: a tuner that delivers the stream itself is
            // provider, tuner and receiver at once. The list makes sure it is removed a single
            // time.
            std::vector<Ref<plat::Filter>> done;
            for (Ref<plat::Filter>* f :
                 {&m_pNetMux, &m_pNetDemux, &m_pTIF, &m_pSections, &m_pNetworkProvider, &m_pCapture, &m_pTunerFilter}) {
                if (!*f || std::find(done.begin(), done.end(), *f) != done.end()) continue;
                done.push_back(*f);
                // A filter that sits in another graph, or in none, is only released, not removed.
                if ((*f)->graph() == graph) graph->removeFilter(*f);
            }
        }
    } catch (...) {
    }
    m_pTuningSpace.reset();
    m_pTuner = nullptr;
    m_pNetworkProvider = nullptr;
    m_pCapture = nullptr;
    m_pTIF = nullptr;
    m_pSections = nullptr;
    m_pTunerFilter = nullptr;
    m_pNetDemux = nullptr;
    m_pNetMux = nullptr;
    // The starting values of the first ATSC request: channel 39, everything else open.
    m_nPhysical = 39;
    m_nMajor = m_nMinor = m_nFrequency = m_nSymbolRate = m_nONID = m_nTSID = m_nSID = -1;
    m_nSignal = 0;
    m_nVideoBase = 0;
    // These PIDs describe what is mapped on demultiplexers that are being given up. Kept, they
    // would make the next mapping of the same PIDs look already done.
    m_nMappedVideo = m_nMappedAudio = 0;
    m_nMappedProgram = -1;
    m_nTapVideo = m_nTapAudio = 0;
    m_nTapLeftOut = 0;
    m_mapStreamTypes.clear();
    m_bTablesRead = false;
    m_nReadTSID = -1;
    // INT32_MIN can't be mistaken for a place that was tuned, whereas -1 is a value m_nFrequency
    // does take while nothing is tuned.
    m_nReadTSIDLocator = m_nReadLocator = INT32_MIN;
    // The entries are keyed by transport stream id alone. After a rebuild for another network the
    // same id may stand for a different multiplex, so nothing is carried over.
    m_mapKnownStreams.clear();
    return -1;
}

// Tries each free output of `up` with each free input of `down` in pin order and stops at the
// first pair that gives S_OK. Other success codes do not count as a connection. The result is S_OK
// or E_FAIL, nothing else, so callers may test with either failed() or a comparison.
HResult CBDAGraph::ConnectFilters(plat::Filter* up, plat::Filter* down, bool direct) {
    if (!up || !down || !m_pGraph) return E_FAIL;
    for (const Ref<Pin>& out : up->pins()) {
        if (out->direction() != PinDirection::Output || out->connectedTo()) continue;
        for (const Ref<Pin>& in : down->pins()) {
            if (in->direction() != PinDirection::Input || in->connectedTo()) continue;
            HResult hr = direct ? m_pGraph->connectDirect(out.get(), in.get()) : m_pGraph->connect(out.get(), in.get());
            if (hr == S_OK) return S_OK;
        }
    }
    return E_FAIL;
}

HResult CBDAGraph::ConnectDemux() {
    CTVCont* o = m_pOwner;
    if (!o || !m_pGraph || !o->m_pMpegDemuxFilter) return E_FAIL;
    static const char* const kFn = "CBDAGraph::ConnectDemux";
    plat::Filter* demux = o->m_pMpegDemuxFilter.get();
    HResult hr = S_OK;
    // The owner's tee is used only if it is in this very graph. The stream then runs receiver,
    // tee, demultiplexer, which leaves the tee free to feed a file writer and the network tap as
    // well.
    if (o->m_pTeeFilter2 && o->m_pTeeFilter2->graph() == m_pGraph) {
        if (m_pCapture && plat::failed(ConnectFilters(m_pCapture.get(), o->m_pTeeFilter2.get(), false)))
            o->TraceStep(kFn, 0, "Cannot Connect Cap to Tee");
        // Beside a renderer the second file writer is connected only while a recording
        // runs: idle, it would hold the stream while the graph waits for its first picture.
        // The timeshift graph has no renderer and keeps its writer connected.
        if (m_bTimeShift && o->m_pFileWriteFilter &&
            plat::failed(ConnectFilters(o->m_pTeeFilter2.get(), o->m_pFileWriteFilter.get(), false)))
            o->TraceStep(kFn, 0, "Cannot Connect Tee to File");
        hr = ConnectFilters(o->m_pTeeFilter2.get(), demux, false);
    } else {
        // Without the owner's tee the receiver feeds the demultiplexer directly.
        hr = m_pCapture ? ConnectFilters(m_pCapture.get(), demux, false) : E_FAIL;
    }
    if (hr != S_OK) o->TraceStep(kFn, 0, "Cannot Connect Tee to Demux");
    if (plat::failed(hr)) return hr;

    // The elementary streams get pins of their own; their PIDs are mapped once the tables
    // of the tuned service are read.
    if (auto* d = dynamic_cast<plat::Mpeg2Demultiplexer*>(demux)) {
        // The pins are made only if missing, so a demultiplexer that brings them along is not
        // given a second pair. The new pins are not taken over here, because the classification
        // below finds them by media type.
        if (!demux->findPin("Video"))
            d->createOutputPin(plat::MediaType(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_MPEG2_VIDEO), "Video", nullptr);
        if (!demux->findPin("Audio"))
            d->createOutputPin(plat::MediaType(plat::MEDIATYPE_Audio, plat::MEDIASUBTYPE_MPEG1AudioPayload), "Audio", nullptr);
    }

    // Transport information filter.
    if (!m_pTIF) {
        // The filter is looked up once and then kept. SubmitRequest resets it after each tune, and
        // TransportServices reads the list of services from it.
        m_pTIF = FindFilter(plat::KSCATEGORY_BDA_TRANSPORT_INFORMATION, "BDA MPEG2 Transport Information Filter", true, 0);
        if (m_pTIF) m_pGraph->addFilter(m_pTIF, "TIF");
        if (!m_pTIF || plat::failed(ConnectFilters(demux, m_pTIF.get(), true)))
            o->TraceStep(kFn, 0, "Cannot Connect Demux to TIF1");
    } else if (plat::failed(ConnectFilters(demux, m_pTIF.get(), true))) {
        // Reached when ConnectDemux runs again without a Reset in between, since Reset sets m_pTIF
        // to null.
        o->TraceStep(kFn, 0, "Cannot Connect Demux to TIF2");
    }

    // Pin classification.
    m_nTIFPin = m_nSECPin = m_nVideoPin = m_nAudioPin = -1;
    // The four pin numbers are positions in this list of outputs, not in demux->pins(): with an
    // input first and "Video" second, Video has number 0. The list is taken once and used by both
    // loops below, so the numbers stay valid while connections are made.
    std::vector<Ref<Pin>> outputs;
    for (const Ref<Pin>& p : demux->pins())
        if (p->direction() == PinDirection::Output) outputs.push_back(p);
    for (int i = 0; i < int(outputs.size()); ++i) {
        // All offered types of a pin are looked at. If several pins fit one class the last one
        // keeps the number, and a class without a pin stays at -1, which no loop index can equal.
        for (const plat::MediaType& mt : outputs[size_t(i)]->mediaTypes()) {
            if (mt.majorType == plat::MEDIATYPE_MPEG2_SECTIONS &&
                (mt.subType == plat::MEDIASUBTYPE_ATSC_SI || mt.subType == plat::MEDIASUBTYPE_DVB_SI))
                m_nTIFPin = i;
            else if (mt.majorType == plat::MEDIATYPE_MPEG2_SECTIONS && mt.subType == plat::MEDIASUBTYPE_MPEG2DATA)
                m_nSECPin = i;
            else if (mt.majorType == plat::MEDIATYPE_Video || mt.subType == plat::MEDIASUBTYPE_MPEG2_VIDEO)
                m_nVideoPin = i;
            else if (mt.majorType == plat::MEDIATYPE_Audio)
                m_nAudioPin = i;
        }
    }
    if (m_nTIFPin < 0) o->TraceStep(kFn, 0, "Cannot find TIF pin");
    if (m_nVideoPin < 0) o->TraceStep(kFn, 0, "Cannot find Video pin");
    if (m_nAudioPin < 0) o->TraceStep(kFn, 0, "Cannot find Audio pin");
    if (m_nSECPin < 0) o->TraceStep(kFn, 0, "Cannot find SEC pin");

    // Rendering.
    auto firstInput = [](plat::Filter* f) -> Ref<Pin> {
        // Gives null for a null filter and when no input is free. Connected inputs are passed
        // over, so repeated calls move on to the next free one.
        if (f)
            for (const Ref<Pin>& p : f->pins())
                if (p->direction() == PinDirection::Input && !p->connectedTo()) return p;
        return nullptr;
    };
    for (int i = 0; i < int(outputs.size()); ++i) {
        Pin* pin = outputs[size_t(i)].get();
        // Leaves alone what is wired already, such as the pin connected to the transport
        // information filter above.
        if (pin->connectedTo()) continue;
        if (i == m_nSECPin) {
            // This case stands before the time shift case, so tables can be read in both kinds of
            // graph. ReadTables and ShowProgram get their sections from this filter and return
            // false or do without when it is missing.
            if (!m_pSections) {
                m_pSections = FindFilter(plat::KSCATEGORY_BDA_TRANSPORT_INFORMATION, "MPEG-2 Sections and Tables", true, 0);
                if (m_pSections) m_pGraph->addFilter(m_pSections, "SEC");
            }
            if (m_pSections) hr = m_pGraph->connect(pin, firstInput(m_pSections.get()).get());
        } else if (m_bTimeShift || i == m_nTIFPin) {
            // In a time shift graph only picture and sound are connected, and only if there is a
            // buffer. Any other pin, like a transport information pin still free in either graph,
            // stays unconnected.
            if ((i == m_nVideoPin || i == m_nAudioPin) && o->m_pStreamBufferSink) {
                // The buffer takes the elementary streams on inputs of their own.
                Ref<Pin> in = o->m_pStreamBufferSink->findPin(i == m_nVideoPin ? "Video" : "Audio");
                // A buffer without an input of that name, or with the input taken, gets the stream
                // on its first free input instead.
                if (!in || in->connectedTo()) in = firstInput(o->m_pStreamBufferSink.get());
                hr = m_pGraph->connect(pin, in.get());
            }
        } else if (i == m_nVideoPin && o->m_pVideoFilter && o->m_pVideoFilter->graph() == m_pGraph &&
                   o->m_pOverlayMixer && o->m_pOverlayMixer->graph() == m_pGraph) {
            // Through the overlay mixer: decoder (and post-processing) before it.
            auto inGraph = [this](const Ref<plat::Filter>& f) { return f && f->graph() == m_pGraph ? f.get() : nullptr; };
            // Decoder and post-processor are optional. One that is missing or belongs to another
            // graph becomes null here and is left out of the chain.
            plat::Filter* dec = inGraph(o->m_pVideoDecFilter);
            plat::Filter* post = inGraph(o->m_pVideoPostProcess);
            plat::Filter* overlay = o->m_pOverlayMixer.get();
            // The pin into `to`, through `via` when there is one.
            auto renderThrough = [&](Pin* from, plat::Filter* via, plat::Filter* to) -> HResult {
                if (via) {
                    // A success code other than S_OK is turned into E_FAIL, so the chain is not
                    // continued behind a decoder that was not connected properly.
                    HResult r = m_pGraph->connect(from, firstInput(via).get());
                    if (r != S_OK) return plat::failed(r) ? r : E_FAIL;
                    return ConnectFilters(via, to, false);
                }
                return m_pGraph->connect(from, firstInput(to).get());
            };
            // The full chain is pin, decoder, post-processor, mixer, renderer; each link is made
            // only after the one before it gave S_OK. Without a post-processor the decoder goes
            // straight into the mixer, and without a decoder the pin does.
            if (post) {
                hr = renderThrough(pin, dec, post);
                if (hr == S_OK) hr = ConnectFilters(post, overlay, false) == S_OK ? ConnectFilters(overlay, o->m_pVideoFilter.get(), false) : E_FAIL;
            } else {
                hr = renderThrough(pin, dec, overlay);
                if (hr == S_OK) hr = ConnectFilters(overlay, o->m_pVideoFilter.get(), false);
            }
            // Two simpler chains follow if the first did not work: decoder and renderer without
            // the mixer, then the renderer alone. Both need the pin to be free still: once it is
            // connected to a decoder, a later link that fails is not tried another way.
            if (hr != S_OK && !pin->connectedTo()) hr = renderThrough(pin, dec, o->m_pVideoFilter.get());
            if (hr != S_OK && !pin->connectedTo()) hr = m_pGraph->connect(pin, firstInput(o->m_pVideoFilter.get()).get());
        } else if (i == m_nVideoPin && o->m_pVideoFilter && o->m_pVideoFilter->graph() == m_pGraph) {
            // Starts as failed so that the direct connection below is also tried when no decoder
            // is in this graph.
            hr = E_FAIL;
            if (o->m_pVideoDecFilter && o->m_pVideoDecFilter->graph() == m_pGraph &&
                m_pGraph->connect(pin, firstInput(o->m_pVideoDecFilter.get()).get()) == S_OK) {
                // `last` is the end of the chain so far. The post-processor becomes part of it
                // only if it could be connected; otherwise the decoder itself goes to the renderer
                // and the picture is shown unprocessed.
                plat::Filter* last = o->m_pVideoDecFilter.get();
                if (o->m_pVideoPostProcess && o->m_pVideoPostProcess->graph() == m_pGraph &&
                    ConnectFilters(last, o->m_pVideoPostProcess.get(), false) == S_OK)
                    last = o->m_pVideoPostProcess.get();
                hr = ConnectFilters(last, o->m_pVideoFilter.get(), false);
            }
            if (plat::failed(hr) && !pin->connectedTo())
                hr = m_pGraph->connect(pin, firstInput(o->m_pVideoFilter.get()).get());
        } else if (i == m_nAudioPin && o->m_pAudioFilter && o->m_pAudioFilter->graph() == m_pGraph) {
            // Same scheme as for the picture without a mixer: through the decoder if there is one,
            // and straight to the renderer only while the pin is still free.
            hr = E_FAIL;
            if (o->m_pAudioDecFilter && o->m_pAudioDecFilter->graph() == m_pGraph &&
                m_pGraph->connect(pin, firstInput(o->m_pAudioDecFilter.get()).get()) == S_OK)
                hr = ConnectFilters(o->m_pAudioDecFilter.get(), o->m_pAudioFilter.get(), false);
            if (plat::failed(hr) && !pin->connectedTo())
                hr = m_pGraph->connect(pin, firstInput(o->m_pAudioFilter.get()).get());
        } else if (i != m_nTIFPin) {
            // Takes every remaining output of a live graph, including the picture or sound pin
            // when the owner has no renderer for it in this graph.
            hr = m_pGraph->render(pin);
        }
    }
    // The live picture does not depend on the network: a tap that cannot be wired is traced.
    ConnectNetworkTap();
    return hr;
}

// Builds a second branch from the owner's tee: demultiplexer, multiplexer, network renderer. It
// has a demultiplexer of its own so that it can carry nothing while the live one shows a service
// it cannot send. True means the tap stands or is not wanted (m_nStartInServerMode is 0); false
// means it was wanted and could not be built.
bool CBDAGraph::ConnectNetworkTap() {
    CTVCont* o = m_pOwner;
    if (!o || !m_pGraph || o->m_nStartInServerMode == 0) return true;
    static const char* const kFn = "CBDAGraph::ConnectNetworkTap";
    // The multiplexer marks a finished tap. That is why `fail` below sets it to null: a later call
    // then builds the branch from the start instead of stopping here.
    if (m_pNetMux && m_pNetMux->graph() == m_pGraph) return true;
    plat::Filter* tee = o->m_pTeeFilter2 && o->m_pTeeFilter2->graph() == m_pGraph ? o->m_pTeeFilter2.get() : nullptr;
    if (!tee || !o->m_pNetRender) {
        o->TraceStep(kFn, 0, "Cannot find Tee or Net Render");
        return false;
    }
    auto create = [&](const plat::Guid& clsid, Ref<plat::Filter>* out) {
        return m_pfnCreateFilter ? m_pfnCreateFilter(clsid, out) : plat::createFilter(clsid, out);
    };
    // What was added goes again, so the tee's spare output and the renderer stay free.
    auto fail = [&](const char* step) {
        o->TraceStep(kFn, 0, step);
        for (Ref<plat::Filter>* f : {&m_pNetMux, &m_pNetDemux}) {
            if (*f && (*f)->graph() == m_pGraph) m_pGraph->removeFilter(*f);
            *f = nullptr;
        }
        return false;
    };
    if (plat::failed(create(plat::CLSID_MPEG2Demultiplexer, &m_pNetDemux)) || !m_pNetDemux ||
        plat::failed(m_pGraph->addFilter(m_pNetDemux, "Net Demux")))
        return fail("Cannot Create Net Demux");
    if (ConnectFilters(tee, m_pNetDemux.get(), false) != S_OK) return fail("Cannot Connect Tee to Net Demux");
    auto* demux = dynamic_cast<plat::Mpeg2Demultiplexer*>(m_pNetDemux.get());
    if (!demux) return fail("Cannot Create Net Demux");
    Ref<Pin> video, audio;
    // The pins must exist before MapNetworkTap runs, since it maps the PIDs to them by the names
    // "Video" and "Audio".
    demux->createOutputPin(plat::MediaType(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_MPEG2_VIDEO), "Video", &video);
    demux->createOutputPin(plat::MediaType(plat::MEDIATYPE_Audio, plat::MEDIASUBTYPE_MPEG1AudioPayload), "Audio", &audio);
    // The service shown now, when its streams are known already (and the tap carries them).
    m_nTapVideo = m_nTapAudio = 0;
    // A new demultiplexer carries nothing, hence the zeros above. With the PIDs of an earlier tap
    // still in place, this call would find them unchanged and return without mapping them.
    MapNetworkTap();

    if (plat::failed(create(plat::CLSID_MPEG2Multiplexer, &m_pNetMux)) || !m_pNetMux ||
        plat::failed(m_pGraph->addFilter(m_pNetMux, "Net Mux")))
        return fail("Cannot Create Net Mux");
    // One time base for picture and sound (their arrival), and a stalled client's branch
    // drops data instead of holding back the tee, the live picture and a recording.
    auto live = plat::queryInterface<plat::LiveMultiplexer>(m_pNetMux);
    if (!live || plat::failed(live->setLive())) return fail("Cannot Make Net Mux Live");
    Ref<Pin> muxVideo = m_pNetMux->findPin("Video"), muxAudio = m_pNetMux->findPin("Audio");
    if (!video || !muxVideo || m_pGraph->connectDirect(video.get(), muxVideo.get()) != S_OK)
        return fail("Cannot Connect Net Demux Video");
    // A service without sound the multiplexer can carry still sends its picture.
    if (!audio || !muxAudio || m_pGraph->connectDirect(audio.get(), muxAudio.get()) != S_OK)
        o->TraceStep(kFn, 0, "Cannot Connect Net Demux Audio");

    // The renderer belongs to the owner and may be in a graph already, so it is added only if it
    // has none. For the same reason `fail` does not remove it.
    if (!o->m_pNetRender->graph() && plat::failed(m_pGraph->addFilter(o->m_pNetRender, "Net Render")))
        return fail("Cannot Add Net Render");
    Ref<Pin> in;
    for (const Ref<Pin>& p : o->m_pNetRender->pins())
        if (!in && p->direction() == PinDirection::Input) in = p;
    // The renderer may still be connected to an earlier source. Its input has to be freed first,
    // because it is about to take the multiplexer's output.
    if (in && in->connectedTo()) m_pGraph->disconnect(in.get());
    Ref<Pin> out = m_pNetMux->findPin("Output");
    if (!in || !out || m_pGraph->connectDirect(out.get(), in.get()) != S_OK) return fail("Cannot Connect Net Mux to Net Render");
    o->ConfigureNetRender(o->m_pNetRender.get(), o->m_sNETUDPGrp, o->m_nNETUDPPort, o->m_nNETRate, o->m_nStartInServerMode);
    o->TraceStep(kFn, 0, "Connected");
    return true;
}

// ---- tuning ----

HResult CBDAGraph::SubmitRequest(const plat::TuneRequest& request) {
    // All tune requests after the first one of BuildGraph pass through here, so that the table
    // readers are emptied after each successful tune. They are left alone when the tuner refuses.
    if (!m_pTuner) return E_FAIL;
    HResult hr = m_pTuner->tune(request);
    // The new multiplex's tables replace what the readers collected.
    if (plat::succeeded(hr)) {
        if (auto data = plat::queryInterface<plat::Mpeg2Data>(m_pSections)) data->cancelRequests();
        if (auto tif = plat::queryInterface<plat::TransportInformation>(m_pTIF)) tif->reset();
    }
    return hr;
}

// Returns true only with at least one service in the list, which is what lets CurrentRequest use
// front() unchecked.
bool CBDAGraph::TransportServices(std::vector<plat::TransportService>* out) const {
    auto tif = plat::queryInterface<plat::TransportInformation>(m_pTIF);
    return tif && out && tif->services(out) == S_OK && !out->empty();
}

// Returns the tuner's request with open values (-1) filled from the first service of the
// multiplex. With onid 1, tsid -1, sid -1 and a first service of tsid 7 and program 101, the
// result is 1, 7, 101. Values that are set are not overwritten. If no services are known yet the
// result is still true, and the -1 values stay.
bool CBDAGraph::CurrentRequest(plat::TuneRequest* out) const {
    if (!m_pTuner || !out || plat::failed(m_pTuner->currentRequest(out))) return false;
    const bool atsc = out->networkCode == plat::kNetworkCodeAtscAntenna || out->networkCode == plat::kNetworkCodeAtscCable;
    const bool open = atsc ? out->majorChannel == -1 || out->minorChannel == -1
                           : out->onid == -1 || out->tsid == -1 || out->sid == -1;
    std::vector<plat::TransportService> services;
    if (!open || !TransportServices(&services)) return true;
    const plat::TransportService& first = services.front();
    if (atsc) {
        if (out->majorChannel == -1) out->majorChannel = first.major;
        if (out->minorChannel == -1) out->minorChannel = first.minor;
    } else {
        if (out->onid == -1) out->onid = first.onid;
        if (out->tsid == -1) out->tsid = first.tsid;
        if (out->sid == -1) out->sid = first.programNumber;
    }
    return true;
}

int32_t CBDAGraph::SignalStrength() const {
    plat::SignalStatistics s;
    if (!m_pTuner || plat::failed(m_pTuner->signalStatistics(&s))) return 0;
    // A strength is reported only while a signal is present; no tuner, a failed query and no
    // signal all give 0.
    return s.present ? s.strength : 0;
}

HResult CBDAGraph::Tune(int32_t physical, int32_t major, int32_t minor) {
    // The wanted channel is stored before anything can fail, and the tables of the old one are
    // dropped at once, so that ShowProgram does not work with them after the tune.
    m_nMajor = major;
    m_nMinor = minor;
    m_nPhysical = physical;
    m_pReader->Clear();
    m_bTablesRead = false;
    // A major number of -3 asks for the physical channel alone, with no major or minor in the
    // request.
    if (major == -3) {
        TunePhysicalChannel(physical);
        return S_OK;
    }
    if (!m_pNetworkProvider) return E_FAIL;
    plat::TuneRequest req;
    HResult hr = CreateATSCTuneRequest(m_nPhysical, m_nMajor, m_nMinor, &req);
    if (plat::succeeded(hr)) {
        // An exception from the tuner is turned into E_FAIL and does not reach the caller.
        try {
            hr = SubmitRequest(req);
        } catch (...) {
            hr = E_FAIL;
        }
    }
    return hr;
}

HResult CBDAGraph::TunePhysicalChannel(int32_t physical) {
    m_nPhysical = physical;
    if (!m_pNetworkProvider || !m_pTuningSpace || !m_pTuningSpace->IsATSC()) return E_FAIL;
    plat::TuneRequest req;
    req.networkCode = m_pTuningSpace->nNetworkCode;
    // Taken as given: the limits of the tuning space, which CreateATSCTuneRequest applies, are not
    // applied here.
    req.physicalChannel = physical;
    HResult hr = E_FAIL;
    try {
        hr = SubmitRequest(req);
    } catch (...) {
        hr = E_FAIL;
    }
    if (plat::succeeded(hr)) {
        // The request went out without major and minor, so the members take its default values.
        // This also replaces the -3 that Tune stored before calling.
        m_nMajor = req.majorChannel;
        m_nMinor = req.minorChannel;
    }
    return hr;
}

HResult CBDAGraph::ChangeChannel(int32_t frequency, int32_t symbolRate, int32_t onid, int32_t tsid, int32_t sid) {
    m_nFrequency = frequency;
    m_nSymbolRate = symbolRate;
    m_nONID = onid;
    m_nTSID = tsid;
    m_nSID = sid;
    m_pReader->Clear();
    m_bTablesRead = false;
    if (!m_pNetworkProvider) return E_FAIL;
    // The DVB counterpart of Tune. On an ATSC network the values are stored and nothing is tuned,
    // which counts as success.
    if (m_nNetworkCode != plat::kNetworkCodeDvbT && m_nNetworkCode != plat::kNetworkCodeDvbS &&
        m_nNetworkCode != plat::kNetworkCodeDvbC)
        return S_OK;
    plat::TuneRequest req;
    HResult hr = CreateDVBTuneRequest(m_nNetworkCode, frequency, symbolRate, onid, tsid, sid, &req);
    if (plat::failed(hr)) return hr;
    hr = SubmitRequest(req);
    if (plat::failed(hr)) {
        if (m_pOwner) m_pOwner->TraceStep("CBDAGraph::ChangeChannel", 0, "Tune Request Failed");
        return hr;
    }
    // A service of a multiplex read before: its streams are switched with the tune, while
    // the new multiplex only begins to flow, instead of after its tables are read (which
    // still follows and corrects them should they have changed).
    auto known = m_mapKnownStreams.find(tsid);
    // The ids must be real ones: with -1 or 0 for either, no earlier read can be matched and the
    // streams wait for ReadTables.
    if (tsid > 0 && sid > 0 && known != m_mapKnownStreams.end()) {
        auto streams = known->second.find(sid);
        if (streams != known->second.end()) {
            const KnownStreams& k = streams->second;
            // Has to be set before the mapping: MapProgramStreams calls MapNetworkTap, which needs
            // the stream types to decide whether the network can carry the service. The reader was
            // cleared above and can't supply them.
            m_mapStreamTypes = {{uint32_t(k.nVideo), k.nVideoType}, {uint32_t(k.nAudio), k.nAudioType}};
            MapProgramStreams(sid, k.nVideo, k.nAudio);
        }
    }
    return S_OK;
}

void CBDAGraph::SetATSCInputType(int32_t kind) {
    // Stored in any case, so it also counts for the next build. The network code changes now only
    // if the present network is an ATSC one.
    m_nATSCInput = kind;
    if (m_nNetworkCode != plat::kNetworkCodeAtscAntenna && m_nNetworkCode != plat::kNetworkCodeAtscCable) return;
    const int32_t code = kind == 1 ? plat::kNetworkCodeAtscAntenna : plat::kNetworkCodeAtscCable;
    if (code == m_nNetworkCode) return;
    m_nNetworkCode = code;
    // The space is rebuilt because its channel range depends on the input: from cable to antenna
    // the highest channel falls from 158 to 69. Nothing is tuned here; the new space takes effect
    // with the next request.
    if (m_pTuningSpace) {
        m_pTuningSpace.reset();
        CreateTuningSpace();
    }
}

bool CBDAGraph::GetSignalStatistics() {
    if (!m_pTunerFilter || !m_pTuner) return false;
    m_nSignal = 0;  // a tuner without statistics has no strength to tell
    plat::SignalStatistics s;
    if (plat::failed(m_pTuner->signalStatistics(&s))) return false;
    m_nSignal = s.strength;
    // The result says whether there is something to receive: a lock, or at least some quality
    // without one. The strength is left in m_nSignal for the caller.
    return s.locked || s.quality > 0;
}

// Reads the tables of the tuned multiplex and remembers the streams of its programs. True means
// only that a section reader was there and the read was started; whether it finished has to be
// asked of m_pReader, as ShowProgram does.
bool CBDAGraph::ReadTables(bool scan) {
    Ref<plat::Mpeg2Data> data = plat::queryInterface<plat::Mpeg2Data>(m_pSections);
    if (!data) return false;
    // The multiplex the last finished read saw, and where it was tuned: a read on another
    // channel or frequency skips association tables still carrying that multiplex's id.
    const bool atsc = m_nNetworkCode == plat::kNetworkCodeAtscAntenna || m_nNetworkCode == plat::kNetworkCodeAtscCable;
    const int32_t locator = atsc ? m_nPhysical : m_nFrequency;
    if (m_pReader->IsDone() && m_pReader->m_nPatTSID >= 0) {
        // Taken over before BeginRead starts the reader on the new read. m_nReadLocator still
        // holds the place of the previous read at this point.
        m_nReadTSID = m_pReader->m_nPatTSID;
        m_nReadTSIDLocator = m_nReadLocator;
    }
    // If the last read saw id 7 at 506000 and 530000 is tuned now, id 7 counts as stale and is
    // skipped. Reading again at 506000 gives -1, so id 7 is accepted.
    m_pReader->m_nStaleTSID = m_nReadTSID >= 0 && m_nReadTSIDLocator != locator ? m_nReadTSID : -1;
    m_nReadLocator = locator;
    m_pReader->BeginRead();
    // What the section reader collected since the tune is kept: it drops the tables of
    // the multiplex tuned before when the new multiplex's association table comes, and
    // the reader skips an association table that still carries the old id.
    m_bTablesRead = true;
    // Source and network code must be in place before Start, which begins the read with them.
    m_pReader->m_pSectionReader = data;
    m_pReader->m_nNetworkCode = m_nNetworkCode;
    m_pReader->Start();
    // A scan is given far longer than a normal read. If time runs out or no association table
    // came, the streams and types known so far are kept.
    if (m_pReader->WaitDone(scan ? 80000 : 5000) && m_pReader->m_nPatTSID >= 0) {
        auto& known = m_mapKnownStreams[m_pReader->m_nPatTSID];
        // Emptied first, so that programs which have left the multiplex do not stay in the list.
        known.clear();
        m_mapStreamTypes.clear();
        for (const auto& [program, streams] : m_pReader->Streams()) {
            KnownStreams& k = known[program];
            k.nVideo = streams.nVideoPid;
            k.nVideoType = streams.nVideoType;
            if (!streams.aAudio.empty()) {
                // Only the first sound track is remembered, the same one ShowProgram chooses. The
                // types of all tracks go into m_mapStreamTypes below.
                k.nAudio = streams.aAudio.front().nPID;
                k.nAudioType = streams.aAudio.front().nStreamType;
            }
            if (streams.nVideoPid > 0) m_mapStreamTypes[uint32_t(streams.nVideoPid)] = streams.nVideoType;
            for (const _CPsiAudio& a : streams.aAudio)
                if (a.nPID > 0) m_mapStreamTypes[uint32_t(a.nPID)] = a.nStreamType;
        }
    }
    return true;
}

// Finds the PIDs of a program and maps them. They come from the finished read if it holds the
// program, and otherwise from the program's map table, fetched from the section reader. A program
// of 0 or less means the one the reader chose itself. Without a finished read nothing is changed
// and the result is false.
bool CBDAGraph::ShowProgram(int32_t program) {
    if (!m_pReader->IsDone()) return false;
    int32_t video = m_pReader->m_nVideoPid;
    int32_t audio = m_pReader->m_aAudio.empty() ? 0 : m_pReader->m_aAudio.front().nPID;
    if (program <= 0 || program == m_pReader->m_nProgram) {
        program = m_pReader->m_nProgram;
    } else if (m_pReader->StreamsOf(program, &video, &audio)) {
        // The read of this multiplex already holds the program's map table. After a tune
        // since (a sub-channel step) the streams are switched once the multiplex flows
        // again: its association table is back.
        if (auto data = plat::queryInterface<plat::Mpeg2Data>(m_pSections)) {
            // The table's content is not used; the call only waits for it to arrive. Its result is
            // ignored too, so the streams are switched even if it does not come in time.
            std::vector<plat::ts::Bytes> pat;
            data->getTable(0x0000, 0x00, 5000, &pat);
        }
    } else {
        // Another program of the multiplex: its map table comes from the section reader.
        auto data = plat::queryInterface<plat::Mpeg2Data>(m_pSections);
        if (!data) return false;
        std::vector<plat::ts::Bytes> pat, pmt;
        // 0 stands for "not known". It can't be a real answer, because PID 0 carries the
        // association table itself.
        int32_t pmtPid = m_pReader->PmtPidOf(program);
        if (pmtPid == 0) {
            if (data->getTable(0x0000, 0x00, 5000, &pat) != S_OK) return false;
            // A section has 8 bytes of header, entries of 4 bytes and a 4-byte CRC at the end.
            // With 16 bytes there is one entry, at 8; at 12 the loop stops before the CRC. The
            // bytes 00 65 E1 00 give program 101 and PID 0x100, the upper three bits being masked
            // off. The size test comes first because size() - 4 would wrap for a very short
            // section.
            for (const plat::ts::Bytes& s : pat)
                for (size_t i = 8; s.size() >= 12 && i + 4 <= s.size() - 4; i += 4)
                    if ((s[i] << 8 | s[i + 1]) == program) pmtPid = (s[i + 2] & 0x1F) << 8 | s[i + 3];
        }
        if (pmtPid == 0 || data->getTable(uint16_t(pmtPid), 0x02, 5000, &pmt) != S_OK) return false;
        // A separate reader parses the table, so the results of the full read in m_pReader stay as
        // they are.
        CPsiReader streams;
        // Several programs may share one map table PID, so each section is checked for the program
        // number in bytes 3 and 4 before it is parsed.
        for (const plat::ts::Bytes& s : pmt)
            if (s.size() >= 5 && (s[3] << 8 | s[4]) == program) streams.ParsePMT(s.data(), s.size());
        video = streams.m_nVideoPid;
        audio = streams.m_aAudio.empty() ? 0 : streams.m_aAudio.front().nPID;
        // The types are recorded before the mapping, as MapNetworkTap looks them up there.
        if (video > 0) m_mapStreamTypes[uint32_t(video)] = streams.m_nVideoType;
        for (const _CPsiAudio& a : streams.m_aAudio)
            if (a.nPID > 0) m_mapStreamTypes[uint32_t(a.nPID)] = a.nStreamType;
    }
    return MapProgramStreams(program, video, audio);
}

// Puts the streams on the pins of the live demultiplexer, selects the program there and on the
// tap, and restarts a running graph if the change needs it. At least one of the two PIDs must be
// above 0.
bool CBDAGraph::MapProgramStreams(int32_t program, int32_t video, int32_t audio) {
    if (!m_pOwner) return false;
    auto* demux = dynamic_cast<plat::Mpeg2Demultiplexer*>(m_pOwner->m_pMpegDemuxFilter.get());
    if (!demux || (video <= 0 && audio <= 0)) return false;
    // Streams the running demultiplexer offers are taken at once; the others (another
    // program's) when the stream starts again, as is another program on the same streams.
    bool changed = false, remapped = false;
    auto remap = [&](const char* pin, uint32_t& current, int32_t pid) {
        if (pid <= 0 || current == uint32_t(pid)) return;
        // The old PID is taken off first, and `current` is 0 until the new one is accepted. After
        // a failure the member therefore says that nothing is mapped, and the next call tries
        // again.
        if (current) demux->unmapStream(pin, current);
        current = 0;
        const HResult hr = demux->mapStream(pin, uint32_t(pid));
        if (plat::succeeded(hr)) current = uint32_t(pid);
        // S_OK means the stream flows at once. Any other success is mapped but needs the restart,
        // and a failure asks for one too.
        if (hr != S_OK) changed = true;
        remapped = true;
    };
    remap("Video", m_nMappedVideo, video);
    remap("Audio", m_nMappedAudio, audio);
    if (program > 0 && program != m_nMappedProgram) {
        m_nMappedProgram = program;
        demux->selectProgram(program);
        if (auto* net = dynamic_cast<plat::Mpeg2Demultiplexer*>(m_pNetDemux.get())) net->selectProgram(program);
        // Covers two programs on the same streams: from 101 to 102, both with PIDs 256 and 257, no
        // PID is remapped, so the program change alone has to ask for the restart.
        if (!remapped) changed = true;
    }
    // The network tap's demultiplexer follows the live one where it can carry the service.
    if (MapNetworkTap()) changed = true;
    if (!changed) return true;
    // The restart (also of a graph still on its way to running) costs a recording of the
    // multiplex what was on its way to the file: it is made only when a stream needs it.
    if (m_pGraph && m_pGraph->targetState() == plat::FilterState::Running) {
        // Only a graph that runs or is about to run is restarted. For one that is stopped the new
        // mapping is simply in place when it starts.
        m_pGraph->stop();
        m_pGraph->run();
    }
    return true;
}

// Counts the pictures rendered since ResetVideoSamples. With a base of 500 and a count of 620 the
// result is 120. A count below the base, say 30, means the renderer has begun anew; it is returned
// as it is, since the unsigned subtraction would wrap.
uint64_t CBDAGraph::VideoSamples() const {
    auto stats = m_pOwner ? plat::queryInterface<plat::RenderStats>(m_pOwner->m_pVideoFilter) : nullptr;
    const uint64_t n = stats ? stats->samplesRendered() : 0;
    return n >= m_nVideoBase ? n - m_nVideoBase : n;
}

void CBDAGraph::ResetVideoSamples() {
    auto stats = m_pOwner ? plat::queryInterface<plat::RenderStats>(m_pOwner->m_pVideoFilter) : nullptr;
    // The renderer's own counter is not touched; its present value is just remembered as the
    // starting point.
    m_nVideoBase = stats ? stats->samplesRendered() : 0;
}

// Makes the tap carry the service mapped on the live demultiplexer, or nothing if it cannot be
// sent. True means the tap's mapping was changed, which MapProgramStreams takes as a reason to
// restart; false means there is no tap or nothing to change.
bool CBDAGraph::MapNetworkTap() {
    auto* net = dynamic_cast<plat::Mpeg2Demultiplexer*>(m_pNetDemux.get());
    if (!net) return false;
    // The types the tables gave; a finished read of the multiplex shown is the latest word.
    auto typeOf = [&](uint32_t pid) -> uint8_t {
        if (pid && m_pReader && m_pReader->IsDone())
            for (const auto& [program, streams] : m_pReader->Streams()) {
                if (uint32_t(streams.nVideoPid) == pid) return streams.nVideoType;
                for (const _CPsiAudio& a : streams.aAudio)
                    if (uint32_t(a.nPID) == pid) return a.nStreamType;
            }
        // Reached when no finished read knows the PID, for instance right after ChangeChannel has
        // switched to streams remembered from earlier. An unknown PID gets type 0, which is never
        // carried.
        auto it = m_mapStreamTypes.find(pid);
        return it == m_mapStreamTypes.end() ? 0 : it->second;
    };
    const uint8_t videoType = typeOf(m_nMappedVideo), audioType = typeOf(m_nMappedAudio);
    // Only MPEG-2 video (0x02) together with MPEG audio (0x03 or 0x04) fits the multiplexer's
    // inputs. It is both or none: video of type 0x02 with audio of type 0x81 sets both PIDs to 0,
    // and the tap sends nothing.
    const bool carried = m_nMappedVideo && m_nMappedAudio && videoType == 0x02 && (audioType == 0x03 || audioType == 0x04);
    const uint32_t video = carried ? m_nMappedVideo : 0, audio = carried ? m_nMappedAudio : 0;
    // Traced once for each service (streams) left out.
    const uint64_t shown = uint64_t(m_nMappedVideo) << 32 | m_nMappedAudio;
    // The two PIDs packed into one number identify the service, with the video PID in the upper
    // half. The same pair is traced again only after another one was left out or a service was
    // carried in between.
    if (!carried && (m_nMappedVideo || m_nMappedAudio) && shown != m_nTapLeftOut && m_pOwner) {
        m_nTapLeftOut = shown;
        char text[160];
        std::snprintf(text, sizeof text, "Service %d Not Sent (video PID %u type 0x%02X, audio PID %u type 0x%02X)",
                      int(m_nMappedProgram), unsigned(m_nMappedVideo), unsigned(videoType), unsigned(m_nMappedAudio),
                      unsigned(audioType));
        m_pOwner->TraceStep("CBDAGraph::MapNetworkTap", 0, text);
    }
    if (carried) m_nTapLeftOut = 0;
    if (video == m_nTapVideo && audio == m_nTapAudio) return false;
    auto remap = [&](const char* pin, uint32_t& current, uint32_t pid) {
        // Unlike the mapping of the live demultiplexer, a PID of 0 has an effect here: it takes
        // the old stream off the pin, so that the tap does not go on sending the previous service.
        if (current == pid) return;
        if (current) net->unmapStream(pin, current);
        current = 0;
        if (pid && plat::succeeded(net->mapStream(pin, pid))) current = pid;
    };
    remap("Video", m_nTapVideo, video);
    remap("Audio", m_nTapAudio, audio);
    if (m_nMappedProgram > 0) net->selectProgram(m_nMappedProgram);
    return true;
}
