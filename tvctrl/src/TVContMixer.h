#pragma once
// One control of the sound card's mixer: a destination line, optionally one of its source
// lines, and one control of a type on that line, with a buffer of the control's values.
// The line numbers and control types are the multimedia mixer's; the card behind them is
// the media layer's line-in mixer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/media/mixer.h"

// Destination and source line types.
constexpr int32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr int32_t MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr int32_t MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
constexpr int32_t kMixerNoSourceLine = 4107;  // one past the last source type: the destination itself
// Control types, and the parts of a type word.
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr uint32_t MIXERCONTROL_CT_UNITS_MASK = 0x00FF0000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_CUSTOM = 0;
constexpr uint32_t MIXERCONTROL_CT_UNITS_BOOLEAN = 0x00010000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_SIGNED = 0x00020000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_UNSIGNED = 0x00030000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_DECIBELS = 0x00040000;
constexpr uint32_t MIXERCONTROL_CT_UNITS_PERCENT = 0x00050000;
constexpr uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 1;
constexpr uint32_t MIXERCONTROL_CONTROLF_MULTIPLE = 2;

struct MIXERCONTROL {
    uint32_t cbStruct = 148;
    uint32_t dwControlID = 0;
    uint32_t dwControlType = 0;
    uint32_t fdwControl = 0;
    uint32_t cMultipleItems = 0;
    std::string szShortName;
    std::string szName;
    int32_t lMinimum = 0;
    int32_t lMaximum = 0;
    uint32_t cSteps = 0;
};

struct MIXERCONTROLDETAILS {
    uint32_t cbStruct = 24;
    uint32_t dwControlID = 0;
    uint32_t cChannels = 0;
    uint32_t cMultipleItems = 0;
    uint32_t cbDetails = 4;
    uint32_t* paDetails = nullptr;
};

class CMixerBase {
public:
    CMixerBase() = default;
    virtual ~CMixerBase();
    CMixerBase(const CMixerBase&) = delete;
    CMixerBase& operator=(const CMixerBase&) = delete;

    bool Init(int32_t destinationType, int32_t sourceType, uint32_t controlType, uintptr_t window,
              const char* sourceName);
    bool GetControlDetails();
    bool SetControlDetails();
    void Close();
    bool IsOpen() const { return m_pMixer != nullptr; }
    static std::string GetControlTypeName(uint32_t controlType);
    static std::string GetLineTypeName(int32_t componentType);

    MIXERCONTROL m_Control;
    int32_t m_nChannels = 0;
    std::string m_sSourceLineName;
    std::string m_sDestLineName;
    std::string m_sShortName;
    MIXERCONTROLDETAILS m_Details;
    std::unique_ptr<plat::LineInMixer> m_pMixer;
    std::vector<uint32_t> m_aValues;
    // Where the diagnostics go (the control's trace log while tracing); nowhere when empty.
    std::function<void(const std::string&)> m_fnDiagnostic;

private:
    bool Fail(const std::string& text);
    bool m_bBoundIsDestination = false;
};

// Sets the louder of the first two channel values to level and the other in proportion,
// so the balance stays (products truncated towards zero).
void SetBalancedLevel(std::vector<uint32_t>& values, int64_t level);
