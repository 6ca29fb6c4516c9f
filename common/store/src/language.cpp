#include "store/language.h"

#include <unordered_map>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"

using plat::xml::Document;
using plat::xml::Node;

namespace {

const char kSpaces[] = " \t\r\n\v\f";

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string languageName(const plat::Profile* profile) {
    return profile ? profile->getString("Settings", "Language", "English.xml") : "English.xml";
}

// Whether the language file can hold the key: valid UTF-8 without the characters XML 1.0
// excludes. A key that it cannot hold would make the saved file unreadable (or unsavable,
// so that no later key reached it either); such a key stands for itself.
bool fileCanHold(std::string_view key) {
    for (size_t pos = 0; pos < key.size();) {
        const size_t from = pos;
        const char32_t c = plat::decodeUtf8(key, pos);
        if (c >= 0x80 && pos == from + 1) return false;  // not UTF-8
        if (c < 0x20 ? (c != '\t' && c != '\n' && c != '\r') : (c == 0xFFFE || c == 0xFFFF)) return false;
    }
    return true;
}

// Replaces every occurrence of what in s by with, left to right.
void replaceEvery(std::string& s, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size()))
        s.replace(p, what.size(), with);
}

} // namespace

struct CLanguage::Index {
    std::unordered_map<std::string, Node> entries;
};

CLanguage::CLanguage() : m_pDoc(std::make_unique<Document>()) {}
CLanguage::~CLanguage() = default;

bool CLanguage::HasDocument() const { return m_pDoc && m_pDoc->documentElement(); }

std::string CLanguage::FilePath() const {
    return plat::joinPath(plat::joinPath(m_sDataFolder, "Language"), languageName(m_pProfile));
}

bool EnsureEnglishLanguageFile(const std::string& dataFolder, const std::string& installFolder) {
    const std::string path = plat::joinPath(dataFolder, "Language/English.xml");
    if (plat::fileExists(path)) return true;
    plat::makeFolders(plat::parentPath(path));
    const std::string shipped =
        plat::resolveCaseInsensitive(plat::joinPath(installFolder, "Language/English.xml"));
    if (plat::fileExists(shipped)) plat::copyFile(shipped, path);
    if (!plat::fileExists(path))
        plat::writeFileAtomic(path, std::string(plat::xml::kLatin1Declaration) + "\r\n<strings name=\"English\"/>");
    return plat::fileExists(path);
}

void CLanguage::Load() { Load(plat::dataFolder(), plat::installFolder(), plat::appProfile()); }

void CLanguage::Load(const std::string& dataFolder, const std::string& installFolder,
                     const plat::Profile& profile) {
    m_sDataFolder = dataFolder;
    m_pProfile = &profile;
    m_bDirty = false;
    m_pDoc = std::make_unique<Document>();
    const std::string name = languageName(m_pProfile);
    const std::string path = FilePath();
    if (name == "English.xml") EnsureEnglishLanguageFile(dataFolder, installFolder);
    // White space is kept as the file has it, so a save after an append changes nothing
    // but the new entries.
    m_pDoc->setPreserveWhiteSpace(true);
    if (!m_pDoc->load(path)) m_pDoc = std::make_unique<Document>();
    m_pIndex.reset();
}

bool CLanguage::Flush() {
    if (!m_bDirty) return true;
    if (!HasDocument()) return false;
    std::string bytes;
    if (!m_pDoc->saveToString(bytes)) return false;
    // The parser keeps line ends as LF; the file's lines end with CR LF. Every line end
    // inside a value is written as a character reference, so this touches only layout.
    if (!plat::istartsWith(m_pDoc->encoding(), "UTF-16")) replaceEvery(bytes, "\n", "\r\n");
    // One atomic save per translated text: a crash keeps the old file, never half of it.
    if (!plat::writeFileAtomic(FilePath(), bytes)) return false;
    m_bDirty = false;
    return true;
}

void CLanguage::AppendKey(const std::string& key) {
    Node root = m_pDoc->documentElement();
    Node e = m_pDoc->createElement("string");
    if (!e) return;
    e.setAttribute("text", key);
    e.setAttribute("trans", key);
    // One entry a line: a tab before it and a line end after it.
    Node last = root.lastChild();
    bool atLineStart = last && (last.type() == plat::xml::NodeType::Text) &&
                       !last.rawText().empty() && last.rawText().back() == '\n';
    if (!atLineStart) root.appendChild(m_pDoc->createTextNode("\n"));
    root.appendChild(m_pDoc->createTextNode("\t"));
    root.appendChild(e);
    root.appendChild(m_pDoc->createTextNode("\n"));
    if (m_pIndex) m_pIndex->entries.emplace(key, e);
    m_bDirty = true;
}

bool CLanguage::Lookup(const std::string& key, std::string& value) {
    Node root = HasDocument() ? m_pDoc->documentElement() : Node();
    if (!root || !fileCanHold(key)) return false;
    if (!m_pIndex) {
        m_pIndex = std::make_unique<Index>();
        for (Node e = root.firstChildElement("string"); e; e = e.nextSiblingElement("string"))
            if (auto text = e.attribute("text")) m_pIndex->entries.emplace(std::move(*text), e);
    }
    const auto it = m_pIndex->entries.find(key);
    const Node found = it == m_pIndex->entries.end() ? Node() : it->second;
    if (!found) {
        AppendKey(key);
        return false;
    }
    if (auto trans = found.attribute("trans")) {
        value = *trans;
        return true;
    }
    return false;
}

namespace {

// How a shown text is translated: whole, when it begins with "@" and holds no "@!" (the
// key after it, looked up when it begins with a capital or is one small letter), or piece
// by piece where it holds "@!key!".
struct ShownText {
    bool whole = false;
    std::string key;        // whole: the key (empty: the text shows as nothing)
    bool lookUp = false;    // whole: the key is looked up
    std::vector<std::string> pieces, keys;  // "@!key!" as written, and its key
};

ShownText ParseShownText(std::string_view text) {
    ShownText out;
    const std::string work = plat::trim(text, kSpaces);
    if (!work.empty() && work[0] == '@' && work.find("@!") == std::string::npos) {
        out.whole = true;
        out.key = plat::trim(std::string_view(work).substr(1), kSpaces);
        const std::string& k = out.key;
        out.lookUp = !k.empty() && !(k.size() == 1 && isDigit(k[0])) &&
                     ((k.size() == 1 && isLower(k[0])) || isUpper(k[0]));
        return out;
    }
    size_t pos = 0;
    for (;;) {
        size_t open = work.find("@!", pos);
        if (open == std::string::npos) break;
        pos = open + 2;
        size_t close = work.find('!', pos);
        if (close == std::string::npos) continue;
        out.pieces.push_back(work.substr(open, close + 1 - open));
        out.keys.push_back(work.substr(open + 2, close - open - 2));
    }
    return out;
}

} // namespace

std::vector<std::string> CLanguage::KeysOf(std::string_view text) {
    ShownText t = ParseShownText(text);
    if (t.whole) return t.lookUp ? std::vector<std::string>{t.key} : std::vector<std::string>{};
    return std::move(t.keys);
}

std::string CLanguage::Translate(std::string_view text) {
    ShownText t = ParseShownText(text);
    if (t.whole) {
        if (!t.lookUp) return t.key;
        std::string result = t.key;
        Lookup(t.key, result);
        Flush();
        return result;
    }
    if (t.pieces.empty()) return std::string(text);
    std::vector<std::string> values = t.keys;
    for (size_t i = 0; i < t.keys.size(); ++i) Lookup(t.keys[i], values[i]);
    Flush();
    std::string result(text);
    for (size_t i = 0; i < t.pieces.size(); ++i) replaceEvery(result, t.pieces[i], values[i]);
    return result;
}
