/*
 * Lays out an HTML page with QTextDocument and paints the part that a scrolled viewport shows.
 * Setting the page or the viewport runs Impl::layout, which breaks the lines, collects the link
 * rectangles and clamps the scroll. Link rectangles are kept in document coordinates, and the
 * scroll is applied on hit tests, rectangle queries and painting. Pictures come from the caller:
 * imageSources lists resolved addresses, addImageData stores a decoded picture under one, and
 * loadResource finds it there when the document asks.
 */
#include "plat/ui/htmlview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <QtCore/QBuffer>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFragment>
#include <QtGui/QTextImageFormat>
#include <QtGui/QTextLayout>

#include "plat/gfx/qt.h"

namespace plat {

namespace {

// The document answers picture requests from what the caller handed in; nothing is fetched.
class Document : public QTextDocument {
public:
    // Keyed by the address resolved against the base, the form imageSources returns; a picture
    // stored under a relative name would not be found.
    std::map<QString, QImage> images;
    mutable std::set<QString> asked;

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type != QTextDocument::ImageResource) return {};
        const QString key = baseUrl().resolved(name).toString();
        auto it = images.find(key);
        if (it != images.end()) return it->second;
        asked.insert(key);
        return {};
    }
};

} // namespace

struct HtmlView::Impl {
    Document doc;
    std::string html, base;
    bool hasPage = false;
    int width = 0, height = 0, scroll = 0;
    std::vector<Link> links;

    // The order matters: the text width decides the line breaks, and these decide both the link
    // rectangles and the content height that limits the scroll.
    void layout() {
        doc.setTextWidth(std::max(1, width));
        collectLinks();
        scroll = std::clamp(scroll, 0, maxScroll());
    }
    int content() const { return static_cast<int>(std::ceil(doc.size().height())); }
    // Content of 500 in a viewport 200 high scrolls to 300 at most; a page that fits gives 0.
    int maxScroll() const { return std::max(0, content() - height); }

    // Each run of text (or picture) of one anchor becomes a rectangle of its line; runs of
    // the same address next to each other make one link.
    void collectLinks() {
        links.clear();
        QAbstractTextDocumentLayout* lay = doc.documentLayout();
        QString lastHref;
        bool open = false;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            QTextLayout* tl = b.layout();
            if (!tl) continue;
            const QRectF br = lay->blockBoundingRect(b);
            // Text lines are placed relative to their block's layout; this offset takes them to
            // document coordinates.
            const QPointF origin = br.topLeft() - tl->boundingRect().topLeft();
            bool blockHadLink = false;
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (!f.isValid()) continue;
                const QTextCharFormat fmt = f.charFormat();
                if (!fmt.isAnchor() || fmt.anchorHref().isEmpty()) {
                    // Plain text ends the run, so two links to one address with words between them
                    // stay separate.
                    open = false;
                    continue;
                }
                // Fragments count from the document's start, lines from the block's. A fragment at
                // 45 of length 6 in a block at 40 covers 5 to 11.
                const int start = f.position() - b.position(), end = start + f.length();
                QRectF area;
                for (int i = 0; i < tl->lineCount(); ++i) {
                    const QTextLine line = tl->lineAt(i);
                    const int ls = line.textStart(), le = ls + line.textLength();
                    // The part of the run on this line: for 5 to 11, a line covering 0 to 8 gives
                    // 5 to 8, and the next one gives 8 to 11.
                    const int s = std::max(start, ls), e = std::min(end, le);
                    if (s >= e) continue;
                    const qreal x1 = line.cursorToX(s), x2 = line.cursorToX(e);
                    // In right-to-left text the end lies left of the start, so the edges are
                    // sorted.
                    QRectF piece(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
                    area = area.isNull() ? piece : area.united(piece);
                }
                if (area.isNull()) continue;
                area.translate(origin);
                // Rounded outwards, so that the whole pixels cover the run's fractional edges.
                const Rect r{static_cast<int>(std::floor(area.left())), static_cast<int>(std::floor(area.top())),
                             static_cast<int>(std::ceil(area.right())), static_cast<int>(std::ceil(area.bottom()))};
                // Both flags start anew with each block, so links are not joined across
                // paragraphs.
                if (open && blockHadLink && fmt.anchorHref() == lastHref && !links.empty()) {
                    links.back().rect = links.back().rect.unite(r);
                } else {
                    links.push_back({fmt.anchorHref().toStdString(), r});
                }
                lastHref = fmt.anchorHref();
                open = true;
                blockHadLink = true;
            }
            open = false;
        }
    }
};

HtmlView::HtmlView() : d_(std::make_unique<Impl>()) {
    d_->doc.setUndoRedoEnabled(false);
    d_->doc.setDocumentMargin(8);
}

HtmlView::~HtmlView() = default;

// Keeps a copy of the html because addImageData sets the page again from it. The base must be set
// before the document parses the page, as loadResource resolves picture names against it. Pictures
// added earlier stay until clear().
void HtmlView::setHtml(std::string_view html, const std::string& baseUrl) {
    d_->html.assign(html);
    d_->base = baseUrl;
    d_->hasPage = true;
    d_->scroll = 0;
    d_->doc.asked.clear();
    d_->doc.setBaseUrl(QUrl(QString::fromStdString(baseUrl)));
    d_->doc.setHtml(QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size())));
    d_->layout();
}

// The viewport's size stays, so the next page is laid out for it.
void HtmlView::clear() {
    d_->doc.clear();
    d_->doc.images.clear();
    d_->doc.asked.clear();
    d_->html.clear();
    d_->base.clear();
    d_->hasPage = false;
    d_->scroll = 0;
    d_->links.clear();
}

bool HtmlView::empty() const { return !d_->hasPage; }
const std::string& HtmlView::baseUrl() const { return d_->base; }

std::string HtmlView::title() const {
    return d_->doc.metaInformation(QTextDocument::DocumentTitle).trimmed().toStdString();
}

// Without a usable base the address is returned unresolved.
std::string HtmlView::resolve(std::string_view href) const {
    const QUrl rel(QString::fromUtf8(href.data(), static_cast<qsizetype>(href.size())));
    const QUrl base(QString::fromStdString(d_->base));
    return (base.isValid() && !base.isEmpty() ? base.resolved(rel) : rel).toString().toStdString();
}

void HtmlView::setViewport(int width, int height) {
    d_->width = std::max(0, width);
    d_->height = std::max(0, height);
    d_->layout();
}

Size HtmlView::viewport() const { return {d_->width, d_->height}; }
int HtmlView::contentHeight() const { return d_->hasPage ? d_->content() : 0; }
int HtmlView::scrollY() const { return d_->scroll; }
void HtmlView::setScrollY(int y) { d_->scroll = std::clamp(y, 0, d_->maxScroll()); }
void HtmlView::scrollBy(int dy) { setScrollY(d_->scroll + dy); }

const std::vector<HtmlView::Link>& HtmlView::links() const { return d_->links; }

// Takes a viewport point and adds the scroll to compare it with the stored rectangles; where links
// overlap, the first one wins.
int HtmlView::linkAt(Point p) const {
    if (!containsPoint(p)) return -1;
    const Point doc{p.x, p.y + d_->scroll};
    for (size_t i = 0; i < d_->links.size(); ++i)
        if (d_->links[i].rect.contains(doc)) return static_cast<int>(i);
    return -1;
}

bool HtmlView::containsPoint(Point p) const {
    return d_->hasPage && p.x >= 0 && p.y >= 0 && p.x < d_->width && p.y < d_->height &&
           p.y + d_->scroll < std::max(d_->content(), d_->height);
}

// In viewport coordinates, so a link scrolled out of view has a rectangle outside the viewport; a
// bad index gives an empty one.
Rect HtmlView::linkRect(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= d_->links.size()) return {};
    return d_->links[static_cast<size_t>(index)].rect.offset(0, -d_->scroll);
}

// Each address once, in page order, including pictures that were already added.
std::vector<std::string> HtmlView::imageSources() const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    const QUrl base = d_->doc.baseUrl();
    for (QTextBlock b = d_->doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid() || !f.charFormat().isImageFormat()) continue;
            const QString name = f.charFormat().toImageFormat().name();
            if (name.isEmpty()) continue;
            const std::string url = base.resolved(QUrl(name)).toString().toStdString();
            if (seen.insert(url).second) out.push_back(url);
        }
    return out;
}

bool HtmlView::addImageData(const std::string& resolvedUrl, std::string_view data, int maxSide) {
    QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is checked before the picture is decoded, so an oversized one is refused without
    // that cost. A side equal to maxSide is accepted.
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide) return false;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return false;
    d_->doc.images[QString::fromStdString(resolvedUrl)] = image;
    // The pictures' sizes change the layout: the page is set again, its scroll kept.
    const int keep = d_->scroll;
    d_->doc.setHtml(QString::fromUtf8(d_->html.data(), static_cast<qsizetype>(d_->html.size())));
    // Collects the links again too, so rectangles obtained before this call may no longer fit.
    d_->layout();
    setScrollY(keep);
    return true;
}

void HtmlView::render(Image& img, uint32_t background) const {
    if (img.width() != d_->width || img.height() != d_->height) img = Image(std::max(1, d_->width), std::max(1, d_->height));
    QImage& q = toQImage(img);
    // The colour is 0x00BBGGRR with red in the low byte: 0x00FF8000 gives red 0, green 128, blue
    // 255.
    q.fill(QColor(static_cast<int>(background & 0xFF), static_cast<int>((background >> 8) & 0xFF),
                  static_cast<int>((background >> 16) & 0xFF)));
    if (!d_->hasPage) return;
    QPainter p(&q);
    p.translate(0, -d_->scroll);
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The clip is in document coordinates because the painter is shifted: with scroll 300 and
    // height 200, rows 300 to 500 land on 0 to 200.
    ctx.clip = QRectF(0, d_->scroll, d_->width, d_->height);
    ctx.palette.setColor(QPalette::Text, Qt::black);
    d_->doc.documentLayout()->draw(&p, ctx);
}

} // namespace plat
