/*
 * Names recording files and keeps the XML information file that stands beside each one.
 * MakeRecordingName picks a free name and creates the empty file in the same step, and
 * ParseRecordingName gets the start time and channel back out of such a name, so the two must
 * change together. The functions that write an information file take the same lock file for it.
 * Start and end are local wall-clock times in that file but guide times in the records, and are
 * converted on the way in and out.
 */
#include "records/recinfo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "records/guidetime.h"
#include <functional>

namespace {

// Counted in bytes, not characters, as are all the lengths worked out from it.
constexpr size_t kNamePartMax = 255;
// Room kept for the collision suffix "_<n>" of a name part.
constexpr size_t kSuffixRoom = 8;
// Counting collisions stops here: the folder is then taken as not writable.
constexpr int kMaxCollisions = 100000;

// English whatever the locale; ParseRecordingName compares against the same abbreviations in
// capitals.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Cuts the result silently at 127 characters, so it suits numbers and short fixed words but not
// titles.
std::string Format(const char* fmt, auto... args) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Creates the file only when no file of that name exists; true when this call made it.
bool Reserve(const std::string& path) {
    // O_EXCL makes the test and the creation one step, so two programs cannot both get the name.
    // On failure errno stays as open set it, and MakeRecordingName reads it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// "%04d%02d%02d %02d:%02d" of the local wall-clock time of a guide time.
std::string FormatLocalDateTime(GuideTime t) {
    // A time of 0 is written unconverted as "19700101 00:00"; a zone west of UTC would otherwise
    // move it to the evening before.
    if (t <= 0)
        return FormatGuideDateTime(t);
    const plat::LocalTime lt = GuideToLocal(t);
    return Format("%04d%02d%02d %02d:%02d", lt.year, lt.month, lt.day, lt.hour, lt.minute);
}

// That form read back by position (year 0-3, month 4-5, day 6-7, hour 9-10, minute 12-13).
GuideTime ParseLocalDateTime(const std::string& text) {
    auto num = [&](size_t at, size_t len) {
        int v = 0;
        // Stops at the first character that is not a digit, or at the end of the text, so a
        // damaged or short field yields what was read so far, or 0.
        for (size_t i = at; i < at + len && i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    const int year = num(0, 4), month = num(4, 2), day = num(6, 2);
    // Without a full date there is no local day to convert, so the plain guide parser decides; for
    // an empty text it returns -1.
    if (year == 0 || month == 0 || day == 0)
        return ParseGuideDateTime(text);
    return LocalToGuide(plat::makeTime(year, month, day, num(9, 2), num(12, 2)));
}

// A run of digits at pos (at most len of them); -1 when there is none.
int Digits(std::string_view s, size_t& pos, size_t len) {
    // pos moves only when a digit was found, and a run shorter than len is accepted. A caller that
    // needs the full width must compare pos afterwards.
    size_t i = pos;
    int v = 0;
    while (i < s.size() && i - pos < len && std::isdigit(static_cast<unsigned char>(s[i])))
        v = v * 10 + (s[i++] - '0');
    if (i == pos)
        return -1;
    pos = i;
    return v;
}

// One blank or underscore (or a listed extra) skipped when it stands at pos.
void SkipSeparator(std::string_view s, size_t& pos, std::string_view seps = " _") {
    // A missing separator is no error, which lets the same field reader take both "20080307" and
    // "2008 03 07".
    if (pos < s.size() && seps.find(s[pos]) != std::string_view::npos)
        ++pos;
}

bool ValidDate(int year, int month, int day, int hour, int minute, int second) {
    // This also rejects fields that were missing from a name, because Digits reports them as -1.
    if (year <= 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return false;
    // February stands at 29 here; the leap test below then refuses the 29th in other years, 2100
    // for example.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return !(month == 2 && day == 29 && !leap);
}

// The presets of a `videoset` element: each present integer attribute, the crop when it
// holds a comma.
void ReadVideoSet(const plat::xml::Node& set, CRecordingVideoSet& v) {
    const std::pair<const char*, int32_t*> ints[] = {{"dsp-ratio", &v.nRatio},
                                                     {"dsp-presx", &v.nPresX},
                                                     {"dsp-presxleft", &v.nPresXLeft},
                                                     {"dsp-presy", &v.nPresY},
                                                     {"dsp-presytop", &v.nPresYTop}};
    // An absent attribute leaves its field as the caller had it, while one without digits sets it
    // to 0.
    for (const auto& [name, field] : ints)
        if (auto a = set.attribute(name))
            *field = static_cast<int32_t>(std::strtol(a->c_str(), nullptr, 10));
    const std::string crop = set.attributeOr("dsp-prescrop");
    const size_t comma = crop.find(',');
    if (!crop.empty() && comma != std::string::npos) {
        // strtol stops at the comma, so "8,4" gives 8 here and 4 from the text after it.
        v.nCropX = static_cast<int32_t>(std::strtol(crop.c_str(), nullptr, 10));
        v.nCropY = static_cast<int32_t>(std::strtol(crop.c_str() + comma + 1, nullptr, 10));
    }
}

// Loads, changes and saves the file under its lock. create makes the document when the
// file does not load (null: nothing is written then).
bool ChangeInfoFile(const std::string& infoPath, const char* create,
                    const std::function<bool(plat::xml::Document&)>& change) {
    // Held until the function returns, so loading, changing and saving are one step for everyone
    // who takes this lock. Locking only the save would let two writers load the same state, and
    // the later one would drop the other's change.
    plat::FileLock lock;
    if (!lock.lock(RecordingInfoLockPath(infoPath), true, 5000))
        return false;
    plat::xml::Document doc;
    if (!doc.load(infoPath)) {
        if (!create || !doc.loadXml(create))
            return false;
    }
    // A change that returns false leaves the file on disk as it was.
    if (!change(doc))
        return false;
    return doc.save(infoPath);
}

} // namespace

// The lock of an information file: a hidden file beside it (the file itself is replaced by
// each write, so it cannot carry the lock; listings pass over hidden names).
std::string RecordingInfoLockPath(const std::string& infoPath) {
    // "/rec/show.tvrinf" gives "/rec/.show.tvrinf.lock"; a path without a slash just gets the dot
    // in front.
    const size_t slash = infoPath.rfind('/');
    const size_t at = slash == std::string::npos ? 0 : slash + 1;
    return infoPath.substr(0, at) + "." + infoPath.substr(at) + ".lock";
}

std::string RecordingExtension(int32_t codecType) {
    switch (codecType) {
    case 1: return ".wmv";
    case 2: return ".mpg";
    case 3: return ".tp";
    default: return ".avi";  // the default codec and anything unknown
    }
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    // text[n] is the first byte to be dropped. If it is a continuation byte, the cut would split a
    // character: "né" cut to 2 bytes has the second byte of "é" there, so n steps back to 1 and
    // "n" remains.
    size_t n = maxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return std::string(text.substr(0, n));
}

// Replaces each control or reserved character by one blank, then trims and cuts. "CSI: Miami"
// keeps two blanks in the middle, and a text made only of such characters comes back empty, which
// MakeRecordingName treats as no title. The replaced characters are single ASCII bytes, so longer
// UTF-8 characters stay whole.
std::string SafeNamePart(std::string_view text, size_t maxBytes) {
    std::string s(text);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    for (char& c : s)
        if (std::string_view(".\"':;\\/?*><|").find(c) != std::string_view::npos)
            c = ' ';
    s = CutUtf8(plat::trim(s), maxBytes);
    // The cut may leave a blank at the end.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

std::string RecordingInfoPath(const std::string& recordingName) {
    const size_t slash = recordingName.rfind('/');
    const size_t dot = recordingName.rfind('.');
    // A dot before the last slash belongs to a folder: "/rec.d/show" becomes "/rec.d/show.tvrinf",
    // while "/rec/show.avi" becomes "/rec/show.tvrinf".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return recordingName + ".tvrinf";
    return recordingName.substr(0, dot) + ".tvrinf";
}

// Returns the full path of a file that now exists and is empty, or an empty text when none could
// be created. parts receives the number of the collision suffix, and 0 when the plain name was
// free or nothing was made.
std::string MakeRecordingName(const CRecordNameRequest& req, int* parts) {
    if (parts)
        *parts = 0;
    const plat::LocalTime& t = req.now;
    // With ".avi" this leaves 255 - (4 + 8) = 243 bytes for the base name. The cap at half the
    // maximum keeps the unsigned subtraction from wrapping when the extension is very long.
    const size_t budget = kNamePartMax - std::min(kNamePartMax / 2, req.sExtension.size() + kSuffixRoom);
    const std::string title = SafeNamePart(req.sTitle);
    std::string folder = req.sFolder;
    if (req.bSaveInProgDir && !title.empty())
        folder = plat::joinPath(folder, title);
    // A failure here is not reported at this point; it shows up below, when the file cannot be
    // created in the folder.
    plat::makeFolders(folder);

    // ParseRecordingName reads this form by fixed positions: year at 3, month at 7, and so on up
    // to the hyphen at 17.
    const std::string pvr = Format("pvr%04d%02d%02d%02d%02d%02d-%d", t.year, t.month, t.day, t.hour,
                                   t.minute, t.second, req.nChannel);
    // Only the title is shortened, never the tail with the time and channel. For a budget of 243
    // and the 18 bytes of " _20080307203000-5", the title may take 225.
    auto withTitle = [&](const std::string& tail) {
        return CutUtf8(title, budget > tail.size() ? budget - tail.size() : 0) + tail;
    };
    std::string base;
    switch (req.nTemplate) {
    case 0:
        base = pvr;
        break;
    case 1:
        base = withTitle(Format(" _%04d%02d%02d%02d%02d%02d-%d", t.year, t.month, t.day, t.hour, t.minute,
                                t.second, req.nChannel));
        break;
    case 2:
        base = withTitle(Format(" _%04d %02d %02d %02d_%02d_%02d-%d", t.year, t.month, t.day, t.hour,
                                t.minute, t.second, req.nChannel));
        break;
    case 3:
        // Maps month 3 to index 2, and keeps the index inside the table even for month 0.
        base = withTitle(Format(" _%s %02d %04d %02d_%02d_%02d-%d", kMonths[(t.month + 11) % 12], t.day,
                                t.year, t.hour, t.minute, t.second, req.nChannel));
        break;
    default: {
        const std::string sub = SafeNamePart(req.sSubTitle);
        // The 2 taken off in these branches is the length of " _". With a budget of 243, a title
        // of 200 bytes and a subtitle of 150, the title is cut to 243 - 2 - 121 = 120 and the
        // subtitle to 121. A short title passes its unused room on to the subtitle.
        if (!sub.empty() && !title.empty()) {
            // The subtitle keeps at least half the room: it tells episodes apart.
            const std::string head = CutUtf8(title, budget - 2 - std::min(sub.size(), budget / 2));
            base = head + " _" + CutUtf8(sub, budget - head.size() - 2);
        } else if (!sub.empty()) {
            base = " _" + CutUtf8(sub, budget - 2);
        } else if (!title.empty()) {
            base = CutUtf8(title, budget);
        } else {
            // With neither title nor subtitle the dated form steps in, so the base name is never
            // empty.
            base = pvr;
        }
        break;
    }
    }
    const std::string stem = plat::joinPath(folder, base);
    if (Reserve(stem + req.sExtension))
        return stem + req.sExtension;
    // If the first attempt failed for another reason than a taken name, the attempt with "_1"
    // normally meets the same error and ends the loop at once.
    for (int n = 1; n <= kMaxCollisions; ++n) {
        const std::string name = stem + "_" + std::to_string(n) + req.sExtension;
        if (Reserve(name)) {
            if (parts)
                *parts = n;
            return name;
        }
        // Only a taken name is worth another number; a missing folder or a lack of permission
        // would fail each time.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

void BuildRecordingInfo(plat::xml::Document& doc, const CChannelData& channel, const CProgData& prog, int parts) {
    // The channel must be written first: it gives an empty document its "recordedindo" root, and
    // the programme is then appended to that root. In the other order the root would become
    // "tvindo".
    channel.WriteXml(doc, {}, "recordedindo", CChannelData::DigitalId::Left);
    prog.WriteXml(doc);
    plat::xml::Node root = doc.documentElement();
    if (!root)
        return;
    // The channel writer has already added a part element with the text 0, so as a rule this finds
    // it and only its text changes.
    plat::xml::Node part = root.selectSingleNode("part");
    if (!part) {
        part = doc.createElement("part");
        root.appendChild(part);
    }
    if (part)
        part.setText(std::to_string(parts));
    // The file carries the local wall-clock time of the start and end, as the names do.
    if (plat::xml::Node program = root.firstChildElement("program")) {
        // The programme writer put guide times here; ReadRecordingInfoFile expects the local form
        // and converts it back.
        if (plat::xml::Node n = program.firstChildElement("start"))
            n.setText(FormatLocalDateTime(prog.m_start));
        if (plat::xml::Node n = program.firstChildElement("end"))
            n.setText(FormatLocalDateTime(prog.m_end));
    }
}

// Accepts the dated forms of MakeRecordingName, with or without an extension. start and channel
// are set only on success; a false return leaves both untouched.
bool ParseRecordingName(std::string_view rawName, plat::LocalTime& start, int& channel) {
    const std::string name = plat::trim(rawName);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, number = 0;
    const std::string head = plat::toUpper(std::string_view(name).substr(0, 3));
    if (head == "PVR" || head == "REF") {
        // Three letters and fourteen digits of date and time; the channel number after them is
        // optional and otherwise 0.
        if (name.size() < 17)
            return false;
        auto at = [&](size_t pos, size_t len) {
            size_t p = pos;
            const int v = Digits(name, p, len);
            // Demands the full width: a field with fewer digits becomes -1 and fails in ValidDate
            // instead of shifting the fields behind it.
            return p == pos + len ? v : -1;
        };
        year = at(3, 4);
        month = at(7, 2);
        day = at(9, 2);
        hour = at(11, 2);
        minute = at(13, 2);
        second = at(15, 2);
        if (name.size() > 17 && name[17] == '-') {
            const size_t dot = name.find('.', 18);
            if (dot != std::string::npos)
                number = std::atoi(name.substr(18, dot - 18).c_str());
            else
                number = std::atoi(name.substr(18).c_str());
        }
    } else {
        size_t from;
        // A name made without a title starts with " _", but the trim above has taken the blank
        // away, so the mark is recognised by the underscore alone.
        if (!name.empty() && name[0] == '_') {
            from = 1;
        } else {
            const size_t mark = name.find(" _");
            if (mark == std::string::npos)
                return false;
            from = mark + 2;
        }
        const std::string part = plat::trim(std::string_view(name).substr(from));
        size_t pos = 0;
        auto field = [&](size_t len) {
            const int v = Digits(part, pos, len);
            SkipSeparator(part, pos);
            return v;
        };
        // A digit means year, month, day, either run together or separated; anything else must
        // start with a month name, followed by the day and then the year.
        if (!part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) {
            year = field(4);
            month = field(2);
            day = field(2);
            hour = field(2);
            minute = field(2);
            // Read without the separator step of field, because a hyphen may follow the seconds;
            // it is skipped further down.
            second = Digits(part, pos, 2);
        } else {
            static const char* const kMonthNames[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
            const std::string abbr = plat::toUpper(std::string_view(part).substr(0, 3));
            for (int m = 0; m < 12 && month == 0; ++m)
                if (abbr == kMonthNames[m])
                    month = m + 1;
            if (month == 0)
                return false;
            pos = 3;
            SkipSeparator(part, pos);
            day = field(2);
            year = field(4);
            hour = field(2);
            minute = field(2);
            second = Digits(part, pos, 2);
        }
        // The hyphen has to go before atoi, which would read "-5" as minus five. atoi then stops
        // at the extension or at a collision suffix, so "5_1.avi" gives 5.
        SkipSeparator(part, pos, " _-");
        number = std::atoi(part.c_str() + pos);
    }
    if (!ValidDate(year, month, day, hour, minute, second))
        return false;
    start = plat::makeTime(year, month, day, hour, minute, second);
    channel = number;
    return true;
}

// Fills info from the file and returns false when it cannot be loaded or has no root. Most values
// missing from the file keep what info held before, so a caller that wants only the file's data
// passes a fresh object. The lock is not taken for reading.
bool ReadRecordingInfoFile(const std::string& infoPath, CRecordingInfo& info) {
    plat::xml::Document doc;
    if (!doc.load(infoPath))
        return false;
    plat::xml::Node root = doc.documentElement();
    if (!root)
        return false;
    info.m_Channel.ReadXml(doc, root, ChannelAttrs::Shown);
    // Kept because the programme reader would take the local texts for guide times. Putting the
    // old values back also means that a file without start or end leaves them unchanged.
    const GuideTime start = info.m_Prog.m_start, end = info.m_Prog.m_end;
    info.m_Prog.ReadXml(doc, root);
    // start and end are local wall-clock times.
    info.m_Prog.m_start = start;
    info.m_Prog.m_end = end;
    if (plat::xml::Node program = root.firstChildElement("program")) {
        if (plat::xml::Node n = program.firstChildElement("start"))
            info.m_Prog.m_start = ParseLocalDateTime(n.rawText());
        if (plat::xml::Node n = program.firstChildElement("end"))
            info.m_Prog.m_end = ParseLocalDateTime(n.rawText());
    }
    // Only the flag is reset; m_VideoSet keeps its earlier values, so check the flag before using
    // them.
    info.m_bHasVideoSet = false;
    if (plat::xml::Node set = root.firstChildElement("videoset")) {
        info.m_bHasVideoSet = true;
        ReadVideoSet(set, info.m_VideoSet);
    }
    if (plat::xml::Node part = root.firstChildElement("part"))
        info.m_nPart = std::atoi(part.text().c_str());
    return true;
}

// Replaces the whole file with doc, whatever it held. The lock keeps this from falling between the
// load and the save of ChangeInfoFile.
bool SaveRecordingInfo(const plat::xml::Document& doc, const std::string& infoPath) {
    plat::FileLock lock;
    if (!lock.lock(RecordingInfoLockPath(infoPath), true, 5000))
        return false;
    return doc.save(infoPath);
}

bool WriteRecordingVideoSet(const std::string& infoPath, const CRecordingVideoSet& v) {
    // Null means that no file is created: presets are stored only for a recording whose
    // information file loads.
    return ChangeInfoFile(infoPath, nullptr, [&](plat::xml::Document& doc) {
        plat::xml::Node root = doc.documentElement();
        if (!root)
            return false;
        plat::xml::Node set = root.firstChildElement("videoset");
        if (!set)
            set = root.appendElement("videoset");
        if (!set)
            return false;
        const std::pair<const char*, int32_t> presets[] = {{"dsp-ratio", v.nRatio},
                                                           {"dsp-presx", v.nPresX},
                                                           {"dsp-presxleft", v.nPresXLeft},
                                                           {"dsp-presy", v.nPresY},
                                                           {"dsp-presytop", v.nPresYTop}};
        // -1 stands for not set, and such a preset is skipped, so a value already in the file
        // stays; this function cannot remove one.
        for (const auto& [name, value] : presets)
            if (value != -1)
                set.setAttribute(name, Format("%d", value));
        // Written only when both halves are set, in the comma form that ReadVideoSet requires.
        if (v.nCropX != -1 && v.nCropY != -1)
            set.setAttribute("dsp-prescrop", Format("%d,%d", v.nCropX, v.nCropY));
        return true;
    });
}

bool WriteRecordingTitle(const std::string& infoPath, std::string_view title) {
    // Unlike the presets, a title can be stored without an existing information file: this
    // skeleton then becomes the document.
    return ChangeInfoFile(infoPath, "<recordedindo><program></program></recordedindo>", [&](plat::xml::Document& doc) {
        plat::xml::Node root = doc.documentElement();
        if (!root)
            return false;
        plat::xml::Node program = root.firstChildElement("program");
        if (!program)
            program = root.appendElement("program");
        if (!program)
            return false;
        plat::xml::Node t = program.firstChildElement("title");
        if (!t)
            t = program.appendElement("title");
        if (!t || !t.setText(title))
            return false;
        // The skeleton has no XML declaration, so one is put in front; a document that already
        // begins with a processing instruction is left alone.
        plat::xml::Node first = doc.node().firstChild();
        if (!first || first.type() != plat::xml::NodeType::ProcessingInstruction)
            doc.insertBefore(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"ISO-8859-1\""), first);
        return true;
    });
}
