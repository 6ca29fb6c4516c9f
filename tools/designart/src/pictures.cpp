/*
 * Turns the text of a picture list into jobs and each job into a PNG or GIF file. A job is checked
 * while its line is parsed, and the drawing code leans on those checks. MakePicture handles one
 * job: DrawJob finds the sources, has DrawSource draw each into a premultiplied image and hands
 * back one strip or a run of turned frames, which MakePicture then writes. Failures travel up as
 * false with the reason in error, and no state is kept between calls.
 */
#include "pictures.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cstdio>
#include <sstream>

#include "gifwrite.h"

namespace {

bool ParseColour(const std::string& text, QRgb& out) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    // The alpha byte is set to full, so ff00ff becomes 0xFFFF00FF; stoul cannot throw after the
    // check for six hex digits.
    out = 0xFF000000u | static_cast<QRgb>(std::stoul(text, nullptr, 16));
    return true;
}

bool ParseInt(const std::string& text, int lo, int hi, int& out) {
    // Digits only, so a sign or space fails, and six of them at most keep stoi from overflowing;
    // out is written even when the range check then fails.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return false;
    out = std::stoi(text);
    return out >= lo && out <= hi;
}

}  // namespace

// Jobs are appended to what jobs already holds, and those from the lines before a faulty one stay
// in it.
bool ParsePictureList(const std::string& text, std::vector<PictureJob>& jobs, std::string& error) {
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // The cut comes before the words are split, so a colour written #ff0000 would lose its
        // value. A line left empty is skipped but still counted.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        const auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        PictureJob job;
        job.output = w[0];
        const bool gif = job.output.ends_with(".gif");
        if (!gif && !job.output.ends_with(".png")) return fail("\"" + job.output + "\" is neither .png nor .gif");
        if (job.output.starts_with("/") || job.output.find("..") != std::string::npos)
            return fail("\"" + job.output + "\" leaves the output folder");
        if (w.size() < 3) return fail("a size and a source are needed");
        if (std::sscanf(w[1].c_str(), "%dx%d", &job.width, &job.height) != 2 || job.width <= 0 || job.height <= 0 ||
            job.width > 4096 || job.height > 4096)
            return fail("\"" + w[1] + "\" is not a size WxH");
        for (size_t i = 2; i < w.size(); ++i) {
            // A word with an equals sign is an option, whatever its ending. Sources and options
            // may mix; sources keep their order and a repeated option takes its last value.
            const size_t eq = w[i].find('=');
            if (eq == std::string::npos) {
                if (!w[i].ends_with(".svg")) return fail("\"" + w[i] + "\" is not an SVG source");
                job.sources.push_back(w[i]);
                continue;
            }
            const std::string name = w[i].substr(0, eq), value = w[i].substr(eq + 1);
            QRgb c = 0;
            if (name == "frames") {
                if (!ParseInt(value, 1, 360, job.frames)) return fail("frames must be 1 to 360");
            } else if (name == "delay") {
                if (!ParseInt(value, 1, 65535, job.delayCs)) return fail("delay must be 1 to 65535");
            } else if (name == "back" || name == "tint" || name == "key" || name == "matte") {
                if (!ParseColour(value, c)) return fail(name + " must be a colour RRGGBB");
                (name == "back" ? job.back : name == "tint" ? job.tint : name == "key" ? job.key : job.matte) = c;
            } else {
                return fail("no option \"" + name + "\"");
            }
        }
        if (job.sources.empty()) return fail("no source");
        // frames starts at 0 and ParseInt takes no less than 1 for it, so above 0 means the option
        // was given.
        if (gif != (job.frames > 0)) return fail("a GIF, and only a GIF, takes frames=N");
        if (gif && job.sources.size() != 1) return fail("a GIF is drawn from one source");
        // DrawJob reads matte whenever key is set, without a test of its own.
        if (job.key.has_value() != job.matte.has_value()) return fail("key and matte go together");
        jobs.push_back(std::move(job));
    }
    return true;
}

std::string FindSource(const std::string& name, const std::vector<std::string>& folders) {
    for (const std::string& f : folders) {
        const std::string p = f + "/" + name;
        if (QFileInfo(QString::fromStdString(p)).isFile()) return p;
    }
    return {};
}

QImage DrawSource(const std::string& path, int width, int height, double degrees) {
    QSvgRenderer svg(QString::fromStdString(path));
    if (!svg.isValid()) return {};
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (degrees != 0) {
        // The painter applies these to the drawing in reverse: the centre moves to the origin, the
        // picture turns, and the centre moves back. Without the shifts it would turn about its top
        // left corner.
        p.translate(width / 2.0, height / 2.0);
        p.rotate(degrees);
        p.translate(-width / 2.0, -height / 2.0);
    }
    svg.render(&p, QRectF(0, 0, width, height));
    p.end();
    return img;
}

bool DrawJob(const PictureJob& job, const std::vector<std::string>& folders, std::vector<QImage>& frames,
             std::string& error) {
    frames.clear();
    std::vector<std::string> paths;
    for (const std::string& s : job.sources) {
        paths.push_back(FindSource(s, folders));
        if (paths.back().empty()) {
            error = job.output + ": no source " + s;
            return false;
        }
    }
    if (job.frames > 0) {
        for (int k = 0; k < job.frames; ++k) {
            // Four frames stand at 0, 90, 180 and 270 degrees; 360 is left out because it would
            // repeat the first when the GIF loops.
            frames.push_back(DrawSource(paths[0], job.width, job.height, 360.0 * k / job.frames));
            if (frames.back().isNull()) {
                error = job.output + ": " + paths[0] + " is not a picture Qt SVG can read";
                return false;
            }
        }
        return true;
    }
    const int n = static_cast<int>(paths.size());
    QImage out(job.width * n, job.height, QImage::Format_ARGB32_Premultiplied);
    out.fill(job.back ? QColor::fromRgba(*job.back) : QColor(Qt::transparent));
    QPainter p(&out);
    for (int i = 0; i < n; ++i) {
        QImage cell = DrawSource(paths[static_cast<size_t>(i)], job.width, job.height);
        if (cell.isNull()) {
            error = job.output + ": " + paths[static_cast<size_t>(i)] + " is not a picture Qt SVG can read";
            return false;
        }
        if (job.tint) {
            // Every covered pixel in the tint, at its own coverage.
            QPainter t(&cell);
            t.setCompositionMode(QPainter::CompositionMode_SourceIn);
            t.fillRect(cell.rect(), QColor::fromRgb(*job.tint));
        }
        p.drawImage(job.width * i, 0, cell);
    }
    // The painter must let go of out before its pixels are read and the image is replaced below.
    p.end();
    // On an opaque back no pixel is clear, so the key never shows and mix returns each channel
    // unchanged.
    if (job.key) {
        QImage rgb(out.size(), QImage::Format_RGB32);
        const QRgb key = *job.key, matte = *job.matte;
        for (int y = 0; y < out.height(); ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            auto* dst = reinterpret_cast<QRgb*>(rgb.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const int a = qAlpha(src[x]);
                if (a == 0) {
                    dst[x] = key;
                    continue;
                }
                // Premultiplied: the colour over the matte is the pixel plus the matte's share.
                const auto mix = [a](int c, int m) { return std::min(255, c + (m * (255 - a) + 127) / 255); };
                // Half-covered red over white: a and red are both 128, the matte adds (255 * 127 +
                // 127) / 255 = 127, and red comes to 255; green and blue start at 0 and come to
                // 127.
                dst[x] = qRgb(mix(qRed(src[x]), qRed(matte)), mix(qGreen(src[x]), qGreen(matte)),
                              mix(qBlue(src[x]), qBlue(matte)));
            }
        }
        out = rgb.convertToFormat(QImage::Format_RGB888);
    } else if (job.back) {
        out = out.convertToFormat(QImage::Format_RGB888);
    }
    frames.push_back(std::move(out));
    return true;
}

bool MakePicture(const PictureJob& job, const std::vector<std::string>& folders, const std::string& outFolder,
                 std::string& error) {
    std::vector<QImage> frames;
    // Drawing comes first, so a job that cannot be drawn makes no folder and no file.
    if (!DrawJob(job, folders, frames, error)) return false;
    const QString path = QString::fromStdString(outFolder + "/" + job.output);
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = job.output + ": its folder cannot be made";
        return false;
    }
    // DrawJob leaves exactly one image when the job has no frames, so frames[0] exists.
    const bool ok = job.frames > 0 ? WriteAnimatedGif(frames, job.delayCs, path.toStdString())
                                   : frames[0].save(path, "PNG");
    if (!ok) error = job.output + ": cannot be written";
    return ok;
}
