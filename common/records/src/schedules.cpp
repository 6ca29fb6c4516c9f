/*
 * Stores recordings and series rules in two XML files that several threads and programs may use at
 * once. Writing composes the text by hand, borrowing the record classes' own XML for the channel
 * and programme parts; reading goes through a parsed document. Loads, saves and updates take one
 * common lock, and the update methods keep it from reading through the caller's change to writing,
 * so no other holder of the lock can slip in between. Outcomes come back as a ScheduleFileResult,
 * which tells a missing file, one moved aside and a failure apart.
 */
#include "records/schedules.h"

#include <chrono>
#include <cstdint>
#include <mutex>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"
#include "xmltext.h"

using plat::xml::Document;
using plat::xml::Node;
using records_detail::attrValue;
using records_detail::readAttr;
using records_detail::toInt;

namespace {

// Threads of one program (the web server answers pages on several) exclude each other
// here; programs exclude each other with the lock file.
std::timed_mutex g_processLock;

// Date and clock are two halves of one moment: if either attribute is missing the field keeps its
// value, so no time is made from half a pair.
void readTimes(Node e, const char* date, const char* clock, GuideTime& field) {
    auto d = e.attribute(date);
    auto c = e.attribute(clock);
    if (d && c) field = ParseGuideDateAndClock(*d, *c);
}

// ` name="value"` with the value escaped.
void attr(std::string& out, const char* name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += attrValue(value);
    out += '"';
}

// The std::string from to_string selects the text overload above, so the call does not recurse.
void attr(std::string& out, const char* name, long long value) {
    attr(out, name, std::to_string(value));
}

// The attributes both files share, in their common order up to `channelname`/`progname`.
template <class Item>
void timeAndChannelAttrs(std::string& out, const Item& r) {
    // Works for recordings and series alike because both item types use the same member names. The
    // id is not among these attributes; each formatter writes it first.
    attr(out, "startdate", FormatGuideDate(r.m_start));
    attr(out, "starttime", FormatGuideClock(r.m_start));
    attr(out, "enddate", FormatGuideDate(r.m_end));
    attr(out, "endtime", FormatGuideClock(r.m_end));
    attr(out, "beforegap", r.m_nBeforeGap);
    attr(out, "aftergap", r.m_nAfterGap);
    attr(out, "capindex", r.m_nCapIndex);
    attr(out, "channelid", r.m_sChannelID);
    attr(out, "channelmapid", r.m_sChannelMapID);
    attr(out, "channelnumber", r.m_nChannelNumber);
    attr(out, "channelname", r.m_sChannelName);
    attr(out, "progname", r.m_sProgName);
    attr(out, "profile", r.m_sProfile);
}

template <class Item>
void readCommonAttrs(Node e, Item& r) {
    // Attributes are found by name, so their order in the file does not matter here. Unlike
    // timeAndChannelAttrs, the id is included.
    readTimes(e, "startdate", "starttime", r.m_start);
    readTimes(e, "enddate", "endtime", r.m_end);
    readAttr(e, "channelid", r.m_sChannelID);
    readAttr(e, "channelmapid", r.m_sChannelMapID);
    readAttr(e, "channelname", r.m_sChannelName);
    readAttr(e, "progname", r.m_sProgName);
    readAttr(e, "profile", r.m_sProfile);
    readAttr(e, "id", r.m_sID);
    readAttr(e, "channelnumber", r.m_nChannelNumber);
    readAttr(e, "capindex", r.m_nCapIndex);
    readAttr(e, "beforegap", r.m_nBeforeGap);
    readAttr(e, "aftergap", r.m_nAfterGap);
}

bool loadDocument(Document& doc, const std::string& bytes, std::string* error) {
    doc.setPreserveWhiteSpace(true);  // texts come back exactly as written
    // A parse that succeeds but yields no root element also counts as failure, so callers may use
    // documentElement() without testing it.
    if (doc.loadMemory(bytes.data(), bytes.size()) && doc.documentElement()) return true;
    if (error) {
        const auto& pe = doc.parseError();
        *error = pe ? plat::strprintf("line %d, column %d: %s", pe.line, pe.column, pe.reason.c_str())
                    : std::string("no root element");
    }
    return false;
}

// The lock that every writer of the two files takes.
class FilesLock {
public:
    // One deadline covers both waits: with 5000 ms allowed and 1200 ms spent on the mutex, at most
    // 3800 ms remain for the lock file. The folder is made in between because the lock file lies
    // in it. Any step that fails returns early, and held() then stays false.
    FilesLock(const std::string& folder, const std::string& lockPath, int timeoutMs) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!g_processLock.try_lock_until(deadline)) return;
        haveProcess_ = true;
        if (!plat::makeFolders(folder)) return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A deadline that has already passed gives a negative remainder, which becomes 0.
        file_.lock(lockPath, true, static_cast<int>(std::max<long long>(left.count(), 0)));
    }
    // Releases in reverse order, so that a thread waiting on the mutex does not get it while this
    // object still has the lock file. The mutex may be held even when held() is false, hence the
    // separate flag.
    ~FilesLock() {
        file_.unlock();
        if (haveProcess_) g_processLock.unlock();
    }
    // Testing the lock file is enough, since it is tried only after the mutex has been obtained.
    bool held() const { return file_.locked(); }
private:
    bool haveProcess_ = false;
    plat::FileLock file_;
};

// Reads one file under the lock. Missing or blank: Missing with no text. Not well-formed:
// renamed aside and reported.
template <class Parse>
ScheduleFileResult readFile(const std::string& path, Parse parse) {
    // The state changes from its initial value only where an outcome is known, so each return that
    // sets just sError reports a failure. Callers must already hold the FilesLock, because the
    // file may be renamed here.
    ScheduleFileResult res;
    if (!plat::fileExists(path)) {
        res.state = ScheduleFileResult::Missing;
        return res;
    }
    auto bytes = plat::readFile(path);
    if (!bytes) {
        res.sError = "cannot read " + path;
        return res;  // Failed: what it holds is unknown, so nothing may replace it
    }
    if (plat::trim(*bytes).empty()) {
        res.state = ScheduleFileResult::Missing;
        return res;
    }
    std::string error;
    if (parse(*bytes, &error)) {
        res.state = ScheduleFileResult::Loaded;
        return res;
    }
    // Moving the file keeps its content from being overwritten by the next save. The name gets a
    // time stamp, as in "Schedules.xml.bad-20240305-070900"; if that is taken, "-2", "-3" and so
    // on are tried, each with a fresh stamp.
    std::string aside = path + ".bad-" + plat::formatTime("%Y%m%d-%H%M%S", plat::now());
    for (int n = 2; plat::fileExists(aside); ++n)
        aside = path + ".bad-" + plat::formatTime("%Y%m%d-%H%M%S", plat::now()) + "-" + std::to_string(n);
    // If the rename fails the damaged file is still in place, so the result stays a failure and
    // the update methods stop before writing over it.
    if (!plat::renameFile(path, aside)) {
        res.sError = "cannot read " + path + " (" + error + ") and cannot move it aside";
        return res;
    }
    res.state = ScheduleFileResult::KeptAside;
    res.sKeptAside = aside;
    res.sError = error;
    return res;
}

ScheduleFileResult lockFailed(const std::string& lockPath) {
    ScheduleFileResult res;
    res.sError = "cannot lock " + lockPath;
    return res;
}

// Keeps the news of a file moved aside when a later step succeeds.
ScheduleFileResult merged(const ScheduleFileResult& read, ScheduleFileResult later) {
    // A failed later step takes precedence. In Update the calls are nested with the schedules
    // result outermost, so when both files were moved aside the caller hears about the schedules
    // file.
    if (later.ok() && read.state == ScheduleFileResult::KeptAside) return read;
    return later;
}

} // namespace

CScheduleFiles::CScheduleFiles() : CScheduleFiles(plat::dataPath("\\Guide")) {}

// The paths are built from m_sFolder because guideFolder has been moved from by then. Members are
// initialised in the order the class declares them, so m_sFolder must be declared before the three
// paths.
CScheduleFiles::CScheduleFiles(std::string guideFolder)
    : m_sFolder(std::move(guideFolder)),
      m_sSchedules(plat::joinPath(m_sFolder, "Schedules.xml")),
      m_sSeries(plat::joinPath(m_sFolder, "Series.xml")),
      m_sLock(plat::joinPath(m_sFolder, "Schedules.lock")) {}

// Takes the list by non-const reference because every id is rebuilt from start, channel id and
// capture index before it is written. A change to one of those fields thus changes the id, in the
// caller's list too.
std::string CScheduleFiles::FormatSchedules(std::vector<CRecItem>& list) {
    std::string out(plat::xml::kLatin1Declaration);
    out += "\r\n<schedules>\r\n";
    // Serves only as the factory for nodes. Each record is written under its own detached root
    // element, so the lookups below find that record's channel and programme, and nothing piles up
    // in the document.
    Document scratch;
    scratch.loadXml(std::string(plat::xml::kLatin1Declaration) + "\r\n<tvindo/>");
    for (CRecItem& r : list) {
        r.MakeId();
        out += "\t<schedule";
        attr(out, "id", r.m_sID);
        timeAndChannelAttrs(out, r);
        attr(out, "series", r.m_sSeries);
        attr(out, "canceled", r.m_bCanceled ? 1 : 0);
        out += " >\r\n";
        Node root = scratch.createElement("root");
        r.m_Channel.WriteXml(scratch, root, "tvindo", CChannelData::DigitalId::Left);
        r.m_Prog.WriteXml(scratch, root);
        if (Node c = root.firstChildElement("channel")) out += c.xml() + "\r\n";
        if (Node p = root.firstChildElement("program")) out += p.xml() + "\r\n";
        out += "</schedule>";
    }
    out += "</schedules>";
    // The text opens with a Latin-1 declaration, so the whole of it is encoded to match; the
    // declaration and this call have to change together.
    return plat::xml::encodeLatin1Escaped(out);
}

// Ids are written as they stand, unlike in FormatSchedules, so whoever adds or alters a rule has
// to set its id first.
std::string CScheduleFiles::FormatSeries(const std::vector<CSerItem>& list) {
    std::string out(plat::xml::kLatin1Declaration);
    out += "\r\n<seriesroot>\r\n";
    for (const CSerItem& r : list) {
        out += "\t<series";
        attr(out, "id", r.m_sID);
        timeAndChannelAttrs(out, r);
        attr(out, "time", r.m_nTime);
        attr(out, "type", r.m_nType);
        attr(out, "progseriesid", r.m_sProgSeriesID);
        attr(out, "options", r.m_nOptions);
        out += " />\r\n";
    }
    out += "</seriesroot>";
    return plat::xml::encodeLatin1Escaped(out);
}

// The list is emptied before parsing, so it is empty after a failure. On success it is ordered by
// start, whatever the order in the file.
bool CScheduleFiles::ParseSchedules(const std::string& bytes, std::vector<CRecItem>& list,
                                    const ScheduleReadOptions& options, std::string* error) {
    list.clear();
    Document doc;
    if (!loadDocument(doc, bytes, error)) return false;
    // Taken once, so that all records are judged against the same moment.
    const GuideTime now = GuideNow();
    for (const Node& e : doc.documentElement().childElements("schedule")) {
        CRecItem r;
        // Has to come before readCommonAttrs, so that a capindex in the file replaces this
        // default.
        r.m_nCapIndex = options.nMissingCapIndex;
        readCommonAttrs(e, r);
        readAttr(e, "series", r.m_sSeries);
        // Only the value 1 means canceled; other numbers give false.
        if (auto v = e.attribute("canceled")) r.m_bCanceled = toInt(*v) == 1;
        // The status is not stored in the file but derived from the end time, so m_end must have
        // been read by now. A recording that ends exactly now is still pending.
        r.m_nStatus = r.m_end < now ? CRecItem::stPast : CRecItem::stPending;
        // The whole channel is read, so that a program rewriting the file keeps every
        // attribute another program wrote.
        r.m_Channel.ReadXml(doc, e, ChannelAttrs::All);
        r.m_Prog.ReadXml(doc, e);
        // Needs the channel to have been read. An empty channelmapid beside a channel mapid of
        // "A7" becomes "A7", and the next save writes it as the record's own attribute.
        if (options.bMapIdFromChannel && r.m_sChannelMapID.empty())
            r.m_sChannelMapID = r.m_Channel.m_sMapId;
        InsertByStart(list, std::move(r));
    }
    return true;
}

bool CScheduleFiles::ParseSeries(const std::string& bytes, std::vector<CSerItem>& list,
                                 std::string* error) {
    Document doc;
    if (!loadDocument(doc, bytes, error)) return false;
    // Cleared only after the document has loaded, so a failure leaves the list alone, unlike in
    // ParseSchedules. Rules keep their file order.
    list.clear();
    for (const Node& e : doc.documentElement().childElements("series")) {
        CSerItem r;
        readCommonAttrs(e, r);
        readAttr(e, "progseriesid", r.m_sProgSeriesID);
        readAttr(e, "time", r.m_nTime);
        readAttr(e, "type", r.m_nType);
        readAttr(e, "options", r.m_nOptions);
        list.push_back(std::move(r));
    }
    return true;
}

ScheduleFileResult CScheduleFiles::LoadSchedules(std::vector<CRecItem>& list) const {
    list.clear();
    // Answered before locking, so asking for a file that does not exist neither waits nor creates
    // the folder. The list is already empty, and it stays so unless the result is Loaded.
    if (!plat::fileExists(m_sSchedules)) return {ScheduleFileResult::Missing, {}, {}};
    FilesLock lock(m_sFolder, m_sLock, m_nLockTimeoutMs);
    if (!lock.held()) return lockFailed(m_sLock);
    std::vector<CRecItem> read;
    auto res = readFile(m_sSchedules, [&](const std::string& b, std::string* e) {
        return ParseSchedules(b, read, m_options, e);
    });
    if (res.state == ScheduleFileResult::Loaded) list = std::move(read);
    return res;
}

// Writes the list without reading the file first, so entries another program added since the
// caller's load are replaced. UpdateSchedules is the way to alter the current content.
ScheduleFileResult CScheduleFiles::SaveSchedules(std::vector<CRecItem>& list) const {
    FilesLock lock(m_sFolder, m_sLock, m_nLockTimeoutMs);
    if (!lock.held()) return lockFailed(m_sLock);
    if (!plat::writeFileAtomic(m_sSchedules, FormatSchedules(list)))
        return {ScheduleFileResult::Failed, {}, "cannot write " + m_sSchedules};
    return {ScheduleFileResult::Loaded, {}, {}};
}

ScheduleFileResult CScheduleFiles::LoadSeries(std::vector<CSerItem>& list) const {
    // The caller's list is not cleared here, in contrast to LoadSchedules: for any result but
    // Loaded it keeps its former rules.
    if (!plat::fileExists(m_sSeries)) return {ScheduleFileResult::Missing, {}, {}};
    FilesLock lock(m_sFolder, m_sLock, m_nLockTimeoutMs);
    if (!lock.held()) return lockFailed(m_sLock);
    std::vector<CSerItem> read;
    auto res = readFile(m_sSeries, [&](const std::string& b, std::string* e) {
        return ParseSeries(b, read, e);
    });
    if (res.state == ScheduleFileResult::Loaded) list = std::move(read);
    return res;
}

ScheduleFileResult CScheduleFiles::SaveSeries(const std::vector<CSerItem>& list) const {
    FilesLock lock(m_sFolder, m_sLock, m_nLockTimeoutMs);
    if (!lock.held()) return lockFailed(m_sLock);
    if (!plat::writeFileAtomic(m_sSeries, FormatSeries(list)))
        return {ScheduleFileResult::Failed, {}, "cannot write " + m_sSeries};
    return {ScheduleFileResult::Loaded, {}, {}};
}

// Runs change on fresh copies of both lists while the lock is held. The mutex is shared by all
// CScheduleFiles objects and is not recursive, so change must not call their load, save or update
// methods. If it returns false nothing is written.
ScheduleFileResult CScheduleFiles::Update(
    const std::function<bool(std::vector<CRecItem>&, std::vector<CSerItem>&)>& change) const {
    FilesLock lock(m_sFolder, m_sLock, m_nLockTimeoutMs);
    if (!lock.held()) return lockFailed(m_sLock);
    std::vector<CRecItem> recs;
    std::vector<CSerItem> series;
    auto r1 = readFile(m_sSchedules, [&](const std::string& b, std::string* e) {
        return ParseSchedules(b, recs, m_options, e);
    });
    if (!r1.ok()) return r1;
    auto r2 = readFile(m_sSeries, [&](const std::string& b, std::string* e) {
        return ParseSeries(b, series, e);
    });
    if (!r2.ok()) return r2;
    // Copies for comparison: even when change returns true, a file is rewritten only if its list
    // really differs.
    const auto recsBefore = recs;
    const auto seriesBefore = series;
    if (!change(recs, series)) return merged(r1, merged(r2, {ScheduleFileResult::Loaded, {}, {}}));
    ScheduleFileResult w{ScheduleFileResult::Loaded, {}, {}};
    // The series file goes first: a rule without its schedules is expanded again, while
    // schedules whose rule is gone would stay.
    if (series != seriesBefore && !plat::writeFileAtomic(m_sSeries, FormatSeries(series)))
        return {ScheduleFileResult::Failed, {}, "cannot write " + m_sSeries};
    // The series file may already have been replaced at this point; a failure here is reported
    // without undoing that.
    if (recs != recsBefore && !plat::writeFileAtomic(m_sSchedules, FormatSchedules(recs)))
        return {ScheduleFileResult::Failed, {}, "cannot write " + m_sSchedules};
    return merged(r1, merged(r2, w));
}

// Here the return value of change alone decides about writing; the lists are not compared. It runs
// under the lock, with the same ban on calling back as in Update.
ScheduleFileResult CScheduleFiles::UpdateSchedules(
    const std::function<bool(std::vector<CRecItem>&)>& change, std::vector<CRecItem>* list) const {
    FilesLock lock(m_sFolder, m_sLock, m_nLockTimeoutMs);
    if (!lock.held()) return lockFailed(m_sLock);
    std::vector<CRecItem> recs;
    auto r = readFile(m_sSchedules, [&](const std::string& b, std::string* e) {
        return ParseSchedules(b, recs, m_options, e);
    });
    if (!r.ok()) return r;
    if (change(recs) && !plat::writeFileAtomic(m_sSchedules, FormatSchedules(recs)))
        return {ScheduleFileResult::Failed, {}, "cannot write " + m_sSchedules};
    // Reached with or without a write, so the caller gets the current list either way; after an
    // error its list is untouched. If a write took place, the ids are the rebuilt ones.
    if (list) *list = std::move(recs);
    return merged(r, {ScheduleFileResult::Loaded, {}, {}});
}

// Same course as UpdateSchedules for the rules, except that no ids are rebuilt on writing.
ScheduleFileResult CScheduleFiles::UpdateSeries(
    const std::function<bool(std::vector<CSerItem>&)>& change, std::vector<CSerItem>* list) const {
    FilesLock lock(m_sFolder, m_sLock, m_nLockTimeoutMs);
    if (!lock.held()) return lockFailed(m_sLock);
    std::vector<CSerItem> series;
    auto r = readFile(m_sSeries, [&](const std::string& b, std::string* e) {
        return ParseSeries(b, series, e);
    });
    if (!r.ok()) return r;
    if (change(series) && !plat::writeFileAtomic(m_sSeries, FormatSeries(series)))
        return {ScheduleFileResult::Failed, {}, "cannot write " + m_sSeries};
    if (list) *list = std::move(series);
    return merged(r, {ScheduleFileResult::Loaded, {}, {}});
}
