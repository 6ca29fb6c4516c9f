/*
 * Maps command words to numeric ids through one constant table. LookupCommandId scans it from the
 * top without regard to case and returns the first match, while CommandWords hands out the same
 * table for listing.
 */
#include "design/commands.h"

#include "plat/base/text.h"

namespace {

// An id may stand twice: both delete words give 121, so an id does not always lead back to one
// word. No entry may use 0, the answer for an unknown word.
constexpr CCommandWord kCommands[] = {
    {"_mainview_", 173},
    {"_maintvview_", 114},
    {"_dvd_drive_", 115},
    {"_music_cddrive_", 174},
    {"_tv_window_mode_", 169},
    {"_tvgallery_", 170},
    {"_guide_", 110},
    {"_guide_airings_", 167},
    {"_guide_search_", 168},
    {"_recordedtv_", 111},
    {"_scheduled_", 113},
    {"_movies_", 133},
    {"_gensettings_", 192},
    {"_movie_details_", 134},
    {"_movie_play_", 135},
    {"_music_", 164},
    {"_photos_", 166},
    {"_internet_radio_", 172},
    {"_internet_video_", 193},
    {"_web_places_", 176},
    {"_controls_", 177},
    {"_import_files_", 175},
    {"_hide_", 126},
    {"_close_", 128},
    {"_minimize_", 127},
    {"_reclist_sort_title_", 122},
    {"_reclist_sort_date_", 123},
    {"_reclist_sort_size_", 124},
    {"_reclist_sort_channel_", 125},
    {"_reclist_delete_", 121},
    {"_scheduled_delete_", 121},
    {"_scheduled_add_manual_", 171},
    {"_back_", 112},
    {"_watchnow_", 129},
    {"_addrec_", 130},
    {"_delrec_", 131},
    {"_showrecs_", 132},
    {"_tvsettings_", 136},
};

}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const CCommandWord> CommandWords() { return kCommands; }

int LookupCommandId(std::string_view word) {
    for (const CCommandWord& c : kCommands)
        if (plat::iequals(c.word, word)) return c.id;
    return 0;
}
