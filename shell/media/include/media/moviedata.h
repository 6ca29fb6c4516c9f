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

// One file of a movie: a video file, a DVD's VIDEO_TS.IFO, a disc image or a stream.
class CDVDFileRec : public _CDataRec {
public:
    std::string GetRecType() override { return "MovieDataRec"; }
    // "[%filename%]" (the description, else the shown name) and "[%selstatus%]" (1 while the
    // movies provider queues and its file selection holds this path).
    std::string FormatText(std::string_view templ, int index) override;
    // A stream address: the path holds "HTTP://" or "MMS://", case ignored.
    bool IsStream() const;
    // The name a file is shown by: a DVD's folder name for its VIDEO_TS.IFO, else the file
    // name; either cut before its last ".".
    std::string ShownName() const;

    std::string m_sPath;
    std::string m_sDesc;   // shown instead of the file name when set
    int32_t m_nSize = 0;   // KB
    int64_t m_nTime = 0;   // last write
};

// One movie of a catalogue (or one online search result).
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
    // value, kept until the title or the information text changes.
    const std::string& SortKey(int sortType);
    // A 64-bit print of the title and the information text: the kept sort key is made again
    // when it changes (a copy of the texts would cost each record its own allocation).
    uint64_t SortKeyPrint() const;
    // Makes the title sort key (sort type 0) when the information text is empty or plain
    // (see ReadInfoOutline), without building a document. False, with the key left as it
    // was, when the text needs the parser (SortKey makes that key) or memory ran out.
    bool MakePlainTitleKey() noexcept;
    // Empties the tags and, when the text parses, makes the one "Genre" tag of its
    // "Genres/Genre" elements (also when there is none). False when it does not parse.
    bool MakeGenreTag(std::string_view infoText);

    std::vector<CDVDFileRec> m_arFiles;
    std::vector<std::unique_ptr<CTagVal>> m_arTags;
    std::string m_sInfoFile;     // the movie's information file
    std::string m_sTitle;
    std::string m_sCatFolder;    // the catalogue folder it was found under
    std::string m_sInfoText;     // the information file's whole XML text
    std::string m_sImage;        // the cover picture
    int64_t m_nCreateTime = 0;   // seconds since 1970
    int64_t m_nWriteTime = 0;
    std::string m_sFormatted;    // the last expansion and its template
    std::string m_sFormatTemplate;
    int32_t m_nCurImage = 0, m_nImageCount = 0, m_nCurOverview = 0, m_nOverviewCount = 0;
    std::string m_sOverview;
    std::unique_ptr<plat::xml::Document> m_pInfoDoc;  // made on first use

    // The last sort key and a print of the title and information text it was made from.
    int m_nSortKeyType = -1;
    uint64_t m_nSortKeyPrint = 0;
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
