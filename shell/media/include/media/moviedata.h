#pragma once
// The movie catalogue's display records: a movie, one of its files, the tag lists taken from
// a movie's information text, and the two owning arrays the movies provider keeps (the
// catalogue and the online search results). A new record is empty.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "design/datarec.h"

namespace plat::xml {
class Document;
}
namespace ndx {
class CArchiveReader;
class CArchiveWriter;
}

// A named list of values taken from a movie's information text ("Genre").
struct CTagVal {
    std::string m_sName;
    std::vector<std::string> m_arValues;
};

// What the list takes from an information text without building its document: the text of
// the root's first "Title" child and the texts of the "Genres/Genre" elements, as the parsed
// document gives them.
struct CMovieInfoOutline {
    bool hasTitle = false;
    std::string title;
    std::vector<std::string> genres;
};

// Reads the outline of a plain information text in one pass: ASCII (or, when it declares
// ISO-8859-1, Latin-1) elements and attributes, the five named character references, and
// no comments, processing instructions, CDATA sections or document types; a title or genre
// holds text only. True when the text is well-formed and of that kind; false for every other
// text (a text that does not parse, or one the parser must read), which the caller reads
// through the parser. Without withGenres the genres stay empty.
bool ReadInfoOutline(std::string_view text, CMovieInfoOutline& out, bool withGenres = true);

// Reads the root's first "Title" as ReadInfoOutline does, looking no further than the end of
// that element: true, with its text, when the text is plain that far; what follows may be
// anything.
bool ReadInfoTitle(std::string_view text, std::string& title);

// One file of a movie: a video file, a DVD's VIDEO_TS.IFO, a disc image or a stream.
class CDVDFileRec : public _CDataRec {
public:
    std::string GetRecType() override { return "MovieDataRec"; }
    // "[%filename%]" (the description, else the shown name) and "[%selstatus%]" (1 while the
    // movies provider queues and its file selection holds this path).
    std::string FormatText(std::string_view templ, int index) override;
    // A stream address: the path holds "HTTP://" or "MMS://", case ignored.
    bool IsStream() const { return IsStreamPath(m_sPath); }
    static bool IsStreamPath(std::string_view path);
    // The name a file is shown by: a DVD's folder name for its VIDEO_TS.IFO, else the file
    // name; either cut before its last ".".
    std::string ShownName() const;

    std::string m_sPath;
    std::string m_sDesc;   // shown instead of the file name when set
    int32_t m_nSize = 0;   // KB
    int64_t m_nTime = 0;   // last write
};

// The bytes of a catalogue cache file as read, shared by the records made from them.
struct CMovieCacheBytes {
    std::shared_ptr<const char[]> data;
    size_t size = 0;
    std::string_view View() const { return {data.get(), size}; }
};

// One movie of a catalogue (or one online search result).
//
// Records read from the catalogue cache are made without copying it: the texts are views
// into the cache's bytes, which every such record keeps alive, and the files and tags stay
// in those bytes (checked whole when the record was read) until either list is first used,
// const or not. Setting a text gives the record its own copy of that text. Records belong to
// the thread that shows them: even a const use may read the lists.
class CMovieData : public _CDataRec {
public:
    CMovieData();
    ~CMovieData() override;
    CMovieData(const CMovieData&) = delete;
    CMovieData& operator=(const CMovieData&) = delete;

    std::string GetRecType() override { return "MovieDataRec"; }
    // The template with the movie's variables: its information fields by name (see
    // GetValue), the search result's counters and, through the frame's movies provider,
    // the provider's own variables. The last expansion is kept for the same template.
    std::string FormatText(std::string_view templ, int index) override;
    // "[%image%]": the cover, from the frame's picture cache (kept by the cache), or while
    // the provider shows search results read afresh from its file (the caller's).
    std::shared_ptr<const plat::Image> GetImage(std::string_view name, std::string_view arg, int value,
                                                bool& bKept) override;
    // The text of an information field of the information text: a field name ("Title",
    // "Rating"), or a list reference with "/" ("Genres/Genre", "Actors/Actor^s[[%FirstName%]
    // [%LastName%]]"). "Released" is shown as a short date, review fields as stars. An
    // information text that does not parse answers the title for "Title" and empty text
    // for every other name.
    std::string GetValue(std::string_view name);
    // The values of the tag of that name (case ignored), or null.
    const CTagVal* FindTag(std::string_view name) const;
    // The text a sort by title (sort type 0) or by film review (2) compares: the field's
    // value, kept until the title or the information text is set.
    const std::string& SortKey(int sortType);
    // Makes the title sort key (sort type 0) without building a document: when the
    // information text is empty or plain (see ReadInfoOutline), or its plain beginning holds
    // the movie's own title as the root's first Title (ReadInfoTitle) - parsed, the text then
    // gives that title, and unparsed the title stands in for it. False, with the key left as
    // it was, when the text needs the parser (SortKey makes that key) or memory ran out.
    bool MakePlainTitleKey() noexcept;
    // Empties the tags and, when the text parses, makes the one "Genre" tag of its
    // "Genres/Genre" elements (also when there is none). False when it does not parse.
    bool MakeGenreTag(std::string_view infoText);

    // The movie's information file, title, the catalogue folder it was found under, the
    // information file's whole XML text and the cover picture.
    std::string_view InfoFile() const { return m_infoFile.View(); }
    std::string_view Title() const { return m_title.View(); }
    std::string_view CatFolder() const { return m_catFolder.View(); }
    std::string_view InfoText() const { return m_infoText.View(); }
    std::string_view Image() const { return m_image.View(); }
    void SetInfoFile(std::string s) { m_infoFile.Set(std::move(s)); }
    void SetTitle(std::string s);
    void SetCatFolder(std::string s) { m_catFolder.Set(std::move(s)); }
    void SetInfoText(std::string s);
    void SetImage(std::string s) { m_image.Set(std::move(s)); }

    std::vector<CDVDFileRec>& Files() { return FilesRead(); }
    const std::vector<CDVDFileRec>& Files() const { return FilesRead(); }
    // Whether the movie has files, without reading them from the cache.
    bool HasFiles() const { return m_nListsAt != kNoLists ? m_nCachedFiles > 0 : !m_arFiles.empty(); }
    std::vector<std::unique_ptr<CTagVal>>& Tags() { return TagsRead(); }
    const std::vector<std::unique_ptr<CTagVal>>& Tags() const { return TagsRead(); }

    // The cache's form of a record: WriteCache appends it; ReadCache reads one at the
    // reader's place in bytes (the reader reads bytes.View()), or null when the bytes end
    // inside it or a length or count in it does not fit them. A version 0 record has no times.
    void WriteCache(ndx::CArchiveWriter& ar) const;
    static std::unique_ptr<CMovieData> ReadCache(ndx::CArchiveReader& ar, int version, const CMovieCacheBytes& bytes);

    int64_t m_nCreateTime = 0;   // seconds since 1970
    int64_t m_nWriteTime = 0;
    std::string m_sFormatted;    // the last expansion and its template
    std::string m_sFormatTemplate;
    int32_t m_nCurImage = 0, m_nImageCount = 0, m_nCurOverview = 0, m_nOverviewCount = 0;
    std::string m_sOverview;
    std::unique_ptr<plat::xml::Document> m_pInfoDoc;  // made on first use

private:
    // A text of the record: a view into the cache's bytes, or the record's own string.
    class Text {
    public:
        std::string_view View() const { return m_pShared ? std::string_view(m_pShared, m_nShared) : m_sOwn; }
        void Set(std::string s) {
            m_sOwn = std::move(s);
            m_pShared = nullptr;
        }
        void Share(std::string_view v) {
            m_sOwn.clear();
            m_pShared = v.empty() ? nullptr : v.data();
            m_nShared = v.size();
        }

    private:
        std::string m_sOwn;
        const char* m_pShared = nullptr;
        size_t m_nShared = 0;
    };
    static constexpr size_t kNoLists = SIZE_MAX;
    std::vector<CDVDFileRec>& FilesRead() const {
        if (m_nListsAt != kNoLists) ReadCachedLists();
        return m_arFiles;
    }
    std::vector<std::unique_ptr<CTagVal>>& TagsRead() const {
        if (m_nListsAt != kNoLists) ReadCachedLists();
        return m_arTags;
    }
    // Reads the files and tags from the cache's bytes at m_nListsAt.
    void ReadCachedLists() const;
    // The title sort key as MakePlainTitleKey finds it; false when the text needs the parser.
    bool PlainTitleKey(std::string& key) const;

    Text m_infoFile, m_title, m_catFolder, m_infoText, m_image;
    mutable std::vector<CDVDFileRec> m_arFiles;
    mutable std::vector<std::unique_ptr<CTagVal>> m_arTags;
    CMovieCacheBytes m_cache;              // the bytes the record was read from, if it was
    mutable size_t m_nListsAt = kNoLists;  // where its lists start in them, until they are read
    uint32_t m_nCachedFiles = 0;           // how many files they hold

    // Whether m_pInfoDoc holds the information text as GetValue last parsed it (a new text
    // makes it stale), and whether that text parsed.
    bool m_bInfoDocCurrent = false;
    bool m_bInfoDocOk = false;

    // The last sort key and its type (-1: none kept).
    int m_nSortKeyType = -1;
    std::string m_sSortKey;
};

// The movies of a catalogue; the array owns them, so emptying it deletes each.
class CMovieDataArray : public std::vector<std::unique_ptr<CMovieData>> {
public:
    void RemoveAll() { clear(); }
};

// Online search results. Their covers were downloaded for the search: emptying the array
// deletes each result's cover file, then the result.
class CMovieSearchDataArray : public std::vector<std::unique_ptr<CMovieData>> {
public:
    CMovieSearchDataArray() = default;
    ~CMovieSearchDataArray();
    CMovieSearchDataArray(const CMovieSearchDataArray&) = delete;
    CMovieSearchDataArray& operator=(const CMovieSearchDataArray&) = delete;
    void RemoveAll();
};
