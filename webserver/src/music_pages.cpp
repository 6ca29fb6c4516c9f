/*
 * Builds the music page as HTML and finds the cover picture for a query. ShowMusicPage first
 * switches the catalog if asked, then loads the lists, carries out the query's action through the
 * client and renders one of four views: 0 artists, 1 albums, 2 tracks, 3 now playing. The client's
 * current artist and album numbers are shared state: they are set before LoadAlbums and
 * LoadAlbumFiles, which store their replies under them. Links carry positions in the client's
 * lists, and these are checked against the list sizes when they come back in a query.
 */
#include "music_pages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "http_util.h"
#include "pages.h"

namespace ndxweb {

namespace {

// A key's number, read like atoi from the text after key anywhere in the query.
bool KeyNumber(const std::string& query, const char* key, int& value) {
    // The number ends at the first character that is no digit, so "Artist=12&Album=3" gives 12 for
    // "Artist=". A key without digits gives 0 and still returns true; a missing key leaves value
    // as it was. Negative numbers pass through, so callers check the range.
    const size_t at = query.find(key);
    if (at == std::string::npos)
        return false;
    value = std::atoi(query.c_str() + at + std::strlen(key));
    return true;
}

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

HtmlCell Cell(const char* width, std::string text) {
    HtmlCell c;
    c.cls = "TVShedCell";
    c.width = width;
    c.text = std::move(text);
    return c;
}

template <class V>
bool InRange(const V& v, int i) {
    return i >= 0 && static_cast<size_t>(i) < v.size();
}

} // namespace

// A backslash takes precedence over a slash, and the dot is looked for only in what follows, so
// dots in folder names do not count. "D:\Music\Vol.1\01. Intro.mp3" gives "01. Intro".
std::string MusicDisplayName(const std::string& path) {
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos)
        cut = path.rfind('/');
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

// Judges by extension, in either case, and by being a regular file; the picture's contents are not
// read. A NUL inside the path is refused because stat stops there and would test a shorter name
// than the one whose extension was checked.
bool IsCoverPicture(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('\0') != std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != "jpg" && ext != "jpeg" && ext != "png" && ext != "gif" && ext != "bmp")
        return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ShowMusicPage(const std::string& tmpl, const std::string& queryIn, CMusicRemoteClient& c, int64_t now) {
    if (tmpl.empty())
        return {};
    std::string query = queryIn;
    const std::string t = std::to_string(now);
    int view = 0;

    int catalog = 0;
    // The switch comes before the loads, so the lists below are asked for after it. The query is
    // cleared because its other numbers point into the old catalog's lists; the page then shows
    // view 0.
    if (KeyNumber(query, "Catnum=", catalog)) {
        c.GoArtists();
        c.SetCatalog(catalog);
        query.clear();
    }
    // The artists must be loaded before artistKnown is worked out, and the selected list before
    // the Play and DelPlay branches look up an index in it.
    c.LoadDevices();
    c.LoadCatalogs();
    c.LoadArtists();
    c.LoadSelected(c.m_nCurDevice);

    int artist = 0, album = 0, track = 0, index = 0;
    const bool hasArtist = KeyNumber(query, "Artist=", artist);
    const bool hasAlbum = KeyNumber(query, "Album=", album);
    const bool hasTrack = KeyNumber(query, "Track=", track);
    const bool hasIndex = KeyNumber(query, "Index=", index);
    const bool artistKnown = InRange(c.m_arArtists, artist);
    // Looks in the current album, so it finds a path only after LoadAlbumFiles. The path comes
    // from the shell's list; the query supplies a number alone.
    auto trackPath = [&](std::string& path) {
        CRemoteAlbum* a = c.CurAlbum();
        if (!a || !InRange(a->m_arFiles, track))
            return false;
        path = a->m_arFiles[static_cast<size_t>(track)].m_sPath;
        return true;
    };
    // Reads m_arSelected as it is at the call, so after a reload the same index is checked again.
    auto entryPath = [&](std::string& path) {
        if (!InRange(c.m_arSelected, index))
            return false;
        path = c.m_arSelected[static_cast<size_t>(index)].m_sPath;
        return true;
    };

    bool loaded = false;
    const size_t act = query.find("Action=");
    if (act != std::string::npos) {
        // word points into query, which must not change from here on. is() compares the start
        // only: "Albums", as the artist links write it, matches "Album", and NextAlbum and
        // PrevAlbum have to be tested before Next and Prev, which would match them too.
        const char* word = query.c_str() + act + 7;
        auto is = [word](const char* w) { return std::strncmp(word, w, std::strlen(w)) == 0; };
        std::string path;
        if (is("SelAll")) {
            view = 2;
            if (hasArtist && hasAlbum) {
                c.m_nCurArtist = artist;
                c.m_nCurAlbum = album;
                if (artistKnown) {
                    // The artist and album are selected in the shell before SelectAll. The
                    // selected list is read again afterwards, so the Add and Remove links follow
                    // the shell's new state.
                    c.SelectArtist(artist);
                    c.SelectAlbum(artist, album);
                    c.SelectAll(artist, album);
                    c.LoadAlbums(artist);
                    c.LoadAlbumFiles(artist, album);
                    c.LoadSelected(c.m_nCurDevice);
                }
                // Keeps the block after the actions from loading the same lists again.
                loaded = true;
            }
        } else if (is("NextAlbum") || is("PrevAlbum")) {
            // loaded stays false here, so the albums and files are read after the command, in the
            // block below the actions.
            view = 2;
            if (hasArtist && hasAlbum) {
                c.m_nCurArtist = artist;
                c.m_nCurAlbum = album;
                if (artistKnown) {
                    c.SelectArtist(artist);
                    c.SelectAlbum(artist, album);
                    if (is("NextAlbum"))
                        c.NextAlbum();
                    else
                        c.PrevAlbum();
                }
            }
        } else if (is("Stop")) {
            c.Stop();
            c.LoadSelected(c.m_nCurDevice);
            view = 3;
        } else if (is("Next")) {
            c.NextTrack();
            c.LoadSelected(c.m_nCurDevice);
            view = 3;
        } else if (is("Prev")) {
            c.PrevTrack();
            c.LoadSelected(c.m_nCurDevice);
            view = 3;
        } else if (is("Play")) {
            c.GoSelected();
            if (hasIndex) {
                // The list is read again after Stop, so the index is checked twice: here against
                // the old list, and in entryPath against the new one, which may be shorter.
                if (InRange(c.m_arSelected, index)) {
                    c.Stop();
                    c.LoadSelected(c.m_nCurDevice);
                    if (entryPath(path)) {
                        c.PlayFile(path);
                        c.LoadSelected(c.m_nCurDevice);
                    }
                }
            } else {
                // Play without an index, as the side panel links it, sends an empty path instead
                // of a list entry.
                c.PlayFile("");
                c.LoadSelected(c.m_nCurDevice);
            }
            view = 3;
        } else if (is("Pause")) {
            c.GoSelected();
            // The Pause link of a row carries an index and so ends in Resume(); the index's value
            // is not looked at.
            if (hasIndex)
                c.Resume();
            else
                c.PlayFile("");
            c.LoadSelected(c.m_nCurDevice);
            view = 3;
        } else if (is("DelPlay")) {
            c.GoSelected();
            if (hasIndex) {
                if (entryPath(path)) {
                    c.RemoveFile(path);
                    c.LoadSelected(c.m_nCurDevice);
                }
                view = 3;
            }
        } else if (is("AddSel") || is("DelSel")) {
            if (hasArtist && hasAlbum && hasTrack) {
                c.m_nCurArtist = artist;
                c.m_nCurAlbum = album;
                if (artistKnown) {
                    // Loaded before the lookup, since trackPath finds nothing in an album without
                    // files.
                    c.LoadAlbums(artist);
                    c.LoadAlbumFiles(artist, album);
                    c.SelectArtist(artist);
                    c.SelectAlbum(artist, album);
                    if (trackPath(path)) {
                        if (is("AddSel"))
                            c.AddFile(artist, album, path);
                        else
                            c.RemoveFile(path);
                    }
                    c.LoadSelected(c.m_nCurDevice);
                }
                loaded = true;
                view = 2;
            }
        } else if (is("Album")) {
            // An unknown artist still gives view 1, with an empty title and no rows.
            if (hasArtist) {
                c.m_nCurArtist = artist;
                if (artistKnown)
                    c.LoadAlbums(artist);
                view = 1;
            }
        } else if (is("Tracks")) {
            if (hasArtist && hasAlbum) {
                c.m_nCurArtist = artist;
                c.m_nCurAlbum = album;
                if (artistKnown) {
                    c.LoadAlbums(artist);
                    c.LoadAlbumFiles(artist, album);
                }
                loaded = true;
                view = 2;
            }
        } else if (is("Selected")) {
            view = 3;
        }
    }
    // Serves NextAlbum and PrevAlbum, and SelAll when a number is missing; without numbers in the
    // query the client's current artist and album are used. CurAlbum is asked only after
    // LoadAlbums, which fills the list it looks in.
    if (view == 2 && !loaded && c.CurArtist()) {
        c.LoadAlbums(c.m_nCurArtist);
        if (c.CurAlbum())
            c.LoadAlbumFiles(c.m_nCurArtist, c.m_nCurAlbum);
    }
    // These values stand when the shell does not answer: no row matches -1, and state 3 hides the
    // side panel.
    int state = 3, playing = -1;
    if (view == 3)
        c.GetPlayState(state, playing);

    // Taken after the last load, because LoadArtists and LoadAlbums replace the records such
    // pointers refer to.
    CRemoteArtist* curArtist = c.CurArtist();
    CRemoteAlbum* curAlbum = c.CurAlbum();

    // Header: catalogue and device choice, the view's title, the view links.
    HtmlTable header(3);
    {
        HtmlCell h;
        h.colspan = 4;
        h.color = "white";
        h.style = "color:#ffffff";
        h.align = 2;
        h.valign = 2;
        std::string& s = h.text;
        s = "<table border=0 CellSpacing=2 CellPadding=0><tr><td style=\"color:#ffffff\"><b>Catalogs:</b></td>"
            "<td><select value=\"" + std::to_string(c.m_nCurCatalog) + "\" name=\"Catnum\">";
        // The option's value is the catalog's position, which comes back as Catnum= and is passed
        // to SetCatalog.
        for (size_t v = 0; v < c.m_arCatalogs.size(); ++v)
            s += "<option " + std::string(static_cast<int>(v) == c.m_nCurCatalog ? "selected=\"true\"" : "") +
                 " value=\"" + std::to_string(v) + "\">" + HtmlEscape(c.m_arCatalogs[v]) + "</option>\r\n";
        s += "</td>";
        if (c.m_arDevices.empty()) {
            s += "<td style=\"color:#ffffff\">&nbsp;&nbsp;<b>Devices:</b></td>";
        } else {
            s += "<td style=\"color:#ffffff\">&nbsp;&nbsp;<b>Devices:</b></td><td><select value=\"0\" name=\"Device\">";
            for (size_t v = 0; v < c.m_arDevices.size(); ++v) {
                // A name of blanks alone would leave an option with nothing to read.
                std::string name = Trim(c.m_arDevices[v]->m_sDisplayName);
                if (name.empty())
                    name = "Default";
                s += "<option " + std::string(static_cast<int>(v) == c.m_nCurDevice ? "selected=\"true\"" : "") +
                     " value=\"" + std::to_string(v) + "\">" + HtmlEscape(name) + "</option>\r\n";
            }
        }
        s += "</td></tr></table>";
        header[0].cells.push_back(std::move(h));
    }
    {
        HtmlCell h;
        h.colspan = 4;
        h.cls = "MusRecHeaderTitle";
        h.valign = 2;
        if (view == 0)
            h.text = "Artists";
        else if (view == 1 && curArtist)
            h.text = HtmlEscape(curArtist->m_sTitle);
        else if (view == 2 && curArtist && curAlbum)
            h.text = HtmlEscape(curArtist->m_sTitle) + " / " + HtmlEscape(curAlbum->m_sTitle);
        else if (view == 3)
            h.text = "Now Playing";
        header[1].cells.push_back(std::move(h));
    }
    {
        const std::string a = std::to_string(c.m_nCurArtist), b = std::to_string(c.m_nCurAlbum);
        // Four texts are made in every view, empty ones included, so the row keeps its four cells
        // of 25%. Albums shows in views 1 and 2, and Tracks there only when the artist has albums
        // loaded.
        const bool sub = view == 1 || view == 2;
        std::string texts[4] = {
            "<a class=\"MusRecHeader\" href=\"/Music.ndx?Time=" + t + "\">Artists</a>",
            sub ? "<a class=\"MusRecHeader\" href=\"/Music.ndx?Action=Album&Artist=" + a + "&Time=" + t + "\">Albums</a>"
                : std::string(),
            sub && curArtist && !curArtist->m_arAlbums.empty()
                ? "<a class=\"MusRecHeader\" href=\"/Music.ndx?Action=Tracks&Artist=" + a + "&Album=" + b + "&Time=" + t +
                      "\">Tracks</a>"
                : std::string(),
            "<a class=\"MusRecHeader\" href=\"/Music.ndx?Action=Selected&Time=" + t + "\">Now Playing</a>"};
        for (auto& text : texts) {
            HtmlCell h;
            h.cls = "MusRecHeader";
            h.width = "25%";
            h.valign = 2;
            h.text = std::move(text);
            header[2].cells.push_back(std::move(h));
        }
    }

    // The list.
    HtmlTable rows;
    // Each part is escaped by itself so that the line break between them stays markup.
    auto entryText = [](const CRemoteFile& f) {
        return HtmlEscape(f.m_sArtist) + " / " + HtmlEscape(f.m_sAlbum) + "<br/>" + HtmlEscape(MusicDisplayName(f.m_sPath));
    };
    if (view == 0) {
        for (const CRemoteArtist* ar : c.m_arShownArtists) {
            HtmlRow row;
            // m_nPos is the position in m_arArtists, not in the shown list: if the genre filter
            // hides the first two artists, the first row links to Artist=2.
            row.cells.push_back(Cell("100%", "<a href=\"/Music.ndx?Action=Albums&Artist=" + std::to_string(ar->m_nPos) +
                                                 "&CurTime=" + t + "\">" + HtmlEscape(ar->m_sTitle) + "</a>"));
            rows.push_back(std::move(row));
        }
    } else if (view == 1 && curArtist) {
        for (size_t i = 0; i < curArtist->m_arAlbums.size(); ++i) {
            HtmlRow row;
            row.cells.push_back(Cell("100%", "<a href=\"/Music.ndx?Action=Tracks&Artist=" + std::to_string(c.m_nCurArtist) +
                                                 "&Album=" + std::to_string(i) + "&CurTime=" + t + "\">" +
                                                 HtmlEscape(curArtist->m_arAlbums[i]->m_sTitle) + "</a>"));
            rows.push_back(std::move(row));
        }
    } else if (view == 2 && curAlbum) {
        for (size_t j = 0; j < curAlbum->m_arFiles.size(); ++j) {
            const CRemoteFile& f = curAlbum->m_arFiles[j];
            // Matched by path, since a track's number in the album says nothing of its place in
            // the selected list.
            const bool queued = std::any_of(c.m_arSelected.begin(), c.m_arSelected.end(),
                                            [&](const CRemoteFile& s) { return s.m_sPath == f.m_sPath; });
            const std::string keys = "&Artist=" + std::to_string(c.m_nCurArtist) + "&Album=" + std::to_string(c.m_nCurAlbum) +
                                     "&Track=" + std::to_string(j) + "&CurTime=" + t;
            HtmlRow row;
            row.cells.push_back(Cell("80%", HtmlEscape(MusicDisplayName(f.m_sPath))));
            row.cells.push_back(Cell("20%", queued ? "<a href=\"/Music.ndx?Action=DelSel" + keys + "\">Remove</a>"
                                                   : "<a href=\"/Music.ndx?Action=AddSel" + keys + "\">Add</a>"));
            rows.push_back(std::move(row));
        }
    } else if (view == 3) {
        for (size_t i = 0; i < c.m_arSelected.size(); ++i) {
            const std::string keys = "&Index=" + std::to_string(i) + "&CurTime=" + t;
            HtmlRow row;
            row.cells.push_back(Cell("70%", entryText(c.m_arSelected[i])));
            // Positions count from 0, so with playing 2 and state 1 the third row gets Pause and
            // the others Play.
            row.cells.push_back(Cell("15%", static_cast<int>(i) == playing && state == 1
                                                ? "<a href=\"/Music.ndx?Action=Pause" + keys + "\"><b>Pause</b></a>"
                                                : "<a href=\"/Music.ndx?Action=Play" + keys + "\">Play</a>"));
            row.cells.push_back(Cell("15%", "<a href=\"/Music.ndx?Action=DelPlay" + keys + "\">Remove</a>"));
            rows.push_back(std::move(row));
        }
    }

    // The side panel.
    std::string side;
    if (view == 2 && curAlbum) {
        const std::string keys = "Artist=" + std::to_string(c.m_nCurArtist) + "&Album=" + std::to_string(c.m_nCurAlbum) +
                                 "&CurTime=" + t;
        side = "<table border=0 width=\"200\" CellSpacing=\"0\" CellPadding=\"2\" align=center>\r\n<tr><td colspan=\"2\">"
               "<img width=\"200\" src=\"/GetMusicImage.ndx?" + keys + "\"/></td></tr><tr><td></td></tr><tr>"
               "<td colspan=\"2\" class=\"TVShedCell\" align=\"center\"><a href=\"Music.ndx?Action=SelAll&" + keys +
               "\"><b>Select All</b></a></td></tr></table>";
    } else if (view == 3 && state != 3 && InRange(c.m_arSelected, playing)) {
        // Shown only while playing names an entry of the list. The four links act on the player as
        // a whole and carry no index.
        side = "<table border=0 width=\"200\" CellSpacing=\"0\" align=center>\r\n<tr><td colspan=\"2\">"
               "<img width=\"200\" src=\"/GetMusicImage.ndx?Index=" + std::to_string(playing) + "&CurTime=" + t +
               "\"/></td></tr><tr><td></td></tr><tr><td colspan=\"2\" align=\"center\" class=\"TVShedCell\" >" +
               entryText(c.m_arSelected[static_cast<size_t>(playing)]) +
               "</td></tr><tr><td class=\"TVShedCell\" align=\"left\"><a href=\"Music.ndx?Action=Play&CurTime=" + t +
               "\"><b>Play</b></a></td><td class=\"TVShedCell\" align=\"right\"><a href=\"Music.ndx?Action=Stop&CurTime=" + t +
               "\"><b>Stop</b></a></td></tr><tr><td class=\"TVShedCell\" align=\"left\"><a href=\"Music.ndx?Action=Prev&CurTime=" +
               t + "\"><b>Previous</b></a></td><td class=\"TVShedCell\" align=\"right\"><a href=\"Music.ndx?Action=Next&CurTime=" +
               t + "\"><b>Next</b></a></td></tr></table>";
    }

    // A browser sending a get form replaces the action's query with the form's fields, so the
    // request arrives with Catnum= and no Action=.
    std::string data = "<form id=\"musiccat\" action=\"/Music.ndx?Action=Catalog\" name=\"Catalogs\" method=\"get\">"
                       "<table class=\"MusRecHeader\" width=\"95%%\" CellSpacing=\"0\" CellPadding=\"2\" align=center>" +
                       RenderHtmlTable(header) + "</table></form><p></p>";
    // Decides both the start and the end of the outer table, which must match. The side cell is
    // written even when side is empty, so the list keeps its column.
    const bool withSide = view == 2 || view == 3;
    if (withSide)
        data += "<table width=\"95%%\" CellSpacing=\"2\" align=center>\r\n<tr>\r\n<td valign=\"top\" width=\"200\">" + side +
                "</td><td width=\"20\"></td><td valign=\"top\"><table width=\"100%%\" CellSpacing=\"2\" align=center>";
    else
        data += "<table width=\"95%%\" CellSpacing=\"2\" align=center>";
    data += RenderHtmlTable(rows) + "</table>";
    if (withSide)
        data += "</td></tr></table>";

    std::string text = tmpl;
    // The time goes in first, so a title that happens to contain {#CurTime#} is left as it is.
    ReplaceAll(text, "{#CurTime#}", t);
    ReplaceAll(text, "{#DataTable#}", data);
    return text;
}

// Returns the path as the shell gave it, or an empty text when a number is missing or out of
// range; IsCoverPicture is the separate test of such a path. Artist= wins over Index=, and without
// Album= it gives nothing.
std::string FindMusicImage(const std::string& query, CMusicRemoteClient& c) {
    c.LoadArtists();
    c.LoadSelected(c.m_nCurDevice);
    int artist = 0, album = 0, index = 0;
    if (KeyNumber(query, "Artist=", artist)) {
        if (!KeyNumber(query, "Album=", album))
            return {};
        // Set before the check and the load: CurArtist reads the number, and LoadAlbums stores its
        // reply under it.
        c.m_nCurArtist = artist;
        c.m_nCurAlbum = album;
        if (!c.CurArtist())
            return {};
        c.LoadAlbums(artist);
        const CRemoteAlbum* a = c.CurAlbum();
        return a ? a->m_sImage : std::string();
    }
    if (KeyNumber(query, "Index=", index)) {
        c.LoadSelected(c.m_nCurDevice);
        return InRange(c.m_arSelected, index) ? c.m_arSelected[static_cast<size_t>(index)].m_sImage : std::string();
    }
    return {};
}

} // namespace ndxweb
