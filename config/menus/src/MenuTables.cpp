/*
 * Holds the fixed tables behind the menu editor, one row per function word and one entry per line
 * group, with linear lookups over them. A function is known elsewhere by its position in the
 * table, so reordering rows changes what a stored position means.
 */
#include "menus/MenuTables.h"

// The first column is not the position: "_close_" has 12 there but sits at position 21.
const CMenuFunction kMenuFunctions[kMenuFunctionCount] = {
    {1, 0, "Start Movies Module", "_movies_", "@moviescap"},
    {2, 0, "Play DVD Drive", "_dvd_drive_", "@moviescap"},
    {3, 1, "Start Music Module", "_music_", "@musiccap"},
    {4, 2, "Start Photos Module", "_photos_", "@photoscap"},
    {5, 3, "Start TV Module", "_maintvview_", "@guidecap"},
    {6, 4, "Start Net Radio", "_internet_radio_", "@radiocap"},
    {7, 5, "Start Net Video", "_internet_video_", "@zorozoscap"},
    {8, 6, "Start Media Browser", "_browse_media_", "@mediacap"},
    {9, 7, "Start Web Places", "_web_places_", "@webcap"},
    {10, 8, "Start Settings", "_gensettings_", ""},
    {11, 10, "Run Program", "_sys_run_prog_", ""},
    {20, 10, "Turn Off the Computer", "_sys_turnoff_", ""},
    {21, 10, "Restart the Computer", "_sys_restart_", ""},
    {22, 10, "Logoff the Computer", "_sys_logoff_", ""},
    {23, 10, "Go to Hibernate Mode", "_sys_hibernate_", ""},
    {24, 10, "Go to Standby Mode", "_sys_standby_", ""},
    {25, 10, "Turn Screen Off", "_sys_screenoff_", ""},
    {16, 10, "Close TV", "_tv_close_", ""},
    {17, 10, "Close Music", "_music_close_", ""},
    {18, 10, "Close Video", "_video_close_", ""},
    {19, 10, "Close All Media", "_all_media_close_", ""},
    {12, 10, "Close Program", "_close_", ""},
    {14, 10, "Hide Program", "_hide_", ""},
    {15, 10, "Show Program", "_show_", ""},
    {13, 10, "Go Back", "_back_", ""},
    {26, 11, "Start Module", "_mdl_start_", ""},
    {27, 12, "Start Plugin", "_plg_start_", "@plugincap"},
    {28, 9, "Start Menu", "_menu_start_", ""},
};

const CMenuGroup kMenuGroups[kMenuGroupCount] = {
    {0, "Movies"}, {1, "Music"}, {2, "Photos"}, {3, "TV"}, {4, "Net Radio"},
    {5, "Net Video"}, {6, "Media Browser"}, {7, "Web Places"}, {8, "Settings"},
    {10, "System"}, {11, "Module"}, {12, "Plugin"}, {13, "Function"}, {14, "Custom Function"},
};

// Gives the position of an exact, case-sensitive match, e.g. 3 for "_photos_", or -1.
int FindMenuFunction(std::string_view word) {
    for (int i = 0; i < kMenuFunctionCount; ++i)
        if (word == kMenuFunctions[i].word) return i;
    return -1;
}

// The first row wins when several share a kind: kind 0 gives row 0, Movies, and not the DVD row.
int FirstMenuFunctionOfKind(int kind) {
    for (int i = 0; i < kMenuFunctionCount; ++i)
        if (kMenuFunctions[i].kind == kind) return i;
    return -1;
}

// Gives an empty string for a kind with no entry, such as 9.
std::string MenuGroupName(int kind) {
    for (const CMenuGroup& g : kMenuGroups)
        if (g.kind == kind) return g.name;
    return {};
}

// Falls back to kKindSystem for an unknown name, so callers cannot tell that case from a real
// match.
int MenuGroupKind(std::string_view name) {
    for (const CMenuGroup& g : kMenuGroups)
        if (name == g.name) return g.kind;
    return kKindSystem;
}
