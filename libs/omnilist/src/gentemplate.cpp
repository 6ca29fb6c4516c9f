// Template expansion: "[%name%]" placeholders (predefined names or paths into the item's
// description document), "{...}" groups that vanish when their placeholders give nothing,
// and the "^s"/"^e" marks that tell placeholder output from template text.
#include <algorithm>

#include "genmodule.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {

constexpr std::string_view kOpen = "[%";
constexpr std::string_view kClose = "%]";
constexpr std::string_view kMarkStart = "^s";
constexpr std::string_view kMarkEnd = "^e";
const std::string kEmpty;

// Position of the "%]" that closes the "[%" at open, counting nested pairs; npos when
// the text ends first.
size_t FindClose(std::string_view s, size_t open) {
    int level = 1;
    size_t i = open + kOpen.size();
    while (i + 1 < s.size()) {
        if (s.compare(i, 2, kOpen) == 0) {
            ++level;
            i += 2;
        } else if (s.compare(i, 2, kClose) == 0) {
            if (--level == 0) return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

// Puts every balanced placeholder between marks. An unmatched "[%" or "%]" gets none
// and so stays plain template text.
std::string MarkVariables(std::string_view t) {
    std::vector<size_t> open;
    std::vector<bool> startsPair(t.size(), false), endsPair(t.size(), false);
    for (size_t i = 0; i + 1 < t.size();) {
        if (t.compare(i, 2, kOpen) == 0) {
            open.push_back(i);
            i += 2;
        } else if (t.compare(i, 2, kClose) == 0) {
            if (!open.empty()) {
                startsPair[open.back()] = true;
                endsPair[i] = true;
                open.pop_back();
            }
            i += 2;
        } else {
            ++i;
        }
    }
    std::string out;
    out.reserve(t.size() + 16);
    for (size_t i = 0; i < t.size(); ++i) {
        if (startsPair[i]) out += kMarkStart;
        out += t[i];
        if (endsPair[i]) {
            out += t[++i];
            out += kMarkEnd;
        }
    }
    return out;
}

std::string ReplaceLineCodes(std::string_view t) {
    return plat::replaceAll(plat::replaceAll(t, "[%nl%]", "\r\n"), "[%tab%]", "\t");
}

std::string StripMarks(std::string_view t) {
    return plat::replaceAll(plat::replaceAll(t, kMarkStart, ""), kMarkEnd, "");
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Drops the marks and every group whose placeholder output is blank.
std::string ApplyGroups(std::string_view t) {
    std::string text;
    std::vector<bool> fromValue;
    text.reserve(t.size());
    fromValue.reserve(t.size());
    int level = 0;
    for (size_t i = 0; i < t.size();) {
        if (t.compare(i, 2, kMarkStart) == 0) {
            ++level;
            i += 2;
        } else if (t.compare(i, 2, kMarkEnd) == 0) {
            --level;
            i += 2;
        } else {
            text += t[i++];
            fromValue.push_back(level != 0);
        }
    }
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        size_t close = open == std::string::npos ? std::string::npos : text.find('}', open + 1);
        if (close == std::string::npos) {
            out.append(text, pos, std::string::npos);
            break;
        }
        out.append(text, pos, open - pos);
        bool filled = false;
        for (size_t i = open + 1; i < close && !filled; ++i) filled = fromValue[i] && !IsBlank(text[i]);
        if (filled) out.append(text, open + 1, close - open - 1);
        pos = close + 1;
    }
    return out;
}

// Start of every UTF-8 character of s (a stray byte is a character of its own).
std::vector<size_t> CharStarts(std::string_view s) {
    std::vector<size_t> starts;
    for (size_t pos = 0; pos < s.size();) {
        starts.push_back(pos);
        size_t next = pos;
        plat::decodeUtf8(s, next);
        pos = std::max(next, pos + 1);
    }
    return starts;
}

// Every "[%...%]" left in a sub-template after the child values went in is removed; a
// "[%" without a later "%]" ends the removal.
std::string RemovePlaceholders(std::string_view s) {
    std::string out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t open = s.find(kOpen, pos);
        size_t close = open == std::string_view::npos ? open : s.find(kClose, open + kOpen.size());
        if (close == std::string_view::npos) {
            out.append(s.substr(pos));
            break;
        }
        out.append(s.substr(pos, open - pos));
        pos = close + kClose.size();
    }
    return out;
}

}  // namespace

CGenData::CGenData() = default;
CGenData::~CGenData() = default;

const std::string& CGenData::ExpandText(std::string_view tmpl) {
    if (tmpl == m_sCachedTemplate && !m_sCachedText.empty()) return m_sCachedText;
    m_sCachedTemplate = std::string(tmpl);

    std::string work = ReplaceLineCodes(MarkVariables(tmpl));
    std::string result = work;

    auto counter = [](int value, int count) { return count == 0 ? std::string() : std::to_string(value); };
    result = plat::replaceAll(result, "[%isdirectory%]", m_bIsDirectory ? "1" : "0");
    result = plat::replaceAll(result, "[%curimage%]", counter(m_nCurImage + 1, m_nImageCount));
    result = plat::replaceAll(result, "[%numimages%]", counter(m_nImageCount, m_nImageCount));
    result = plat::replaceAll(result, "[%curdesc%]", counter(m_nCurDesc + 1, m_nDescCount));
    result = plat::replaceAll(result, "[%numdescs%]", counter(m_nDescCount, m_nDescCount));

    size_t pos = 0;
    while ((pos = work.find(kOpen, pos)) != std::string::npos) {
        size_t close = FindClose(work, pos);
        if (close == std::string::npos) {
            pos += kOpen.size();
            continue;
        }
        std::string_view name = std::string_view(work).substr(pos + kOpen.size(), close - pos - kOpen.size());
        std::string placeholder = std::string(kOpen) + std::string(name) + std::string(kClose);
        if (result.find(placeholder) != std::string::npos)
            result = plat::replaceAll(result, placeholder, LookupValue(name));
        pos = close + kClose.size();
    }

    m_sCachedText = ApplyGroups(result);
    return m_sCachedText;
}

std::string CGenData::LookupValue(std::string_view name) {
    if (m_sDescription.empty()) return plat::iequals(name, "Title") ? m_sTitle : std::string();
    if (!m_pDoc) m_pDoc = std::make_unique<plat::xml::Document>();
    std::string value = LookupIn(*m_pDoc, name);
    // Every lookup parses anew, so the tree is of no further use; a list of thousands of
    // items would otherwise hold thousands of trees.
    *m_pDoc = plat::xml::Document();
    return value;
}

std::string CGenData::LookupIn(plat::xml::Document& doc, std::string_view name) const {
    plat::xml::Node root;
    if (doc.loadMemory(m_sDescription.data(), m_sDescription.size())) root = doc.documentElement();
    if (!root) return plat::iequals(name, "Title") ? m_sTitle : std::string();

    if (name.find('/') == std::string_view::npos) {
        plat::xml::Node n = root.selectSingleNode(name);
        return n ? n.text() : std::string();
    }

    std::string_view path = name;
    std::string sub;
    bool hasSub = false;
    size_t nested = name.find("^s[");
    if (nested != std::string_view::npos) {
        hasSub = true;
        // The nested placeholders' own marks are dropped: the whole value is placeholder
        // output, sub-template text included.
        sub = StripMarks(plat::trim(name.substr(nested + kMarkStart.size())));
        path = name.substr(0, nested);
    }
    std::string prefix;
    if (path.substr(0, 2) == kMarkStart) {
        size_t end = path.find(kMarkEnd, 2);
        if (end == std::string_view::npos) end = path.size();
        prefix = std::string(path.substr(2, end - 2));
        path = path.substr(std::min(end + kMarkEnd.size(), path.size()));
    }
    // Text codes of the renderer ("#%" and one character) around the path.
    // Counted in characters so that a code letter outside ASCII moves whole.
    if (path.substr(0, 2) == "#%") {
        std::vector<size_t> starts = CharStarts(path);
        size_t len = starts.size() > 3 ? starts[3] : path.size();
        prefix += path.substr(0, len);
        path = path.substr(len);
    }
    if (std::vector<size_t> starts = CharStarts(path); starts.size() >= 4) {
        size_t code = starts[starts.size() - 3];
        if (path.substr(code, 2) == "#%") {
            prefix += path.substr(code);
            path = path.substr(0, code);
        }
    }

    std::vector<std::string> values;
    for (const plat::xml::Node& n : root.selectNodes(path)) {
        if (!hasSub) {
            values.push_back(n.text());
            continue;
        }
        std::string line = sub;
        for (plat::xml::Node c = n.firstChild(); c; c = c.nextSibling())
            line = plat::replaceAll(line, std::string(kOpen) + c.name() + std::string(kClose), c.text());
        values.push_back(prefix + RemovePlaceholders(line));
    }
    return plat::join(values, "\r\n");
}

const std::string& CGenData::ExpandImage(std::string_view tmpl) {
    if (tmpl == "[%image%]" && !m_sImage.empty()) return m_sImage;
    return kEmpty;
}

const std::string& CFileRec::ExpandText(std::string_view tmpl) {
    size_t cut = m_sPath.find_last_of('\\');
    if (cut == std::string::npos) cut = m_sPath.find_last_of('/');
    std::string name = cut == std::string::npos ? m_sPath : m_sPath.substr(cut + 1);
    m_sText = plat::replaceAll(tmpl, "[%filename%]", name);
    if (m_sText.find("[%selstatus%]") != std::string::npos) {
        bool selected = m_pApp && m_pApp->QueueMode() && m_pApp->IsFileSelected(m_sPath);
        m_sText = plat::replaceAll(m_sText, "[%selstatus%]", selected ? "1" : "0");
    }
    return m_sText;
}

const std::string& CFileRec::ExpandImage(std::string_view) { return kEmpty; }
