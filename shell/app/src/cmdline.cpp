/*
 * Turns the command line into start options and picks out the words that are files to play.
 * ParseCommandLine walks the arguments once with an index that its value helpers move on when a
 * value comes from a later argument; words that are not switches are collected. CollectFilesToPlay
 * then keeps the words matching the lists that BuildExtensionLists merges from the catalogues and
 * built-in defaults. No errors are reported: an unknown switch is skipped, and a missing value
 * ends the handling of switches.
 */
#include "app/cmdline.h"

#include <cctype>

#include "plat/base/text.h"
#include "store/catalogs.h"

namespace {

// The switch word's start compared without regard to case over exactly name's length.
bool StartsWith(std::string_view word, std::string_view name) {
    // Longer words pass as well: "windowed" counts as "window".
    return word.size() >= name.size() && plat::iequals(word.substr(0, name.size()), name);
}

// A switch argument: the rest of the switch's own word, else the next arguments ("-start
// music", "-start=music" and "-start = music" are the same). False when the arguments end
// before a value.
bool TakeValue(const std::vector<std::string>& args, size_t& i, std::string_view rest, std::string& value) {
    size_t at = SkipToValue(rest);
    if (at != std::string_view::npos) {
        value.assign(rest.substr(at));
        return true;
    }
    // Once the switch's own word has had its "=", another one at the start of an argument is part
    // of the value: "-start=" followed by "=x" gives "=x".
    const bool hadEquals = rest.find('=') != std::string_view::npos;
    bool equals = hadEquals;
    // i moves with each argument looked at, so the caller's loop goes on behind the value.
    // Whatever comes next is taken, even if it starts with "-".
    while (i + 1 < args.size()) {
        const std::string_view next = args[++i];
        if (!equals && !next.empty() && next[0] == '=') {
            equals = true;
            at = SkipToValue(next);
            if (at == std::string_view::npos)
                continue;
            value.assign(next.substr(at));
            return true;
        }
        if (next.empty())
            continue;
        value.assign(next);
        return true;
    }
    return false;
}

// The settings path: up to the first blank outside double quotes, quotes removed.
std::string SettingsText(std::string_view value) {
    std::string out;
    bool quoted = false;
    // Quotes only switch blank handling on and off: "my set.xml" in quotes followed by other text
    // gives my set.xml. A quote that is never closed runs to the end.
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ' ' && !quoted)
            break;
        out += c;
    }
    return out;
}

// Whether an argument is a number (so "-x -100" takes "-100" as its value).
bool IsNumber(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        s.remove_prefix(1);
    // One digit after the sign is enough, so "12abc" counts as a number and a lone "-" does not.
    return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0]));
}

} // namespace

// The result lies behind the character found and can equal the text's length; npos means none was
// found.
size_t FindAfterAnyOf(std::string_view text, std::string_view set, size_t from) {
    const size_t at = text.find_first_of(set, from);
    return at == std::string_view::npos ? at : at + 1;
}

// Passes over blanks and at most one "=": " = music" gives 3. npos means that no value follows,
// also when only the "=" was there.
size_t SkipToValue(std::string_view text, size_t from) {
    size_t at = from;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at < text.size() && text[at] == '=') {
        ++at;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }
    return at < text.size() ? at : std::string_view::npos;
}

// Reads an optional sign and the digits behind it, and stops at anything else: "12px" is 12, "-7"
// is -7. Text without leading digits gives 0, a leading blank included.
int LeadingInt(std::string_view text) {
    size_t at = 0;
    bool neg = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        neg = text[at++] == '-';
    long long v = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && v < 1000000000)
        v = v * 10 + (text[at++] - '0');
    return static_cast<int>(neg ? -v : v);
}

CCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CCommandLine cmd;
    struct StartWord {
        const char* word;
        size_t letters;
        int mode;
    };
    // These are compared as prefixes and the first match wins, so "tv" has to stay behind
    // "tvwindo" or it would catch that word too.
    static const StartWord kStart[] = {
        {"normal", 6, smNormal},     {"music", 5, smMusic},     {"movies", 6, smMovies},
        {"dvddrive", 8, smDVDDrive}, {"cddrive", 7, smCDDrive}, {"photos", 6, smPhotos},
        {"tvwindo", 7, smTVWindow},  {"guide", 5, smGuide},     {"reclist", 7, smRecList},
        {"schedule", 8, smSchedule}, {"tv", 2, smTV},
    };
    bool switches = true;  // a switch without its value ends the switches
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg[0] != '-') {
            cmd.m_arWords.push_back(arg);
            continue;
        }
        // After a missing value further switches are passed over, while plain words are still
        // collected above.
        if (!switches)
            continue;
        const std::string_view word = std::string_view(arg).substr(1);
        std::string value;
        const size_t before = i;
        auto take = [&](size_t nameLength) {
            if (TakeValue(args, i, word.substr(nameLength), value)) {
                // A value taken from a later argument is still a word of the command line.
                if (i != before && value == args[i])
                    cmd.m_arWords.push_back(value);
                return true;
            }
            switches = false;
            return false;
        };
        // Stricter than take: the next argument is refused if it looks like a switch. "-x -w 300"
        // therefore sets neither number, ends the switches and leaves 300 as a word, while
        // "-x100", "-x=100" and "-x = -100" all work.
        auto number = [&](std::optional<int>& out) {
            std::string_view rest = word.substr(1);
            const size_t at = SkipToValue(rest);
            if (at != std::string_view::npos) {
                out = LeadingInt(rest.substr(at));
                return;
            }
            // The next argument, also when it is a negative number.
            size_t j = i + 1;
            if (j < args.size() && args[j] == "=")
                ++j;
            if (j < args.size() && (IsNumber(args[j]) || args[j][0] != '-')) {
                std::string_view v = args[j];
                if (!v.empty() && v[0] == '=')
                    v.remove_prefix(1);
                out = LeadingInt(v);
                i = j;
                return;
            }
            switches = false;
        };
        // The long names have to come before the one-letter ones, because "w" is also the start of
        // "window".
        if (StartsWith(word, "window")) {
            cmd.m_bWindow = true;
        } else if (StartsWith(word, "minimized")) {
            cmd.m_bStartMinimized = true;
        } else if (StartsWith(word, "settings")) {
            // A separate argument is one path as given; within the switch's own word the
            // value ends at a blank outside double quotes.
            if (take(8))
                cmd.m_sSettingsFile = i != before ? value : SettingsText(value);
        } else if (StartsWith(word, "trace")) {
            if (take(5)) {
                if (StartsWith(value, "prog"))
                    cmd.m_bTraceProg = true;
                else if (StartsWith(value, "tv"))
                    cmd.m_bTraceTV = true;
                else if (StartsWith(value, "rec"))
                    cmd.m_bTraceRec = true;
                else if (StartsWith(value, "epg"))
                    cmd.m_bTraceEpg = true;
                else if (StartsWith(value, "movies"))
                    cmd.m_bTraceMovies = true;
            }
        } else if (StartsWith(word, "start")) {
            if (take(5))
                for (const StartWord& s : kStart)
                    if (StartsWith(value, std::string_view(s.word, s.letters))) {
                        cmd.m_nStartMode = s.mode;
                        break;
                    }
        } else if (StartsWith(word, "x")) {
            number(cmd.m_x);
        } else if (StartsWith(word, "y")) {
            number(cmd.m_y);
        } else if (StartsWith(word, "w")) {
            number(cmd.m_w);
        } else if (StartsWith(word, "h")) {
            number(cmd.m_h);
        }
    }
    return cmd;
}

bool MatchesExtensionList(std::string_view path, std::string_view list) {
    // Comparison is on the lower-case file name, without its folders.
    std::string name = plat::toLower(path);
    size_t cut = name.find_last_of('\\');
    if (cut == std::string::npos)
        cut = name.find_last_of('/');
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    for (const std::string& entry : plat::split(list, ';', false)) {
        if (entry.empty())
            continue;
        // An entry with a dot is a whole file name, so video_ts.ifo matches only that file. Others
        // are looked for behind a dot anywhere in the name: "mpg" matches film.mpg and also
        // film.mpg.bak.
        if (entry.find('.') != std::string::npos) {
            if (plat::iequals(entry, name))
                return true;
        } else if (entry == "*") {
            return true;
        } else if (name.find("." + plat::toLower(entry)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

namespace {

void MergeInto(std::string& list, std::string_view entries) {
    for (const std::string& e : plat::split(entries, ';', false)) {
        if (e.empty())
            continue;
        // The leading ";" lets the first entry be found and keeps "ts" from being seen inside
        // "m2ts".
        if ((";" + list).find(";" + e) != std::string::npos)
            continue;
        if (!list.empty())
            list += ';';
        list += e;
    }
}

} // namespace

CExtensionLists BuildExtensionLists(const CCatModules& modules) {
    static constexpr std::string_view kDefaults[3] = {
        "mpg;mpeg;avi;asx;wmv;tp;ts;mkv;mp4;ogm;qt;mov;asf;flv;video_ts.ifo;iso;cue;ccd;bwt;mds;cdi;nrg;pdi;b5t;ram;rm;m2ts;bsf",
        "mp3;wma;wav;cda;ape",
        "jpg;bmp;gif;png",
    };
    CExtensionLists out;
    // Module numbers 0, 1 and 2 index this array and kDefaults alike, so both must keep the order
    // movies, music, photos.
    std::string* lists[3] = {&out.m_sMovies, &out.m_sMusic, &out.m_sPhotos};
    for (const auto& m : modules) {
        // Other modules add nothing. The defaults are merged inside this loop too, so a kind
        // without a module keeps an empty list and matches no file.
        if (m->m_nModule < 0 || m->m_nModule > 2)
            continue;
        std::string& list = *lists[m->m_nModule];
        for (const CCatRec& c : m->m_arCatalogs)
            MergeInto(list, c.m_sExt);
        // Added last, so the catalogues' own entries come first and repeats are dropped.
        MergeInto(list, kDefaults[m->m_nModule]);
    }
    return out;
}

// Keeps the order of the command line and adds a word once even if several lists match. Only the
// name is looked at, not whether the file exists.
std::vector<std::string> CollectFilesToPlay(const CCommandLine& cmd, const CExtensionLists& lists) {
    std::vector<std::string> files;
    for (const std::string& w : cmd.m_arWords)
        if (MatchesExtensionList(w, lists.m_sMovies) || MatchesExtensionList(w, lists.m_sMusic) ||
            MatchesExtensionList(w, lists.m_sPhotos))
            files.push_back(w);
    return files;
}
