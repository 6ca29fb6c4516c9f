// What the guide, the menus and the pick lists ask about schedules and series rules: is a
// programme booked, is a tuner free, which rule matches, what airs now; and the series
// file's locked update.
#include <algorithm>

#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "records/guidetime.h"
#include "records/schedules.h"

namespace {

// The channel text an entry is compared by.
template <class Item>
const std::string& ChannelText(const Item& r, bool bByMapId) {
    // An entry without a map id is still compared by its channel id, so asking by map id does not
    // lose it.
    return bByMapId && !r.m_sChannelMapID.empty() ? r.m_sChannelMapID : r.m_sChannelID;
}

// The local wall-clock hour and minute of a guide time; -1 for a time that has none.
int LocalHour(GuideTime t) { return t < 0 ? -1 : GuideToLocal(t).hour; }
int LocalMinute(GuideTime t) { return t < 0 ? -1 : GuideToLocal(t).minute; }

// The ends are exclusive: 20:00 to 21:00 and 21:00 to 22:00 do not overlap, because 21:00 < 21:00
// is false. A span of zero length overlaps nothing.
bool Overlaps(const CRecItem& s, GuideTime start, GuideTime end) {
    return std::max(s.m_start, start) < std::min(s.m_end, end);
}

}  // namespace

void CMainFrame::LoadSchedules() {
    std::vector<CRecItem> list;
    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    const ScheduleFileResult r = files.LoadSchedules(list);
    if (r.state == ScheduleFileResult::KeptAside)
        LogMessage("Schedules.xml could not be read; kept as " + r.sKeptAside);
    // Runs after a failed read too, so the bookings held until now are replaced in either case.
    SetSchedules(std::move(list));
}

void CMainFrame::SetSchedules(std::vector<CRecItem> list, bool keepStates) {
    // Status is carried over by id within the same tuner. A booking that has moved to another
    // tuner is not matched and keeps the status it came with.
    if (keepStates)
        for (CRecItem& r : list) {
            if (r.m_nCapIndex < 0 || r.m_nCapIndex >= static_cast<int>(m_arTunerSchedules.size())) continue;
            for (const CRecItem& old : m_arTunerSchedules[static_cast<size_t>(r.m_nCapIndex)])
                if (old.m_sID == r.m_sID) {
                    r.m_nStatus = old.m_nStatus;
                    break;
                }
        }
    // The old lists may be emptied only now, since the loop above still reads from them.
    for (auto& tuner : m_arTunerSchedules) tuner.clear();
    // An entry whose tuner index is out of range is dropped here.
    for (CRecItem& s : list)
        if (s.m_nCapIndex >= 0 && s.m_nCapIndex < static_cast<int>(m_arTunerSchedules.size()))
            m_arTunerSchedules[static_cast<size_t>(s.m_nCapIndex)].push_back(std::move(s));
    ++m_nScheduleChanges;
}

// Folds what the guide's state depends on into one number, so that a change shows as a different
// stamp. The schedule counter catches edits that leave the list sizes alike.
uint64_t CMainFrame::GuideStateStamp() const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(m_nScheduleChanges);
    for (const auto& tuner : m_arTunerSchedules) mix(tuner.size());
    mix(m_arSeries.size());
    mix(static_cast<uint32_t>(m_nLastTVState));
    const bool tv = m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bHasTVControl;
    // The added 1 keeps channel 0 apart from having no TV control, which mixes in 0.
    mix(tv ? static_cast<uint32_t>(m_pTVView->m_nCurChannel) + 1u : 0u);
    return h;
}

void CMainFrame::LoadSeries() {
    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    std::vector<CSerItem> list;
    const ScheduleFileResult r = files.LoadSeries(list);
    if (r.state == ScheduleFileResult::KeptAside)
        LogMessage("Series.xml could not be read; kept as " + r.sKeptAside);
    // Any result but Loaded counts as no rules, whatever the reader left in the list.
    if (r.state != ScheduleFileResult::Loaded) list.clear();
    // Two copies are kept: m_arSeries is the one the frame changes, m_arSeriesFile the state last
    // seen in the file. SaveSeries finds its changes by comparing them, so both must start out
    // equal.
    m_arSeries = list;
    m_arSeriesFile = std::move(list);
    ++m_nScheduleChanges;
}

bool CMainFrame::SaveSeries() {
    // The frame's changes since the file was last seen: rules added or changed (by id) and
    // rules removed. Applied to what the file holds now, under its lock.
    auto byId = [](const std::vector<CSerItem>& list, const std::string& id) {
        return std::find_if(list.begin(), list.end(), [&](const CSerItem& r) { return r.m_sID == id; });
    };
    // These pointers lead into m_arSeries, which therefore must not change until the update is
    // done.
    std::vector<const CSerItem*> changed;
    // If the file held A and B when last seen and the frame now has an edited A and a new C, then
    // A and C are changed and B is removed. A rule D that was added to the file meanwhile is in
    // neither list and survives.
    for (const CSerItem& r : m_arSeries) {
        const auto was = byId(m_arSeriesFile, r.m_sID);
        if (was == m_arSeriesFile.end() || !(*was == r)) changed.push_back(&r);
    }
    std::vector<std::string> removed;
    for (const CSerItem& r : m_arSeriesFile)
        if (byId(m_arSeries, r.m_sID) == m_arSeries.end()) removed.push_back(r.m_sID);

    CScheduleFiles files(plat::joinPath(m_sDataFolder, "Guide"));
    // A file that does not exist is reported as needing a write even when no rule changed.
    const bool missing = !plat::fileExists(files.SeriesPath());
    std::vector<CSerItem> now;
    const ScheduleFileResult res = files.UpdateSeries(
        [&](std::vector<CSerItem>& list) {
            bool any = false;
            for (const std::string& id : removed)
                any |= std::erase_if(list, [&](const CSerItem& r) { return r.m_sID == id; }) > 0;
            // A changed rule replaces the file's rule of the same id as a whole, and is added back
            // if the file no longer has it.
            for (const CSerItem* r : changed) {
                const auto it = std::find_if(list.begin(), list.end(), [&](const CSerItem& x) { return x.m_sID == r->m_sID; });
                if (it == list.end()) list.push_back(*r);
                else *it = *r;
                any = true;
            }
            return any || missing;
        },
        &now);
    // Both copies stay as they were on failure, so the next save finds the same changes again.
    if (!res.ok()) {
        LogMessage("Series.xml could not be written: " + res.sError);
        return false;
    }
    // The merged list becomes the frame's own, which also brings in rules others wrote to the
    // file. From here on the pointers in changed are no longer valid.
    m_arSeries = now;
    m_arSeriesFile = std::move(now);
    ++m_nScheduleChanges;
    return true;
}

// With capIndex -1 a single overlapping booking on any tuner gives false, so this asks whether all
// tuners are free, not whether one is. Cancelled bookings do not count.
bool CMainFrame::IsRecordingSlotFree(GuideTime start, GuideTime end, int capIndex) const {
    for (size_t t = 0; t < m_arTunerSchedules.size(); ++t) {
        if (capIndex != -1 && static_cast<int>(t) != capIndex) continue;
        for (const CRecItem& s : m_arTunerSchedules[t])
            if (!s.m_bCanceled && Overlaps(s, start, end)) return false;
    }
    return true;
}

// The index runs through the tuners' lists as if they were joined: with lists of 2 and 3 entries,
// index 3 is the second entry of the second tuner. The pointer lasts until the lists next change.
const CRecItem* CMainFrame::ScheduleAt(int index) const {
    if (index < 0) return nullptr;
    size_t at = static_cast<size_t>(index);
    for (const auto& tuner : m_arTunerSchedules) {
        if (at < tuner.size()) return &tuner[at];
        at -= tuner.size();
    }
    return nullptr;
}

// The result is an index for ScheduleAt, so cancelled entries are skipped as matches but still
// counted. A booking that ends later than asked also matches.
int CMainFrame::FindSchedule(std::string_view channel, GuideTime start, GuideTime end, bool bByMapId) const {
    int index = 0;
    for (const auto& tuner : m_arTunerSchedules)
        for (const CRecItem& s : tuner) {
            // A series booking kept cancelled records nothing.
            if (!s.m_bCanceled && ChannelText(s, bByMapId) == channel && s.m_start == start && s.m_end >= end)
                return index;
            ++index;
        }
    return -1;
}

// Unlike FindSchedule this needs the exact end and also takes cancelled entries. It removes the
// first match from memory and does not write the file.
bool CMainFrame::RemoveSchedule(std::string_view channel, GuideTime start, GuideTime end, bool bByMapId) {
    for (auto& tuner : m_arTunerSchedules) {
        const auto it = std::find_if(tuner.begin(), tuner.end(), [&](const CRecItem& s) {
            return ChannelText(s, bByMapId) == channel && s.m_start == start && s.m_end == end;
        });
        if (it != tuner.end()) {
            tuner.erase(it);
            ++m_nScheduleChanges;
            return true;
        }
    }
    return false;
}

// Compares the local hour of the start and the local minute of the end, and leaves the date aside.
// A programme from 20:00 to 21:30 therefore matches a rule from 20:15 to 22:30.
int CMainFrame::FindSeries(std::string_view channel, GuideTime start, GuideTime end, bool bByMapId) const {
    const int hour = LocalHour(start), minute = LocalMinute(end);
    for (size_t i = 0; i < m_arSeries.size(); ++i) {
        const CSerItem& r = m_arSeries[i];
        if (ChannelText(r, bByMapId) == channel && LocalHour(r.m_start) == hour && LocalMinute(r.m_end) == minute)
            return static_cast<int>(i);
    }
    return -1;
}

void CMainFrame::GetProgramState(std::string_view channel, const CProgData& prog, int& flags) const {
    const GuideTime now = GuideNow();
    flags = 0;
    // A finished programme gets 32 alone. One that ends exactly now is not finished yet and is
    // still marked as airing below.
    if (prog.m_start < now && prog.m_end < now) {
        flags = 32;
        return;
    }
    // Booked gives 4 and free on all tuners gives 8; neither is set when some other booking
    // overlaps. A booked programme that airs now ends up with 4 | 2 = 6.
    if (FindSchedule(channel, prog.m_start, prog.m_end, true) >= 0) flags = 4;
    else if (IsRecordingSlotFree(prog.m_start, prog.m_end, -1)) flags = 8;
    if (prog.m_start <= now && now <= prog.m_end) flags |= 2;
}

CProgData* CMainFrame::GetCurrentProgram(CTVView* tv, CChannelData& channel) {
    if (!tv || !tv->m_bHasTVControl || !m_pCurChannels) return nullptr;
    const CChannelTrans* cur = nullptr;
    for (const auto& c : *m_pCurChannels)
        if (c->m_Channel.m_nNumber == tv->m_nCurChannel) {
            cur = c.get();
            break;
        }
    if (!cur) return nullptr;
    // The caller's channel is filled in as soon as it is known, so it is valid even if no
    // programme is found and null is returned.
    channel = cur->m_Channel;
    const std::string key = channel.GuideKey();
    for (const auto& g : m_arGuideChannels) {
        if (!plat::iequals(g->m_Channel.m_sId, key)) continue;
        const GuideTime now = GuideNow();
        for (size_t i = 0; i < g->m_arProgs.size(); ++i) {
            CProgData* p = g->m_arProgs[i].get();
            // Both ends are inclusive. At the moment one programme ends and the next starts, the
            // one earlier in the list is returned.
            if (p->m_start <= now && now <= p->m_end) {
                channel.m_sImage = g->m_Channel.m_sImage;
                p->m_nIndex = static_cast<int>(i);
                return p;
            }
        }
        // The first guide channel with this key settles the search, even if nothing in it airs
        // now.
        return nullptr;
    }
    return nullptr;
}

// Here the key must match exactly, while GetCurrentProgram ignores case. The programme returned
// still belongs to the guide channel's list.
CProgData* CMainFrame::FindProgramAt(const CChannelData& channel, GuideTime t) {
    const std::string& key = channel.GuideKey();
    for (const auto& g : m_arGuideChannels) {
        if (g->m_Channel.m_sId != key) continue;
        for (const auto& p : g->m_arProgs)
            if (p->m_start <= t && t <= p->m_end) return p.get();
        return nullptr;
    }
    return nullptr;
}

std::string CMainFrame::GuideStateCommand(std::string_view word) {
    if (!m_pSelectedRecord) return {};
    if (word == "_guide_recfuncs_") {
        const CChanProgData* p = m_pSelectedRecord.get();
        // Outside view 3 the provider's current record is asked about instead of the selected one.
        // A single space, not an empty text, is returned when there is none.
        if (m_nViewId != 3) {
            if (!m_pListWnd || !m_pCurProvider || m_pCurProvider->GetDataCount(-1) == 0) return " ";
            p = m_pCurProvider->GetProgramRec(-1);
            if (!p) return " ";
        }
        // A tuner slot in slot order (up to the first without a device) free for it.
        for (int slot : m_arTunerOrder) {
            if (slot == -1) break;
            // Asks about one slot at a time, so a single free tuner is enough even when the others
            // are booked.
            if (IsRecordingSlotFree(p->m_Prog.m_start, p->m_Prog.m_end, slot)) return "_guide_record_";
        }
        return "_guide_stoprecord_";
    }
    const CChanProgData& rec = *m_pSelectedRecord;
    if (word == "_guide_recseriesfuncs_") {
        return FindSeries(rec.m_Channel.GuideKey(), rec.m_Prog.m_start, rec.m_Prog.m_end, true) < 0
                   ? "_guide_series_"
                   : "_guide_stopseries_";
    }
    // "_guide_watchfuncs_": the record carries whether it airs now.
    const GuideTime now = GuideNow();
    // Bit 2 of the selected record's status is set or cleared along with the answer, the same bit
    // GetProgramState uses for a programme that airs now.
    if (rec.m_Prog.m_start <= now && now <= rec.m_Prog.m_end) {
        m_pSelectedRecord->m_nStatus |= 2;
        return "_guide_watch_";
    }
    m_pSelectedRecord->m_nStatus &= ~2;
    return {};
}
