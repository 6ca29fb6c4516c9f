#pragma once
// The language document and the one translation operation of the shell.
//
// A text is translated whole when it begins with "@" (a single key), or piece by piece
// where it holds "@!key!". Keys are looked up in the language file
// "<data>/Language/<Settings\Language>" (default "English.xml"): root `strings`, one
// `string` element per key with the attributes `text` (the key) and `trans`. A key the file
// lacks is appended to it with itself as translation, one tab-indented line per entry, so
// the file collects every key the shell has shown.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
class Profile;
namespace xml {
class Document;
}
} // namespace plat

// The base language file: "<data>/Language/English.xml", copied from the install folder's
// "Language/English.xml" when missing, or else made as the two-line file
// '<?xml version="1.0" encoding="ISO-8859-1"?>' CR LF '<strings name="English"/>'.
// True when the file exists afterwards.
bool EnsureEnglishLanguageFile(const std::string& dataFolder, const std::string& installFolder);

class CLanguage {
public:
    CLanguage();
    ~CLanguage();
    CLanguage(const CLanguage&) = delete;
    CLanguage& operator=(const CLanguage&) = delete;

    // Loads the language document once at start-up. With the name "English.xml" and no
    // such file in the data folder, the install folder's "Language/English.xml" is copied
    // there first (or, failing that, a minimal file is created). A missing or broken file
    // leaves the document empty: every key then stands for itself and nothing is written.
    void Load(const std::string& dataFolder, const std::string& installFolder,
              const plat::Profile& profile);
    void Load();  // the program's own folders and profile

    // Never fails: what cannot be translated comes back as its key.
    std::string Translate(std::string_view text);
    // The keys Translate looks up for a text, in order (none for a text it shows as it is).
    static std::vector<std::string> KeysOf(std::string_view text);

    bool HasDocument() const;
    // The path the next save goes to (the profile is read again for every save).
    std::string FilePath() const;
    // Writes appended keys that an earlier save could not write; true when nothing is
    // left to write.
    bool Flush();

private:
    // Translation of one key; appends it when the file lacks it.
    bool Lookup(const std::string& key, std::string& value);
    void AppendKey(const std::string& key);

    std::unique_ptr<plat::xml::Document> m_pDoc;
    // The document's entries by key, the first of each key as the file has it: made at the
    // first look-up after a load and kept with every append, so that a look-up does not
    // search the whole file.
    struct Index;
    std::unique_ptr<Index> m_pIndex;
    std::string m_sDataFolder;
    const plat::Profile* m_pProfile = nullptr;
    bool m_bDirty = false;
};
