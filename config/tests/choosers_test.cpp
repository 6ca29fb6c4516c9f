// The filter chooser, the compressor choosers and the Windows Media profile chooser, each
// run modally and driven from inside its loop: what they select on opening and what they
// hand back.
#include <dlfcn.h>

#include <QtCore/QTimer>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/binding.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/media/asfwriter.h"
#include "plat/media/capture.h"
#include "plat/media/dispatch.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"
#include "tvcards/Codecs.h"
#include "tvcards/FiltersDlg.h"
#include "tvcards/TunerPages.h"
#include "tvcards/WMProfile.h"
#include "ui_env.h"

using namespace plat;

namespace {

// Runs fn on the dialog of that caption once it shows, from inside its modal loop.
void WhenShown(const std::string& caption, std::function<void(Dialog&)> fn) {
    // The function holds a shared pointer to itself, so it outlives this call and can queue itself
    // again. That is a reference cycle, and setting *step to null after fn has run breaks it;
    // without that the closure and all it captured would stay allocated.
    auto step = std::make_shared<std::function<void()>>();
    *step = [caption, fn, step] {
        auto* d = dynamic_cast<Dialog*>(Window::fromHandle(findWindow("", caption)));
        // A window found by its caption may not be in its modal loop yet. Since the callbacks
        // mostly end with IDOK or IDCANCEL to close that loop, the step waits for isModal and
        // tries again every 10 ms until then.
        if (!d || !d->isModal()) {
            QTimer::singleShot(10, [step] { (*step)(); });
            return;
        }
        fn(*d);
        *step = nullptr;
    };
    // DoModal blocks its caller, so WhenShown has to be called before it. Nothing runs here at
    // once: the first try comes from an event loop, normally the one DoModal starts.
    QTimer::singleShot(0, [step] { (*step)(); });
}

// Sends only the notification and leaves the check state alone. A case that needs a check box or
// radio button in a new state must call checkDlgButton before this.
void Click(Dialog& d, int id) { d.send(WM_COMMAND, makeWParam(id, BN_CLICKED), LParam(d.control(id)->handle())); }
void CloseUp(Dialog& d, int id, int sel) {
    // The selection is set before the notification goes out, so that the close-up handler already
    // finds the new entry when it asks the combo box.
    d.controlAs<ComboBox>(id)->setCurSel(sel);
    d.send(WM_COMMAND, makeWParam(id, CBN_CLOSEUP), LParam(d.control(id)->handle()));
}
ComboBox* Combo(Dialog& d, int id) { return d.controlAs<ComboBox>(id); }
std::string Sel(Dialog& d, int id) {
    ComboBox* c = Combo(d, id);
    // A combo box without a selection reports a negative index. That becomes an empty string here,
    // so getLBText is not asked for an entry that does not exist.
    return c->getCurSel() < 0 ? std::string() : c->getLBText(c->getCurSel());
}
bool Enabled(Dialog& d, int id) { return d.control(id)->isEnabled(); }

// A catalogue filter taking the given input (an Infinite Tee does the work).
struct Registered {
    // The registration lasts as long as the object: the constructor adds the filter to the
    // catalogue and the destructor takes it out by its clsid. Each test therefore needs different
    // clsids for filters that live at the same time. An object must be a named local, since a
    // temporary would be unregistered again at the end of its statement.
    Registered(const char* clsid, const char* name, uint32_t merit, std::vector<MediaType> inputs,
               const Guid& category = CLSID_LegacyAmFilterCategory, std::function<Ref<Filter>()> create = {}) {
        // The parse result is dereferenced without a check, so clsid must be a well-formed GUID
        // text, braces included as in the calls below.
        reg.clsid = *Guid::parse(clsid);
        reg.friendlyName = name;
        reg.merit = merit;
        reg.category = category;
        reg.inputTypes = std::move(inputs);
        reg.create = create ? std::move(create) : [] {
            Ref<Filter> f;
            createFilter(CLSID_InfTee, &f);
            return f;
        };
        FilterMapper::registerFilter(reg);
    }
    ~Registered() { FilterMapper::unregisterFilter(reg.clsid); }
    FilterRegistration reg;
};

// The byte rate is passed in and not worked out from the other values, because compressed sound
// needs less. The first format below has 16000 bytes a second, where plain samples would take
// 44100 * 2 channels * 2 bytes = 176400.
MediaType WaveType(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t bytesPerSec) {
    WaveFormat w;
    w.formatTag = 0x55;
    w.channels = channels;
    w.samplesPerSec = rate;
    w.bitsPerSample = bits;
    w.avgBytesPerSec = bytesPerSec;
    w.blockAlign = 1;
    MediaType mt(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    mt.formatType = FORMAT_WaveFormatEx;
    mt.format = encodeWaveFormat(w);
    return mt;
}

// An audio compressor whose output pin offers two wave formats.
class WaveCompressor final : public Filter {
public:
    WaveCompressor() : Filter(*Guid::parse("{8A3C5E71-4D2B-4F60-9E1A-7B6C5D4E3F22}"), "Test Audio Compressor") {
        // The order matters to AudioCompressorAndItsFormats: option 0 there has to be the 44100 Hz
        // stereo format and option 1 the 48000 Hz mono one.
        addOutputPin("Output", {WaveType(44100, 2, 16, 16000), WaveType(48000, 1, 8, 8000)}, nullptr);
    }
};

// Calls an exported function that takes no arguments, such as DllRegisterServer, and passes its
// result on. A library that does not load and a name it does not export both give E_FAIL, so
// callers need only compare with S_OK.
HResult CallLibrary(const char* name) {
    // RTLD_NOW resolves every symbol while loading, so an unresolved one shows as a failed load
    // here and not as a crash in the middle of the call.
    void* lib = ::dlopen(TEST_COMPRESSOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return E_FAIL;
    auto fn = reinterpret_cast<HResult (*)()>(::dlsym(lib, name));
    HResult hr = fn ? fn() : E_FAIL;
    ::dlclose(lib);
    // The result was taken before dlclose, because fn points into the library and may not be
    // called once that is unloaded.
    return hr;
}

class Choosers : public ::testing::Test {
protected:
    // While a test runs, message texts and file requests go to answers: texts and fileRequests
    // record what was asked, and fileAnswer is what a file dialog returns. TearDown has to
    // withdraw the pointer, since answers is a member and dies with the fixture.
    void SetUp() override { setAnswerSource(&answers); }
    void TearDown() override { setAnswerSource(nullptr); }
    conftest::Answers answers;
};

const MediaType kMpeg2Video(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);

} // namespace

TEST_F(Choosers, FilterQueryKeepsEqualNamesSortedIgnoringCase) {
    Registered a("{1C2D3E4F-0000-4000-8000-000000000A01}", "zeta Decoder", MERIT_NORMAL, {kMpeg2Video});
    // This one takes its input as MPEG2_PES, while the others with MPEG-2 video use the Video
    // major type. Both pairs are added to the query below, and a filter is found if it matches
    // either of them.
    Registered b("{1C2D3E4F-0000-4000-8000-000000000A02}", "Alpha Decoder", MERIT_NORMAL, {MediaType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO)});
    Registered c("{1C2D3E4F-0000-4000-8000-000000000A03}", "alpha decoder", MERIT_UNLIKELY, {kMpeg2Video});
    // Its merit lies exactly one below the minimum of MERIT_DO_NOT_USE + 1 passed to FindFilters,
    // so it checks the edge of the range.
    Registered low("{1C2D3E4F-0000-4000-8000-000000000A04}", "Beta Decoder", MERIT_DO_NOT_USE, {kMpeg2Video});
    Registered other("{1C2D3E4F-0000-4000-8000-000000000A05}", "Gamma Decoder", MERIT_NORMAL, {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO)});
    CFilterQuery q;
    q.AddInputType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO);
    q.AddInputType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    // The vector starts with an entry of its own to show that FindFilters replaces the contents
    // and does not append to them.
    std::vector<std::string> names{"left over"};
    q.FindFilters(names, MERIT_DO_NOT_USE + 1, true);
    std::vector<std::string> ours;
    // The catalogue can hold other filters as well, so only names like those registered above are
    // compared. The search text leaves out the first letter, so it matches both "Decoder" and
    // "decoder".
    for (const std::string& n : names)
        if (n.find("ecoder") != std::string::npos && n.find("Microsoft") == std::string::npos) ours.push_back(n);
    // Both "alpha" filters stay, in the order found; the do-not-use one and the audio one do not.
    EXPECT_EQ(ours, (std::vector<std::string>{"Alpha Decoder", "alpha decoder", "zeta Decoder"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "left over"), 0);
}

TEST_F(Choosers, FilterChooserCases) {
    // Registered without input types and not among the candidates, so the dialog can offer it only
    // when it lists all filters.
    Registered installed("{1C2D3E4F-0000-4000-8000-000000000B01}", "Installed Post Filter", MERIT_NORMAL, {});
    const std::vector<std::string> candidates{"Cand One", "Cand Two"};
    // Holds the name and candidates given to the dialog, then what it should show on opening: the
    // state of "Show All Filters", whether that box can be changed, and the selected list entry.
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
        bool checked, enabled;
        const char* selected;
    };
    // A name among the candidates, or the inherit text, leaves the short list in place. Any other
    // name turns "Show All Filters" on, and if the catalogue lacks it too, the "none" entry is
    // selected. With no candidates there is no short list to go back to, so the box is checked and
    // disabled.
    const Case cases[] = {
        {"Inherit from Default", candidates, false, true, CFiltersDlg::kNone},
        {"Cand Two", candidates, false, true, "Cand Two"},
        {"installed post filter", candidates, true, true, "Installed Post Filter"},  // outside the candidates
        {"Not Installed Anywhere", candidates, true, true, CFiltersDlg::kNone},
        {"", {}, true, false, CFiltersDlg::kNone},  // no candidates
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFiltersDlg dlg("Audio Decoder Filter");
        dlg.m_sFilter = c.name;
        dlg.m_arFilters = c.candidates;
        // Capturing c by reference works because DoModal returns only after the callback has
        // closed the dialog, still within this turn of the loop.
        WhenShown("Audio Decoder Filter", [&c](Dialog& d) {
            auto* list = d.controlAs<ListBox>(CFiltersDlg::IDC_LIST);
            EXPECT_EQ(d.isDlgButtonChecked(CFiltersDlg::IDC_SHOW_ALL) == BST_CHECKED, c.checked);
            EXPECT_EQ(Enabled(d, CFiltersDlg::IDC_SHOW_ALL), c.enabled);
            EXPECT_EQ(list->getText(0), CFiltersDlg::kNone);
            EXPECT_EQ(list->getText(list->getCurSel()), c.selected);
            // The short list has three entries: "none" and the two candidates. With all filters
            // shown the count depends on the catalogue, so it is not compared.
            if (!c.checked) {
                EXPECT_EQ(list->getCount(), 3);
            }
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        // The "none" entry comes back as an empty name and not as its display text. Any other
        // entry comes back as the list spells it: "installed post filter" goes in and "Installed
        // Post Filter" comes out.
        EXPECT_EQ(dlg.m_sFilter, std::string(c.selected) == CFiltersDlg::kNone ? "" : c.selected);
    }
    // Unchecking "Show All Filters" brings the candidates back, the name cleared.
    CFiltersDlg dlg;
    dlg.m_sFilter = "Installed Post Filter";
    dlg.m_arFilters = candidates;
    // No caption was given to the constructor this time, so the dialog is looked for under its
    // default one.
    WhenShown("Filters", [](Dialog& d) {
        auto* list = d.controlAs<ListBox>(CFiltersDlg::IDC_LIST);
        EXPECT_GT(list->getCount(), 3);
        // The box is unchecked first and the click sent afterwards, because Click does not toggle
        // it and the handler goes by the state it finds.
        d.checkDlgButton(CFiltersDlg::IDC_SHOW_ALL, BST_UNCHECKED);
        Click(d, CFiltersDlg::IDC_SHOW_ALL);
        EXPECT_EQ(list->getCount(), 3);
        EXPECT_EQ(list->getCurSel(), 0);
        // Entry 0 is "none" and entry 1 "Cand One", so entry 2 is "Cand Two", the name expected
        // after IDOK.
        list->setCurSel(2);
        d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_sFilter, "Cand Two");
}

TEST_F(Choosers, VideoCompressorWithItsOwnDialogs) {
    // The compressor has to be in the catalogue before the dialog opens and fills its list. The
    // two dialogs sit in blocks of their own, so both are gone, with their m_pFilter, before
    // DllUnregisterServer is called at the end.
    ASSERT_EQ(CallLibrary("DllRegisterServer"), S_OK);
    {
        CVideoCodecs dlg;
        dlg.m_sName = "Nuvadex Test Video Compressor";
        // The slider position is ten times the quality the compressor works with: 7 here is read
        // back from it as 0.7 below.
        dlg.m_nQuality = 7;
        dlg.m_nKeyFrame = 12;
        WhenShown("Video Compression", [this](Dialog& d) {
            EXPECT_EQ(Sel(d, CCodecsBase::IDC_ENCODER), "Nuvadex Test Video Compressor");
            EXPECT_EQ(Combo(d, CCodecsBase::IDC_ENCODER)->getLBText(0), "None");
            EXPECT_EQ(d.controlAs<Slider>(CVideoCodecs::IDC_QUALITY)->getPos(), 7);
            EXPECT_EQ(d.getDlgItemText(CVideoCodecs::IDC_KEY), "12");
            EXPECT_EQ(d.getDlgItemText(CVideoCodecs::IDC_PFRAME), "2");  // the compressor's default
            EXPECT_TRUE(Enabled(d, CCodecsBase::IDC_CONFIGURE));
            EXPECT_TRUE(Enabled(d, CVideoCodecs::IDC_ABOUT));
            Click(d, CCodecsBase::IDC_CONFIGURE);
            Click(d, CVideoCodecs::IDC_ABOUT);
            // The texts are recorded in the order of the clicks, so this also shows that each
            // button opened its own dialog of the compressor.
            EXPECT_EQ(answers.texts, (std::vector<std::string>{"Test compressor settings", "Test compressor, version 1"}));
            // A refused key-frame spacing: the compressor's previous one is applied and kept.
            d.checkDlgButton(CVideoCodecs::IDC_KEY_CHECK, BST_CHECKED);
            d.setDlgItemText(CVideoCodecs::IDC_KEY, "500");
            // An empty P-frame count leaves -1.
            d.checkDlgButton(CVideoCodecs::IDC_PFRAME_CHECK, BST_CHECKED);
            d.setDlgItemText(CVideoCodecs::IDC_PFRAME, "");
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_sName, "Nuvadex Test Video Compressor");
        EXPECT_EQ(dlg.m_nQuality, 7);
        // 25 is neither the 12 the caller passed in nor the 500 that was typed: it is the spacing
        // the compressor held before. The dialog hands back what is in force, not what was asked
        // for.
        EXPECT_EQ(dlg.m_nKeyFrame, 25);
        EXPECT_EQ(dlg.m_nPFrame, -1);
        // The values are read back from the filter itself, which shows that IDOK applied them to
        // it and did not just store them in the dialog's fields.
        VideoCompression* vc = CVideoCodecs::Compression(dlg.m_pFilter);
        ASSERT_TRUE(vc);
        double q = 0;
        int32_t key = 0;
        vc->getQuality(&q);
        vc->getKeyFrameRate(&key);
        EXPECT_DOUBLE_EQ(q, 0.7);
        EXPECT_EQ(key, 25);
    }
    {
        // A name that is not installed: "None", and nothing to set.
        CVideoCodecs dlg;
        dlg.m_sName = "Gone Compressor";
        WhenShown("Video Compression", [](Dialog& d) {
            EXPECT_EQ(Combo(d, CCodecsBase::IDC_ENCODER)->getCurSel(), 0);
            // The casts give the braced list a single element type, which the loop needs whatever
            // the ids of the two classes are declared as.
            for (int id : {int(CCodecsBase::IDC_CONFIGURE), int(CVideoCodecs::IDC_ABOUT), int(CVideoCodecs::IDC_QUALITY), int(CVideoCodecs::IDC_KEY)})
                EXPECT_FALSE(Enabled(d, id));
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_sName, "");
        // With "None" selected there is no compressor to ask, and -1 marks the quality as not set.
        EXPECT_EQ(dlg.m_nQuality, -1);
        EXPECT_FALSE(dlg.m_pFilter);
    }
    EXPECT_EQ(CallLibrary("DllUnregisterServer"), S_OK);
}

TEST_F(Choosers, AudioCompressorAndItsFormats) {
    Registered wave("{8A3C5E71-4D2B-4F60-9E1A-7B6C5D4E3F22}", "Test Audio Compressor", MERIT_SW_COMPRESSOR, {},
                    CLSID_AudioCompressorCategory, [] { return Ref<Filter>(makeObject<WaveCompressor>()); });
    // Registered only to be left out: entry 0, "None (PCM)", already stands for plain PCM, so the
    // list must not offer a second entry named "PCM".
    Registered pcm("{8A3C5E71-4D2B-4F60-9E1A-7B6C5D4E3F23}", "PCM", MERIT_SW_COMPRESSOR, {}, CLSID_AudioCompressorCategory,
                   [] { return Ref<Filter>(makeObject<WaveCompressor>()); });
    DispatchRef builder = makeGraphBuilderDispatch(FilterGraph::create());
    {
        // The caller's compressor and format are both selected again.
        CAudioCodecs dlg;
        dlg.m_pBuilder = builder;
        dlg.m_sName = "Test Audio Compressor";
        // These four values together name the second format of WaveCompressor: 48000 Hz, one
        // channel, 8 bits and so 1 byte per sample, and 8000 bytes a second.
        dlg.m_nFrequency = 48000;
        dlg.m_nChannels = 1;
        dlg.m_nBytesPerSample = 1;
        dlg.m_nBytesPerSec = 8000;
        WhenShown("Audio Compression", [](Dialog& d) {
            ComboBox* enc = Combo(d, CCodecsBase::IDC_ENCODER);
            EXPECT_EQ(enc->getLBText(0), "None (PCM)");
            EXPECT_LT(enc->findStringExact(-1, "PCM"), 0);
            EXPECT_EQ(Sel(d, CCodecsBase::IDC_ENCODER), "Test Audio Compressor");
            EXPECT_EQ(Combo(d, CAudioCodecs::IDC_OPTIONS)->getCount(), 2);
            // The text is worked out from the format: 48000 / 1000 gives 48 Khz, and 8000 bytes *
            // 8 / 1000 gives 64 Kb/s.
            EXPECT_EQ(Sel(d, CAudioCodecs::IDC_OPTIONS), "1 channels 48 Khz 8 bits       64 Kb/s");
            EXPECT_FALSE(Enabled(d, CCodecsBase::IDC_CONFIGURE));  // no property pages
            // The layer's own MPEG audio encoder is offered with its formats.
            CloseUp(d, CCodecsBase::IDC_ENCODER, enc->findStringExact(-1, "Microsoft MPEG-2 Audio Encoder"));
            EXPECT_GT(Combo(d, CAudioCodecs::IDC_OPTIONS)->getCount(), 0);
            // Changing the compressor fills the options anew, so the format has to be chosen again
            // after coming back. Option 0 is the 44100 Hz one, different from what the caller
            // passed in, so the results below can come only from this choice.
            CloseUp(d, CCodecsBase::IDC_ENCODER, enc->findStringExact(-1, "Test Audio Compressor"));
            Combo(d, CAudioCodecs::IDC_OPTIONS)->setCurSel(0);
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_sName, "Test Audio Compressor");
        EXPECT_EQ(dlg.m_nFrequency, 44100);
        EXPECT_EQ(dlg.m_nChannels, 2);
        EXPECT_EQ(dlg.m_nBytesPerSample, 2);
        EXPECT_EQ(dlg.m_nBytesPerSec, 16000);
        EXPECT_TRUE(dlg.m_pFilter);
    }
    {
        // Not installed: "None (PCM)" and no options.
        CAudioCodecs dlg;
        dlg.m_pBuilder = builder;
        dlg.m_sName = "Gone Audio";
        WhenShown("Audio Compression", [](Dialog& d) {
            EXPECT_EQ(Combo(d, CCodecsBase::IDC_ENCODER)->getCurSel(), 0);
            EXPECT_EQ(Combo(d, CAudioCodecs::IDC_OPTIONS)->getCount(), 0);
            EXPECT_FALSE(Enabled(d, CAudioCodecs::IDC_OPTIONS));
            d.send(WM_COMMAND, makeWParam(IDCANCEL, BN_CLICKED), 0);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        // Cancel leaves the caller's name as it was, although the dialog could not find it and
        // showed "None (PCM)". With IDOK such a name would be replaced.
        EXPECT_EQ(dlg.m_sName, "Gone Audio");
    }
    {
        // Without a graph builder the options stay empty: the name is stored with zeros.
        CAudioCodecs dlg;
        dlg.m_sName = "Test Audio Compressor";
        dlg.m_nFrequency = 48000;
        WhenShown("Audio Compression", [](Dialog& d) {
            EXPECT_EQ(Sel(d, CCodecsBase::IDC_ENCODER), "Test Audio Compressor");
            EXPECT_FALSE(Enabled(d, CAudioCodecs::IDC_OPTIONS));
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.m_sName, "Test Audio Compressor");
        // m_nFrequency went in as 48000, so a zero here means that IDOK overwrote the old format
        // and did not leave it beside the new result.
        EXPECT_EQ(dlg.m_nFrequency + dlg.m_nChannels + dlg.m_nBytesPerSample + dlg.m_nBytesPerSec, 0);
    }
}

TEST_F(Choosers, ProfileSettingTexts) {
    CWMProfile p;
    // One setting string holds either a file path or a profile GUID. FromSetting tells them apart,
    // with a string of blanks taken as the default profile, and blanks round a GUID are dropped. A
    // path leaves m_guidProfile null.
    p.FromSetting("C:\\Profiles\\mine.prx");
    EXPECT_EQ(p.m_sPath, "C:\\Profiles\\mine.prx");
    EXPECT_TRUE(p.m_guidProfile.isNull());
    p.FromSetting("   ");
    EXPECT_EQ(p.m_guidProfile, WMProfile_Default);
    EXPECT_EQ(p.ToSetting(), "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}");
    p.FromSetting(" {6E2A6955-81DF-4943-BA50-68A986A708F6} ");
    EXPECT_EQ(p.ToSetting(), "{6E2A6955-81DF-4943-BA50-68A986A708F6}");
    // From 1000 bits a second on the rate is shown in Kbps, and the flag adds the exact number in
    // brackets. Below that, as with 800, the plain number is already exact and the flag adds
    // nothing.
    EXPECT_EQ(CWMProfile::RateText(1500000, true), "1500 Kbps (1500000)");
    EXPECT_EQ(CWMProfile::RateText(800, true), "800 bps");
    EXPECT_EQ(CWMProfile::RateText(64000, false), "64 Kbps");
}

TEST_F(Choosers, ProfileChooser) {
    {
        // Blank: predefined mode on the default profile.
        CWMProfile dlg;
        dlg.FromSetting("");
        WhenShown("Windows Media Recording Profile", [](Dialog& d) {
            EXPECT_EQ(d.isDlgButtonChecked(CWMProfile::IDC_PREDEFINED), BST_CHECKED);
            EXPECT_EQ(Sel(d, CWMProfile::IDC_PROFILES), "Video for broadband (640x480, 700 Kbps)");
            EXPECT_EQ(Combo(d, CWMProfile::IDC_PROFILES)->getCount(), 3);  // with picture and sound only
            // This is the rate of the picture alone: 636 Kbps and the 64 Kbps of the sound make up
            // the 700 Kbps in the profile's name.
            EXPECT_EQ(d.getDlgItemText(CWMProfile::IDC_BITRATE), "636 Kbps (636000)");
            EXPECT_EQ(d.getDlgItemText(CWMProfile::IDC_RESOLUTION), "640 x 480");
            EXPECT_EQ(d.getDlgItemText(CWMProfile::IDC_FRAMERATE), "25 fps");
            EXPECT_EQ(Sel(d, CWMProfile::IDC_AUDIO), "64 Kbps 2 channels 44 kHz 16 bps");
            EXPECT_FALSE(Enabled(d, CWMProfile::IDC_PATH));
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.ToSetting(), "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}");
    }
    // A profile file of 1.5 Mbit/s picture and one of 800 bit/s, in UTF-16 and in UTF-8.
    WmProfile prof;
    // The files start from a complete system profile, so only the values that matter here need
    // changing. Its id is cleared and its name replaced, so that the copies do not pass for the
    // system profile.
    ASSERT_EQ(loadSystemProfile(WMProfile_Default, &prof), S_OK);
    prof.id = Guid{};
    prof.name = "Mine";
    for (WmStream& s : prof.streams)
        if (s.video) s.bitrate = 1500000;
    makeFolders(dataFolder());
    const std::string big = joinPath(dataFolder(), "big.PRX");
    ASSERT_EQ(saveProfileFile(big, prof), S_OK);
    for (WmStream& s : prof.streams)
        if (s.video) s.bitrate = 800;
    const std::string small = joinPath(dataFolder(), "small.prx");
    ASSERT_TRUE(writeFileAtomic(small, profileXml(prof)));
    const std::string junk = joinPath(dataFolder(), "junk.prx");
    ASSERT_TRUE(writeFileAtomic(junk, "not a profile"));
    {
        CWMProfile dlg;
        dlg.FromSetting(small);  // lower-case extension: custom mode
        // Has to be set before DoModal, because the Browse click inside the loop is answered from
        // it at once.
        answers.fileAnswer = std::vector<std::string>{big};
        WhenShown("Windows Media Recording Profile", [&](Dialog& d) {
            EXPECT_EQ(d.isDlgButtonChecked(CWMProfile::IDC_CUSTOM), BST_CHECKED);
            EXPECT_FALSE(Enabled(d, CWMProfile::IDC_PROFILES));
            EXPECT_EQ(d.getDlgItemText(CWMProfile::IDC_NAME), "Mine");
            EXPECT_EQ(d.getDlgItemText(CWMProfile::IDC_BITRATE), "800 bps");
            Click(d, CWMProfile::IDC_BROWSE);
            // Guards the two reads of fileRequests[0] that follow. A failed ASSERT inside a
            // callback leaves only the callback, not the test.
            ASSERT_EQ(answers.fileRequests.size(), 1u);
            EXPECT_EQ(answers.fileRequests[0].defaultExt, ".prx");
            EXPECT_EQ(answers.fileRequests[0].initialDir, installPath("\\Profiles"));
            EXPECT_EQ(d.getDlgItemText(CWMProfile::IDC_PATH), big);
            EXPECT_EQ(d.getDlgItemText(CWMProfile::IDC_BITRATE), "1500 Kbps (1500000)");
            // Blanks only: refused, the dialog stays.
            d.setDlgItemText(CWMProfile::IDC_PATH, "   ");
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
            EXPECT_TRUE(d.isModal());
            EXPECT_EQ(answers.texts.back(), CWMProfile::kNoFile);
            // A missing file and a file that is no profile: told, and still accepted.
            d.setDlgItemText(CWMProfile::IDC_PATH, joinPath(dataFolder(), "missing.prx"));
            // Custom mode is on already; the click is sent to make the dialog read the file named
            // in the path box again, which changing the text does not do here.
            Click(d, CWMProfile::IDC_CUSTOM);
            EXPECT_EQ(answers.texts.back(), CWMProfile::kFileNotFound);
            d.setDlgItemText(CWMProfile::IDC_PATH, junk);
            Click(d, CWMProfile::IDC_CUSTOM);
            EXPECT_EQ(answers.texts.back(), CWMProfile::kCannotLoad);
            // The name of the profile loaded before must not stay on show beside a path that could
            // not be loaded.
            EXPECT_EQ(d.getDlgItemText(CWMProfile::IDC_NAME), "");
            d.send(WM_COMMAND, makeWParam(IDOK, BN_CLICKED), 0);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.ToSetting(), junk);
    }
}

TEST(DeinterlaceModes, BlockOfTheControl) {
    // In use: entry 2; entries: flag 1, an unknown flag 8 (left out), flag 128.
    std::vector<uint8_t> b(8 + 3 * 260, 0);
    // Writes a 32-bit value at a byte offset. The block is a header of two such values, the number
    // in use and the entry count, followed by entries of 260 bytes: 256 for the text and 4 for the
    // flag. Entry 2 starts at 8 + 2 * 260 = 528 and has its flag at 784.
    auto put = [&b](size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };
    put(0, 2);
    put(4, 3);
    const char* ids[] = {"{11111111-0000-0000-0000-000000000001}", "{22222222-0000-0000-0000-000000000002}",
                         "{33333333-0000-0000-0000-000000000003}"};
    const int32_t flags[] = {1, 8, 128};
    for (int i = 0; i < 3; ++i) {
        // The text is copied without its terminator; the block was filled with zeros, so the rest
        // of the 256 bytes ends it.
        std::memcpy(&b[8 + size_t(i) * 260], ids[i], std::strlen(ids[i]));
        put(8 + size_t(i) * 260 + 256, flags[i]);
    }
    int32_t inUse = -1;
    std::vector<std::pair<std::string, int32_t>> modes;
    ASSERT_TRUE(ParseDeinterlaceModes(b, &inUse, &modes));
    // The number comes back as the block stores it and is not adjusted for the entry that was left
    // out of modes.
    EXPECT_EQ(inUse, 2);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0], (std::pair<std::string, int32_t>{ids[0], 1}));
    EXPECT_EQ(modes[1], (std::pair<std::string, int32_t>{ids[2], 128}));
    EXPECT_STREQ(DeinterlaceTechniqueName(128), "Motion Vector Steered");
    // An unknown flag gives a null pointer and not an empty text, so a caller has to check before
    // using the name.
    EXPECT_EQ(DeinterlaceTechniqueName(8), nullptr);
    // A block that ends early gives the entries it holds; one too short to read, none.
    b.resize(8 + 260 + 100);
    // The block is now 368 bytes: the header, all of entry 0 and 100 bytes of entry 1. The count
    // in it still says 3, so the parser has to go by the size as well.
    ASSERT_TRUE(ParseDeinterlaceModes(b, &inUse, &modes));
    EXPECT_EQ(modes.size(), 1u);
    // Seven bytes cannot hold the 8-byte header. The call fails, and it also empties modes, which
    // still had an entry from the call before.
    EXPECT_FALSE(ParseDeinterlaceModes(std::vector<uint8_t>(7), &inUse, &modes));
    EXPECT_TRUE(modes.empty());
}
