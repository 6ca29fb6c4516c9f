#include "BDAGraph.h"

#include "TVCont.h"

using plat::E_FAIL;
using plat::HResult;

CBDAGraph::CBDAGraph() : m_pReader(std::make_unique<CPsiReader>()) {}
CBDAGraph::~CBDAGraph() { m_pReader.reset(); }

HResult CBDAGraph::BuildGraph(CTVCont* owner, bool timeShift) {
    m_pOwner = owner;
    m_bTimeShift = timeShift;
    return E_FAIL;
}
int CBDAGraph::Reset(plat::FilterGraph*) { return -1; }
HResult CBDAGraph::CreateNetworkProvider() { return E_FAIL; }
HResult CBDAGraph::CreateTuningSpace() { return E_FAIL; }
HResult CBDAGraph::CreateDVBTuneRequest(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, plat::TuneRequest*) { return E_FAIL; }
HResult CBDAGraph::CreateDVBTTuneRequest(int32_t, int32_t, int32_t, int32_t, int32_t, plat::TuneRequest*) { return E_FAIL; }
HResult CBDAGraph::CreateDVBCTuneRequest(int32_t, int32_t, int32_t, int32_t, int32_t, plat::TuneRequest*) { return E_FAIL; }
HResult CBDAGraph::CreateDVBSTuneRequest(int32_t, int32_t, int32_t, int32_t, int32_t, plat::TuneRequest*) { return E_FAIL; }
HResult CBDAGraph::CreateATSCTuneRequest(int32_t, int32_t, int32_t, plat::TuneRequest*) { return E_FAIL; }
HResult CBDAGraph::ConnectDemux() { return E_FAIL; }
HResult CBDAGraph::ConnectFilters(plat::Filter*, plat::Filter*, bool) { return E_FAIL; }
HResult CBDAGraph::Tune(int32_t, int32_t, int32_t) { return E_FAIL; }
HResult CBDAGraph::TunePhysicalChannel(int32_t) { return E_FAIL; }
HResult CBDAGraph::ChangeChannel(int32_t, int32_t, int32_t, int32_t, int32_t) { return E_FAIL; }
void CBDAGraph::SetATSCInputType(int32_t kind) { m_nATSCInput = kind; }
bool CBDAGraph::GetSignalStatistics() { return false; }
bool CBDAGraph::ReadTables(bool) { return false; }
bool CBDAGraph::CurrentRequest(plat::TuneRequest*) const { return false; }
HResult CBDAGraph::SubmitRequest(const plat::TuneRequest&) { return E_FAIL; }
int32_t CBDAGraph::SignalStrength() const { return 0; }
bool CBDAGraph::MapProgramStreams() { return false; }
uint64_t CBDAGraph::VideoSamples() const { return 0; }
void CBDAGraph::ResetVideoSamples() {}
void CBDAGraph::Trace(const char*) {}
