/*
 * Builds HTML page texts as strings: a small table model is filled, turned into rows by
 * RenderHtmlTable and, for the guide grid, set into a template through ReplaceAll.
 * LoadPageTemplate reads such a template from the document root. ShowGuideGrid works on a guide
 * snapshot and a schedule list that it reads but does not change. The grid's links carry positions
 * in the line-up, the programme list and the devices, and the booking and cancelling actions take
 * the same kind of positions, so both sides depend on the order of those lists. No results are
 * kept between calls.
 */
#include "pages.h"

#include <algorithm>
#include <cstdio>

#include "http_util.h"
#include "plat/base/file.h"
#include "plat/base/time.h"
#include "records/guidetime.h"

namespace ndxweb {

namespace {

// Serves rows and cells alike because both structs use the same field names; colspan exists on
// cells alone, so RenderHtmlTable writes it. Values go out unescaped between double quotes and
// must not contain a quote themselves.
template <class T>
void renderAttrs(std::string& out, const T& a) {
    if (!a.height.empty()) out += " height=\"" + a.height + "\"";
    // A span of 1 is what HTML assumes anyway, so it is left out.
    if (a.rowspan > 1) out += " rowspan=" + std::to_string(a.rowspan);
    if (!a.cls.empty()) out += " class=\"" + a.cls + "\"";
    if (!a.style.empty()) out += " style=\"" + a.style + "\"";
    if (!a.color.empty()) out += " color=\"" + a.color + "\"";
    if (a.align) out += std::string(" align=") + (a.align == 1 ? "left" : a.align == 2 ? "center" : "right");
    if (a.valign) out += std::string(" valign=") + (a.valign == 1 ? "top" : a.valign == 2 ? "middle" : "bottom");
    if (!a.width.empty()) out += " width=\"" + a.width + "\"";
}

std::string fmt(const char* f, long v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

} // namespace

std::string RenderHtmlTable(const HtmlTable& table) {
    std::string out;
    for (const auto& row : table) {
        out += "<tr";
        renderAttrs(out, row);
        out += ">";
        for (const auto& cell : row.cells) {
            out += "<td";
            // The default colspan 0 and the value 1 both mean one column and write no attribute.
            if (cell.colspan > 1) {
                renderAttrs(out, cell);
                out += " colspan=" + std::to_string(cell.colspan);
            } else {
                renderAttrs(out, cell);
            }
            out += ">" + cell.text + "</td>";
        }
        out += "</tr>\r\n";
    }
    return out;
}

void ReplaceAll(std::string& text, std::string_view key, std::string_view value) {
    // An empty key would be found at every position, so there is nothing sensible to replace.
    if (key.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string::npos) {
        text.replace(pos, key.size(), value);
        // The search goes on behind the inserted value. A value that contains the key is therefore
        // not expanded again and cannot make the loop endless.
        pos += value.size();
    }
}

// The last four characters are cut off without checking what they are, so "/EPG.ndx" becomes
// "/EPG.tmpl". The caller has to pass a path with an extension of that length.
std::string LoadPageTemplate(const std::string& root, std::string_view pagePath) {
    if (pagePath.size() < 4)
        return {};
    std::string path(pagePath.substr(0, pagePath.size() - 4));
    path += ".tmpl";
    std::string file;
    if (MapUrlToFile(root, path, file) != MapResult::File)
        return {};
    auto text = plat::readFile(file);
    if (!text)
        return {};
    // The text ends at the first NUL byte; whatever follows it in the file is dropped.
    const size_t nul = text->find('\0');
    if (nul != std::string::npos)
        text->resize(nul);
    return *text;
}

namespace {

// True when no schedule of device cap overlaps s to e; cap -1 tests the schedules of all devices.
// Touching times do not clash: for 20:00-21:00 against 21:00-22:00 the later start and the earlier
// end are both 21:00, and the comparison is strict.
bool deviceFree(const std::vector<CRecItem>& schedules, int64_t s, int64_t e, int cap) {
    for (const auto& r : schedules)
        if ((cap == -1 || r.m_nCapIndex == cap) && std::max(s, r.m_start) < std::min(e, r.m_end))
            return false;
    return true;
}

// Finds the schedule with exactly this channel id, start and end, and returns its position or -1.
// state is written only on a match, so the caller must test the result before using it.
int findSchedule(const std::vector<CRecItem>& schedules, const std::string& id, int64_t s, int64_t e, int& state) {
    for (size_t i = 0; i < schedules.size(); ++i)
        if (schedules[i].m_sChannelID == id && schedules[i].m_start == s && schedules[i].m_end == e) {
            state = schedules[i].m_nStatus;
            return static_cast<int>(i);
        }
    return -1;
}

} // namespace

std::string ShowGuideGrid(const std::string& tmpl, const GuideSnapshot& guide, const GridInput& in) {
    if (tmpl.empty())
        return {};
    // A null schedule pointer counts as an empty list; the static vector gives the reference
    // something that outlives the call.
    static const std::vector<CRecItem> none;
    const std::vector<CRecItem>& schedules = in.schedules ? *in.schedules : none;
    const int64_t T = in.reference;
    const int64_t now = in.now;
    const int64_t D = T - now;

    // The window starts at the half hour at or before the reference time. It is cut in local time
    // so the headings fall on :00 and :30 of the local clock: 20:47 is set to 20:00 and then gets
    // 1800 seconds, giving 20:30.
    plat::LocalTime lt = GuideToLocal(T);
    const bool half = lt.minute >= 30;
    lt.minute = 0;
    lt.second = 0;
    lt.millisecond = 0;
    int64_t W0 = LocalToGuide(lt);
    if (half)
        W0 += 1800;
    const int64_t Ws = W0;
    // The window is 7200 seconds long, which is eight units of 15 minutes.
    const int64_t We = Ws + 7200;

    const int count = static_cast<int>(guide.lineup.size());
    int F = in.channelOffset;
    // The upper limit has to come first: an empty line-up gives -1 here, and the next line lifts
    // that to 0.
    if (F > count - 1) F = count - 1;
    if (F < 0) F = 0;

    const long H = static_cast<long>(D / 3600 - 24 * (D / 86400));

    HtmlTable table;
    HtmlRow head;
    HtmlCell date;
    date.cls = "TVListHours";
    date.width = "12%";
    date.text = HtmlEscape(FormatShortDate(W0));
    head.cells.push_back(date);
    // Each half-hour heading spans two 15-minute units. Four times 22% plus the 12% channel column
    // makes 100%, which matches the 11% per unit used for programme cells.
    for (int m : {0, 30, 60, 90}) {
        HtmlCell c;
        c.cls = "TVListHours";
        c.colspan = 2;
        c.width = "22%";
        c.align = 2;
        c.text = "<b>" + HtmlEscape(FormatShortTime(W0 + m * 60)) + "</b>";
        head.cells.push_back(c);
    }
    table.push_back(head);

    // i stays the position in the whole line-up, not the row on the page, because the links send
    // it as Channel. Channels without guide data are skipped but still count towards the ten, so a
    // page can show fewer rows.
    for (int i = F; i < F + 10 && i < count; ++i) {
        const CChannelData& ch = guide.lineup[static_cast<size_t>(i)];
        const CChannelTrans* g = guide.FindGuideChannel(ch.GuideKey());
        if (!g)
            continue;
        HtmlRow row;
        HtmlCell name;
        name.cls = "TVListChannels";
        name.width = "12%";
        name.text = "<b> " + std::to_string(ch.m_nNumber) + " " + HtmlEscape(ch.m_sDesc) + " </b>";
        row.cells.push_back(name);
        int unitsUsed = 0;
        for (size_t k = 0; k < g->m_arProgs.size(); ++k) {
            const CProgData& p = *g->m_arProgs[k];
            const int64_t S = p.m_start;
            const int64_t E = p.m_end;
            // A programme that ends just when the window starts, or starts just when it ends, is
            // not visible.
            const bool visible = std::min(E, We) > std::max(S, Ws);
            if (visible) {
                HtmlCell cell;
                cell.cls = "TVListCell";
                cell.valign = 1;
                std::string t = "<table CellSpacing=2 CellPadding=2 border=0 width='100%' height='100%'><tr>"
                                "<td class='TVListCellHours'><b>" +
                                HtmlEscape(FormatShortTime(S)) + "-" + HtmlEscape(FormatShortTime(E)) + "</b>";
                // Programmes that ended before now get no state line and no links, and keep the
                // plain cell class. The inner table stays well formed either way, since the
                // closing tags after this block end whichever cell is open.
                if (E >= now) {
                    t += "</td></tr><tr><td class='TVListCellState'>";
                    int state = 0;
                    if (findSchedule(schedules, ch.m_sId, S, E, state) < 0) {
                        // Recording links appear only if no schedule on any device overlaps the
                        // programme.
                        if (deviceFree(schedules, S, E, -1)) {
                            for (size_t pos = 0; pos < guide.deviceOrder.size(); ++pos) {
                                const int d = guide.deviceOrder[pos];
                                // A negative entry ends the device order; entries behind it are
                                // not offered.
                                if (d < 0)
                                    break;
                                if (!deviceFree(schedules, S, E, d))
                                    continue;
                                if (pos == 0)
                                    t += "   Record with: ";
                                const std::string devName =
                                    static_cast<size_t>(d) < guide.deviceNames.size() ? guide.deviceNames[static_cast<size_t>(d)] : "";
                                // Prog is the position in the channel's full programme list,
                                // counting the ones that are not visible, and Cap is the device
                                // index itself, not its place in deviceOrder.
                                t += " <a href=\"Schedules.ndx?Action=Add&amp;Channel=" + std::to_string(i) +
                                     "&amp;Prog=" + std::to_string(k) + "&amp;Cap=" + std::to_string(d) +
                                     "&amp;Hours=" + std::to_string(H) + "&amp;Chans=" + std::to_string(F) + "\">" +
                                     HtmlEscape(devName) + "</a>";
                            }
                        }
                        cell.cls = (S <= now && now <= E) ? "TVListCellNow" : "TVListCellFuture";
                    } else {
                        // These numbers and words match stateText of the schedule list page; a new
                        // state has to be added in both places.
                        t += state == 1 ? "  Waiting" : state == 2 ? "  Recording" : state == 0 ? "  Processing" : "  Done";
                        t += "  ";
                        t += "    <a href=\"Schedules.ndx?Action=Delete&amp;Channel=" + std::to_string(i) +
                             "&amp;Prog=" + std::to_string(k) + "&amp;Hours=" + std::to_string(H) +
                             "&amp;Chans=" + std::to_string(F) + "\">Cancel</a>";
                        cell.cls = state == 2 ? "TVListCellRecording" : "TVListCellScheduled";
                    }
                }
                t += "</td></tr><tr><td><b>" + HtmlEscape(p.m_sProgName) + "</b>";
                if (!p.m_sProgDesc.empty())
                    t += "<br/>" + HtmlEscape(p.m_sProgDesc);
                t += "</td></tr></table>";
                cell.text = std::move(t);
                // Width is measured from the window start to the clipped end, less the units
                // already given out, so rounding does not add up along the row. With a window from
                // 20:00, a programme ending 20:10 gets 10 / 15 = 0, raised to 1 unit; the next,
                // ending 21:00, gets 60 / 15 - 1 = 3 units and 33%. A gap in the guide is taken up
                // by the programme after it.
                const int64_t Ep = std::min(E, We);
                const int64_t span = Ep - Ws;
                const int64_t minutes = span / 60 - 1440 * (span / 86400);
                int units = static_cast<int>(minutes / 15) - unitsUsed;
                if (units < 1)
                    units = 1;
                cell.width = fmt("%d%%", static_cast<long>(units * 11));
                unitsUsed += units;
                if (units > 1)
                    cell.colspan = units;
                row.cells.push_back(std::move(cell));
            }
            // Leaving the loop at the first programme that starts after the window relies on the
            // list being ordered by start time.
            const int64_t clippedStart = visible ? std::max(S, Ws) : S;
            if (clippedStart > We)
                break;
        }
        table.push_back(std::move(row));
    }

    int M = 0;
    for (const auto& r : table) {
        int sum = 0;
        for (const auto& c : r.cells)
            sum += c.colspan;
        M = std::max(M, sum);
    }
    for (auto& r : table) {
        int sum = 0;
        for (const auto& c : r.cells)
            sum += c.colspan;
        if (sum < M && !r.cells.empty())
            r.cells.back().colspan += M - sum;
    }

    // Whole hours from now to the reference time, cut towards zero: 5400 seconds give 1 and -5400
    // give -1.
    const long h = static_cast<long>(D / 3600);
    std::string page = tmpl;
    ReplaceAll(page, "{#PrevHours#}", std::to_string(h > 0 ? h - 1 : h - 2));
    ReplaceAll(page, "{#NextHours#}", std::to_string(h > 0 ? h + 3 : h + 2));
    ReplaceAll(page, "{#CurHours#}", std::to_string(h));
    ReplaceAll(page, "{#PrevDay#}", std::to_string(h > 0 ? h - 23 : h - 24));
    ReplaceAll(page, "{#NextDay#}", std::to_string(h > 0 ? h + 25 : h + 24));
    // These offsets may lie outside the line-up, such as -10 for the first page; the limits on F
    // above bring such a value back into range when it returns as channelOffset.
    ReplaceAll(page, "{#PrevChan#}", std::to_string(F - 10));
    ReplaceAll(page, "{#NextChan#}", std::to_string(F + 10));
    ReplaceAll(page, "{#CurChan#}", std::to_string(F));
    ReplaceAll(page, "{#CurTime#}", std::to_string(plat::now()));
    const std::string data = "<table width=\"95%\" align=center style=\"border-right: #000000 1px solid\">" +
                             RenderHtmlTable(table) + "</table>";
    // The table goes in last, so a programme text that happens to contain a placeholder such as
    // {#CurTime#} is shown as it is and not replaced.
    ReplaceAll(page, "{#DataTable#}", data);
    return page;
}

// Three rows: name, password and button. a and b are copied into a row and then reused with new
// text for the next, so their width and alignment carry over. The field names Login and Pass are
// what the posted form sends. All texts are fixed, so nothing needs escaping.
std::string LoginDataTable() {
    HtmlTable t(3);
    HtmlCell a;
    a.width = "50%";
    a.align = 3;
    a.text = "<b><span style=\"color:#ffffff\">Login:</span></b>";
    HtmlCell b;
    b.width = "50%";
    b.text = "<input name=\"Login\" autocomplete=\"username\">";
    t[0].cells = {a, b};
    a.text = "<b><span style=\"color:#ffffff\">Password:</span></b>";
    b.text = "<input type=\"password\" name=\"Pass\" autocomplete=\"current-password\">";
    t[1].cells = {a, b};
    HtmlCell e;
    e.width = "50%";
    HtmlCell s;
    s.width = "50%";
    s.align = 2;
    s.text = "<br><br><input type=\"submit\" value=\"  Login  \" />";
    t[2].cells = {e, s};
    return "<form id=\"loginfrm\" action=\"/Login.ndx?Action=Login\" name=\"UserLogin\" method=\"post\">"
           "<table align=\"center\" CellSpacing=\"2\">" +
           RenderHtmlTable(t) + "</table></form>";
}

} // namespace ndxweb
