#pragma once
// The video and audio encoder choice dialogs of the Recording settings page. Both list the
// media layer's compressors, let the user pick one with its options, and hand back the
// encoder's filter with the values the controller stores.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/dialog/dialog.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"
#include "plat/media/capture.h"
#include "plat/media/graph.h"

// Resource ids and control ids of the two dialogs.
constexpr int IDD_VIDEOCODECS = 2053;
constexpr int IDD_AUDIOCODECS = 2054;
constexpr int IDC_CODEC_ENCODER = 1092;
constexpr int IDC_CODEC_CONFIGURE = 1093;
constexpr int IDC_CODEC_ABOUT = 1094;
constexpr int IDC_CODEC_QUALITY = 1095;
constexpr int IDC_CODEC_OPTIONS = 1096;
constexpr int IDC_CODEC_PFRAMECHECK = 1002;
constexpr int IDC_CODEC_KEYCHECK = 1003;
constexpr int IDC_CODEC_PFRAMES = 1030;
constexpr int IDC_CODEC_KEYFRAMES = 1031;

plat::DialogTemplate AudioCodecsTemplate();
plat::DialogTemplate VideoCodecsTemplate();

// The leading integer of a text as the system's conversion reads it: blanks, a sign, the
// digits (none: 0); at most 255 characters are looked at.
int32_t LeadingInt(const std::string& text);

// Common to both: the encoder table (list entry k >= 1 is slot k - 1) and the command
// routing by notification code.
class CCodecDialogBase : public plat::Dialog {
public:
    using plat::Dialog::Dialog;
    plat::Ref<plat::CaptureGraphBuilder> m_pBuilder;
    plat::Ref<plat::Filter> m_pFilter;  // out: the chosen encoder (the caller takes it)
    std::string m_sCodec;               // in: the current choice; out: the chosen name

protected:
    std::vector<plat::DeviceMoniker> m_aTable;
    plat::Ref<plat::Filter> BindSelected() const;
    int SelectedEncoder() const;
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    virtual void OnEncoderChange() = 0;
    virtual void OnConfigure() = 0;
    virtual void OnAbout() {}
};

class CAudioCodecs final : public CCodecDialogBase {
public:
    CAudioCodecs();
    int32_t m_nFrequency = 0;
    int32_t m_nChannels = 0;
    int32_t m_nBytesPerSample = 0;
    int32_t m_nBytesPerSec = 0;
    // The option text of one format.
    static std::string FormatText(const plat::WaveFormat& w);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnEncoderChange() override;
    void OnConfigure() override;

private:
    static std::vector<plat::WaveFormat> Formats(plat::Filter* filter);
};

class CVideoCodecs final : public CCodecDialogBase {
public:
    CVideoCodecs();
    int32_t m_nKeyFrame = -1;
    int32_t m_nPFrame = -1;
    int32_t m_nQuality = -1;  // tenths of the encoder's 0..1 scale
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnEncoderChange() override;
    void OnConfigure() override;
    void OnAbout() override;
};

// The encoder's compression options: on one of its pins, else on the filter itself.
plat::VideoCompression* FindVideoCompression(plat::Filter* filter);
