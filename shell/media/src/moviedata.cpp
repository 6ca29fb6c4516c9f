#include "media/moviedata.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>

#include "app/mainframe.h"
#include "design/frame.h"
#include "design/templates.h"
#include "media/movieprovider.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "app/picturecache.h"

namespace {

// The movies provider of the frame, or null when the frame has none (or there is no frame).
CMoviesDataProvider* FrameMovies() {
    auto* frame = dynamic_cast<CMainFrame*>(GetDesignFrame());
    return frame ? dynamic_cast<CMoviesDataProvider*>(frame->m_pMoviesProvider.get()) : nullptr;
}

int Decimal(std::string_view s) {
    const std::string t(s);
    return std::atoi(t.c_str());
}

// The date in the user's short date format (LC_TIME of the environment, read at each call
// so a changed setting shows at once); empty for a date that does not exist.
std::string ShortDate(int year, int month, int day) {
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return {};
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    const time_t t = timegm(&tm);  // fills the weekday and the day of the year
    if (t == static_cast<time_t>(-1) || tm.tm_mday != day) return {};
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (!loc) loc = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char buf[128];
    const size_t n = loc ? strftime_l(buf, sizeof buf, "%x", &tm, loc) : 0;
    if (loc) freelocale(loc);
    return std::string(buf, n);
}

// The list reference's item template: every "[%child%]" replaced by the text of that child
// element of the node, then every remaining "[%...%]" removed (a "[%" without a later "%]"
// stays).
std::string ExpandItem(std::string item, const plat::xml::Node& node) {
    for (const plat::xml::Node& child : node.childElements())
        item = plat::replaceAll(item, "[%" + child.name() + "%]", child.text());
    size_t pos = 0;
    while ((pos = item.find("[%", pos)) != std::string::npos) {
        const size_t end = item.find("%]", pos + 2);
        if (end == std::string::npos) break;
        item.erase(pos, end + 2 - pos);
    }
    return item;
}

// The end of the "[%" piece opened at pos: the "%]" where the nesting level drops below zero.
size_t PieceEnd(const std::string& text, size_t pos) {
    int level = 0;
    for (size_t i = pos + 2; i + 1 < text.size();) {
        if (text.compare(i, 2, "[%") == 0) {
            ++level;
            i += 2;
        } else if (text.compare(i, 2, "%]") == 0) {
            if (level == 0) return i;
            --level;
            i += 2;
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

void ReplaceVar(std::string& text, std::string_view var, const std::string& value) {
    if (text.find(var) != std::string::npos) text = plat::replaceAll(text, var, value);
}

// The one-pass reading behind ReadInfoOutline. Anything beyond the plain kind it knows
// makes it give up (false), so whatever it accepts the parser accepts too and reads the
// same way.
class OutlineReader {
public:
    // With titleOnly the reading ends with the root's first Title: the rest is not looked at.
    OutlineReader(std::string_view s, CMovieInfoOutline& out, bool withGenres, bool titleOnly = false)
        : s_(s), withGenres_(withGenres), titleOnly_(titleOnly), out_(out) {}

    bool Read() {
        if (s_.starts_with("<?xml") && s_.size() > 5 && Space(s_[5])) {
            p_ = 5;
            if (!Declaration()) return false;
        }
        SkipSpace();
        if (!At('<') || p_ + 1 >= s_.size() || !NameStart(s_[p_ + 1])) return false;
        while (p_ < s_.size()) {
            const char c = s_[p_];
            if (c == '<') {
                if (!Markup()) return false;
                if (titleRead_ && titleOnly_) return true;
                if (depth_ == 0) break;  // the root element ended
            } else if (c == '&') {
                if (!Reference(true)) return false;
            } else if (const size_t from = p_; Plain(c)) {
                // A run of plain text at once.
                p_ = RunEnd(p_ + 1, kPlain);
                if (field_) field_->append(s_.data() + from, p_ - from);
            } else {
                if (!Char(c, true)) return false;
                ++p_;
            }
        }
        if (depth_ != 0) return false;
        SkipSpace();
        return p_ == s_.size();
    }

private:
    static bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool NameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool NameChar(char c) { return kClass[static_cast<unsigned char>(c)] & kName; }
    // Text taken as it stands: printable ASCII but markup, references and "]", and tab and
    // line feed (everything else goes through Char).
    static bool Plain(char c) { return kClass[static_cast<unsigned char>(c)] & kPlain; }

    static constexpr unsigned char kName = 1, kPlain = 2;
    static constexpr auto kClass = [] {
        std::array<unsigned char, 256> t{};
        for (int c = 0; c < 256; ++c) {
            const bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9') ||
                              c == '.' || c == '-';
            const bool plain = (c >= 0x20 && c < 0x7F && c != '<' && c != '&' && c != ']') || c == '\t' || c == '\n';
            t[static_cast<size_t>(c)] = static_cast<unsigned char>((name ? kName : 0) | (plain ? kPlain : 0));
        }
        return t;
    }();

    // An encoding name against an upper-case one, ASCII letters in either case.
    static bool AsciiEquals(std::string_view name, std::string_view upper) {
        if (name.size() != upper.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (name[i] != upper[i] && !(name[i] >= 'a' && name[i] <= 'z' && name[i] - 32 == upper[i])) return false;
        return true;
    }
    bool At(char c) const { return p_ < s_.size() && s_[p_] == c; }
    bool SkipSpace() {
        const size_t from = p_;
        while (p_ < s_.size() && Space(s_[p_])) ++p_;
        return p_ != from;
    }
    bool Expect(std::string_view word) {
        if (s_.size() - p_ < word.size() || s_.compare(p_, word.size(), word) != 0) return false;
        p_ += word.size();
        return true;
    }
    bool Expect(char c) {
        if (!At(c)) return false;
        ++p_;
        return true;
    }
    // The end of the run of characters of the class cls that starts at p (four at a time
    // while four remain).
    size_t RunEnd(size_t p, unsigned char cls) const {
        const auto* d = reinterpret_cast<const unsigned char*>(s_.data());
        const size_t n = s_.size();
        while (p + 4 <= n && (kClass[d[p]] & kClass[d[p + 1]] & kClass[d[p + 2]] & kClass[d[p + 3]] & cls)) p += 4;
        while (p < n && (kClass[d[p]] & cls)) ++p;
        return p;
    }
    std::string_view Name() {
        const size_t from = p_;
        if (p_ >= s_.size() || !NameStart(s_[p_])) return {};
        p_ = RunEnd(p_ + 1, kName);
        return s_.substr(from, p_ - from);
    }
    bool Eq() {
        SkipSpace();
        if (!Expect('=')) return false;
        SkipSpace();
        return true;
    }
    // A quoted value of the declaration.
    std::string_view Quoted() {
        if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) return {};
        const size_t end = s_.find(s_[p_], p_ + 1);
        if (end == std::string_view::npos) return {};
        const std::string_view v = s_.substr(p_ + 1, end - p_ - 1);
        p_ = end + 1;
        return v;
    }

    // "<?xml" read: version 1.0, an encoding this reading knows, standalone, "?>".
    bool Declaration() {
        if (!SkipSpace() || !Expect("version") || !Eq() || Quoted() != "1.0") return false;
        bool space = SkipSpace();
        if (space && s_.substr(p_).starts_with("encoding")) {
            p_ += 8;
            if (!Eq()) return false;
            const std::string_view enc = Quoted();
            if (AsciiEquals(enc, "ISO-8859-1")) latin1_ = true;
            else if (!AsciiEquals(enc, "UTF-8")) return false;
            space = SkipSpace();
        }
        if (space && s_.substr(p_).starts_with("standalone")) {
            p_ += 10;
            if (!Eq()) return false;
            const std::string_view v = Quoted();
            if (v != "yes" && v != "no") return false;
            SkipSpace();
        }
        return Expect("?>");
    }

    // One character of text or of an attribute value (not "<" or "&"). Other control
    // characters, DEL and C1 characters, "]]>" and, without the Latin-1 declaration, every
    // byte above ASCII are left to the parser.
    bool Char(char c, bool text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (u >= 0x7F && (!latin1_ || u < 0xA0)) return false;
        if (text && c == ']' && s_.substr(p_).starts_with("]]>")) return false;
        if (text && field_) {
            if (u >= 0x80) {
                field_->push_back(static_cast<char>(0xC0 | (u >> 6)));
                field_->push_back(static_cast<char>(0x80 | (u & 0x3F)));
            } else if (c == '\r') {
                // Line ends are read as one line feed.
                field_->push_back('\n');
                if (p_ + 1 < s_.size() && s_[p_ + 1] == '\n') ++p_;
            } else {
                field_->push_back(c);
            }
        }
        return true;
    }

    // "&" read: one of the five named references.
    bool Reference(bool text) {
        static constexpr std::pair<std::string_view, char> kNamed[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto& [ref, c] : kNamed) {
            if (!s_.substr(p_).starts_with(ref)) continue;
            if (text && field_) field_->push_back(c);
            p_ += ref.size();
            return true;
        }
        return false;
    }

    bool Markup() {
        ++p_;  // "<"
        if (At('/')) {
            // The end tag names the open element: its name, and no further name character.
            ++p_;
            if (depth_ == 0) return false;
            const std::string_view name = Open(depth_ - 1);
            if (s_.substr(p_, name.size()) != name) return false;
            p_ += name.size();
            if (p_ < s_.size() && NameChar(s_[p_])) return false;
            SkipSpace();
            if (!Expect('>')) return false;
            End();
            return true;
        }
        const std::string_view name = Name();
        if (name.empty() || fieldDepth_ != 0 || depth_ >= kMaxDepth) return false;
        if (!Attributes()) return false;
        const bool empty = At('/');
        if (empty) ++p_;
        if (!Expect('>')) return false;
        open_[depth_++] = {name.data(), name.size()};
        Start(name);
        if (empty) End();
        return true;
    }

    // The attributes of a start tag, up to its "/>" or ">": each name once, no namespaces.
    bool Attributes() {
        Span names[16];  // (left as they are: only those counted are read)
        size_t count = 0;
        for (;;) {
            const bool space = SkipSpace();
            if (At('>') || At('/')) return true;
            const std::string_view name = Name();
            if (!space || name.empty() || name == "xmlns" || count == std::size(names)) return false;
            for (size_t i = 0; i < count; ++i)
                if (std::string_view(names[i].data, names[i].size) == name) return false;
            names[count++] = {name.data(), name.size()};
            if (!Eq() || p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) return false;
            const char quote = s_[p_++];
            for (;;) {
                if (p_ >= s_.size()) return false;
                const char c = s_[p_];
                if (c == quote) break;
                if (c == '<') return false;
                if (c == '&') {
                    if (!Reference(false)) return false;
                } else {
                    if (!Char(c, false)) return false;
                    ++p_;
                }
            }
            ++p_;
        }
    }

    // An element opened (depth_ counts it): the root's first Title and the Genre children of
    // its Genres collect their text.
    void Start(std::string_view name) {
        // (A genre that is not wanted is still a field: it must hold text only.)
        if (depth_ == 2 && name == "Title" && !out_.hasTitle) {
            out_.hasTitle = true;
            field_ = &out_.title;
            fieldDepth_ = depth_;
        } else if (depth_ == 3 && name == "Genre" && Open(1) == "Genres") {
            field_ = withGenres_ ? &out_.genres.emplace_back() : nullptr;
            fieldDepth_ = depth_;
        }
    }
    void End() {
        if (fieldDepth_ != 0 && depth_ == fieldDepth_) {
            // As the parsed node's text: white space at either end removed.
            if (field_) {
                std::string& t = *field_;
                const size_t b = t.find_first_not_of(" \t\r\n");
                if (b == std::string::npos) {
                    t.clear();
                } else {
                    t.erase(t.find_last_not_of(" \t\r\n") + 1);
                    t.erase(0, b);
                }
            }
            titleRead_ = titleRead_ || field_ == &out_.title;
            field_ = nullptr;
            fieldDepth_ = 0;
        }
        --depth_;
    }

    static constexpr size_t kMaxDepth = 64;
    std::string_view s_;
    size_t p_ = 0;
    bool latin1_ = false;
    bool withGenres_;
    bool titleOnly_;
    bool titleRead_ = false;  // the root's first Title has ended
    CMovieInfoOutline& out_;
    // A name in the text, without the zeroing a string_view array would cost each reading.
    struct Span {
        const char* data;
        size_t size;
    };
    Span open_[kMaxDepth];  // the open elements' names (only the first depth_ are set)
    std::string_view Open(size_t i) const { return {open_[i].data, open_[i].size}; }
    size_t depth_ = 0;
    std::string* field_ = nullptr;  // the text being collected (null: a field passed over)
    size_t fieldDepth_ = 0;         // the depth of the open field, 0 outside one
};

}  // namespace

bool ReadInfoOutline(std::string_view text, CMovieInfoOutline& out, bool withGenres) {
    out = CMovieInfoOutline();
    if (OutlineReader(text, out, withGenres).Read()) return true;
    out = CMovieInfoOutline();
    return false;
}

bool ReadInfoTitle(std::string_view text, std::string& title) {
    CMovieInfoOutline out;
    if (!OutlineReader(text, out, false, true).Read() || !out.hasTitle) return false;
    title = std::move(out.title);
    return true;
}

// --- file ------------------------------------------------------------------------------------

bool CDVDFileRec::IsStreamPath(std::string_view path) {
    // Each "://" of the path, and the scheme before it: the addresses are ASCII, so ASCII
    // letters compared without case find what the upper-cased path would.
    auto endsWith = [&](size_t at, std::string_view upper) {
        if (at < upper.size()) return false;
        for (size_t k = 0; k < upper.size(); ++k) {
            const char c = path[at - upper.size() + k];
            if (c != upper[k] && !(c >= 'a' && c <= 'z' && c - 32 == upper[k])) return false;
        }
        return true;
    };
    for (size_t at = path.find("://"); at != std::string_view::npos; at = path.find("://", at + 1))
        if (endsWith(at, "HTTP") || endsWith(at, "MMS")) return true;
    return false;
}

std::string CDVDFileRec::ShownName() const {
    std::string name = m_sPath;
    const std::string upper = plat::toUpper(m_sPath);
    size_t n = upper.find("VIDEO_TS\\VIDEO_TS.IFO");
    if (n == std::string::npos) n = upper.find("VIDEO_TS/VIDEO_TS.IFO");
    if (n != std::string::npos) name = m_sPath.substr(0, n > 0 ? n - 1 : 0);
    size_t sep = name.rfind('\\');
    if (sep == std::string::npos) sep = name.rfind('/');
    if (sep != std::string::npos) name.erase(0, sep + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

std::string CDVDFileRec::FormatText(std::string_view templ, int index) {
    std::string text = _CDataRec::FormatText(templ, index);
    ReplaceVar(text, "[%filename%]", m_sDesc.empty() ? ShownName() : m_sDesc);
    if (text.find("[%selstatus%]") != std::string::npos) {
        bool selected = false;
        if (CMoviesDataProvider* p = FrameMovies(); p && p->m_bQueueMode)
            for (const std::string& s : p->m_arFileSel)
                if (s == m_sPath) selected = true;
        text = plat::replaceAll(text, "[%selstatus%]", selected ? "1" : "0");
    }
    return text;
}

// --- movie -----------------------------------------------------------------------------------

CMovieData::CMovieData() = default;

CMovieData::~CMovieData() {
    m_arTags.clear();
    m_pInfoDoc.reset();
}

const CTagVal* CMovieData::FindTag(std::string_view name) const {
    for (const auto& t : Tags())
        if (t && plat::iequals(t->m_sName, name)) return t.get();
    return nullptr;
}

bool CMovieData::MakeGenreTag(std::string_view infoText) {
    std::vector<std::unique_ptr<CTagVal>>& tags = Tags();
    tags.clear();
    if (CMovieInfoOutline outline; ReadInfoOutline(infoText, outline)) {
        auto tag = std::make_unique<CTagVal>();
        tag->m_sName = "Genre";
        tag->m_arValues = std::move(outline.genres);
        tags.push_back(std::move(tag));
        return true;
    }
    plat::xml::Document doc;
    if (!doc.loadMemory(infoText.data(), infoText.size()) || !doc.documentElement()) return false;
    auto tag = std::make_unique<CTagVal>();
    tag->m_sName = "Genre";
    for (const plat::xml::Node& g : doc.documentElement().selectNodes("Genres/Genre")) tag->m_arValues.push_back(g.text());
    tags.push_back(std::move(tag));
    return true;
}

void CMovieData::SetTitle(std::string s) {
    m_title.Set(std::move(s));
    m_nSortKeyType = -1;
}

void CMovieData::SetInfoText(std::string s) {
    m_infoText.Set(std::move(s));
    m_nSortKeyType = -1;
    m_bInfoDocCurrent = false;
}

bool CMovieData::PlainTitleKey(std::string& key) const {
    if (InfoText().empty()) {
        key = Title();
        return true;
    }
    if (ReadInfoTitle(InfoText(), key) && key == Title()) return true;
    CMovieInfoOutline outline;
    if (!ReadInfoOutline(InfoText(), outline, false)) return false;
    key = std::move(outline.title);
    return true;
}

bool CMovieData::MakePlainTitleKey() noexcept {
    try {
        std::string key;
        if (!PlainTitleKey(key)) return false;
        m_sSortKey = std::move(key);
        m_nSortKeyType = 0;
        return true;
    } catch (...) {
        return false;  // (thrown before the key changed)
    }
}

const std::string& CMovieData::SortKey(int sortType) {
    if (m_nSortKeyType != sortType) {
        // The title of a plain information text is read without building its document.
        if (std::string key; sortType != 2 && PlainTitleKey(key))
            m_sSortKey = std::move(key);
        else
            m_sSortKey = GetValue(sortType == 2 ? "Review/ReviewFilm" : "Title");
        m_nSortKeyType = sortType;
    }
    return m_sSortKey;
}

std::string CMovieData::GetValue(std::string_view name) {
    const bool isTitle = plat::iequals(name, "Title");
    const std::string_view infoText = InfoText();
    if (infoText.empty()) return isTitle ? std::string(Title()) : std::string();
    // The text is parsed once for every field asked of it, until a new text is set (or the
    // document is dropped).
    if (!m_pInfoDoc || !m_bInfoDocCurrent) {
        if (!m_pInfoDoc) m_pInfoDoc = std::make_unique<plat::xml::Document>();
        m_bInfoDocOk = m_pInfoDoc->loadMemory(infoText.data(), infoText.size()) && m_pInfoDoc->documentElement();
        m_bInfoDocCurrent = true;
    }
    if (!m_bInfoDocOk) return isTitle ? std::string(Title()) : std::string();
    const plat::xml::Node root = m_pInfoDoc->documentElement();
    std::string value;
    if (name.find('/') == std::string_view::npos) {
        if (const plat::xml::Node n = root.selectSingleNode(name)) value = n.text();
    } else {
        // A list reference: an optional item template after "^s[", design marks carried
        // along as a prefix, then every selected node.
        std::string path(name), templ, prefix;
        bool hasTempl = false;
        if (const size_t t = path.find("^s["); t != std::string::npos) {
            templ = plat::trim(path.substr(t + 2));
            path.erase(t);
            hasTempl = true;
        }
        if (path.rfind("^s", 0) == 0) {
            const size_t e = path.find("^e", 2);
            if (e != std::string::npos) {
                prefix = path.substr(2, e - 2);
                path.erase(0, e + 2);
            } else {
                prefix = path.substr(2);
                path.clear();
            }
        }
        if (path.rfind("#%", 0) == 0) {
            prefix += path.substr(0, 3);
            path.erase(0, std::min<size_t>(3, path.size()));
        }
        if (path.rfind("#!", 0) == 0) {
            size_t k = 2;
            while (k < path.size() && path[k] >= '0' && path[k] <= '9') ++k;
            prefix += path.substr(0, k);
            path.erase(0, k);
        }
        if (const size_t h = path.find("#%"); h != std::string::npos) {
            prefix += path.substr(h);
            path.erase(h);
        }
        if (path.size() >= 4 && path.compare(path.size() - 3, 2, "#%") == 0) {
            prefix += path.substr(path.size() - 3);
            path.erase(path.size() - 3);
        }
        const char* sep = path.find("Genre") != std::string::npos ? "," : "\r\n";
        bool first = true;
        for (const plat::xml::Node& node : root.selectNodes(path)) {
            if (!first) value += sep;
            first = false;
            if (hasTempl) value += prefix + ExpandItem(templ, node);
            else value += node.text();
        }
    }
    if (name == "Released" && !value.empty()) {
        value = ShortDate(Decimal(value.substr(0, 4)), value.size() > 5 ? Decimal(value.substr(5, 2)) : 0,
                          value.size() > 8 ? Decimal(value.substr(8, 2)) : 0);
    }
    if (name.find("ReviewFilm") != std::string_view::npos || name.find("ReviewVideo") != std::string_view::npos) {
        const std::string v = plat::trim(value);
        int stars = Decimal(v);
        if (stars < 1) stars = static_cast<int>(v.size());
        value = stars > 0 ? plat::strprintf("%d stars %s ", stars, std::string(static_cast<size_t>(std::min(stars, 100)), '*').c_str())
                          : std::string();
    }
    return value;
}

std::string CMovieData::FormatText(std::string_view templ, int index) {
    if (templ == m_sFormatTemplate && !m_sFormatted.empty()) return m_sFormatted;
    m_sFormatTemplate = std::string(templ);
    CMoviesDataProvider* provider = FrameMovies();
    if (!provider) return m_sFormatted;
    // The painter marks and resolves the templates it hands over; a template that comes
    // unmarked (events, details) goes through the whole pipeline here.
    std::string text(templ);
    const bool marked = text.find("^s[%") != std::string::npos;
    if (!marked) MarkTemplateVariables(text);
    text = _CDataRec::FormatText(text, index);
    if (text.find("[%") != std::string::npos) {
        ReplaceVar(text, "[%curimage%]", m_nImageCount ? std::to_string(m_nCurImage + 1) : std::string());
        ReplaceVar(text, "[%numimages%]", m_nImageCount ? std::to_string(m_nImageCount) : std::string());
        ReplaceVar(text, "[%curdesc%]", m_nOverviewCount ? std::to_string(m_nCurOverview + 1) : std::string());
        ReplaceVar(text, "[%numdescs%]", m_nOverviewCount ? std::to_string(m_nOverviewCount) : std::string());
        if (provider->m_nListMode == CMoviesDataProvider::kResults) ReplaceVar(text, "[%Overview%]", m_sOverview);
        text = provider->CMoviesDataProvider::FormatText(text, nullptr);
        size_t pos = 0;
        while ((pos = text.find("[%", pos)) != std::string::npos) {
            const size_t end = PieceEnd(text, pos);
            if (end == std::string::npos) break;
            const std::string name = text.substr(pos + 2, end - pos - 2);
            std::string value = GetValue(name);
            if (name == "Genres/Genre") {
                if (const size_t more = value.find(",more"); more != std::string::npos) value.erase(more);
                size_t comma = std::string::npos;
                for (int k = 0, from = 0; k < 4; ++k) {
                    comma = value.find(',', static_cast<size_t>(from));
                    if (comma == std::string::npos) break;
                    from = static_cast<int>(comma) + 1;
                }
                if (comma != std::string::npos) value.erase(comma);
            }
            const std::string var = "[%" + name + "%]";
            text.replace(pos, var.size(), value);
            const size_t after = pos + value.size();
            text = text.substr(0, after) + plat::replaceAll(std::string_view(text).substr(after), var, value);
            pos = after;
        }
    }
    if (!marked) ResolveOptionalBlocks(text);
    m_sFormatted = text;
    return m_sFormatted;
}

std::shared_ptr<const plat::Image> CMovieData::GetImage(std::string_view name, std::string_view arg, int value,
                                                        bool& bKept) {
    (void)arg;
    (void)value;
    if (name != "[%image%]" || Image().empty()) return nullptr;
    const std::string image(Image());
    CMoviesDataProvider* provider = FrameMovies();
    if (provider && provider->m_nListMode == CMoviesDataProvider::kResults) {
        // Search covers are replaced by each search: read afresh, the caller's own.
        bKept = false;
        return LoadImageBitmap(image);
    }
    auto* frame = dynamic_cast<CMainFrame*>(GetDesignFrame());
    if (!frame) return nullptr;
    std::shared_ptr<const plat::Image> picture = frame->GetSharedImage(image, false);
    if (picture) bKept = true;
    return picture;
}

// --- arrays ----------------------------------------------------------------------------------

CMovieSearchDataArray::~CMovieSearchDataArray() { RemoveAll(); }

void CMovieSearchDataArray::RemoveAll() {
    for (const auto& rec : *this)
        if (rec && !rec->Image().empty()) plat::removeFile(std::string(rec->Image()));
    clear();
}
