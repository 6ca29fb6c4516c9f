/*
 * Gives the controller and the card list a minimal behaviour: card lookups, pin searches and
 * connect operations report failure or nothing found, and the media commands report success
 * without touching a graph. What does work is the life of the two graphs: InitCaptureGraph creates
 * them, and CleanUp empties them and clears the device lists and flags. Filters can still be bound
 * by category and name. Several CTVCont members are also defined in TVContGraph.cpp, so one
 * program can link only one of the two files.
 */
#include "TVCont.h"

bool CCardDefList::LoadGraphFile(const std::string&) { return false; }
bool CCardDefList::FindCard(const std::string&) { return false; }
CCardDefItem CCardDefList::GetItem(int) const { return {}; }
int CCardDefList::FindKind(int) const { return -1; }

// Makes one graph and one builder for capture and another pair for the source side. The builders
// are not told of their graphs here.
bool CTVCont::InitCaptureGraph() {
    m_pGraph = plat::FilterGraph::create();
    m_pSourceGraph = plat::FilterGraph::create();
    m_pBuilder = plat::makeObject<plat::CaptureGraphBuilder>();
    m_pSourceBuilder = plat::makeObject<plat::CaptureGraphBuilder>();
    return true;
}
// index counts the matching devices only, from 0. With "Cam A", "Mic" and "Cam B", the name "cam",
// exact false and index 1 give "Cam B". A null name matches each device that has a friendly name.
plat::Ref<plat::Filter> CTVCont::EnumerateAndBindFilter(const plat::Guid& category, const char* name, bool exact,
                                                        int index) {
    int n = 0;
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(category)) {
        std::string fn = m.property("FriendlyName");
        if (fn.empty()) continue;
        if (name) {
            std::string a = fn, b = name;
            // The cast matters because toupper is undefined for negative values, which a plain
            // char above 127 can have.
            for (auto& c : a) c = char(std::toupper(static_cast<unsigned char>(c)));
            for (auto& c : b) c = char(std::toupper(static_cast<unsigned char>(c)));
            // Without exact, a equals b over the length of b, so b must be a prefix; a shorter
            // than b never matches.
            if (exact ? a != b : a.compare(0, b.size(), b) != 0) continue;
        }
        plat::Ref<plat::Filter> f;
        m.bindToObject(&f);
        // The number goes up whether or not the bind worked, so a device that cannot be bound
        // still keeps its place in the count.
        if (n++ == index) return f;
    }
    return nullptr;
}
std::string CTVCont::FindDefaultMPEG2VideoDecoder() { return {}; }
std::string CTVCont::FindDefaultMPEG2AudioDecoder() { return {}; }
plat::Ref<plat::Pin> CTVCont::FindMPEG2Pin(plat::Filter*, int* streamKind) {
    if (streamKind) *streamKind = 1;
    return nullptr;
}
plat::Ref<plat::Pin> CTVCont::FindMPEG2CapturePin(plat::FilterGraph*, plat::Filter*) { return nullptr; }
bool CTVCont::Connect(plat::Pin*, plat::Pin*, int) { return false; }
bool CTVCont::CheckStreamBufferSink() { return m_pStreamBufferSink != nullptr; }
void CTVCont::RemoveFilters(plat::FilterGraph* graph) {
    if (!graph) return;
    for (auto& f : graph->filters()) graph->removeFilter(f);
}
bool CTVCont::ConnectTunerAndCrossbar() { return false; }
void CTVCont::GetCrossbarPins() {}
void CTVCont::InitVideo() {}
bool CTVCont::FindCrossbars() { return false; }
plat::Ref<plat::Pin> CTVCont::FindPinByName(plat::Filter*, const char*, int* index) {
    if (index) *index = -1;
    return nullptr;
}
plat::HResult CTVCont::ConnectPinToFilter(plat::Pin*, plat::Filter*) { return plat::E_FAIL; }
plat::HResult CTVCont::ConnectFilterPair(plat::Filter*, plat::Filter*) { return plat::E_FAIL; }
void CTVCont::DisconnectAllPins(plat::Filter*) {}
bool CTVCont::DisconnectPair(plat::Pin*, plat::Pin*) { return false; }
plat::Ref<plat::Filter> CTVCont::AddCategoryFilterAndConnect(plat::Pin*, const plat::Guid&) { return nullptr; }
int CTVCont::ListAudioRenderers() {
    // Unnamed devices stay in this list, so an index into it equals the device's position in the
    // category.
    m_aAudioRenderers = plat::enumerateCategory(plat::CLSID_AudioRendererCategory);
    return static_cast<int>(m_aAudioRenderers.size());
}
plat::Ref<plat::Filter> CTVCont::FindFFDShow() { return nullptr; }
// The graphs are emptied before ResetGraphMembers, while the members can still reach them.
// RemoveFilters ignores a null graph, so this step also works when InitCaptureGraph has not run.
void CTVCont::CleanUp() {
    RemoveFilters(m_pGraph.get());
    RemoveFilters(m_pSourceGraph.get());
    ResetGraphMembers();
    m_aCaptureDevices.Clear();
    m_aAudioRenderers.clear();
    m_bInitialized = false;
    m_bStage2Done = false;
}
bool CTVCont::stopMedia(int) { return true; }
bool CTVCont::runMedia() { return true; }
bool CTVCont::pauseMedia() { return true; }
bool CTVCont::ToggleMute(int, bool) { return false; }
// Prefers the second crossbar and falls back to the first; null when neither is set. The pointer
// is borrowed, so it must not outlive the controller's own reference.
plat::Crossbar* CTVCont::GetCrossbar() const {
    return m_pCrossbarControl2 ? m_pCrossbarControl2.get() : m_pCrossbarControl.get();
}
