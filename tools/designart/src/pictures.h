#pragma once
// The pictures of a picture list, drawn from SVG sources with Qt SVG.
//
// A list has one picture a line ("#" starts a comment):
//     OUTPUT  WxH  SOURCE.svg...  [option=value...]
// OUTPUT (a path below the output folder) ends in ".png" or ".gif". Each source is drawn into
// a cell of W x H pixels; several sources make a strip, cell beside cell. Options:
//     frames=N   a GIF of N frames, the picture turned 360/N degrees further each frame
//     delay=CS   hundredths of a second a frame is shown (GIF; 8 without it)
//     back=RRGGBB  an opaque ground under the cells
//     tint=RRGGBB  every covered pixel takes this colour (a greyed strip)
//     key=RRGGBB matte=RRGGBB  a 24-bit picture: clear pixels take the key colour, edges are
//                blended over the matte colour
#include <QtGui/QImage>

#include <optional>
#include <string>
#include <vector>

struct PictureJob {
    std::string output;
    int width = 0, height = 0;  // of one cell
    std::vector<std::string> sources;
    int frames = 0;
    int delayCs = 8;
    std::optional<QRgb> back, tint, key, matte;
};

// The pictures of a list's text. False with the line and the reason in error.
bool ParsePictureList(const std::string& text, std::vector<PictureJob>& jobs, std::string& error);

// The first of the folders holding the source; empty when none does.
std::string FindSource(const std::string& name, const std::vector<std::string>& folders);

// A source drawn into a clear picture of the given size, turned by degrees about its
// centre. Null when the source cannot be read.
QImage DrawSource(const std::string& path, int width, int height, double degrees = 0);

// The job's picture (for a GIF, its first frame) or its frames. False with the reason.
bool DrawJob(const PictureJob& job, const std::vector<std::string>& folders, std::vector<QImage>& frames,
             std::string& error);

// Draws and writes the job below outFolder. False with the reason.
bool MakePicture(const PictureJob& job, const std::vector<std::string>& folders, const std::string& outFolder,
                 std::string& error);
