// Text fitting (word wrap, ellipses, characters that fit) against the plain fitting that
// measures the text again after each character or word: the same lines, cut at the same
// place, for every kind of text and width.
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>

#include <string>
#include <vector>

#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/gfx/textlayout.h"

using namespace plat;

namespace {

// The fitting as it was first written: shorten by one character and measure again; take words
// one by one and measure the line again. Slow (quadratic) but plainly right; the reference.
class PlainFit {
public:
    // The tabs flag stands for DT_EXPANDTABS: when set, tabs advance to tab stops; otherwise
    // lines() turns them into spaces before anything is measured.
    PlainFit(const QFont& font, bool tabs) : fm_(font), tabs_(tabs) {}

    int measure(const QString& s) const {
        // Without tabs the string is measured whole, not as a sum of pieces, so kerning between
        // neighbouring characters counts.
        if (!tabs_ || !s.contains(QLatin1Char('\t'))) return fm_.horizontalAdvance(s);
        const int tab = 8 * std::max(1, fm_.averageCharWidth());
        const QStringList parts = s.split(QLatin1Char('\t'));
        int w = 0;
        for (int i = 0; i < parts.size(); ++i) {
            w += fm_.horizontalAdvance(parts[i]);
            // A tab moves on to the next stop, at least one pixel away. With stops every 64
            // pixels, 50 becomes 64 and 64 becomes 128. The last piece has no tab after it, so it
            // adds only its own width.
            if (i + 1 < parts.size()) w = (w / tab + 1) * tab;
        }
        return w;
    }
    // Returns the text unchanged if it fits, otherwise the longest cut that fits together with its
    // dots. When not even the dots fit they are returned anyway, so the result can be wider than
    // width.
    QString elide(const QString& s, int width, bool middle = false) const {
        if (measure(s) <= width) return s;
        const QString dots = QStringLiteral("...");
        if (middle) {
            for (int keep = static_cast<int>(s.size()) - 1; keep > 0; --keep) {
                // For an odd count the tail gets the extra character: keeping 5 leaves 2 at the
                // front and 3 at the end.
                const int head = keep / 2, tail = keep - head;
                QString t = s.left(head) + dots + s.right(tail);
                if (measure(t) <= width) return t;
            }
            return dots;
        }
        QString t = s;
        while (!t.isEmpty()) {
            t.chop(1);
            if (measure(t + dots) <= width) return t + dots;
        }
        return dots;
    }
    // Appends the lines of one paragraph to out, without clearing it, so that lines() can collect
    // several paragraphs in one list.
    void wrap(const QString& para, int width, uint32_t fmt, std::vector<QString>& out) const {
        // An empty paragraph still takes up a line; the loop below would add none and blank lines
        // would vanish.
        if (para.isEmpty()) {
            out.push_back({});
            return;
        }
        const bool breakWords = (fmt & DT_EDITCONTROL) != 0;
        const bool elideWords = (fmt & DT_WORD_ELLIPSIS) != 0;
        int pos = 0;
        const int n = static_cast<int>(para.size());
        // A word includes the spaces before it, so the measured line holds the gaps between its
        // words. Only a space ends a word; an expanded tab stays inside one.
        auto wordEndFrom = [&](int from) {
            while (from < n && para[from] == QLatin1Char(' ')) ++from;
            while (from < n && para[from] != QLatin1Char(' ')) ++from;
            return from;
        };
        while (pos < n) {
            int end = pos, lastFit = -1;
            while (end < n) {
                const int wordEnd = wordEndFrom(end);
                // Measures from the start of the line each time, not word by word, because tab
                // stops and kerning depend on what comes before.
                if (measure(para.mid(pos, wordEnd - pos)) > width) break;
                lastFit = end = wordEnd;
            }
            QString line;
            int next;
            // lastFit stays -1 when not even the first word fits; that word is then broken,
            // shortened or left too wide, depending on the format.
            if (lastFit > pos) {
                line = para.mid(pos, lastFit - pos);
                next = lastFit;
            } else {
                const int wordEnd = wordEndFrom(pos);
                const QString word = para.mid(pos, wordEnd - pos);
                if (breakWords) {
                    // Starts at one character even if that is wider than the line; with zero, next
                    // would equal pos and the outer loop would never end.
                    int k = 1;
                    while (k < word.size() && measure(word.left(k + 1)) <= width) ++k;
                    line = word.left(k);
                    next = pos + k;
                } else {
                    // Without DT_WORD_ELLIPSIS the word is kept whole and sticks out past the
                    // width.
                    line = elideWords ? elide(word, width) : word;
                    next = wordEnd;
                }
            }
            while (line.endsWith(QLatin1Char(' '))) line.chop(1);
            out.push_back(line);
            // The spaces at a break belong to neither line: they are chopped from the end above
            // and skipped here. Spaces that open the paragraph are kept.
            pos = next;
            while (pos < n && para[pos] == QLatin1Char(' ')) ++pos;
        }
    }

    // The lines drawText draws (no DT_CALCRECT) for a text of no '&' marks.
    std::vector<std::string> lines(const std::string& utf8, const Rect& rect, uint32_t fmt) const {
        QString text = QString::fromStdString(utf8);
        if (!tabs_) text.replace(QLatin1Char('\t'), QLatin1Char(' '));
        std::vector<QString> lines;
        // An empty text gives no lines at all, unlike an empty paragraph within a longer text,
        // which gives one empty line.
        if (text.isEmpty()) return {};
        const int lh = fm_.ascent() + fm_.descent();
        const bool single = (fmt & DT_SINGLELINE) != 0;
        const int width = rect.width();
        if (single) {
            // Line breaks are removed, not replaced by a space, so "line\nsecond" becomes
            // "linesecond".
            text.remove(QLatin1Char('\r'));
            text.remove(QLatin1Char('\n'));
            lines.push_back(text);
        } else {
            // The pair must go first; otherwise the next replacement would turn "\r\n" into two
            // breaks and add an empty line.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            for (const QString& para : text.split(QLatin1Char('\n'))) {
                if (fmt & DT_WORDBREAK) wrap(para, std::max(1, width), fmt, lines);
                else lines.push_back(para);
            }
        }
        const bool ellipsis = (fmt & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
        if (!single && (fmt & DT_EDITCONTROL) && lh > 0) {
            // Only whole lines count, but at least one is kept: a height of 70 with lines of 20
            // gives 3, a height of 10 gives 1.
            const size_t fit = static_cast<size_t>(std::max(1, rect.height() / lh));
            if (lines.size() > fit) {
                QString rest;
                for (size_t i = fit - 1; i < lines.size(); ++i) {
                    if (!rest.isEmpty()) rest += QLatin1Char(' ');
                    rest += lines[i];
                }
                lines.resize(fit);
                if (ellipsis) {
                    QString last = elide(rest, width);
                    // The joined text can fit whole, for instance when short paragraphs were
                    // hidden, and would then show no sign of the cut. The added dots mark it: all
                    // four stay if they fit, otherwise elide() shortens the text and ends it with
                    // three.
                    if (!last.endsWith(QStringLiteral("..."))) last = elide(rest + QStringLiteral("...."), width);
                    lines.back() = last;
                }
            }
        }
        std::vector<std::string> out;
        for (QString& l : lines) {
            // DT_PATH_ELLIPSIS cuts in the middle, so the end of a path stays readable; the other
            // ellipsis formats cut at the end.
            if (ellipsis) l = elide(l, width, (fmt & DT_PATH_ELLIPSIS) != 0);
            out.push_back(l.toStdString());
        }
        return out;
    }

    // Counts characters, not UTF-16 units: a surrogate pair is measured and counted as one. Each
    // prefix is measured whole, and counting stops at the first that is too wide.
    int charsThatFit(const std::string& utf8, int width) const {
        const QString s = QString::fromStdString(utf8);
        int count = 0;
        for (qsizetype i = 0; i < s.size();) {
            const qsizetype next = i + (s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1);
            if (fm_.horizontalAdvance(s.left(next)) > width) break;
            ++count;
            i = next;
        }
        return count;
    }

private:
    QFontMetrics fm_;
    bool tabs_;
};

// Some literals are split, or write a letter as an escape, because a hex escape in C++ takes in
// every hex digit after it: "\x09" followed directly by "columns" would swallow the c.
const char* const kTexts[] = {
    "",
    "a",
    "...",
    "Television programme guide",
    "The quick brown fox jumps over the lazy dog while the band plays on",
    "   spaces before and after   ",
    "two  spaces   between    words",
    "Supercalifragilisticexpialidocious antidisestablishmentarianism",
    "AVATAR WAVE TOYOTA Yes.. LT.. \"quoted\" (paren) fi fl ffi",
    "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xC3\x80 la fran\xC3\xA7\x61ise \xC3\x86sop \xC3\x9F\xC3\xBF\xC3\x98",
    "\xE6\x98\xA0\xE7\x94\xBB\xE3\x81\xAE\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 "
    "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
    "Emoji \xF0\x9F\x8E\xAC\xF0\x9F\x8E\xA5 film \xF0\x9D\x90\x80\xF0\x9D\x90\x81 math",
    "a\x09tab\x09separated\x09" "columns\x09of\x09text",
    "first line\nsecond line that is longer\r\nthird\rfourth\n\nafter an empty one",
    "/media/movies/Some Director/A Film With A Long Title (1999)/VIDEO_TS/VIDEO_TS.IFO",
    "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW iiiiiiiiiiiiiiiiiiiiiiiiii",
    "Two brothers cross a continent to bring their father's boat back to the harbour he left forty "
    "years ago, meeting the people he once knew on every stop of the way and learning who he was.",
};

// Each format has DT_NOPREFIX, since PlainFit does not handle '&' marks.
const uint32_t kFormats[] = {
    DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS,
    DT_SINGLELINE | DT_NOPREFIX | DT_PATH_ELLIPSIS,
    DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_EXPANDTABS,
    DT_NOPREFIX | DT_WORDBREAK,
    DT_NOPREFIX | DT_WORDBREAK | DT_EXPANDTABS,
    DT_NOPREFIX | DT_WORDBREAK | DT_WORD_ELLIPSIS,
    DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL,
    DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL | DT_WORD_ELLIPSIS,  // the design engine's
    DT_NOPREFIX | DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS,
    DT_NOPREFIX | DT_WORDBREAK | DT_PATH_ELLIPSIS,
    DT_NOPREFIX | DT_END_ELLIPSIS,
};

} // namespace

TEST(TextFit, LinesAndCutsMatchThePlainFitting) {
    const FontSpec fonts[] = {{"DejaVu Sans", -18}, {"DejaVu Serif", -13, FW_BOLD, true}, {"Liberation Sans", -9}};
    for (const FontSpec& look : fonts) {
        const Font font(look);
        Canvas c(4, 4);
        c.setFont(font);
        // Measured per font, so the widths below fall just under, on and just over the point where
        // the dots alone fit.
        const int dotsWidth = c.textExtent("...").cx;
        const int lh = c.textMetrics().height;
        // Nothing, less than the dots, the dots exactly, a word or two, a line, wider than all.
        const int widths[] = {0, 1, dotsWidth - 1, dotsWidth, dotsWidth + 3, 37, 90, 151, 320, 5000};
        for (const char* text : kTexts)
            for (uint32_t fmt : kFormats) {
                // Built anew for each format, because tab handling is fixed at construction.
                const PlainFit plain(toQFont(font), (fmt & DT_EXPANDTABS) != 0);
                // Only an edit-control layout leaves lines out of a rectangle too low for them.
                const bool editControl = (fmt & DT_EDITCONTROL) != 0;
                for (int width : widths)
                    for (int rows : {1, 3}) {
                        // For the other formats the height changes nothing in the expected lines,
                        // so one height is enough.
                        if (rows == 3 && !editControl) continue;
                        // The half line of extra height must not make room for another line. The
                        // corner lies off the origin, so taking right for the width would give 5
                        // pixels too many.
                        const Rect rect{5, 7, 5 + width, 7 + rows * lh + lh / 2};
                        EXPECT_EQ(textLines(font, text, rect, fmt), plain.lines(text, rect, fmt))
                            << look.face << " " << look.height << " width " << width << " rows " << rows
                            << " format " << std::hex << fmt << std::dec << ": " << text;
                    }
            }
        // The tab flag has no effect here, as charsThatFit() measures with the font metrics
        // directly.
        const PlainFit plain(toQFont(font), false);
        for (const char* text : kTexts)
            for (int width : widths)
                EXPECT_EQ(c.charsThatFit(text, width), plain.charsThatFit(text, width)) << width << ": " << text;
    }
}
