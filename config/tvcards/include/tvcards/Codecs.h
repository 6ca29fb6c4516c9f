#pragma once
// The compressor choosers of the Recording page: an audio compressor with one of its
// output formats, a video compressor with its key-frame spacing, P-frames and quality. They
// set a compressor up while they are open and hand back what was chosen; they store nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/com/object.h"
#include "plat/dialog/dialog.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"

class CCodecsBase : public plat::Dialog {
public:
    enum { IDC_ENCODER = 1307, IDC_CONFIGURE = 1012 };
    using plat::Dialog::Dialog;
    // The tuner's capture graph builder (the state snapshot's); may be null.
    plat::DispatchRef m_pBuilder;
    // The compressor chosen at OK (null for none).
    plat::Ref<plat::Filter> m_pFilter;
    // In: the compressor to select; out: the chosen one, empty for none.
    std::string m_sName;

    void OnCancel() override;

protected:
    // The compressors of the category that pass keep, behind the first entry.
    void ListCompressors(const plat::Guid& category, const char* first, bool skipPcm,
                         bool (*keep)(const plat::Ref<plat::Filter>&));
    plat::Ref<plat::Filter> BindSelected() const;
    int Selected() const;
    std::string SelectedName() const;
    plat::LResult windowProc(plat::MessageId msg, plat::WParam wParam, plat::LParam lParam) override;
    virtual void OnCloseUp() = 0;
    virtual void OnConfigure() = 0;
    virtual void OnAbout() {}
    std::vector<plat::DeviceMoniker> m_arMonikers;  // entry k >= 1 is m_arMonikers[k - 1]
};

class CAudioCodecs : public CCodecsBase {
public:
    static constexpr int IDD = 154;
    enum { IDC_OPTIONS = 1308 };
    static plat::DialogTemplate Template();
    CAudioCodecs();
    int32_t m_nFrequency = 0;
    int32_t m_nChannels = 0;
    int32_t m_nBytesPerSample = 0;
    int32_t m_nBytesPerSec = 0;
    static std::string FormatText(const plat::WaveFormat& w);
    // The wave formats of the compressor's first output pin.
    static std::vector<plat::WaveFormat> Formats(const plat::Ref<plat::Filter>& filter);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCloseUp() override;
    void OnConfigure() override;
};

class CVideoCodecs : public CCodecsBase {
public:
    static constexpr int IDD = 153;
    enum { IDC_ABOUT = 1031, IDC_QUALITY = 1134, IDC_PFRAME_CHECK = 1230, IDC_PFRAME = 1210, IDC_KEY_CHECK = 1231, IDC_KEY = 1211 };
    static plat::DialogTemplate Template();
    CVideoCodecs();
    int32_t m_nKeyFrame = -1;
    int32_t m_nPFrame = -1;
    int32_t m_nQuality = -1;  // tenths, 0 to 10
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCloseUp() override;
    void OnConfigure() override;
    void OnAbout() override;
    // The compression options of the first pin that has them (else of the filter).
    static plat::VideoCompression* Compression(const plat::Ref<plat::Filter>& filter);
};
