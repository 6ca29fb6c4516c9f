// designart: the picture lists' form, the pictures drawn from SVG (strips, key colour, tint,
// turned frames), the GIF writer read back by Qt's reader, and the shipped lists drawn whole.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImageReader>

#include <random>
#include <string>
#include <vector>

#include "gifwrite.h"
#include "pictures.h"

namespace {

const std::string kData = NDX_TEST_DATA;
const std::string kSource = NDX_SOURCE_DIR;

std::string ReadText(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

TEST(PictureList, LinesAndTheirFaults) {
    std::vector<PictureJob> jobs;
    std::string error;
    ASSERT_TRUE(ParsePictureList("# a comment\n\nbitmaps/1.png 32x24 a.svg b.svg key=ff00ff matte=eceef4 # cells\n"
                                 "images/x.gif 96x96 s.svg frames=12 delay=8\n",
                                 jobs, error))
        << error;
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].output, "bitmaps/1.png");
    EXPECT_EQ(jobs[0].sources, (std::vector<std::string>{"a.svg", "b.svg"}));
    EXPECT_EQ(*jobs[0].key, qRgb(255, 0, 255));
    EXPECT_EQ(*jobs[0].matte, qRgb(0xec, 0xee, 0xf4));
    EXPECT_EQ(jobs[1].frames, 12);
    EXPECT_EQ(jobs[1].delayCs, 8);
    const struct {
        const char* line;
        const char* says;
    } bad[] = {
        {"a.bmp 8x8 a.svg", "neither .png nor .gif"},
        {"../a.png 8x8 a.svg", "leaves the output folder"},
        {"/a.png 8x8 a.svg", "leaves the output folder"},
        {"a.png 8x8", "a size and a source"},
        {"a.png 8by8 a.svg", "not a size"},
        {"a.png 0x8 a.svg", "not a size"},
        {"a.png 8x8 a.txt", "not an SVG source"},
        {"a.png 8x8 a.svg back=red", "must be a colour"},
        {"a.png 8x8 a.svg shine=1", "no option"},
        {"a.png 8x8 a.svg frames=4", "only a GIF"},
        {"a.gif 8x8 a.svg", "only a GIF"},
        {"a.gif 8x8 a.svg b.svg frames=2", "one source"},
        {"a.png 8x8 a.svg key=ff00ff", "key and matte"},
    };
    for (const auto& b : bad) {
        jobs.clear();
        error.clear();
        EXPECT_FALSE(ParsePictureList(std::string("# first\n") + b.line, jobs, error)) << b.line;
        EXPECT_NE(error.find("line 2: "), std::string::npos) << error;
        EXPECT_NE(error.find(b.says), std::string::npos) << b.line << ": " << error;
    }
}

TEST(PictureList, StripsKeyColourTintAndTurnedFrames) {
    const std::vector<std::string> folders{kData};
    std::vector<QImage> out;
    std::string error;
    // Two cells side by side, clear pixels in the key colour.
    PictureJob strip;
    strip.output = "s.png";
    strip.width = strip.height = 8;
    strip.sources = {"mark.svg", "mark.svg"};
    strip.key = qRgb(255, 0, 255);
    strip.matte = qRgb(255, 255, 255);
    ASSERT_TRUE(DrawJob(strip, folders, out, error)) << error;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), QSize(16, 8));
    EXPECT_FALSE(out[0].hasAlphaChannel());
    EXPECT_EQ(out[0].pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(out[0].pixel(9, 1), qRgb(255, 0, 0));
    EXPECT_EQ(out[0].pixel(6, 6), qRgb(255, 0, 255));
    // A tint on a ground: the covered pixels take the tint.
    PictureJob grey = strip;
    grey.key.reset();
    grey.matte.reset();
    grey.back = qRgb(240, 240, 250);
    grey.tint = qRgb(150, 150, 160);
    ASSERT_TRUE(DrawJob(grey, folders, out, error)) << error;
    EXPECT_EQ(out[0].pixel(1, 1), qRgb(150, 150, 160));
    EXPECT_EQ(out[0].pixel(6, 6), qRgb(240, 240, 250));
    // Frames turned a quarter each: the square goes round clockwise.
    PictureJob turn;
    turn.output = "t.gif";
    turn.width = turn.height = 8;
    turn.sources = {"mark.svg"};
    turn.frames = 4;
    ASSERT_TRUE(DrawJob(turn, folders, out, error)) << error;
    ASSERT_EQ(out.size(), 4u);
    const QPoint corners[] = {{1, 1}, {6, 1}, {6, 6}, {1, 6}};
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(qAlpha(out[static_cast<size_t>(k)].pixel(corners[c])) > 128, c == k) << "frame " << k << " corner " << c;
    // A source no folder holds.
    strip.sources = {"none.svg"};
    EXPECT_FALSE(DrawJob(strip, folders, out, error));
    EXPECT_NE(error.find("no source none.svg"), std::string::npos) << error;
}

// Frames of noise written and read back with Qt's reader: every pixel as written (clear below
// half alpha, colours to five bits a channel). The noise fills the coder's table many times.
TEST(GifWriter, FramesReadBackAsWritten) {
    std::mt19937 rnd(7);
    std::vector<QRgb> colours;
    for (int i = 0; i < 200; ++i) colours.push_back(qRgb(int(rnd() % 32) * 8, int(rnd() % 32) * 8, int(rnd() % 32) * 8));
    std::vector<QImage> frames;
    for (int f = 0; f < 3; ++f) {
        QImage img(97, 61, QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const unsigned r = rnd();
                img.setPixel(x, y, r % 9 == 0 ? qRgba(10, 20, 30, 100) : colours[(r >> 4) % (f == 1 ? 3 : 200)]);
            }
        frames.push_back(img);
    }
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/noise.gif";
    ASSERT_TRUE(WriteAnimatedGif(frames, 5, path));
    QImageReader reader(QString::fromStdString(path));
    EXPECT_EQ(reader.imageCount(), 3);
    EXPECT_EQ(reader.loopCount(), -1);  // for ever
    for (const QImage& want : frames) {
        const QImage got = reader.read().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(got.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(reader.nextImageDelay(), 50);
        ASSERT_EQ(got.size(), want.size());
        int wrong = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const QRgb w = want.pixel(x, y), g = got.pixel(x, y);
                if (qAlpha(w) < 128 ? qAlpha(g) != 0 : g != w) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
    // More colours than a palette holds: the first 255 keep their entries, the later ones take
    // the nearest entry, and the picture still reads.
    QImage many(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) many.setPixel(x, y, qRgb(x * 4, y * 4, 128));
    ASSERT_TRUE(WriteAnimatedGif({many}, 8, path));
    const QImage back = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), many.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 64; ++x) EXPECT_EQ(back.pixel(x, y), qRgb((x * 4) & 0xF8, (y * 4) & 0xF8, 128)) << x << "," << y;
    EXPECT_EQ(qAlpha(back.pixel(63, 63)), 255);
    // Nothing to write, or frames of two sizes.
    EXPECT_FALSE(WriteAnimatedGif({}, 8, path));
    EXPECT_FALSE(WriteAnimatedGif({many, frames[0]}, 8, path));
}

// The lists the build draws: each picture is drawn from its sources at its size.
TEST(PictureList, TheShippedListsDraw) {
    struct List {
        std::string path;
        std::vector<std::string> folders;
    };
    const List lists[] = {
        {kSource + "/tools/designart/design.list", {kSource + "/tools/designart/svg"}},
        {kSource + "/shell/app/res/pictures.list", {kSource + "/shell/app/res/svg", kSource + "/tools/designart/svg"}},
    };
    for (const List& l : lists) {
        SCOPED_TRACE(l.path);
        std::vector<PictureJob> jobs;
        std::string error;
        ASSERT_TRUE(ParsePictureList(ReadText(l.path), jobs, error)) << error;
        EXPECT_GE(jobs.size(), 14u);
        for (const PictureJob& job : jobs) {
            std::vector<QImage> frames;
            ASSERT_TRUE(DrawJob(job, l.folders, frames, error)) << error;
            EXPECT_EQ(frames[0].width(), job.width * static_cast<int>(job.sources.size())) << job.output;
            // Something is drawn: not every pixel is clear.
            const QImage a = frames[0].convertToFormat(QImage::Format_ARGB32);
            bool drawn = false;
            for (int y = 0; y < a.height() && !drawn; ++y)
                for (int x = 0; x < a.width() && !drawn; ++x) drawn = qAlpha(a.pixel(x, y)) > 0;
            EXPECT_TRUE(drawn) << job.output;
        }
    }
}

}  // namespace
