// The movie library's filter, sort, pick lists, settings and view-level variables.
#include <algorithm>
#include <functional>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "design/frame.h"
#include "design/records.h"
#include "media/movieprovider.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"

namespace {

// The default filter, and the one id treated apart: its values come from the movie's tags and are
// compared whole, while other ids read the information text and match on a part.
constexpr const char kGenreFilter[] = "_movie_flt_genre_";

// Actors and directors: first name, a blank when there is one, last name.
std::string PersonName(const plat::xml::Node& person) {
    const std::string first = person.firstChildElement("FirstName").text();
    const std::string last = person.firstChildElement("LastName").text();
    return first.empty() ? last : first + " " + last;
}

// The movie's values the filter compares for a filter id other than the genre's.
std::vector<std::string> InfoValues(CMovieData& movie, std::string_view filterId) {
    // The list stays empty when the movie has no information text, when the text does not parse or
    // when the id is unknown. ApplyFilter then finds no match for a filter value that is set. The
    // text is parsed anew on each call.
    std::vector<std::string> values;
    if (movie.InfoText().empty()) return values;
    plat::xml::Document doc;
    if (!doc.loadXml(movie.InfoText())) return values;
    const plat::xml::Node root = doc.documentElement();
    if (!root) return values;
    auto add = [&](std::string v) {
        if (!v.empty()) values.push_back(std::move(v));
    };
    // Adds the first non-empty text at the path and stops there, so later elements of the same
    // name do not count.
    auto first = [&](std::string_view path) {
        for (const plat::xml::Node& n : root.selectNodes(path))
            if (!n.text().empty()) return add(n.text());
    };
    if (filterId == "_movie_flt_rmovie_" || filterId == "_movie_flt_rvideo_") {
        // Written as stars, as the list shows them.
        add(movie.GetValue(filterId == "_movie_flt_rmovie_" ? "Review/ReviewFilm" : "Review/ReviewVideo"));
    } else if (filterId == "_movie_flt_rate_") {
        first("Rating");
    } else if (filterId == "_movie_flt_actor_" || filterId == "_movie_flt_director_") {
        // Unlike the single-valued filters, each person found is added, so a movie matches through
        // any one of its actors or directors.
        const char* path = filterId == "_movie_flt_actor_" ? "Actors/Actor" : "Directors/Director";
        for (const plat::xml::Node& n : root.selectNodes(path)) add(PersonName(n));
    } else if (filterId == "_movie_flt_prodyear_") {
        first("ProductionYear");
    } else if (filterId == "_movie_flt_reldate_") {
        first("Released");
    }
    return values;
}

// Every menu of a view, sub-menus included, until visit answers true.
bool ForEachMenuLine(const _CMenuStyle& menu, const std::function<bool(const _CMenuLine&)>& visit) {
    // Goes depth first: the line, its sub-menu, then its left menu. A true answer ends the walk at
    // all levels, which lets a visitor keep what it found in a captured variable.
    for (const auto& line : menu.m_lines) {
        if (visit(*line)) return true;
        if (line->m_pSubMenu && ForEachMenuLine(*line->m_pSubMenu, visit)) return true;
        if (line->m_pLeftMenu && ForEachMenuLine(*line->m_pLeftMenu, visit)) return true;
    }
    return false;
}

}  // namespace

// --- settings -------------------------------------------------------------------------------

void CMoviesDataProvider::LoadSettings() {
    plat::Profile& p = plat::appProfile();
    // A missing entry and a stored -1 both end up as category 0.
    const int cat = p.getInt("Settings", "VideosCatIndex", -1);
    if (CMainFrame* f = MoviesFrame()) f->m_nVideosCatIndex = cat == -1 ? 0 : cat;
    // An entry that is stored but empty is replaced as well, so the filter id is not empty after
    // loading.
    m_sFilterId = p.getString("Settings", "VideosFilterName", kGenreFilter);
    if (m_sFilterId.empty()) m_sFilterId = kGenreFilter;
    // Without a stored caption the provider keeps its own ("Genre" for the genre filter it
    // starts with) rather than showing the filter's command word.
    m_sFilterCaption = p.getString("Settings", "VideosFilterDesc", m_sFilterCaption);
    m_sFilterValue = p.getString("Settings", "VideosFilterVal", "");
    m_nSavedTop = p.getInt("Settings", "VideosDataRow", 0);
    m_nSavedCol = p.getInt("Settings", "VideosDataCol", 0);
    m_nSavedRow = p.getInt("Settings", "VideosRowIndex", 0);
    // Taken as stored, without a range check; GetPickListId guards its table against other
    // numbers. Nothing is sorted or filtered here.
    m_nSortType = p.getInt("Settings", "VideosSortType", 0);
    m_bSortAscending = p.getInt("Settings", "VideosSortAcc", 1) != 0;
}

// Writes back the entries LoadSettings reads, so a key changed in one must change in the other.
// The show-all flag is not among them: ChangePickList stores it at once under "DVD".
void CMoviesDataProvider::SaveSettings() {
    plat::Profile& p = plat::appProfile();
    CMainFrame* f = MoviesFrame();
    p.writeInt("Settings", "VideosCatIndex", f ? f->m_nVideosCatIndex : m_nCatIndex);
    p.writeString("Settings", "VideosFilterName", m_sFilterId);
    p.writeString("Settings", "VideosFilterDesc", m_sFilterCaption);
    p.writeString("Settings", "VideosFilterVal", m_sFilterValue);
    p.writeInt("Settings", "VideosDataRow", m_nSavedTop);
    p.writeInt("Settings", "VideosDataCol", m_nSavedCol);
    p.writeInt("Settings", "VideosRowIndex", m_nSavedRow);
    p.writeInt("Settings", "VideosSortType", m_nSortType);
    p.writeInt("Settings", "VideosSortAcc", m_bSortAscending ? 1 : 0);
}

// --- filter and sort ------------------------------------------------------------------------

std::vector<std::string> CMoviesDataProvider::FilterValues(CMovieData& movie, std::string_view filterId) {
    // Genre values are gathered from all tags named "Genre" in any case; the information text is
    // not parsed for them.
    if (filterId != kGenreFilter) return InfoValues(movie, filterId);
    std::vector<std::string> values;
    for (const auto& tag : movie.Tags())
        if (plat::iequals(tag->m_sName, "Genre"))
            values.insert(values.end(), tag->m_arValues.begin(), tag->m_arValues.end());
    return values;
}

void CMoviesDataProvider::ApplyFilter() {
    // m_arShown holds plain pointers to movies that m_arMovies owns, in the same order. It has to
    // be rebuilt after that array is sorted or loses a movie.
    m_arShown.clear();
    const std::string wanted = plat::toUpper(m_sFilterValue);
    const bool genre = m_sFilterId == kGenreFilter;
    for (const auto& movie : m_arMovies) {
        if (!m_bShowAll && !movie->HasFiles()) continue;
        // With no filter value each movie matches at once, and its information text is not parsed.
        bool match = wanted.empty();
        if (!match) {
            for (const std::string& v : FilterValues(*movie, m_sFilterId)) {
                // A genre must be equal apart from case, so "Action" does not find "Action
                // Comedy". Other filters look for a part: "lee" finds "Ann Lee".
                match = genre ? plat::iequals(v, m_sFilterValue) : plat::toUpper(v).find(wanted) != std::string::npos;
                if (match) break;
            }
        }
        if (match) m_arShown.push_back(movie.get());
    }
}

void CMoviesDataProvider::ResetListPlace() {
    CMainFrame* f = MoviesFrame();
    // The position is reset even if the list's window does not exist yet; only RepaintList needs
    // the window.
    if (CViewListWnd* list = f ? f->m_pViewList.get() : nullptr) {
        list->m_nCurIndex = list->m_nTopRow = list->m_nCursorRow = list->m_nCursorCol = 0;
    }
    RepaintList();
}

void CMoviesDataProvider::RepaintList() {
    CMainFrame* f = MoviesFrame();
    if (CViewListWnd* list = f ? f->m_pViewList.get() : nullptr; list && list->exists()) {
        list->invalidate();
        list->update();
    }
}

void CMoviesDataProvider::SetSortType(int type) {
    // The wait cursor lasts until the method returns, and is left out when there is no main frame.
    std::optional<plat::WaitCursor> wait;
    if (MoviesFrame()) wait.emplace();
    m_nSortType = type;
    // Titles, type 0, start ascending; dates and ratings start descending. A direction set earlier
    // is not kept.
    m_bSortAscending = type == 0;
    CMovieDataArray sorted;
    sorted.reserve(m_arMovies.size());
    // The movies are moved out one by one, so m_arMovies must not be used again until it takes
    // over the sorted array. ApplyFilter follows because the shown order is then out of date.
    for (auto& movie : m_arMovies) InsertSorted(std::move(movie), m_nSortType, m_bSortAscending, sorted);
    m_arMovies = std::move(sorted);
    ApplyFilter();
    ResetListPlace();
    if (CMainFrame* f = MoviesFrame(); f && f->exists()) f->invalidate();
}

// --- pick lists -------------------------------------------------------------------------------

std::optional<std::string> CMoviesDataProvider::PickListText(std::string_view listWord, std::string_view id) {
    CDesignFrame* frame = GetDesignFrame();
    const _CViewPanel* view = frame ? frame->GetCurrentView() : nullptr;
    if (!view) return std::nullopt;
    std::optional<std::string> text;
    // Looks for the entry with this id in the pick lists whose function is listWord. The first hit
    // fills text and ends the walk, so the view's own menu wins over its menu bars.
    auto visit = [&](const _CMenuLine& line) {
        if (!line.m_pPickList || line.m_pPickList->m_sFunction != listWord) return false;
        for (const _CLineId& entry : line.m_pPickList->m_ids)
            if (entry.m_sId == id) {
                text = entry.m_sText;
                return true;
            }
        return false;
    };
    if (ForEachMenuLine(view->m_menu, visit)) return text;
    for (const auto& bar : view->m_menuBars)
        if (bar && ForEachMenuLine(*bar, visit)) return text;
    return std::nullopt;
}

void CMoviesDataProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    // The first three lists only pass a command on, with -1 as its index; the id picked plays no
    // part.
    if (sFunc == "_movie_file_type_") {
        OnCommand("_movie_play_all_", -1);
        return;
    }
    if (sFunc == "_movie_select_type_") {
        OnCommand("_movie_select_all_", -1);
        return;
    }
    if (sFunc == "_movie_clear_type_") {
        OnCommand("_movie_clear_", -1);
        return;
    }
    // SetSortType filters and resets the list itself, so this branch returns before the shared
    // steps at the end.
    if (sFunc == "_movie_sort_type_") {
        if (sID == "_movie_srt_title_") SetSortType(0);
        else if (sID == "_movie_srt_date_") SetSortType(1);
        else if (sID == "_movie_srt_rating_") SetSortType(2);
        return;
    }
    if (sFunc == "_movie_sel_type_") {
        if (sID == "_movie_sel_queue_") m_bQueueMode = true;
        else if (sID == "_movie_sel_play_") m_bQueueMode = false;
        // Leaving queue mode drops the files selected so far.
        if (!m_bQueueMode) m_arFileSel.clear();
        return;
    }
    if (sFunc == "_movie_flt_type_") {
        m_sFilterId = std::string(sID);
        const std::optional<std::string> caption = PickListText(sFunc, sID);
        // If no menu of the current view holds the entry, the bare id serves as caption.
        m_sFilterCaption = caption ? *caption : m_sFilterId;
        // The old value belonged to the previous filter. Cleared, it lets ApplyFilter pass all
        // movies that the show-all flag admits.
        m_sFilterValue.clear();
    } else {
        if (sID == "_movies_all_") m_bShowAll = true;
        else if (sID == "_movies_online_") m_bShowAll = false;
        // Stored the other way round: showing all writes 0, online only writes 1.
        plat::appProfile().writeInt("DVD", "OnlineOnly", m_bShowAll ? 0 : 1);
    }
    ApplyFilter();
    // The saved place is zeroed along with the live one, since its rows counted in the former
    // list.
    m_nSavedTop = m_nSavedCol = m_nSavedRow = 0;
    ResetListPlace();
    CMainFrame* f = MoviesFrame();
    if (CViewListWnd* list = f ? f->m_pViewList.get() : nullptr; list && list->exists()) list->setFocus();
}

std::string CMoviesDataProvider::GetPickListId(std::string_view sFunc) {
    if (sFunc == "_movie_flt_type_") return m_sFilterId;
    if (sFunc == "_movie_sort_type_") {
        // The order must match the numbers ChangePickList gives to SetSortType: title 0, date 1,
        // rating 2.
        static const char* const kSorts[] = {"_movie_srt_title_", "_movie_srt_date_", "_movie_srt_rating_"};
        return m_nSortType >= 0 && m_nSortType <= 2 ? kSorts[m_nSortType] : "";
    }
    if (sFunc == "_movie_showtype_") return m_bShowAll ? "_movies_all_" : "_movies_online_";
    const bool fileKind = sFunc == "_movie_file_type_" || sFunc == "_movie_select_type_" || sFunc == "_movie_clear_type_";
    if (!fileKind && sFunc != "_movie_sel_type_") return {};
    CMovieData* movie = ShownMovie(m_nCurMovie);
    if (!movie) return {};
    auto wholeDisc = [&](CDVDFileRec& file) {
        return plat::toUpper(file.m_sPath).find("VIDEO_TS.IFO") != std::string::npos || file.IsStream();
    };
    // One whole disc, stream or disc image among the files is enough for an empty id, and so is a
    // single file.
    if (fileKind) {
        for (CDVDFileRec& file : movie->Files())
            if (wholeDisc(file) || IsDiscImage(file.m_sPath)) return {};
        return movie->Files().size() == 1 ? std::string() : std::string("_movie_multifile_");
    }
    // Asking for the id can change the mode: without files, or with a whole disc or stream first,
    // queue mode is switched off before the answer is chosen.
    if (movie->Files().empty() || wholeDisc(movie->Files().front())) m_bQueueMode = false;
    return m_bQueueMode ? "_movie_sel_queue_" : "_movie_sel_play_";
}
