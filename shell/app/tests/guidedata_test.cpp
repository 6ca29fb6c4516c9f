// The guide in the shell: a guide converted by the real guide service, loaded with its logos,
// reloaded when the service reports a new conversion, and the line-up chosen for a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "guidestore/channellist.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "services.h"

namespace {

void Pump() {
    plat::Message m;
    while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) {
        plat::translateMessage(m);
        plat::dispatchMessage(m);
    }
}

bool PumpUntil(const std::function<bool()>& done, int ms = 120000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string Home(const std::string& rel) { return plat::joinPath(plat::dataFolder(), rel); }

struct GuideFrame {
    CKetTVPVRApp app;
    CMainFrame frame;
    std::vector<plat::WParam> updates;  // the guide notices the frame handled
    GuideFrame() {
        frame.onMessage(plat::WM_CREATE, {});
        frame.onMessage(plat::WM_DESTROY, {});
        frame.onMessage(plat::WM_CLOSE, {});
        frame.onMessage(WM_NDX_GUIDE_UPDATED, [this](plat::WParam w, plat::LParam l) {
            updates.push_back(w);
            return frame.OnGuideUpdated(w, l);
        });
        plat::CreateParams cp;
        cp.className = "NuvadexTestFrame";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 320, 240};
        EXPECT_TRUE(frame.create(cp));
        frame.m_sDataFolder = plat::dataFolder();
        frame.m_sGuideStore = Home("Guide/Data/EpgData.db");
        plat::makeFolders(Home("Guide/Data/Images"));
    }
    // The guide service converts guide into the frame's store and tells the frame.
    void Convert(plat::DispatchRef& epg, const std::string& guide) {
        const size_t before = updates.size();
        int16_t r = -1;
        ASSERT_EQ(plat::invokeHelper(epg.get(), 2, plat::InvokeKind::Method, &r, int32_t(frame.handle()),
                                     int32_t(WM_NDX_GUIDE_UPDATED), guide, frame.m_sGuideStore),
                  plat::S_OK);
        ASSERT_TRUE(PumpUntil([&] { return updates.size() > before; })) << "no notice from the guide service";
        ASSERT_EQ(updates.back(), 0u) << "the conversion failed";
    }
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (const auto& c : frame.m_arGuideChannels) ids.push_back(c->m_Channel.m_sId);
        return ids;
    }
    size_t Programmes(const std::string& id) const {
        for (const auto& c : frame.m_arGuideChannels)
            if (c->m_Channel.m_sId == id) return c->m_arProgs.size();
        return 0;
    }
};

// The channels.xml of the data folder, as ids in file order.
std::vector<std::string> ListedIds() {
    CChannelTransArray arr;
    ndx::ReadChannelList(Home("Guide/Data/channels.xml"), arr);
    std::vector<std::string> ids;
    for (const auto& c : arr) ids.push_back(c->m_Channel.m_sId);
    return ids;
}

TEST(GuideData, ConvertedByTheGuideServiceLoadedAndReloaded) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVEpg"));
    const std::string guide = Home("Guide/guide.xml");
    plat::makeFolders(Home("Guide"));
    ASSERT_TRUE(plat::copyFile(std::string(NDX_GUIDE_DATA) + "/guide.xml", guide));
    plat::DispatchRef epg;
    ASSERT_EQ(plat::createInstance("ZTVEpg.Ctrl", &epg), plat::S_OK);

    GuideFrame f;
    plat::appProfile().writeString("Settings", "CurLineup", "Old");
    // The first notice reaches a frame without guide channels: the list is read, and with
    // no line-up of either kind the guide channels become the current list.
    f.Convert(epg, guide);
    const std::vector<std::string> listed = ListedIds();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(f.Ids(), listed);
    ASSERT_EQ(f.frame.m_arLineups.size(), 1u);
    EXPECT_EQ(f.frame.m_arLineups[0].m_nKind, kLineupGuide);
    EXPECT_EQ(f.frame.m_arLineups[0].m_sName, "Guide Channels");
    EXPECT_EQ(f.frame.m_arLineups[0].m_pChannels->size(), 4u);
    EXPECT_EQ(f.frame.m_pCurChannels, &f.frame.m_arGuideChannels);
    EXPECT_EQ(f.frame.m_sCurLineup, "Guide Channels");
    EXPECT_EQ(plat::appProfile().getString("Settings", "CurLineup", ""), "Guide Channels");
    EXPECT_EQ(f.Programmes(listed[0]), 12u);

    // The logo map: a known id gets its picture; an unknown id and an entry without a picture
    // change nothing.
    ASSERT_TRUE(plat::writeFileAtomic(Home("Guide/Data/Images/map.xml"),
                                      "<imagemap><map id=\"" + listed[0] + "\" image=\"one.png\" />"
                                      "<map id=\"Nobody\" image=\"x.png\" /><map id=\"" + listed[1] +
                                          "\" /></imagemap>"));
    // At start-up a channel without programmes leaves the guide.
    f.frame.LoadGuideData(plat::dataFolder(), "", "Any", 0, -1);
    ASSERT_EQ(f.Ids(), std::vector<std::string>(listed.begin(), listed.begin() + 3));
    EXPECT_EQ(f.frame.m_arGuideChannels[0]->m_Channel.m_sImage, Home("Guide/Data/Images/one.png"));
    EXPECT_EQ(f.frame.m_arGuideChannels[1]->m_Channel.m_sImage, "");
    EXPECT_EQ(f.frame.m_pCurChannels, &f.frame.m_arGuideChannels);
    EXPECT_EQ(f.frame.m_nGuideChannels, 3);
    for (const std::string& id : f.Ids()) EXPECT_EQ(f.Programmes(id), 12u) << id;

    // A second conversion with one programme more: the notice reads the store again.
    std::string text = plat::readFile(guide).value_or("");
    const std::string extra =
        "  <programme start=\"20250102000000 +0000\" stop=\"20250102010000 +0000\" channel=\"nvx2.example\">\n"
        "    <title lang=\"en\">Late Extra</title>\n  </programme>\n</tv>";
    text.replace(text.rfind("</tv>"), 5, extra);
    ASSERT_TRUE(plat::writeFileAtomic(guide, text));
    f.Convert(epg, guide);
    EXPECT_EQ(f.Programmes(listed[1]), 13u);
    const auto& progs = f.frame.m_arGuideChannels[1]->m_arProgs;
    EXPECT_EQ(std::count_if(progs.begin(), progs.end(), [](const auto& p) { return p->m_sProgName == "Late Extra"; }),
              1);
    EXPECT_EQ(f.frame.m_arGuideChannels.size(), 3u);  // the channel list is not read again

    // Nothing new (wParam 1) changes nothing, whatever the files hold now.
    ASSERT_TRUE(plat::writeFileAtomic(f.frame.m_sGuideStore, "damaged"));
    f.frame.send(WM_NDX_GUIDE_UPDATED, 1, 0);
    EXPECT_EQ(f.Programmes(listed[1]), 13u);

    epg = nullptr;
    EXPECT_TRUE(ndx::test::QuitService("ZTVEpg"));
}

TEST(GuideData, StoreNamingAChannelTheListLacksLoadsTheOthers) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVEpg"));
    const std::string guide = Home("Guide/guide2.xml");
    plat::makeFolders(Home("Guide"));
    ASSERT_TRUE(plat::copyFile(std::string(NDX_GUIDE_DATA) + "/guide.xml", guide));
    plat::DispatchRef epg;
    ASSERT_EQ(plat::createInstance("ZTVEpg.Ctrl", &epg), plat::S_OK);
    GuideFrame f;
    f.Convert(epg, guide);
    epg = nullptr;
    EXPECT_TRUE(ndx::test::QuitService("ZTVEpg"));
    const std::vector<std::string> listed = ListedIds();
    ASSERT_GE(listed.size(), 3u);
    // The channel list lost the store's first channel.
    std::string list = "<channels>";
    for (size_t i = 1; i < listed.size(); ++i) list += "<channel id=\"" + listed[i] + "\" />";
    ASSERT_TRUE(plat::writeFileAtomic(Home("Guide/Data/channels.xml"), list + "</channels>"));
    f.frame.LoadGuideData(plat::dataFolder(), "", "", 0, -1);
    EXPECT_EQ(f.Ids(), std::vector<std::string>(listed.begin() + 1, listed.begin() + 3));
    for (const std::string& id : f.Ids()) EXPECT_EQ(f.Programmes(id), 12u) << id;
}

TEST(GuideData, LineupSelection) {
    GuideFrame f;
    ASSERT_TRUE(plat::writeFileAtomic(Home("Guide/Data/channels.xml"),
                                      "<channels><channel id=\"G1\" name=\"One\" number=\"1\" fccnum=\"12\" "
                                      "minornumber=\"3\" othername=\"O\" affiliate=\"A\"/><channel id=\"G2\"/></channels>"));
    plat::removeFile(f.frame.m_sGuideStore);
    plat::makeFolders(Home("Guide/Tuners/Card"));
    ASSERT_TRUE(plat::writeFileAtomic(Home("Guide/Tuners/Card/lineups.xml"),
                                      "<lineups><lineup name=\"Cable\"><channel id=\"c5\" number=\"5\"/></lineup>"
                                      "<lineup name=\"Empty\"></lineup></lineups>"));
    struct Case {
        const char* device;
        const char* stored;
        const char* chosen;  // the current line-up name afterwards
        int channels;        // of the current list; -1: the guide's own list
    } cases[] = {
        {"Card", "Cable", "Cable", 1},
        {"Card", "cable", "Guide Channels", 2},  // compared exactly: the first line-up
        {"Card", "Gone", "Guide Channels", 2},
        {"Card", "Empty", "Empty", -1},          // a line-up without channels: the guide's
        {"", "Cable", "Before", -1},             // no device: the guide's list, the name stays
    };
    for (const Case& c : cases) {
        f.frame.m_sCurLineup = "Before";
        f.frame.LoadGuideData(plat::dataFolder(), c.device, c.stored, 0, -1);
        EXPECT_EQ(f.frame.m_sCurLineup, c.chosen) << c.stored;
        ASSERT_NE(f.frame.m_pCurChannels, nullptr);
        if (c.channels < 0) {
            EXPECT_EQ(f.frame.m_pCurChannels, &f.frame.m_arGuideChannels) << c.stored;
        } else {
            EXPECT_NE(f.frame.m_pCurChannels, &f.frame.m_arGuideChannels) << c.stored;
            EXPECT_EQ(f.frame.m_pCurChannels->size(), size_t(c.channels)) << c.stored;
        }
    }
    // Without a store the channels have no programmes and leave the guide.
    EXPECT_TRUE(f.frame.m_arGuideChannels.empty());

    // The channel record's fields from its attributes; missing ones keep their start values.
    f.frame.LoadGuideChannels(Home("Guide/Data/channels.xml"));
    ASSERT_EQ(f.frame.m_arGuideChannels.size(), 2u);
    const CChannelData& one = f.frame.m_arGuideChannels[0]->m_Channel;
    EXPECT_EQ(one.m_sDesc, "One");
    EXPECT_EQ(one.m_nNumber, 1);
    EXPECT_EQ(one.m_nFccNumber, 12);
    EXPECT_EQ(one.m_nMinorNumber, 3);
    EXPECT_EQ(one.m_sDesc2, "O");
    EXPECT_EQ(one.m_sAffiliate, "A");
    const CChannelData& two = f.frame.m_arGuideChannels[1]->m_Channel;
    EXPECT_EQ(two.m_nNumber, 0);
    EXPECT_EQ(two.m_nInputType, -1);
    EXPECT_EQ(two.m_nVideoCap, -1);
    EXPECT_EQ(two.m_nSubChannel, -1);
    // A list that does not load leaves the array empty.
    f.frame.LoadGuideChannels(Home("Guide/Data/none.xml"));
    EXPECT_TRUE(f.frame.m_arGuideChannels.empty());
    EXPECT_EQ(f.frame.FindLineup("Cable"), 1);
    EXPECT_EQ(f.frame.FindLineup("Nope"), 0);
}

}  // namespace
