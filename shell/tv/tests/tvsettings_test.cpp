// The TV settings page over live TV, with the real recording service lending the control of
// a virtual analogue card to the frame's TV view.
#include "tvview_fixture.h"

#include "shelltv/tvsettings.h"

namespace {

class TVSettingsPage : public LiveTVView {
protected:
    CTVView& Open(const std::string& extra = "") {
        Configure(5, "C5", extra);
        CTVView& tv = f_.TVView();
        f_.InitTVView();
        f_.StartLiveTV(false);
        return tv;
    }
    static std::vector<int> Ids(const CTVSettings& p) {
        std::vector<int> ids;
        for (const CZTVList* r : p.m_controls) ids.push_back(r->m_nId);
        return ids;
    }
    static std::vector<std::string> Texts(const CZTVList& r) {
        std::vector<std::string> t;
        for (int i = 0; i < r.GetCount(); ++i) t.push_back(r.GetText(i));
        return t;
    }
};

TEST_F(TVSettingsPage, Probe) {
    CTVView& tv = Open("<EnableCC>1</EnableCC>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    f_.ShowTVSettings();
    ASSERT_TRUE(f_.m_pTVSettings);
    CTVSettings& p = *f_.m_pTVSettings;
    for (const CZTVList* r : p.m_controls) {
        std::string line = std::to_string(r->m_nId) + " " + r->m_sCaption + " cur " + std::to_string(r->m_nCur) + ":";
        for (const auto& i : r->m_rows) line += " [" + i.text + "=" + std::to_string(i.data) + "]";
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace
