#pragma once
// The shell's command line: switches (window, minimized, settings, trace, start, x, y, w,
// h) and the files to play. Only an argument that begins with "-" is a switch; every other
// argument is a file as given, so absolute paths and names holding "-" play as files.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CCatModules;

// Start modes of the "start" switch.
enum {
    smNormal = 0, smMusic = 1, smMovies = 2, smPhotos = 3, smTV = 4, smTVWindow = 5,
    smDVDDrive = 6, smCDDrive = 7, smGuide = 8, smRecList = 9, smSchedule = 10,
};

struct CCommandLine {
    bool m_bWindow = false;       // -window
    bool m_bStartMinimized = false;
    std::string m_sSettingsFile;  // -settings; empty: not given
    int m_nStartMode = smNormal;
    bool m_bTraceProg = false, m_bTraceTV = false, m_bTraceRec = false, m_bTraceEpg = false,
         m_bTraceMovies = false;
    // -x -y -w -h replace AppLeft, AppTop, AppWidth, AppHeight as given.
    std::optional<int> m_x, m_y, m_w, m_h;
    bool PositionGiven() const { return m_x || m_y || m_w || m_h; }
    // Every argument that is not a switch, in order (switch arguments too): the words the
    // second pass tests as files.
    std::vector<std::string> m_arWords;
};

// The position just after the first character of text that is one of set; npos when none.
size_t FindAfterAnyOf(std::string_view text, std::string_view set, size_t from = 0);
// Skips blanks and an "=" with the blanks after it; the value's position, npos when the
// text ends first.
size_t SkipToValue(std::string_view text, size_t from = 0);
// The leading decimal integer of text (0 without digits).
int LeadingInt(std::string_view text);

// Reads the arguments (without the program name).
CCommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether the file name of path belongs to the ";"-separated list: an entry with "." is the
// whole name (case-insensitive), "*" any name, any other entry matches "." + entry anywhere
// in the name.
bool MatchesExtensionList(std::string_view path, std::string_view list);

// The three extension lists of the catalogue modules (movies, music, photos), each with
// its kind's defaults merged in; a kind without a module has an empty list.
struct CExtensionLists {
    std::string m_sMovies, m_sMusic, m_sPhotos;
};
CExtensionLists BuildExtensionLists(const CCatModules& modules);
// The words of the command line that one of the lists matches, in order.
std::vector<std::string> CollectFilesToPlay(const CCommandLine& cmd, const CExtensionLists& lists);
