#pragma once
// Offscreen renders of a design's views: what the render tool and the picture tests share.
#include <map>
#include <string>
#include <vector>

#include "plat/gfx/image.h"

struct ShotOptions {
    std::string install;  // folder holding "Nuvadex.xml" and its designs folder
    std::string design;   // a design of the list; empty: the default one
    std::string view;     // the view's module id, e.g. "_mainview_"
    std::string style;    // or a panel style drawn as a view, e.g. "keypadfull"
    int selected = -1;    // the button of the first panel drawn selected; -1 none
    std::string colors;   // a colour set of the design; empty: its first
    std::string baseColor;  // "r,g,b": the user's base colour, which "baseColor" takes
    int width = 1920;
    int height = 1080;
    // Sample records: "name=value" lines, a blank line between records; a record's "image" is a
    // picture file (relative to the records file), which picture elements naming "[%image%]" show;
    // the first record's "video" a picture the transport shot shows as the playing video.
    std::string records;
    // With frame: the sample guide the guide grid shows, on the day of the pinned clock; the
    // view "_guide_" shows the grid, a guide list view ("_guide_airings_" …) is opened from
    // the grid's selection. Lines: "select N" (the channel the grid opens on); "channel N NAME"
    // (a channel of the line-up); below it its programmes, "HH:MM MINUTES TITLE" with optional
    // " | genre=…", " | episode=…", " | desc=…", " | book=rec" or " | book=series" (times past
    // midnight go on from 24:00); "#" starts a comment line.
    std::string guide;
    // The main view (or the list view "view") as the running shell shows it: the frame's own
    // window with its menu, list, title and information windows, drawn offscreen.
    bool frame = false;
    int menuLine = 0;     // with frame: the menu line that has the focus
    // With frame, on the main view: live TV plays behind the menu on a tuner, the first sample
    // record its programme on now (the frame's selection, which the view's panels show).
    bool onNow = false;
    // With frame: a popup over the main view, "menu" (a popup menu of popupLines, the second
    // selected), "message" (popupText with Yes and No), "keyboard" (the search keyboard over the
    // menu, popupTitle its caption, popupText in its entry) or "transport" (live TV full screen
    // with the transport bar's window, playing in a timeshift buffer from the top of the hour
    // of the sample record's "systime", 90 seconds behind live).
    std::string popup;
    std::vector<std::string> popupLines;
    std::string popupTitle;
    std::string popupText;
};

// Records of a sample file, in order.
std::vector<std::map<std::string, std::string>> ReadSampleRecords(const std::string& path);

// Loads the design, lays the view (or style) out on a screen of the given size and paints it with
// the first sample record in its list and details panels. False with a reason in error.
// menuRect, when given, receives where the view's menu panel was laid out (empty without one):
// the program shows its menu window there, whose lines a render of the design does not draw.
bool RenderDesignShot(const ShotOptions& opt, plat::Image& out, std::string& error,
                      plat::Rect* menuRect = nullptr);

// The main view drawn through the frame's windows (opt.frame), the guide grid of opt.guide
// (opt.view "_guide_") with the selected programme in the view's details, or the list view opt.view
// opened over it with the sample records in its list window and the first in its details,
// with the popup opt.popup asks for over it. The frame's clock texts show the sample record's "systime" and "sysdate".
bool RenderFrameShot(const ShotOptions& opt, plat::Image& out, std::string& error);

// How far a render is from its reviewed reference: a pixel differs when one of its channels
// is more than 8 apart; a render matches while at most 0.5 % of its pixels differ.
struct ShotDiff {
    bool sameSize = false;
    long differing = 0;
    long allowed = 0;
    // Made only when the render does not match: differing pixels red, the others grey by
    // their distance.
    plat::Image picture;
    bool matches() const { return sameSize && differing <= allowed; }
};
ShotDiff CompareShots(const plat::Image& actual, const plat::Image& reference);
