#pragma once
// The guide's filters and keyword search over programmes: the texts a programme offers to
// each filter kind (genres, rating, actors, directors), the "passes the filter" test, the
// sorted list of distinct texts the value menus and the grid's filtered channel list use,
// and the word split of titles and search texts.
#include <string>
#include <string_view>
#include <vector>

class CProgData;

// The filter kinds, as the design's pick list "_guide_flt_type_" names them.
inline constexpr std::string_view kGuideFilterGenre = "_guide_flt_genre_";
inline constexpr std::string_view kGuideFilterRating = "_guide_flt_rate_";
inline constexpr std::string_view kGuideFilterActor = "_guide_flt_actor_";
inline constexpr std::string_view kGuideFilterDirector = "_guide_flt_director_";

// Inserts text into list, which is kept in case-insensitive ascending order without
// duplicates: leading blanks are removed first, an empty text is left out, and a text equal
// to an entry (ignoring case) is not inserted again. True when it was inserted.
bool InsertSortedUnique(std::vector<std::string>& list, std::string_view text);

// Adds the texts prog offers to the filter kind into list (InsertSortedUnique):
//   genre      each category;
//   rating     the rating;
//   actor      "first last" of each crew member whose role is "Actor" (any case);
//   director   the same for each member whose role is neither empty nor "Actor".
// Any other kind adds nothing.
void AddFilterTexts(std::vector<std::string>& list, const CProgData& prog, std::string_view filterType);
// The programme's texts for the kind alone, sorted and distinct.
std::vector<std::string> ProgrammeFilterTexts(const CProgData& prog, std::string_view filterType);

// A filter as the guide applies it: a kind and a value (empty: any programme that offers
// at least one text of the kind). The value is folded to upper case once.
class CGuideFilter {
public:
    CGuideFilter(std::string_view filterType, std::string_view value);
    // True when the programme offers a text of the kind and, with a value, one of its texts
    // in upper case contains the value in upper case. A programme without texts of the kind
    // never passes.
    bool Passes(const CProgData& prog) const;
    const std::string& Type() const { return m_sType; }
    const std::string& UpperValue() const { return m_sUpperValue; }

private:
    std::string m_sType;
    std::string m_sUpperValue;
};

// The words of a title or a search text: cut at any of "_-,.:; ", empty words left out.
// Letter case is kept.
std::vector<std::string> SplitSearchWords(std::string_view text);
