/*
 * Prepares what is needed to launch a grabber or a user's script: program name, arguments, shell
 * text, priority and folder. The grabber's arguments form a list, so values need no quoting, while
 * the script is one string for a shell and its paths must be quoted. The functions work on their
 * parameters alone and start nothing.
 */
#include "Grabber.h"

#include "plat/base/paths.h"
#include "plat/base/text.h"

std::string GrabberProgram(const std::string& sConfigured) {
    std::string s = plat::trim(sConfigured);
    // A closing quote is dropped only after an opening one was, so a name that merely ends in a
    // quote keeps it.
    if (!s.empty() && s.front() == '"') {
        s.erase(0, 1);
        if (!s.empty() && s.back() == '"')
            s.pop_back();
    }
    return s;
}

namespace {

std::vector<std::string> SplitCommandLine(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    // inArg is kept apart from cur so that an empty pair of quotes still yields an empty argument.
    bool inArg = false, quoted = false;
    for (char c : s) {
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inArg)
                out.push_back(cur);
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (inArg)
        out.push_back(cur);
    return out;
}

} // namespace

std::vector<std::string> GrabberArguments(const std::string& sTemplate,
                                          const std::string& sOutputFile, int nDays,
                                          const std::string& sConfig) {
    // Splitting comes before the values are filled in, so a path with spaces stays one argument.
    // With 5 days, "--days [days] >[XML_file]" gives four: --days, 5, --output and the path.
    std::vector<std::string> args = SplitCommandLine(plat::replaceAll(sTemplate, ">", "--output "));
    const std::string days = std::to_string(nDays);
    for (auto& a : args) {
        // Placeholders are replaced in one pass each so a value is never scanned again.
        std::string r;
        for (size_t i = 0; i < a.size();) {
            auto at = [&](const char* p) { return a.compare(i, std::char_traits<char>::length(p), p) == 0; };
            if (at("[XML_file]")) {
                r += sOutputFile;
                i += 10;
            } else if (at("[EPG_file]")) {
                r += sOutputFile;
                i += 10;
            } else if (at("[days]")) {
                r += days;
                i += 6;
            } else if (at("[config]")) {
                r += sConfig;
                i += 8;
            } else {
                r += a[i++];
            }
        }
        a = r;
    }
    return args;
}

std::string ShellQuote(const std::string& s) {
    // Within single quotes the shell takes everything literally except the quote itself, which has
    // to close the string, add an escaped quote and open it again: it's becomes 'it'\''s'.
    return "'" + plat::replaceAll(s, "'", "'\\''") + "'";
}

std::string ScriptCommand(const std::string& sTemplate, const std::string& sInput,
                          const std::string& sOutput) {
    std::string r;
    const std::string& t = sTemplate;
    for (size_t i = 0; i < t.size();) {
        const bool one = t.compare(i, 5, "[%1%]") == 0;
        const bool two = !one && t.compare(i, 5, "[%2%]") == 0;
        if (!one && !two) {
            r += t[i++];
            continue;
        }
        const char before = r.empty() ? '\0' : r.back();
        const char after = i + 5 < t.size() ? t[i + 5] : '\0';
        size_t skip = 5;
        if ((before == '"' || before == '\'') && after == before) {
            // The opening quote is already in r and is taken back; the longer skip passes over the
            // closing one.
            r.pop_back();
            ++skip;
        }
        r += ShellQuote(one ? sInput : sOutput);
        i += skip;
    }
    return r;
}

// Negative values raise the priority, which POSIX systems normally grant only to privileged
// processes.
int GrabberNice(int nPriority) {
    switch (nPriority) {
    case 0: return -10;
    case 1: return -5;
    case 3: return 5;
    case 4: return 19;
    default: return 0;
    }
}

std::string GrabberWorkingFolder(const std::string& sProgram, const std::string& sFallback) {
    if (sProgram.find('/') == std::string::npos)
        return sFallback;
    return plat::parentPath(sProgram);
}
