// The Channels page of the tuner sheet and its Lineup dialog on the real TV control: a
// virtual analogue card whose digital companion is a virtual DVB-T tuner. What the dialog
// builds from the guide list, the scanner's tuned list and the companion's line-up, what
// the files hold after a commit, and what the page stores for each line-up and changer.
#include "tvcards_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "plat/base/serial.h"
#include "plat/base/text.h"
#include "tvcards/ChangerDialogs.h"
#include "tv/ChannelModel.h"
#include "tv/Lineups.h"
#include "tvcards/LineupFiles.h"
#include "tvcards/SetChannels.h"
#include "tvcards/TuneDef.h"

namespace {

const char* kCard = "Test Card";
const char* kDvb = "Test DVB-T_DVBT";

class ChannelsPage : public TVCards {
protected:
    void SetUp() override {
        TVCards::SetUp();
        setInstallFolder(NDX_STAGE_DIR);
        const std::string guide = GuideChannelsPath();
        makeFolders(parentPath(guide));
        ASSERT_TRUE(writeFileAtomic(guide, "<channels>\r\n"
                                           "\t<channel id=\"g2\" name=\"Two\" othername=\"\" affiliate=\"\" fccnum=\"0\" number=\"2\" minornumber=\"0\" />\r\n"
                                           "\t<channel id=\"g5\" name=\"Five\" othername=\"\" affiliate=\"\" fccnum=\"0\" number=\"5\" minornumber=\"0\" />\r\n"
                                           "\t<channel id=\"g9\" name=\"Nine\" othername=\"\" affiliate=\"\" fccnum=\"0\" number=\"9\" minornumber=\"0\" />\r\n"
                                           "</channels>\r\n"));
    }
    // Opens the page and borrows the control of the analogue card.
    void OpenCard(bool withControl = true) {
        CTVSettings& p = Open();
        p.OnApply();
        L().SelectItem(0, true);
        if (withControl) {
            ASSERT_TRUE(p.OpenDevice());
        }
    }
    // A Lineup dialog on the open card for profile, created without a modal loop.
    std::unique_ptr<CTuneDef> Dialog(CTuneProfile& profile, bool isNew, bool canRename, int kind = 0) {
        auto d = std::make_unique<CTuneDef>(host->handle(), kind);
        d->m_bNew = isNew;
        d->m_bCanRename = canRename;
        d->m_pSettings = page->Settings();
        d->m_pOwner = page.get();
        d->m_pProfile = &profile;
        d->m_ownerProfiles.find = [this](const std::string& n) -> CTuneProfile* {
            for (auto& q : added)
                if (iequals(q.m_sName, n)) return &q;
            return nullptr;
        };
        d->m_ownerProfiles.add = [this](const CTuneProfile& q) { added.push_back(q); };
        EXPECT_TRUE(d->createModeless(host->handle()));
        return d;
    }
    static std::vector<std::string> Ids(const CChannelTransArray& l) {
        std::vector<std::string> out;
        for (const auto& c : l) out.push_back(c->m_Channel.m_sId);
        return out;
    }
    // Runs fn on the Lineup dialog once it shows, then presses OK (or Cancel).
    void OnLineup(std::function<void(CTuneDef&)> fn, int button = IDOK) {
        auto step = std::make_shared<std::function<void()>>();
        *step = [fn, step, button] {
            auto* d = dynamic_cast<CTuneDef*>(Window::fromHandle(findWindow("", "Lineup")));
            if (!d || !d->LineupList()) {
                Later(*step);
                return;
            }
            fn(*d);
            if (button == IDOK)
                d->OnOK();
            else
                d->EndDialog(IDCANCEL);
            *step = nullptr;
        };
        postMainTask(*step);
    }
    std::deque<CTuneProfile> added;
};

TEST_F(ChannelsPage, LineupDialogOnTheAnalogueCard) {
    // The scanner's channels of card input 1 and the companion's line-up and settings.
    CChansArray tuned;
    for (int n : {7, 55250000, 5}) tuned.push_back(CChanData{n, n, 0});
    makeFolders(TunerFolder(kCard));
    ASSERT_TRUE(tuned.SaveTuned(kCard, 0));
    CLineupArray theirs(1);
    theirs[0].m_sName = "Default";
    for (const char* id : {"d1", "d2"}) {
        CChannelData c;
        c.m_sId = id;
        c.m_sDigitalId = std::string("dig-") + id;
        AppendGuideCopy(*theirs[0].m_pChannels, c).m_Channel.m_sDigitalId = c.m_sDigitalId;
    }
    ASSERT_TRUE(SaveLineups(kDvb, theirs));
    {
        CTunerSettings dvb;
        makeFolders(TunerFolder(kDvb));
        dvb.Load(TunerSettingsPath(kDvb));
        ASSERT_FALSE(dvb.m_arTuneProfiles.empty());
        dvb.m_arTuneProfiles[0].m_nDelayChannelChange = 77;
        ASSERT_TRUE(dvb.Save(TunerSettingsPath(kDvb)));
    }
    OpenCard();
    ASSERT_TRUE(page->TV());

    // "Default" cannot be renamed; with no lineups.xml it holds every guide channel.
    CTuneProfile def = page->Settings()->m_arTuneProfiles[0];
    {
        auto d = Dialog(def, false, false);
        EXPECT_FALSE(d->control(CTuneDef::IDC_NAME)->isEnabled());
        EXPECT_EQ(Ids(*d->Lineup()), (std::vector<std::string>{"g2", "g5", "g9"}));
        // Card inputs and modes come from the control.
        auto* inputs = d->controlAs<ComboBox>(CTuneDef::IDC_CARD_INPUT);
        EXPECT_TRUE(inputs->isEnabled());
        EXPECT_GE(inputs->getCount(), 1);
        EXPECT_EQ(inputs->getLBText(0), "Input 1");
        auto* modes = d->controlAs<ComboBox>(CTuneDef::IDC_MODE);
        EXPECT_EQ(modes->findStringExact(-1, "Analog TV"), 0);
        EXPECT_TRUE(d->control(CTuneDef::IDC_ADD_DIGITAL)->isEnabled());  // the DVB-T tuner is its companion
        d->setDlgItemText(CTuneDef::IDC_NAME, "Other.");
        d->OnOK();
        EXPECT_EQ(def.m_sName, "Default");
    }

    // A new line-up: named My Channels., filled from the tuned list, the guide and the companion.
    CTuneProfile mine;
    auto d = Dialog(mine, true, true);
    CChannelDef& list = *d->LineupList();
    EXPECT_EQ(list.getItemCount(), 1);  // the empty row alone
    d->OnAddTuned();
    EXPECT_EQ(Ids(*d->Lineup()), (std::vector<std::string>{"Channel7", "Channel55250000", "g5"}));
    EXPECT_EQ((*d->Lineup())[1]->m_Channel.m_sDesc, "55.25 Mhz");
    EXPECT_EQ((*d->Lineup())[0]->m_Channel.m_sDesc, "7");
    EXPECT_EQ(list.getItemText(1, CChannelDef::colName), "55.25 Mhz");
    EXPECT_EQ(list.getItemText(1, CChannelDef::colSubChannel), "");
    EXPECT_EQ(list.getItemText(1, CChannelDef::colConnection), "Default");

    // Up on the first, Down on the last and both on the empty row do nothing.
    auto order = [&] { return Ids(*d->Lineup()); };
    const auto before = order();
    for (int row : {0, 3}) {
        list.SelectItem(row, true);
        d->OnUp();
        EXPECT_EQ(order(), before) << row;
    }
    for (int row : {2, 3}) {
        list.SelectItem(row, true);
        d->OnDown();
        EXPECT_EQ(order(), before) << row;
    }
    list.SelectItem(2, true);
    d->OnUp();
    EXPECT_EQ(order(), (std::vector<std::string>{"Channel7", "g5", "Channel55250000"}));
    EXPECT_EQ(list.GetSelectedItem(), 1);
    EXPECT_EQ(list.getItemText(1, CChannelDef::colId), "g5");
    d->OnDown();
    EXPECT_EQ(order(), before);

    // Copy EPG Channel: the empty row appends; an entry is overwritten but keeps its digital id.
    d->GuideList()->SelectItem(2, true);  // g9
    list.SelectItem(3, true);
    d->OnCopyEpgChannel();
    EXPECT_EQ(order().back(), "g9");
    EXPECT_EQ(list.getItemCount(), 5);
    EXPECT_EQ(list.getItemData(4), -1);
    (*d->Lineup())[0]->m_Channel.m_sDigitalId = "kept";
    list.SelectItem(0, true);
    d->GuideList()->SelectItem(0, true);  // g2
    d->OnCopyEpgChannel();
    EXPECT_EQ((*d->Lineup())[0]->m_Channel.m_sId, "g2");
    EXPECT_EQ((*d->Lineup())[0]->m_Channel.m_sDigitalId, "kept");
    // Copy EPG Info Id sets the guide channel of an entry only.
    list.SelectItem(1, true);
    d->GuideList()->SelectItem(1, true);
    d->OnCopyEpgId();
    EXPECT_EQ((*d->Lineup())[1]->m_Channel.m_sMapId, "g5");
    EXPECT_EQ(list.getItemText(1, CChannelDef::colInfoId), "g5");

    // Typing on the empty row appends an entry of that id; a cell edit sets its member.
    const int empty = list.getItemCount() - 1;
    list.m_nEditRow = empty;
    list.m_nEditCol = CChannelDef::colName;
    list.BeginEdit(true);
    ASSERT_TRUE(list.m_bEditing);
    list.GetEditBox()->SetText("typed");
    d->OnOK();  // Enter in the editor ends the edit, the dialog stays
    EXPECT_EQ(order().back(), "typed");
    EXPECT_EQ(list.getItemData(list.getItemCount() - 1), -1);
    list.m_nEditRow = 0;
    list.m_nEditCol = CChannelDef::colConnection;
    list.BeginEdit(true);
    ASSERT_TRUE(list.m_bEditing);
    EXPECT_EQ(list.GetDropList()->getCurSel(), 0);  // "Default"
    list.GetDropList()->setCurSel(2);
    ASSERT_TRUE(list.EndEdit(true));
    EXPECT_EQ((*d->Lineup())[0]->m_Channel.m_nInputType, 1);
    EXPECT_EQ(list.getItemText(0, CChannelDef::colConnection), "Composite");

    // Adding the companion's channels twice appends them twice, under the DTV_ANL1 profile.
    const size_t n = d->Lineup()->size();
    d->setDlgItemText(CTuneDef::IDC_NAME, "My Channels.");
    d->OnAddDigital();
    d->OnAddDigital();
    ASSERT_EQ(d->Lineup()->size(), n + 4);
    EXPECT_EQ((*d->Lineup())[n]->m_Channel.m_sProfile, "DTV_ANL1");
    EXPECT_EQ((*d->Lineup())[n + 2]->m_Channel.m_sId, "d1");
    ASSERT_EQ(added.size(), 1u);  // one profile added, a copy of the companion's first
    EXPECT_EQ(added[0].m_sName, "DTV_ANL1");
    EXPECT_EQ(added[0].m_nDelayChannelChange, 77);

    // Sorting by number keeps equal numbers in their order.
    d->OnSort();
    for (size_t i = 1; i < d->Lineup()->size(); ++i)
        EXPECT_LE((*d->Lineup())[i - 1]->m_Channel.m_nNumber, (*d->Lineup())[i]->m_Channel.m_nNumber);

    // OK cleans the name; the commit writes the new line-up and the empty-named one
    // that opening added, beside "Default".
    d->OnOK();
    EXPECT_EQ(mine.m_sName, "My_Channels");
    d->CommitLineup();
    CLineupArray seen;
    ASSERT_TRUE(ReadLineupsFile(LineupsPath(kCard), seen));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].m_sName, "Default");
    EXPECT_EQ(seen[1].m_sName, "");
    EXPECT_TRUE(seen[1].m_pChannels->empty());
    EXPECT_EQ(seen[2].m_sName, "My_Channels");
    EXPECT_EQ(seen[2].m_pChannels->size(), n + 4);
    // The shell's and the web server's loader see them, after the guide's own line-up.
    CChannelTransArray guide;
    LoadGuideChannels(guide);
    CLineupArray shell = LoadLineups(kCard, 0, -1, guide);
    ASSERT_EQ(shell.size(), 4u);
    EXPECT_EQ(shell[3].m_sName, "My_Channels");

    // Clear asks first; No keeps the line-up.
    auto again = Dialog(def, false, false);
    answers.queue = {IDNO};
    again->OnClearLineup();
    EXPECT_EQ(answers.texts.back(), CTuneDef::kClearQuestion);
    EXPECT_EQ(again->Lineup()->size(), 3u);
    answers.queue = {IDYES};
    again->OnClearLineup();
    EXPECT_TRUE(again->Lineup()->empty());
    // Delete Line selects the row now at the same place.
    again->OnAddAllEpg();
    again->LineupList()->SelectItem(1, true);
    again->OnDeleteLine();
    EXPECT_EQ(Ids(*again->Lineup()), (std::vector<std::string>{"g2", "g9"}));
    EXPECT_EQ(again->LineupList()->GetSelectedItem(), 1);
}

TEST_F(ChannelsPage, LineupDialogOnTheDigitalTunerAndWithoutAControl) {
    CDTVChannelsArray dtv;
    auto c = std::make_unique<CDgChan>();
    c->m_nNumber = 30;
    c->m_nServiceId = 1201;
    c->m_nTransId = 4;
    c->m_sId = "svc";
    dtv.push_back(std::move(c));
    makeFolders(TunerFolder(kDvb));
    ASSERT_TRUE(dtv.SaveTuned(kDvb, 0));
    // Opened without an owner: no control, no device table.
    CTunerSettings record;
    record.m_sDeviceName = kDvb;
    CTuneProfile p;
    auto d = std::make_unique<CTuneDef>(host->handle(), 4);
    d->m_bNew = true;
    d->m_pSettings = &record;
    d->m_pProfile = &p;
    ASSERT_TRUE(d->createModeless(host->handle()));
    EXPECT_FALSE(d->control(CTuneDef::IDC_ADD_DIGITAL)->isEnabled());
    EXPECT_FALSE(d->control(CTuneDef::IDC_CARD_INPUT)->isEnabled());
    auto* modes = d->controlAs<ComboBox>(CTuneDef::IDC_MODE);
    EXPECT_FALSE(modes->isEnabled());
    ASSERT_EQ(modes->getCount(), 1);
    EXPECT_EQ(modes->getLBText(0), "Digital TV");
    EXPECT_EQ(p.m_nTunerMode, 16);
    d->OnAddTuned();
    ASSERT_EQ(d->Lineup()->size(), 1u);
    const CChannelData& e = (*d->Lineup())[0]->m_Channel;
    EXPECT_EQ(e.m_nEntry, 120000 + 30);
    EXPECT_EQ(e.m_nDigitalNumber, 4);
    EXPECT_EQ(e.m_nSubChannel, 1201);
    EXPECT_EQ(e.m_sId, "Channel30-1201");
}

// Runs fn on the Channels page of the card's sheet and closes the sheet with button.
void OnChannelsPage(TVCards& t, std::function<void(CSetChannels&)> fn, int button, CTVSettings& p) {
    (void)t;
    auto step = std::make_shared<std::function<void()>>();
    *step = [fn, step, button] {
        auto* s = dynamic_cast<CSettingsSet*>(Window::fromHandle(findWindow("", "Test Card Settings")));
        if (!s || !s->getActivePage()) {
            Later(*step);
            return;
        }
        auto* ch = dynamic_cast<CSetChannels*>(s->Page(TunerPage::Channels));
        if (ch) fn(*ch);
        s->pressButton(button);
        *step = nullptr;
    };
    postMainTask(*step);
    p.OnConfigure();
}

TEST_F(ChannelsPage, PageLineupsAndWhatOkStores) {
    // Three stored line-ups; the middle one with Girder events, the last with the blaster.
    CTunerSettings stored;
    stored.Load(TunerSettingsPath(kCard));
    CTuneProfile girder = stored.m_arTuneProfiles[0];
    girder.m_sName = "Sat";
    girder.m_bSendToGirder = true;
    girder.m_sChannelProg = "TV.Channel[c]";
    girder.m_bChannelSendDigit = false;
    CTuneProfile blaster = stored.m_arTuneProfiles[0];
    blaster.m_sName = "Cable";
    blaster.m_nUseHCWIR = 1;
    stored.m_arTuneProfiles.push_back(girder);
    stored.m_arTuneProfiles.push_back(blaster);
    makeFolders(TunerFolder(kCard));
    ASSERT_TRUE(stored.Save(TunerSettingsPath(kCard)));
    makeFolders(joinPath(dataFolder(), "girder"));
    ASSERT_TRUE(copyFile(std::string(NDX_STAGE_DIR) + "/lib/gireventlib.so", joinPath(dataFolder(), "girder/gireventlib.so")));
    writeRegString(Hive::LocalMachine, "Software\\Girder3", "Executable", joinPath(dataFolder(), "girder/Girder.exe"));
    const std::string noLibs = joinPath(dataFolder(), "nolibs");
    makeFolders(noLibs);
    setInstallFolder(noLibs);  // no IR blaster library to be found
    OpenCard();

    OnChannelsPage(*this, [&](CSetChannels& ch) {
        auto* names = ch.controlAs<ComboBox>(CSetChannels::IDC_LINEUPS);
        ASSERT_EQ(names->getCount(), 3);
        EXPECT_EQ(names->getCurSel(), 0);
        EXPECT_FALSE(ch.control(CSetChannels::IDC_DELETE)->isEnabled());
        EXPECT_EQ(ch.SelectedChanger(), CSetChannels::chNone);
        EXPECT_FALSE(ch.control(CSetChannels::IDC_SETTINGS)->isEnabled());
        EXPECT_EQ(ch.getDlgItemText(CSetChannels::IDC_DELAY), "150");
        auto* changers = ch.controlAs<ComboBox>(CSetChannels::IDC_CHANGER);
        std::vector<std::string> items;
        for (int i = 0; i < changers->getCount(); ++i) items.push_back(changers->getLBText(i));
        EXPECT_EQ(items, (std::vector<std::string>{"None", "Girder", "Run Program", "IRTuner Compatible", "USB-UIRT",
                                                   "DTC2000 series serial control"}));
        names->setCurSel(1);
        ch.OnSelectLineup();
        EXPECT_EQ(ch.SelectedChanger(), CSetChannels::chGirder);
        EXPECT_TRUE(ch.control(CSetChannels::IDC_SETTINGS)->isEnabled());
        EXPECT_TRUE(ch.control(CSetChannels::IDC_DELETE)->isEnabled());
        names->setCurSel(2);
        ch.OnSelectLineup();
        EXPECT_EQ(ch.SelectedChanger(), CSetChannels::chNone);  // no blaster library here
        // A lock and a delay on the last line-up.
        ch.checkDlgButton(CSetChannels::IDC_LOCK, BST_CHECKED);
        ch.OnLockChanged();
        EXPECT_TRUE(ch.control(CSetChannels::IDC_LOCK_CHANNEL)->isEnabled());
        ch.setDlgItemText(CSetChannels::IDC_LOCK_CHANNEL, "3");
        ch.setDlgItemText(CSetChannels::IDC_DELAY, "90");
    }, IDOK, *page);
    CTunerSettings saved;
    ASSERT_TRUE(saved.Load(TunerSettingsPath(kCard)));
    ASSERT_EQ(saved.m_arTuneProfiles.size(), 3u);
    EXPECT_TRUE(saved.m_arTuneProfiles[1].m_bSendToGirder);  // kept without opening Settings...
    EXPECT_EQ(saved.m_arTuneProfiles[1].m_sChannelProg, "TV.Channel[c]");
    EXPECT_FALSE(saved.m_arTuneProfiles[1].m_bChannelSendDigit);
    EXPECT_EQ(saved.m_arTuneProfiles[2].m_nUseHCWIR, 0);
    EXPECT_EQ(saved.m_arTuneProfiles[2].m_nChannelLock, 3);
    EXPECT_EQ(saved.m_arTuneProfiles[2].m_nDelayChannelChange, 90);

    // Deleting the middle of three selects the one that followed; deleting the last the new last.
    OnChannelsPage(*this, [&](CSetChannels& ch) {
        auto* names = ch.controlAs<ComboBox>(CSetChannels::IDC_LINEUPS);
        names->setCurSel(1);
        ch.OnSelectLineup();
        ch.OnDelete();
        EXPECT_EQ(names->getCount(), 2);
        EXPECT_EQ(names->getCurSel(), 1);
        EXPECT_EQ(ch.Shown()->m_sName, "Cable");
        ch.OnDelete();
        EXPECT_EQ(names->getCurSel(), 0);
        EXPECT_FALSE(ch.control(CSetChannels::IDC_DELETE)->isEnabled());
    }, IDCANCEL, *page);
    ASSERT_TRUE(saved.Load(TunerSettingsPath(kCard)));
    EXPECT_EQ(saved.m_arTuneProfiles.size(), 3u);  // Cancel stores nothing
}

TEST_F(ChannelsPage, NewAndEditNames) {
    OpenCard(false);  // no control: a new line-up gets the fixed inputs
    OnChannelsPage(*this, [&](CSetChannels& ch) {
        // " default " is the name of "Default".
        OnLineup([](CTuneDef& d) { d.setDlgItemText(CTuneDef::IDC_NAME, " default "); });
        ch.OnNew();
        EXPECT_EQ(answers.texts.back(), CSetChannels::kSameName);
        OnLineup([](CTuneDef& d) { d.setDlgItemText(CTuneDef::IDC_NAME, "  "); });
        ch.OnNew();
        EXPECT_EQ(answers.texts.back(), CSetChannels::kInvalidName);
        EXPECT_EQ(ch.Profiles().size(), 1u);
        OnLineup([](CTuneDef& d) { d.setDlgItemText(CTuneDef::IDC_NAME, "  Late  "); });
        ch.OnNew();
        ASSERT_EQ(ch.Profiles().size(), 2u);
        const CTuneProfile& p = *ch.Profiles()[1];
        EXPECT_EQ(p.m_sName, "Late");
        EXPECT_EQ(p.m_nTunerInputType, 0);
        EXPECT_EQ(p.m_nTunerMode, 1);
        EXPECT_EQ(p.m_nTunerConnectInput, 0);
        EXPECT_EQ(ch.controlAs<ComboBox>(CSetChannels::IDC_LINEUPS)->getCurSel(), 1);
        // The save New made holds the line-ups as they were before it.
        CTunerSettings saved;
        ASSERT_TRUE(saved.Load(TunerSettingsPath(kCard)));
        EXPECT_EQ(saved.m_arTuneProfiles.size(), 1u);
        // A refused Edit gives the line-up its name back.
        OnLineup([](CTuneDef& d) { d.setDlgItemText(CTuneDef::IDC_NAME, "DEFAULT"); });
        ch.OnEdit();
        EXPECT_EQ(answers.texts.back(), CSetChannels::kSameName);
        EXPECT_EQ(ch.Shown()->m_sName, "Late");
        OnLineup([](CTuneDef& d) { d.setDlgItemText(CTuneDef::IDC_NAME, "Later"); });
        ch.OnEdit();
        EXPECT_EQ(ch.controlAs<ComboBox>(CSetChannels::IDC_LINEUPS)->getLBText(1), "Later");
    }, IDOK, *page);
    CTunerSettings saved;
    ASSERT_TRUE(saved.Load(TunerSettingsPath(kCard)));
    ASSERT_EQ(saved.m_arTuneProfiles.size(), 2u);
    EXPECT_EQ(saved.m_arTuneProfiles[1].m_sName, "Later");
    CLineupArray lineups;
    ASSERT_TRUE(ReadLineupsFile(LineupsPath(kCard), lineups));
    std::vector<std::string> names;
    for (const CLineupData& l : lineups) names.push_back(l.m_sName);
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "", "Later"}));
}

} // namespace

namespace {

// Runs fn on the modal dialog of that caption once it shows, then presses OK.
template <class D>
void OnDialog(const std::string& caption, std::function<void(D&)> fn) {
    auto step = std::make_shared<std::function<void()>>();
    *step = [caption, fn, step] {
        auto* d = dynamic_cast<D*>(Window::fromHandle(findWindow("", caption)));
        if (!d) {
            Later(*step);
            return;
        }
        fn(*d);
        d->OnOK();
        *step = nullptr;
    };
    postMainTask(*step);
}

// A pseudo-terminal; the test holds its other end open so that it never hangs up.
struct Pty {
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        path = ::ptsname(master);
        held = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (held >= 0) ::close(held);
        if (master >= 0) ::close(master);
    }
    bool ok() const { return master >= 0 && held >= 0; }
    // What arrived within about a second, or once want bytes came.
    std::string Read(size_t want) {
        std::string got;
        char buf[256];
        for (int i = 0; i < 100 && got.size() < want; ++i) {
            pollfd pf{master, POLLIN, 0};
            if (::poll(&pf, 1, 10) <= 0) continue;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) got.append(buf, size_t(n));
        }
        return got;
    }
    int master = -1;
    int held = -1;
    std::string path;
};

// The USB-UIRT on the far end of the driver stand-in's port: answers each transmission and
// keeps what was sent ("<format> <repeat> <wait> <code>").
class UirtDevice {
public:
    explicit UirtDevice(Pty& pty) : pty_(pty), thread_([this] { Run(); }) {}
    ~UirtDevice() {
        done_ = true;
        thread_.join();
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> g(lock_);
        return std::exchange(sent_, {});
    }

private:
    void Run() {
        std::string line;
        while (!done_) {
            pollfd pf{pty_.master, POLLIN, 0};
            if (::poll(&pf, 1, 20) <= 0) continue;
            char c;
            if (::read(pty_.master, &c, 1) != 1) continue;
            if (c != '\n') {
                if (c != '\r') line += c;
                continue;
            }
            std::vector<std::string> w = split(line, ' ');
            if (w.size() == 6 && w[0] == "TX") {
                {
                    std::lock_guard<std::mutex> g(lock_);
                    sent_.push_back(w[2] + " " + w[3] + " " + w[4] + " " + w[5]);
                }
                const std::string ack = "ACK " + w[1] + "\n";
                if (::write(pty_.master, ack.data(), ack.size()) < 0) {
                    // The driver then gives up on this code after its own time limit.
                }
            }
            line.clear();
        }
    }
    Pty& pty_;
    std::mutex lock_;
    std::vector<std::string> sent_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Sets a variable for this test and the programs it starts, and removes it afterwards.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { ::unsetenv(name); }
    const char* name;
};

std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& l : split(readFile(path).value_or(""), '\n'))
        if (!l.empty()) out.push_back(l);
    return out;
}

// The learned codes of the IR plug-in's device file: each digit d as code id 204 + d, Enter
// as 214; a code's data is its format (4 bytes, low first) and its text with its end byte.
std::string UirtDeviceFile() {
    auto hex = [](const std::string& text) {
        std::string h = "01000000";
        for (unsigned char c : text) h += strprintf("%02x", c);
        return h + "00";
    };
    std::string xml = "<irdevice>";
    for (int d = 0; d <= 9; ++d)
        xml += strprintf("<code id=\"%d\" type=\"1\" data=\"%s\" exdata=\"0\"/>", 204 + d, hex("D" + std::to_string(d)).c_str());
    xml += strprintf("<code id=\"214\" type=\"1\" data=\"%s\" exdata=\"0\"/>", hex("EN").c_str());
    return xml + "</irdevice>";
}

// Each changer stores the keys of its row of the table, with its settings dialog's values,
// and a TV control made afterwards reads them and changes channel through that changer
// alone: the Girder, IR tuner and blaster stand-ins record it, the "Run Program" script
// records its argument, the USB-UIRT on the driver stand-in's port and the DTC2000 box on
// the chosen port receive it.
TEST_F(ChannelsPage, EachChangerIsStoredAndChangesTheChannel) {
    makeFolders(joinPath(dataFolder(), "girder"));
    ASSERT_TRUE(copyFile(std::string(NDX_STAGE_DIR) + "/lib/gireventlib.so", joinPath(dataFolder(), "girder/gireventlib.so")));
    writeRegString(Hive::LocalMachine, "Software\\Girder3", "Executable", joinPath(dataFolder(), "girder/Girder.exe"));
    const std::string logs = joinPath(dataFolder(), "logs");
    makeFolders(logs);
    const std::string girderLog = joinPath(logs, "girder.log"), hcwLog = joinPath(logs, "hcw.log"),
                      tunerLog = joinPath(logs, "irtuner.log"), programLog = joinPath(logs, "program.log");
    ScopedEnv e1("NDX_GIRDER_LOG", girderLog), e2("NDX_HCWIRBLAST_LOG", hcwLog), e3("NDX_IRTUNER_LOG", tunerLog);
    // The "Run Program" command: a script that records its argument.
    const std::string script = joinPath(dataFolder(), "changer.sh");
    ASSERT_TRUE(writeFileAtomic(script, "#!/bin/sh\necho \"$1\" >> '" + programLog + "'\n", 0755));
    // Two pseudo-terminals as the serial ports: the second, COM2, is the set-top box.
    const std::string devs = joinPath(dataFolder(), "dev");
    makeFolders(devs);
    Pty com1, box, uirt;
    ASSERT_TRUE(com1.ok() && box.ok() && uirt.ok());
    ASSERT_EQ(::symlink(com1.path.c_str(), joinPath(devs, "ttyS0").c_str()), 0);
    ASSERT_EQ(::symlink(box.path.c_str(), joinPath(devs, "ttyUSB0").c_str()), 0);
    setSerialDeviceFolder(devs);
    // The USB-UIRT: the driver stand-in's port and the learned codes.
    ScopedEnv e4("NDX_UUIRT_PORT", uirt.path);
    UirtDevice uirtDevice(uirt);
    makeFolders(joinPath(dataFolder(), "Plugins/IR"));
    ASSERT_TRUE(writeFileAtomic(joinPath(dataFolder(), "Plugins/IR/NDXUUIRT.xml"), UirtDeviceFile()));
    const std::string tunerLibrary = std::string(NDX_STAGE_DIR) + "/lib/IRTuner.dll";

    OpenCard(false);
    for (int changer = CSetChannels::chNone; changer <= CSetChannels::chBlaster; ++changer) {
        SCOPED_TRACE(changer);
        const bool commands = changer == CSetChannels::chGirder || changer == CSetChannels::chProgram;
        OnChannelsPage(*this, [&](CSetChannels& ch) {
            auto* c = ch.controlAs<ComboBox>(CSetChannels::IDC_CHANGER);
            ASSERT_EQ(c->getCount(), 7);  // every changer is offered here
            c->setCurSel(changer);
            ch.OnChangerChanged();
            EXPECT_EQ(ch.control(CSetChannels::IDC_SETTINGS)->isEnabled(),
                      changer != CSetChannels::chNone && changer != CSetChannels::chBlaster);
            switch (changer) {
            case CSetChannels::chGirder:
            case CSetChannels::chProgram: {
                const std::string change = changer == CSetChannels::chGirder ? " TV.Channel[c] 18 " : " " + script + " [c] ";
                OnDialog<CIRTRans>(changer == CSetChannels::chGirder ? "Girder Events" : "IR Transmitter Commands",
                                   [change](CIRTRans& d) {
                                       d.setDlgItemText(CIRTRans::IDC_CHANGE, change);
                                       d.setDlgItemText(CIRTRans::IDC_NEXT, "up");
                                       d.checkDlgButton(CIRTRans::IDC_SEND_DIGIT, BST_UNCHECKED);
                                   });
                ch.OnSettings();
                break;
            }
            case CSetChannels::chIRTuner:
                OnDialog<CIRSettings>("IR Tuner Settings", [&](CIRSettings& d) {
                    d.setDlgItemText(CIRSettings::IDC_TUNER_PATH, tunerLibrary);
                });
                ch.OnSettings();
                break;
            case CSetChannels::chUSBUirt:
                OnDialog<CUSBUirtSettings>("USB-UIRT Settings", [](CUSBUirtSettings& d) {
                    d.setDlgItemText(CUSBUirtSettings::IDC_PAD, "3");
                    d.setDlgItemText(CUSBUirtSettings::IDC_REPEAT, "2");
                    d.setDlgItemText(CUSBUirtSettings::IDC_DELAY, "120");
                    d.checkDlgButton(CUSBUirtSettings::IDC_ENTER, BST_CHECKED);
                });
                ch.OnSettings();
                break;
            case CSetChannels::chDTC:
                OnDialog<CDTPort>("Select Com Port", [](CDTPort& d) {
                    auto* port = d.controlAs<ComboBox>(CDTPort::IDC_PORT);
                    port->setCurSel(port->findStringExact(-1, "COM2"));
                });
                ch.OnSettings();
                break;
            default: break;
            }
        }, IDOK, *page);
        CTunerSettings s;
        ASSERT_TRUE(s.Load(TunerSettingsPath(kCard)));
        const CTuneProfile& p = s.m_arTuneProfiles[0];
        EXPECT_EQ(p.m_bSendToGirder, changer == CSetChannels::chGirder);
        EXPECT_EQ(p.m_sChannelProg, changer == CSetChannels::chGirder ? "TV.Channel[c] 18"  // trimmed
                                    : changer == CSetChannels::chProgram ? script + " [c]"
                                                                         : "");
        EXPECT_EQ(p.m_sChannelUpProg, commands ? "up" : "");
        EXPECT_EQ(p.m_bChannelSendDigit, !commands);
        EXPECT_EQ(p.m_nUseIRTuner, changer == CSetChannels::chIRTuner ? 1 : 0);
        EXPECT_EQ(p.m_nUseUSBUIRT, changer == CSetChannels::chUSBUirt ? 1 : 0);
        EXPECT_EQ(p.m_nUseHCWIR, changer == CSetChannels::chBlaster ? 1 : 0);
        EXPECT_EQ(p.m_nDCTSerialCtrl, changer == CSetChannels::chDTC ? 1 : -1);
        if (changer == CSetChannels::chDTC) {
            EXPECT_EQ(serialPortForCom(p.m_nDCTSerialCtrl + 1), joinPath(devs, "ttyUSB0"));
        }
        if (changer >= CSetChannels::chIRTuner) {
            EXPECT_EQ(p.m_sIRTunerPath, tunerLibrary);  // kept by later changers
        }
        if (changer >= CSetChannels::chUSBUirt) {
            EXPECT_EQ(p.m_nIRPad, 3);
            EXPECT_EQ(p.m_nIRRepeat, 2);
            EXPECT_EQ(p.m_nIRDelay, 120);
            EXPECT_TRUE(p.m_bIRUseEnter);
        }

        // A control made now reads the stored line-up and changes to channel 27.
        ASSERT_TRUE(page->OpenDevice());
        ASSERT_TRUE(page->TV());
        invokeByName<Variant>(page->TV(), "InitStage2", InvokeKind::Method, nullptr, VariantBool(false), DispatchRef());
        for (const std::string& f : {girderLog, hcwLog, tunerLog, programLog}) ::unlink(f.c_str());
        box.Read(0);
        uirtDevice.Take();
        invokeByName<Variant>(page->TV(), "SetChannel", InvokeKind::Method, nullptr, int32_t(27), DispatchRef());
        if (changer == CSetChannels::chProgram) {
            EXPECT_TRUE(Pump([&] { return !FileLines(programLog).empty(); }));
        }
        const std::string sent = box.Read(changer == CSetChannels::chDTC ? 66 : 0);
        EXPECT_EQ(FileLines(girderLog),
                  changer == CSetChannels::chGirder ? std::vector<std::string>{"TV.Channel27|18|(null)|(null)|(null)"}
                                                    : std::vector<std::string>{});
        EXPECT_EQ(FileLines(programLog),
                  changer == CSetChannels::chProgram ? std::vector<std::string>{"27"} : std::vector<std::string>{});
        EXPECT_EQ(FileLines(tunerLog), changer == CSetChannels::chIRTuner
                                           ? std::vector<std::string>{"tune 27 0 0 " + std::string(NDX_STAGE_DIR) + "/lib"}
                                           : std::vector<std::string>{});
        EXPECT_EQ(FileLines(hcwLog),
                  changer == CSetChannels::chBlaster ? std::vector<std::string>{"goto 27"} : std::vector<std::string>{});
        // Padded to three digits, each sent twice, then Enter.
        const std::vector<std::string> uirtSent = {"1 2 0 D0", "1 2 0 D2", "1 2 0 D7", "1 2 0 EN"};
        EXPECT_EQ(uirtDevice.Take(), changer == CSetChannels::chUSBUirt ? uirtSent : std::vector<std::string>{});
        // One key message per digit; the key is the message's 29th byte.
        if (changer == CSetChannels::chDTC) {
            EXPECT_EQ(sent.size(), 66u);
            if (sent.size() == 66u) {
                EXPECT_EQ(int(sent[28]), 2);
                EXPECT_EQ(int(sent[33 + 28]), 7);
            }
        } else {
            EXPECT_EQ(sent.size(), 0u);
        }
        page->CloseDevice();
    }
    setSerialDeviceFolder("");
}

} // namespace
