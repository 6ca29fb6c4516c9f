// Series rules become ordinary bookings: every occurrence within the guide store's period,
// at the rule's local wall-clock time, unless the rule already made it.
#include "ZTVRecDlg.h"

#include <algorithm>
#include <map>
#include <set>

#include "guidestore/channellist.h"
#include "guidestore/guidestore.h"
#include "plat/base/paths.h"
#include "records/guidetime.h"

namespace {

constexpr int64_t kDay = 86400;

// Wall-clock fields counted as if they were UTC: calendar arithmetic without zones.
int64_t WallSeconds(int year, int month, int day, int hour, int minute) {
    return plat::fromUtc(plat::makeTime(year, month, day, hour, minute, 0));
}

// Division rounds down for times before 1970 too, so -1 falls on day -1. Day 0 was a Thursday: (0
// + 11) % 7 = 4. Adding 11 rather than 4 keeps the sum positive when days % 7 is negative.
int DayOfWeek(int64_t wall) {  // 0 = Sunday
    const int64_t days = wall >= 0 ? wall / kDay : (wall - kDay + 1) / kDay;
    return static_cast<int>(((days % 7) + 11) % 7);
}

// The instant of a local wall-clock time: of a repeated hour its first pass; a time the
// clocks skip moves forward by the change.
GuideTime WallToInstant(int64_t wall) {
    // Seconds by which local time is ahead of UTC at t. The wall count is only roughly an instant,
    // so the offset is sampled a day to either side, away from a clock change near the wanted
    // time.
    auto offsetAt = [](int64_t t) { return plat::fromUtc(plat::toLocal(t)) - t; };
    const int64_t before = wall - offsetAt(wall - kDay);
    const int64_t after = wall - offsetAt(wall + kDay);
    GuideTime best = 0;
    bool found = false;
    // The earlier candidate is tried first, which picks the first pass of a repeated hour. For
    // 02:30 skipped by a change from UTC+1 to UTC+2, the candidates read back as 03:30 and 01:30;
    // neither matches, and the offset from before the change gives 03:30.
    for (int64_t t : {std::min(before, after), std::max(before, after)})
        if (!found && plat::fromUtc(plat::toLocal(t)) == wall) {
            best = t;
            found = true;
        }
    return found ? best : before;
}

// UpdateSeries uses this key both to choose the channels to read and to look programmes up, so the
// two must stay the same. Bookings and m_Channels are matched by m_sChannelID instead.
std::string StoreKey(const CSerItem& r) {
    return r.m_sChannelMapID.empty() ? r.m_sChannelID : r.m_sChannelMapID;
}

// One pass over the store: the programmes of the wanted channels. False when the store is
// missing or of the older layout.
bool ReadStore(const std::string& path, const std::set<std::string>& channels, int64_t& storeEnd,
               std::map<std::string, std::vector<CProgData>>& progs) {
    ndx::CGuideStoreReader rd;
    if (!rd.Open(path, 204800))
        return false;
    ndx::CGuideStoreHeader h;
    if (!rd.ReadHeader(h) || !h.bCurrentLayout)
        return false;
    // Set before the channels are read, so UpdateSeries has its limit even when the rest of the
    // store breaks off.
    storeEnd = h.tEnd;
    uint32_t nChannels = 0;
    if (!rd.ReadChannelCount(nChannels))
        return true;
    for (uint32_t c = 0; c < nChannels; ++c) {
        std::string id;
        uint32_t n = 0;
        if (!rd.ReadChannel(id, n))
            return true;  // a damaged store: what was read stands
        const bool wanted = channels.count(id) != 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (wanted) {
                CProgData p;
                if (!rd.ReadProgramme(p))
                    return true;
                progs[id].push_back(std::move(p));
            } else if (!ndx::SkipGuideProgramme(rd.Archive())) {
                // The store is read in sequence: programmes of unwanted channels must still be
                // stepped over to reach the next channel.
                return true;
            }
        }
    }
    return true;
}

// The start counts and the end does not: at 21:00 a programme from 20:00 to 21:00 is passed over
// for the one starting at 21:00. The result points into progs, so it holds only while that map is
// unchanged.
const CProgData* FindProg(const std::map<std::string, std::vector<CProgData>>& progs,
                          const std::string& channel, GuideTime t) {
    auto it = progs.find(channel);
    if (it == progs.end())
        return nullptr;
    for (const CProgData& p : it->second)
        if (p.m_start <= t && t < p.m_end)
            return &p;
    return nullptr;
}

} // namespace

// Refills the list from which UpdateSeries copies channel details into new bookings. When the file
// cannot be read the list stays empty, and bookings are still made, without those details.
void CZTVRecDlg::LoadChannels() {
    m_Channels.clear();
    CChannelTransArray arr;
    if (!ndx::ReadChannelList(plat::joinPath(m_sDataFolder, "Guide/Data/channels.xml"), arr))
        return;
    for (auto& t : arr)
        m_Channels.push_back(t->m_Channel);
}

bool CZTVRecDlg::LoadGuideStore(const std::string& channelId, GuideTime t, CProgData& prog) {
    return ndx::FindGuideProgramme(plat::joinPath(m_sDataFolder, "Guide/Data/EpgData.db"), channelId, t, prog);
}

// Expands the rules of tuner n, or of all tuners for -1. Rules are loaded once beforehand to learn
// which channels to read, so the pass over the store happens before the locked step. Returns 1
// only when ReadStore refuses the store; no rules, failed file access and exceptions all give 0.
int16_t CZTVRecDlg::UpdateSeries(int n) {
    try {
        std::vector<CSerItem> rules;
        if (!m_files.LoadSeries(rules).ok() || rules.empty())
            return 0;
        std::set<std::string> channels;
        for (const CSerItem& r : rules)
            channels.insert(StoreKey(r));
        int64_t storeEnd = 0;
        std::map<std::string, std::vector<CProgData>> progs;
        if (!ReadStore(plat::joinPath(m_sDataFolder, "Guide/Data/EpgData.db"), channels, storeEnd, progs))
            return 1;

        const GuideTime now = GuideNow();
        const plat::LocalTime today = GuideToLocal(now);
        std::array<bool, kSlotCount> changed{};
        std::vector<CRecItem> all;
        // Rules and bookings as the files hold them now, changed in one locked step.
        const auto res = m_files.Update([&](std::vector<CRecItem>& schedules, std::vector<CSerItem>& lockedRules) {
            bool added = false;
            for (const CSerItem& rule : lockedRules) {
                if ((n != -1 && n != rule.m_nCapIndex) || !ValidSlot(rule.m_nCapIndex))
                    continue;
                int64_t step = kDay;
                const plat::LocalTime ruleStart = GuideToLocal(rule.m_start);
                // Starts from today's date with the rule's local hour and minute. Stepping this
                // wall count, not the instant, keeps a 20:00 rule at 20:00 across a clock change.
                int64_t wall = WallSeconds(today.year, today.month, today.day, ruleStart.hour, ruleStart.minute);
                if (rule.m_nTime == CSerItem::tmWeekly) {
                    step = 7 * kDay;
                    // Moves to the rule's weekday within the current week, Sunday to Saturday. On
                    // a Wednesday (3) a Monday rule (1) goes back two days; if that occurrence is
                    // over it is skipped below, and the next step is the coming Monday.
                    wall += (ruleStart.dayOfWeek - DayOfWeek(wall)) * kDay;
                } else if (rule.m_nTime != CSerItem::tmDaily && rule.m_nTime != CSerItem::tmWeekdays) {
                    continue;
                }
                const int64_t duration = rule.m_end - rule.m_start;
                const std::string key = StoreKey(rule);
                for (;; wall += step) {
                    const GuideTime start = WallToInstant(wall);
                    // This is the loop's only way out; the continue statements below go on to the
                    // next occurrence.
                    if (start >= storeEnd)
                        break;
                    const GuideTime end = start + duration;
                    if (end <= now)
                        continue;  // already over: it would only show as missed
                    if (rule.m_nTime == CSerItem::tmWeekdays) {
                        // Taken from the wall count, so it is the local weekday, even where the
                        // UTC date differs.
                        const int dow = DayOfWeek(wall);
                        if (dow == 0 || dow == 6)
                            continue;
                    }
                    // Tuner, rule, both times and channel identify an occurrence. Bookings
                    // inserted during this pass are in schedules too, so running the update again
                    // adds no second copy. A rule with changed times no longer matches its earlier
                    // bookings and makes new ones.
                    const bool made = std::any_of(schedules.begin(), schedules.end(), [&](const CRecItem& r) {
                        return r.m_nCapIndex == rule.m_nCapIndex && r.m_sSeries == rule.m_sID &&
                               r.m_start == start && r.m_end == end && r.m_sChannelID == rule.m_sChannelID;
                    });
                    if (made)
                        continue;
                    CRecItem item;
                    item.m_sChannelID = rule.m_sChannelID;
                    item.m_sChannelName = rule.m_sChannelName;
                    item.m_sProfile = rule.m_sProfile;
                    item.m_nChannelNumber = rule.m_nChannelNumber;
                    item.m_nCapIndex = rule.m_nCapIndex;
                    item.m_nBeforeGap = rule.m_nBeforeGap;
                    item.m_nAfterGap = rule.m_nAfterGap;
                    item.m_sChannelMapID = rule.m_sChannelMapID;
                    item.m_start = start;
                    item.m_end = end;
                    item.m_sSeries = rule.m_sID;
                    // Without a match m_Channel keeps its defaults; PrepareRecording falls back on
                    // m_nChannelNumber when the number in m_Channel is 0.
                    for (const CChannelData& c : m_Channels)
                        if (c.m_sId == rule.m_sChannelID) {
                            item.m_Channel = c;
                            break;
                        }
                    const CProgData* found = FindProg(progs, key, start);
                    if (found)
                        item.m_Prog = *found;
                    // A rule for one programme books only where the guide shows it. Series IDs
                    // decide when both sides have one, so a different ID rules out even an equal
                    // title; otherwise the names must be equal. With no programme found the title
                    // is empty, so a rule that has a name skips the slot. Other rule types book
                    // the time whatever is on.
                    if (rule.m_nType == CSerItem::tpThisProgram) {
                        const std::string& series = found ? found->m_sProgSeriesID : std::string();
                        const std::string& title = found ? found->m_sProgName : std::string();
                        if (!rule.m_sProgSeriesID.empty() && !series.empty()) {
                            if (rule.m_sProgSeriesID != series)
                                continue;
                        } else if (!rule.m_sProgName.empty() && rule.m_sProgName != title) {
                            continue;
                        }
                    }
                    if (found) {
                        // The list shows title and subtitle together, as in "News : Evening".
                        item.m_sProgName = found->m_sProgName;
                        if (!found->m_sProgSubTitle.empty())
                            item.m_sProgName += " : " + found->m_sProgSubTitle;
                    }
                    item.MakeId();
                    // The item is moved away here, so the lines after it take the tuner from the
                    // rule.
                    InsertByStart(schedules, std::move(item));
                    changed[static_cast<size_t>(rule.m_nCapIndex)] = true;
                    added = true;
                }
            }
            all = schedules;
            return added;
        });
        if (!res.ok())
            return 0;
        // Reached only when the locked step succeeded, and outside it. Each tuner with new
        // bookings is updated once, however many it received.
        for (int i = 0; i < kSlotCount; ++i)
            if (changed[static_cast<size_t>(i)]) {
                m_log.Trace("UpdateSeries : tuner %d has new bookings", i);
                Update(i);
            }
    } catch (...) {
    }
    return 0;
}
