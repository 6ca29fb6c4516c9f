// One mixer control of the sound card, bound by destination line, source line and control
// type, over the media layer's line-in mixer.
#include "TVContMixer.h"

#include <algorithm>
#include <utility>

#include "plat/base/text.h"

namespace {

struct TypeName {
    uint32_t type;
    const char* name;
};

// Maps a control type to the last part of its name. The lookup compares the whole value, so the
// order of entries does not matter and a new type needs only a new entry.
const TypeName kControlTypes[] = {
    {0x00000000, "CUSTOM"},        {0x10010000, "BOOLEANMETER"}, {0x10020000, "SIGNEDMETER"},
    {0x10020001, "PEAKMETER"},     {0x10030000, "UNSIGNEDMETER"}, {0x20010000, "BOOLEAN"},
    {0x20010001, "ONOFF"},         {0x20010002, "MUTE"},          {0x20010003, "MONO"},
    {0x20010004, "LOUDNESS"},      {0x20010005, "STEREOENH"},     {0x21010000, "BUTTON"},
    {0x30040000, "DECIBELS"},      {0x30020000, "SIGNED"},        {0x30030000, "UNSIGNED"},
    {0x30050000, "PERCENT"},       {0x40020000, "SLIDER"},        {0x40020001, "PAN"},
    {0x40020002, "QSOUNDPAN"},     {0x50030000, "FADER"},         {0x50030001, "VOLUME"},
    {0x50030002, "BASS"},          {0x50030003, "TREBLE"},        {0x50030004, "EQUALIZER"},
    {0x70010000, "SINGLESELECT"},  {0x70010001, "MUX"},           {0x71010000, "MULTIPLESELECT"},
    {0x71010001, "MIXER"},         {0x60030000, "MICROTIME"},     {0x61030000, "MILLITIME"},
};

// Destination types count up from 0 and source types from 0x1000, so one table serves both without
// overlap.
const TypeName kLineTypes[] = {
    {0, "DST_UNDEFINED"},     {1, "DST_DIGITAL"},        {2, "DST_LINE"},         {3, "DST_MONITOR"},
    {4, "DST_SPEAKERS"},      {5, "DST_HEADPHONES"},     {6, "DST_TELEPHONE"},    {7, "DST_WAVEIN"},
    {8, "DST_VOICEIN"},       {0x1000, "SRC_UNDEFINED"}, {0x1001, "SRC_DIGITAL"}, {0x1002, "SRC_LINE"},
    {0x1003, "SRC_MICROPHONE"}, {0x1004, "SRC_SYNTHESIZER"}, {0x1005, "SRC_COMPACTDISC"},
    {0x1006, "SRC_TELEPHONE"}, {0x1007, "SRC_PCSPEAKER"}, {0x1008, "SRC_WAVEOUT"}, {0x1009, "SRC_AUXILIARY"},
    {0x100A, "SRC_ANALOG"},
};

// The sound card's element names for a source line type, most usual first.
std::vector<const char*> elementNames(int32_t sourceType) {
    // The order matters, since Init binds the first name that opens. A type without names yields
    // an empty list, which Init reports as a source line that was not found.
    switch (sourceType) {
    case 0x1001: return {"IEC958", "Digital"};
    case 0x1002: return {"Line", "Line In"};
    case 0x1003: return {"Mic", "Front Mic", "Microphone"};
    case 0x1004: return {"Synth"};
    case 0x1005: return {"CD"};
    case 0x1006: return {"Phone"};
    case 0x1007: return {"PC Speaker", "Beep"};
    case 0x1008: return {"PCM", "Wave"};
    case 0x1009: return {"Aux"};
    case 0x100A: return {"Analog"};
    default: return {};
    }
}

// Low byte of the control ID that Init builds; the byte above it is 0 for the destination and 1
// for a source line.
constexpr uint32_t kVolumeKind = 1, kMuteKind = 2;

} // namespace

CMixerBase::~CMixerBase() { Close(); }

// 0x20010002, for instance, gives "MIXERCONTROL_CONTROLTYPE_MUTE". An unlisted type gives a fixed
// text, so the result can go straight into a message.
std::string CMixerBase::GetControlTypeName(uint32_t controlType) {
    for (const TypeName& t : kControlTypes)
        if (t.type == controlType) return std::string("MIXERCONTROL_CONTROLTYPE_") + t.name;
    return "---- UNKNOWN CONTROL TYPE ----";
}

std::string CMixerBase::GetLineTypeName(int32_t componentType) {
    if (componentType == kMixerNoSourceLine) return "No source line";
    for (const TypeName& t : kLineTypes)
        if (int32_t(t.type) == componentType) return std::string("MIXERLINE_COMPONENTTYPE_") + t.name;
    return "---- UNKNOWN LINE TYPE ----";
}

// The result is false in each case, so a caller can report and leave in one statement. Without a
// diagnostic callback the text is dropped.
bool CMixerBase::Fail(const std::string& text) {
    if (m_fnDiagnostic) m_fnDiagnostic(text);
    return false;
}

// paDetails points into m_aValues and must be dropped together with the values. The line names and
// m_Control stay, but both detail calls refuse to work until Init succeeds again. Closing twice
// does no harm.
void CMixerBase::Close() {
    m_pMixer.reset();
    m_aValues.clear();
    m_Details.paDetails = nullptr;
}

// Checks the destination, binds the line, picks the control and then describes it in m_Control and
// m_Details. When no device opens, an earlier binding stays as it was; each later failure goes
// through Close and leaves the object unbound.
bool CMixerBase::Init(int32_t destinationType, int32_t sourceType, uint32_t controlType, uintptr_t window,
                      const char* sourceName) {
    (void)window;  // change notices are never asked for
    plat::HResult hr = plat::S_OK;
    std::unique_ptr<plat::LineInMixer> device = plat::LineInMixer::open("", &hr);
    if (!device) return Fail("No mixer device present");
    m_pMixer.reset();  // the value buffer stays until replaced

    // The card's playback side is its one destination: the speakers.
    const plat::MixerElement master = device->masterElement();
    // Only the speakers are accepted as destination, and a master element with no channels counts
    // as missing.
    if (destinationType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS || master.channels == 0) {
        Close();
        return Fail(plat::strprintf("Warning: the destination line \n%s\nwas not found.",
                                    GetLineTypeName(destinationType).c_str()));
    }
    m_sDestLineName = master.name;

    std::unique_ptr<plat::LineInMixer> bound;
    m_bBoundIsDestination = false;
    // A given name overrides sourceType, which then serves only for the texts of messages. Without
    // a name, kMixerNoSourceLine selects the destination itself, and any other type goes through
    // its list of element names.
    if (sourceName) {
        bound = plat::LineInMixer::open(sourceName);
    } else if (sourceType == kMixerNoSourceLine) {
        // The device already open is reused for the destination. Its master element was read
        // above, and device is empty from here on.
        bound = std::move(device);
        m_bBoundIsDestination = true;
    } else {
        for (const char* name : elementNames(sourceType))
            if ((bound = plat::LineInMixer::open(name))) break;
    }
    if (!bound) {
        Close();
        return Fail(plat::strprintf("Warning: the source line \n%s\n not found.\n\n(Associated to Destination line \n%s)",
                                    sourceName ? sourceName : GetLineTypeName(sourceType).c_str(),
                                    m_sDestLineName.c_str()));
    }
    const plat::MixerElement line = m_bBoundIsDestination ? bound->masterElement() : bound->lineElement();
    m_pMixer = std::move(bound);
    m_nChannels = line.channels;
    m_sSourceLineName = line.name;
    // Keeps 15 characters at most: "Headphone Playback" becomes "Headphone Playb".
    m_sShortName = line.name.substr(0, 15);

    if (!line.hasSwitch && !line.hasVolume) {
        Close();
        return Fail(plat::strprintf("No controls available for this audio line: %s", line.name.c_str()));
    }
    // The requested type must fit what the line has: a mute needs a switch and a volume needs a
    // volume control. Other control types set neither flag and are turned down below.
    const bool mute = controlType == MIXERCONTROL_CONTROLTYPE_MUTE && line.hasSwitch;
    const bool volume = controlType == MIXERCONTROL_CONTROLTYPE_VOLUME && line.hasVolume;
    // 0 to 1 is the range of a mute. For a volume the call replaces it, and a failed call sets
    // both ends to 0 so that the test for hi <= lo rejects the control.
    long lo = 0, hi = 1;
    if (volume && plat::failed(m_pMixer->volumeRange(m_bBoundIsDestination, &lo, &hi))) lo = hi = 0;
    if ((!mute && !volume) || (volume && hi <= lo)) {
        Close();
        return Fail(plat::strprintf("Could not find specified mixer control. Associated Windows control will be "
                                    "disabled.\nControl type: %s,\n\nDest line type: %s,\nSrc  line type: %s\n",
                                    GetControlTypeName(controlType).c_str(),
                                    GetLineTypeName(destinationType).c_str(), GetLineTypeName(sourceType).c_str()));
    }

    m_Control = MIXERCONTROL{};
    // The shift binds tighter than the bitwise or: the destination's mute gets 0x002 and a source
    // line's volume gets 0x101.
    m_Control.dwControlID = uint32_t(m_bBoundIsDestination ? 0 : 1) << 8 | (mute ? kMuteKind : kVolumeKind);
    m_Control.dwControlType = controlType;
    // A joined switch has one state for the whole line, so it is marked uniform and gets a single
    // value below, however many channels the line has.
    m_Control.fdwControl = mute && line.switchJoined ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
    m_Control.szName = m_Control.szShortName = mute ? "Mute" : "Volume";
    m_Control.lMinimum = int32_t(lo);
    m_Control.lMaximum = int32_t(hi);
    // The number of steps is the width of the range: 0 to 31 gives 31.
    m_Control.cSteps = uint32_t(hi - lo);

    m_Details = MIXERCONTROLDETAILS{};
    m_Details.dwControlID = m_Control.dwControlID;
    m_Details.cMultipleItems = m_Control.cMultipleItems;
    m_Details.cChannels = (m_Control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : uint32_t(m_nChannels);
    // The units are part of the control type itself. Those listed here all fit the 4-byte values
    // of the buffer; other units close the binding without a diagnostic.
    switch (controlType & MIXERCONTROL_CT_UNITS_MASK) {
    case MIXERCONTROL_CT_UNITS_BOOLEAN:
    case MIXERCONTROL_CT_UNITS_SIGNED:
    case MIXERCONTROL_CT_UNITS_UNSIGNED:
    case MIXERCONTROL_CT_UNITS_DECIBELS:
    case MIXERCONTROL_CT_UNITS_PERCENT: break;
    default: Close(); return false;
    }
    m_Details.cbDetails = 4;
    const uint32_t items = (m_Control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? m_Control.cMultipleItems : 1;
    // One value per item and channel: a stereo volume gets 1 * 2 = 2 values, a uniform mute gets
    // 1. The pointer is taken only after assign, which may move the buffer.
    m_aValues.assign(size_t(items) * m_Details.cChannels, 0);
    m_Details.paDetails = m_aValues.data();
    return true;
}

// Reads the current state into m_aValues, where the caller sees it through paDetails. Needs a
// successful Init; when reading fails, the former values stay.
bool CMixerBase::GetControlDetails() {
    if (!m_pMixer || m_aValues.empty()) return false;
    if (m_Control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE) {
        bool muted = false;
        plat::HResult hr = m_bBoundIsDestination ? m_pMixer->masterMuted(&muted) : m_pMixer->lineMuted(&muted);
        if (plat::failed(hr)) return false;
        // The mixer knows one mute state for the line, so each channel's value receives the same 0
        // or 1.
        std::fill(m_aValues.begin(), m_aValues.end(), muted ? 1u : 0u);
        return true;
    }
    std::vector<long> v;
    if (plat::failed(m_pMixer->channelVolumes(m_bBoundIsDestination, &v)) || v.empty()) return false;
    // When the mixer reports fewer channels than the buffer holds, the last one is repeated: a
    // single value of 20 fills both places of a stereo control.
    for (size_t c = 0; c < m_aValues.size(); ++c) m_aValues[c] = uint32_t(v[std::min(c, v.size() - 1)]);
    return true;
}

// Sends what the caller has put into the buffer through paDetails. It needs a successful Init, and
// writing one channel alone calls for GetControlDetails first, because all volume values are sent
// together.
bool CMixerBase::SetControlDetails() {
    if (!m_pMixer || m_aValues.empty()) return false;
    if (m_Control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE) {
        // Only the first value counts for a mute; any value other than 0 mutes the whole line.
        const bool muted = m_aValues[0] != 0;
        return plat::succeeded(m_bBoundIsDestination ? m_pMixer->setMasterMuted(muted) : m_pMixer->setLineMuted(muted));
    }
    std::vector<long> v(m_aValues.begin(), m_aValues.end());
    return plat::succeeded(m_pMixer->setChannelVolumes(m_bBoundIsDestination, v));
}
