/*
 * Turns the choice of a capture card into stored settings. The wizard page lists the devices found
 * by the wizard, and the chosen row becomes both the profile's card index and the argument given
 * to the channel scanner, so rows must stay in device order. On Next the card is marked in use,
 * its settings file is loaded, adjusted and saved, and only then may the scanner run. Encoder
 * detection in the middle of that path decides between MPEG recording and recording through a
 * named compressor.
 */
#include <QtCore/QStandardPaths>

#include "confguide/GuideSetup.h"
#include "pages/AboutLogs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/media/filters.h"
#include "plat/media/streambuffer.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "tv/FilterLookup.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"
#include "wizard/Wizard.h"

using namespace plat;

namespace {

constexpr const char* kTVPageCaption = "Nuvadex Configuration Wizard";
constexpr DispId kRecClose = 12;

// Holds pointers only, so the category GUIDs must outlive the search.
struct Candidate {
    const Guid* category;
    const char* name;
};

// Stops at the first name that a filter can be created from. Only the fact of success is returned,
// not which candidate matched.
bool FindAny(std::initializer_list<Candidate> list) {
    for (const Candidate& c : list)
        if (CreateFilterByName(*c.category, c.name)) return true;
    return false;
}

} // namespace

// Each step must succeed before the next adds a capability. An analog card with a video and an
// audio encoder but no multiplexer ends with bTimeshift true and bMpeg not set, so OnWizardNext
// picks recording type 0 for it.
CEncoderCaps DetectEncoders(const CCaptureDevice& device) {
    CEncoderCaps caps;
    // The stream buffer sink is a condition for everything below. Without it even a non-analog
    // device gets the default capabilities.
    if (!createStreamBufferSink(StreamBufferConfig{})) return caps;
    // These devices get both capabilities without a search for software encoders.
    if (device.m_sFriendlyName == "Hauppauge WinTV PVR PCI II Capture" || device.m_nType != kDeviceAnalog) {
        caps.bTimeshift = caps.bMpeg = true;
        return caps;
    }
    const Guid* filters = &CLSID_LegacyAmFilterCategory;
    const Guid* video = &CLSID_VideoCompressorCategory;
    const Guid* audio = &CLSID_AudioCompressorCategory;
    // The same name is tried under two categories, so a match does not depend on where the encoder
    // is registered.
    if (!FindAny({{video, "InterVideo Video Encoder"},
                  {filters, "InterVideo Video Encoder"},
                  {filters, "InterVideo MPEG Video Encoder"},
                  {video, "InterVideo MPEG Video Encoder"},
                  {filters, "Moonlight MPEG2 Video Encoder-Std"}}))
        return caps;
    if (!FindAny({{filters, "InterVideo Audio Encoder"},
                  {audio, "InterVideo Audio Encoder"},
                  {filters, "InterVideo MPEG Audio Encoder"},
                  {audio, "InterVideo MPEG Audio Encoder"},
                  {filters, "Moonlight MPEG Audio Encoder"}}))
        return caps;
    caps.bTimeshift = true;
    // A missing multiplexer costs only bMpeg; timeshift has already been granted.
    caps.bMpeg = FindAny({{filters, "InterVideo Multiplexer"}, {filters, "Moonlight MPEG2 MultiplEX"}});
    return caps;
}

// The first match in enumeration order wins, not the order of the names tested. Matching uses an
// upper-case copy, so "Xvid Codec" matches "XVID", while the name is returned in its own spelling.
// The result is empty when nothing matches.
std::string FindVideoCompressor() {
    for (const DeviceMoniker& m : enumerateCategory(CLSID_VideoCompressorCategory)) {
        const std::string name = m.property("FriendlyName");
        const std::string upper = toUpper(name);
        if (upper.find("XVID") == std::string::npos && upper.find("DIVX") == std::string::npos &&
            upper.find("MICROSOFT VIDEO 1") == std::string::npos)
            continue;
        // Being listed is not enough: a codec that cannot be bound is passed over and the search
        // goes on.
        Ref<Filter> filter;
        if (succeeded(m.bindToObject(&filter)) && filter) return name;
    }
    return {};
}

DialogTemplate TVPageTemplate() {
    DialogTemplate t;
    t.id = CTVPage::IDD;
    t.caption = kTVPageCaption;
    t.cx = 315;
    t.cy = 154;
    t.controls = {
        ltext(IDC_STATIC, "Select TV Card:", 7, 4, 150, 8),
        ctl("LISTBOX", CTVPage::IDC_CARDS, "", 7, 15, 301, 39, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY),
    };
    return t;
}

CTVPage::CTVPage(CWizard& wizard) : CWizardPage(TVPageTemplate(), wizard, "TV", "Select Your TV Card (Optional)") {}

bool CTVPage::OnInitDialog() {
    PropertyPage::OnInitDialog();
    auto* list = controlAs<ListBox>(IDC_CARDS);
    CCaptureDeviceList& devices = m_wizard.m_Devices;
    for (int i = 0; i < devices.GetCount(); ++i) list->addString(devices.GetAt(i)->m_sDeviceName);
    // The stored index may no longer fit the devices present. With two cards and a stored 3, the
    // first row is selected instead; with no cards nothing is.
    const int stored = appProfile().getInt("Settings", "ViewCapIndex", 0);
    if (stored >= 0 && stored < list->getCount()) list->setCurSel(stored);
    else if (list->getCount() > 0) list->setCurSel(0);
    return true;
}

// Returns 0 on every path. Without a selected card it does so before anything is written.
int CTVPage::OnWizardNext() {
    const int index = controlAs<ListBox>(IDC_CARDS)->getCurSel();
    CCaptureDevice* dev = m_wizard.m_Devices.GetAt(index);
    if (index < 0 || !dev) return 0;
    Profile& p = appProfile();
    p.writeInt("Settings", "ViewCapIndex", index);
    dev->m_bInUse = true;
    // Only the value -1 is replaced, so a priority given earlier survives another run of the
    // wizard.
    if (dev->m_nRecPriority == -1) dev->m_nRecPriority = 0;
    // Comes after the changes to dev, so that the in-use mark and the priority are part of what is
    // saved.
    m_wizard.m_Devices.SaveCapDefs();
    m_wizard.m_Devices.WriteCursor();

    auto settings = std::make_unique<CTunerSettings>();
    settings->m_sDeviceName = dev->m_sDeviceName;
    makeFolders(TunerFolder(dev->m_sDeviceName));
    const std::string path = TunerSettingsPath(dev->m_sDeviceName);
    settings->Load(path);
    // Set after Load, so a value read from the card's file cannot override it.
    settings->m_bUseSBE = false;
    const std::string documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    // A recording folder is chosen only if the card has neither a path nor categories. A path of
    // blanks counts as empty.
    if (trim(settings->m_sRecordedPath).empty() && settings->m_sRecordedTVCats.empty()) {
        // "~/Recorded TV" when the documents folder is unknown.
        const std::string folder = joinPath(documents.empty() ? homeFolder() : documents, "Recorded TV");
        makeFolders(folder);
        settings->m_sRecordedPath = folder;
    }
    if (p.getString("Settings", "DefRecordingPath").empty() && p.getString("Settings", "DefRecordingCats").empty())
        p.writeString("Settings", "DefRecordingPath", settings->m_sRecordedPath);
    guidesetup::WriteIntIfMissing("Settings", "AutoStartRec", 1);
    guidesetup::WriteIntIfMissing("Settings", "AutoStartTV", 0);
    guidesetup::WriteIntIfMissing("Settings", "StartTVFull", 0);
    guidesetup::WriteIntIfMissing("Settings", "UseFade", 1);
    // The compressor fields are touched only in the non-MPEG case. There the codec name may be
    // empty, and the three tuning values become -1 whatever the file held.
    if (DetectEncoders(*dev).bMpeg) {
        settings->m_nRecordingType = 2;
    } else {
        settings->m_nRecordingType = 0;
        settings->m_sVideoCodec = FindVideoCompressor();
        settings->m_nVideoCodecKeyFrame = settings->m_nVideoCodecPFrame = settings->m_nVideoCodecQuality = -1;
    }
    // Saved before the question below, so the settings are kept whether or not the user wants to
    // tune.
    settings->Save(path);
    guidesetup::PlaceServiceShortcut(guidesetup::kRecProgId, guidesetup::kRecShortcut, true);

    if (messageBox(handle(), kTuneQuestion, kTVPageCaption, MB_ICONQUESTION | MB_YESNO) == IDYES) {
        {
            // Only a running service is asked to close; none is started for it.
            DispatchRef rec;
            if (getActiveObject(guidesetup::kRecProgId, &rec) == S_OK && rec) {
                int16_t r = 0;
                invokeHelper(rec.get(), kRecClose, InvokeKind::Method, &r, VariantBool(true));
                // The pause is needed only when a service was running and has been asked to close.
                guidesetup::Settle(m_wizard.m_nSettleMs);
            }
        }
        const std::string components = joinPath(ReadInstallFolder(), "Components");
        ProcessOptions o;
        o.workingFolder = components;
        Process scanner;
        // The scanner receives the row index as decimal text. If it cannot be started, the page
        // simply carries on.
        if (scanner.start(joinPath(components, "ZTVTuner"), {strprintf("%d", index)}, o)) {
            // The user ends the scanner; the program keeps painting meanwhile.
            enable(false);
            // The page stays disabled during the wait, so Next cannot be pressed a second time;
            // the scanner's state is checked every 50 ms.
            LoopOptions wait;
            wait.pollMs = 50;
            runUntil([&] { return !scanner.running(); }, wait);
            enable(true);
        }
    }
    return 0;
}
