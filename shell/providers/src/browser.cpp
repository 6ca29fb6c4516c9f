/*
 * Runs a small web browser window inside the shell, for web pages and for feeds turned into a
 * generated page. An address enters through the host, which creates the frame when needed and
 * passes it to the view; there it is fetched or built, given to m_html by Show and then entered in
 * the history. Two shared fields keep this in order: m_nLoading turns away new requests while a
 * fetch runs, and m_pPopup tells the keys, the mouse and the timers that a menu, message or zoom
 * control is open. Closing destroys only the windows, so the frame and view objects serve again
 * for the next address.
 */
#include "providers/browser.h"

#include <algorithm>
#include <string_view>
#include <thread>

#include "app/app.h"
#include "app/mainframe.h"
#include "html/escape.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/net/http.h"
#include "plat/ui/loop.h"
#include "providers/feedpage.h"
#include "providers/webwork.h"
#include "skin/popups.h"

namespace {

constexpr int kViewId = 14567, kStripId = 878787, kFrameId = 1000, kToolBarId = 204;
constexpr int kCmdMain = 173, kCmdBack = 112, kCmdForward = 205, kCmdRefresh = 206, kCmdClose = 128;
constexpr int kStripHeight = 24;
// Load uses the first as the limit for connecting, for silence on the line and for the whole page;
// the second covers the images of a page together.
constexpr int kPageLimitMs = 30000, kImagesLimitMs = 15000;
// The look of the link under the pointer, as a style's border.
constexpr std::string_view kLinkBorderStyle = "4px solid #a0a000";

struct BorderLook {
    int width = 0;
    plat::Color color = 0;
};

// "<n>px solid #rrggbb" as width and colour.
BorderLook ParseBorder(std::string_view css) {
    // For "4px solid #a0a000" the leading digits give width 4, and the six hex digits give red
    // 160, green 160, blue 0. Without leading digits the width stays 0, and without a '#' followed
    // by six characters the colour stays 0. std::stoul throws when no hex digit follows the '#',
    // so the text has to be well formed.
    BorderLook b;
    size_t i = 0;
    while (i < css.size() && std::isdigit(static_cast<unsigned char>(css[i]))) b.width = b.width * 10 + (css[i++] - '0');
    const size_t hash = css.find('#');
    if (hash != std::string_view::npos && hash + 7 <= css.size()) {
        const unsigned long v = std::stoul(std::string(css.substr(hash + 1, 6)), nullptr, 16);
        b.color = plat::rgb(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
    }
    return b;
}

const BorderLook& LinkBorder() {
    // Parsed once, at the first painted border, and kept, because Paint asks for it on each
    // repaint with a highlighted link.
    static const BorderLook b = ParseBorder(kLinkBorderStyle);
    return b;
}

// The result can be null, so callers test it before use.
CMainFrame* MainFrame(CWebProvider& owner) { return owner.Frame(); }

// The scheme of an address (lower case), empty when it has none.
std::string SchemeOf(const std::string& url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return {};
    for (size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
                        (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
    }
    return plat::toLower(url.substr(0, colon));
}

std::string Trimmed(std::string s) {
    // The cast to unsigned char matters at the calls: std::isspace is undefined for negative
    // values, which bytes of UTF-8 text can be where char is signed.
    const auto ws = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!s.empty() && ws(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && ws(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// The address without its fragment.
std::string WithoutFragment(const std::string& url) {
    const size_t hash = url.find('#');
    return hash == std::string::npos ? url : url.substr(0, hash);
}

} // namespace

// What the view shows while it waits for the network: the wait cursor and a note at the top.
struct CNDXBrowserView::Busy {
    // The old cursor shape is read before the wait cursor replaces it, so that the destructor can
    // put it back.
    Busy(CNDXBrowserView& v, const std::string& text) : view(v), before(v.cursorShape()) {
        // Counted before the window test, so the "one fetch at a time" checks also work without a
        // window. The destructor counts down under the same rule, which keeps the two in balance.
        ++view.m_nLoading;
        if (!view.exists()) return;
        CMainFrame* f = MainFrame(view.m_owner);
        view.m_sBusy = f ? f->Translate(text) : text;
        // A text that still carries its '@' marker after translation is shown without it.
        if (view.m_sBusy.rfind('@', 0) == 0) view.m_sBusy.erase(0, 1);
        view.setCursorShape(plat::CursorShape::Wait);
        view.invalidate();
        // Paints the note at once, since the caller goes straight on to the network work.
        view.update();
    }
    ~Busy() {
        --view.m_nLoading;
        view.m_sBusy.clear();
        // The window may have been closed during the wait; the counter and the text are reset
        // before this test so that they are right in either case.
        if (!view.exists()) return;
        view.setCursorShape(before);
        view.invalidate();
    }
    CNDXBrowserView& view;
    plat::CursorShape before;
};

// ==== the view ===================================================================================

CNDXBrowserView::CNDXBrowserView(CWebProvider& owner, CNDXBrowserFrame& frame) : m_owner(owner), m_frame(frame) {
    onMessage(plat::WM_CREATE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        ClearZoom();
        return 0;
    });
    onMessage(plat::WM_SIZE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        const plat::Rect rc = clientRect();
        m_html.setViewport(rc.width(), rc.height());
        // A new width can change the layout, so a link number past the end of the list is dropped
        // before Paint uses it.
        if (m_nHighlight >= 0 && m_nHighlight >= static_cast<int>(m_html.links().size())) m_nHighlight = -1;
        return 0;
    });
    // Paint covers the view with the rendered page, so erasing first would only add flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) Paint(*dc);
        return 0;
    });
    onMessage(plat::WM_TIMER, [this](plat::WParam id, plat::LParam) -> plat::LResult {
        // Timer 20 moves the pointer while an arrow key is held. Each tick makes one step and
        // shortens the wait by 1 ms, from the 50 set in OnKeyDown through 49 and 48 down to at
        // least 1. Timer 10 has no work of its own here and just reaches KeepInFront below, as
        // timer 20 does too.
        if (id == 20) {
            if (m_nHeldKey == 0) {
                killTimer(20);
            } else {
                Step(m_nHeldKey);
                m_nRepeat = std::max(1, m_nRepeat - 1);
                setTimer(20, m_nRepeat);
            }
        }
        KeepInFront();
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam vk, plat::LParam) -> plat::LResult {
        OnKeyDown(static_cast<uint32_t>(vk));
        return 0;
    });
    onMessage(plat::WM_KEYUP, [this](plat::WParam, plat::LParam) -> plat::LResult {
        // The release of whichever key ends the repeat; until m_nHeldKey is 0 again, OnKeyDown
        // turns away further keys.
        m_nHeldKey = 0;
        killTimer(20);
        return 0;
    });
    onMessage(plat::WM_MOUSEWHEEL, [this](plat::WParam w, plat::LParam) -> plat::LResult {
        m_html.scrollBy(plat::hiWordSigned(w) <= 0 ? 20 : -20);
        invalidate();
        return 0;
    });
    // The mouse moves the pointer too; a click follows the link under it.
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        if (m_pPopup) return 0;
        const plat::Point p{plat::loWordSigned(l), plat::hiWordSigned(l)};
        // A mouse message can arrive without movement; leaving here saves the repaint and the link
        // lookup.
        if (p == m_ptPointer) return 0;
        // The area where the pointer was and the one where it goes are both repainted. The hand
        // reaches from 3 pixels left to 12 right of the point and the arrow 19 pixels down, so a
        // box from -4 to +16 across and -2 to +22 down holds either shape.
        invalidate(plat::Rect::fromSize(m_ptPointer.x - 4, m_ptPointer.y - 2, 20, 24));
        m_ptPointer = p;
        invalidate(plat::Rect::fromSize(p.x - 4, p.y - 2, 20, 24));
        const int element = ElementAtPointer();
        // ElementAtPointer has more than one negative answer; Highlight knows just -1 for "no
        // link".
        Highlight(element >= 0 ? element : -1);
        return 0;
    });
    onMessage(plat::WM_LBUTTONUP, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        if (m_pPopup) return 0;
        m_ptPointer = {plat::loWordSigned(l), plat::hiWordSigned(l)};
        // The link is looked up first and followed last, because Follow can replace the document
        // that the number belongs to.
        const int element = ElementAtPointer();
        Highlight(-1);
        if (element >= 0) Follow(element);
        return 0;
    });
    // The context menu a browser would show is the browser menu.
    onMessage(plat::WM_RBUTTONUP, [this](plat::WParam, plat::LParam) -> plat::LResult {
        ShowBrowserMenu();
        return 0;
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        OnAppCommand(l);
        return 1;
    });
    onMessage(plat::WM_DESTROY, [this](plat::WParam, plat::LParam) -> plat::LResult {
        CKetTVPVRApp* app = GetApp();
        // The system cursor is shown or hidden through a counter, so one call may not be enough.
        // The loops run until the counter is at 0 or above (visible) or below 0 (hidden),
        // whichever m_bFollowCursor asks for once the browser is gone.
        const bool follow = app && app->m_bFollowCursor;
        if (follow) {
            while (plat::showCursor(true) < 0) {}
        } else {
            while (plat::showCursor(false) >= 0) {}
        }
        killTimer(10);
        killTimer(20);
        return 0;
    });
    // These commands come from the toolbar, by way of the frame, which sends them on as
    // WM_COMMAND.
    onCommand(kCmdBack, [this] { GoBack(); });
    onCommand(kCmdForward, [this] { GoForward(); });
    onCommand(kCmdRefresh, [this] { Refresh(); });
    onCommand(kCmdClose, [this] { CloseBrowser(); });
}

CNDXBrowserView::~CNDXBrowserView() {
    // Destroyed here, while the members still exist, because the WM_DESTROY handler captured this
    // object.
    if (exists()) destroy();
}

// Must run after the window is created, since the pointer is placed in the middle of the client
// area. It resets the zoom and the repeat but leaves the history alone; Back and Forward stay off
// until UpdateCommandState runs again.
void CNDXBrowserView::Prepare() {
    while (plat::showCursor(true) < 0) {}
    m_nRepeat = 0;
    ClearZoom();
    m_bCanBack = m_bCanForward = false;
    const plat::Rect rc = clientRect();
    m_ptPointer = {rc.width() / 2, rc.height() / 2};
}

std::string CNDXBrowserView::FeedPageAddress() {
    return "file://" + plat::joinPath(plat::dataFolder(), "ZTVRSS.htm");
}

std::string CNDXBrowserView::CurrentAddress() const {
    // m_nAt is -1 while the history is empty, which gives an empty address.
    return m_nAt >= 0 ? m_history[static_cast<size_t>(m_nAt)].url : std::string();
}

void CNDXBrowserView::OpenAddress(const std::string& address, bool feed) {
    if (m_nLoading) return;  // one fetch at a time
    m_bFeedPage = feed;
    if (feed) BuildFeedPage(address);
    else Navigate(address);
}

void CNDXBrowserView::BuildFeedPage(const std::string& feedAddress) {
    // 1. The feed's address is kept for the favourites; a failed download gives the empty page.
    m_sFeedUrl = feedAddress;
    m_sChannelTitle.clear();
    std::string text;
    {
        // The inner block ends this note before Show runs, because LoadImages puts up a note of
        // its own.
        Busy busy(*this, "@Loading...");
        if (!IsWebAddress(feedAddress) || !DownloadText(feedAddress, text, kFeedDownloadMs)) text.clear();
    }
    // 2.-10.
    std::string title;
    Entry e;
    // An empty text still gives a page, so a feed that could not be read is shown and remembered
    // like another one.
    e.html = BuildFeedPageHtml(text, &title);
    m_sChannelTitle = title;
    // 11. Written to the data folder and shown from there.
    const std::string path = WriteFeedPage(e.html);
    // The document is set from e.html, so a failed write still shows the page; it then goes under
    // the usual address of the feed page.
    e.url = path.empty() ? FeedPageAddress() : "file://" + path;
    e.feed = true;
    e.feedUrl = feedAddress;
    e.channelTitle = title;
    if (!Show(e)) return;
    Remember(std::move(e));
}

void CNDXBrowserView::Refused(const std::string& text) {
    m_sLastError = text;
    if (CMainFrame* f = MainFrame(m_owner); f && f->exists()) {
        // Pointing m_pPopup at the view itself is a marker: KeepInFront sees a popup, finds that
        // it is this window and leaves the focus where it is. It is cleared as soon as PopMessage
        // returns.
        m_pPopup = this;  // no focus games while the message is up
        f->PopMessage(text, 0);
        m_pPopup = nullptr;
    }
}

// Fetches one page into html and reports in finalUrl where it ended up after redirects. On failure
// it has already told the user through Refused, so callers just return. Text that is not HTML and
// images are wrapped in a small HTML page, so that Show has one kind of content to handle.
bool CNDXBrowserView::Load(const std::string& url, std::string& html, std::string& finalUrl) {
    std::string body, type, effective;
    int status = 0;
    std::string reason;
    // Lives until Load returns, so m_nLoading is also non-zero while Refused shows its message,
    // and no other fetch starts behind it.
    Busy busy(*this, "@Loading...");
    const bool ok = RunWebWork(
        [&](const std::function<bool()>& stop) {
            plat::net::HttpOptions o;
            o.connectTimeoutMs = kPageLimitMs;
            o.noDataTimeoutMs = kPageLimitMs;
            o.totalTimeoutMs = kPageLimitMs;
            o.maxBytes = kMaxPageBytes;
            o.stopRequested = stop;
            plat::net::HttpStream s;
            if (!s.open(url, o)) {
                reason = s.status().text;
                return false;
            }
            status = s.httpStatus();
            type = plat::toLower(s.header("Content-Type").value_or(""));
            effective = s.effectiveUrl();
            return s.readAll(body);
        },
        kPageLimitMs + 2000);
    // The work as a whole gets 32 seconds, 2 more than the stream's own 30, so that the stream
    // normally gives up first and its reason can be shown.
    if (!ok) {
        Refused("The page could not be loaded: " + url + (reason.empty() ? std::string() : " (" + reason + ")"));
        return false;
    }
    finalUrl = effective.empty() ? url : effective;
    // The address is tested again because a redirect can lead away from the web address that was
    // asked for.
    if (!IsWebAddress(finalUrl)) {
        Refused("The page moved to an address the browser does not open: " + finalUrl);
        return false;
    }
    const bool latin1 = type.find("charset=iso-8859-1") != std::string::npos ||
                        type.find("charset=windows-1252") != std::string::npos ||
                        type.find("charset=latin1") != std::string::npos;
    // The type was put in lower case above, so "charset=ISO-8859-1" is found too. Other character
    // sets are passed on unchanged.
    if (latin1) body = plat::latin1ToUtf8(body);
    // This test has to come before the one for "text/", or "text/html" would be shown as source
    // text. It also takes "application/xhtml+xml", and a reply without a type is treated as HTML.
    if (type.empty() || type.find("html") != std::string::npos) {
        html = std::move(body);
    } else if (type.rfind("text/", 0) == 0) {
        // Escaped, so that a '<' in plain text is displayed and not read as a tag.
        html = "<html><body><pre>" + HtmlEscape(body) + "</pre></body></html>";
    } else if (type.rfind("image/", 0) == 0) {
        // The bytes just read are not used; the page names the image, and LoadImages fetches it
        // again under its own limits.
        html = "<html><body><img src=\"" + HtmlEscape(finalUrl) + "\"></body></html>";
    } else {
        Refused("The browser does not show or download this kind of file (" + type + "): " + url);
        return false;
    }
    (void)status;  // an error page of the server is shown as the server sent it
    return true;
}

// Opens an address and adds it to the history. The history is touched last, so a refused or failed
// address leaves the current page and its position as they were. False means that nothing new was
// shown.
bool CNDXBrowserView::Navigate(const std::string& address) {
    if (m_nLoading) return false;  // one fetch at a time
    std::string url = Trimmed(address);
    if (url.empty()) return false;
    std::string scheme = SchemeOf(url);
    // An address typed without a scheme ("example.org", "example.org:8080/x") is a web address.
    if (scheme.empty() || scheme.find('.') != std::string::npos) {
        url = "http://" + url;
        scheme = "http";
    }
    Entry e;
    if (scheme == "http" || scheme == "https") {
        std::string finalUrl;
        if (!Load(url, e.html, finalUrl)) return false;
        e.url = finalUrl;
    } else if (scheme == "file" && WithoutFragment(url) == FeedPageAddress()) {
        // The shell's own feed page (written by BuildFeedPage).
        e.html = plat::readFile(plat::joinPath(plat::dataFolder(), "ZTVRSS.htm")).value_or("");
        e.url = FeedPageAddress();
        // The address alone does not say which feed the page was made from. It counts as a feed
        // page when the current entry is one, and takes over the feed's address and title from the
        // view.
        e.feed = m_nAt >= 0 && m_history[static_cast<size_t>(m_nAt)].feed;
        e.feedUrl = m_sFeedUrl;
        e.channelTitle = m_sChannelTitle;
    } else {
        Refused("The browser opens only web addresses (http:// and https://): " + url);
        return false;
    }
    // Show needs the page text, so it comes before the text is dropped and the entry is moved into
    // the history. A feed entry keeps its text, because GoBack and GoForward show it without
    // building it again.
    if (!Show(e)) return false;
    if (!e.feed) e.html.clear();  // a web page is fetched again when it is gone back to
    Remember(std::move(e));
    return true;
}

void CNDXBrowserView::Remember(Entry e) {
    // Entries after the current one are dropped, as a new page ends the way forward. With five
    // entries and m_nAt 2, three stay, the new one becomes the fourth and m_nAt becomes 3. With
    // m_nAt -1 the list starts empty.
    m_history.resize(static_cast<size_t>(m_nAt + 1));
    m_history.push_back(std::move(e));
    // Beyond the limit the oldest entry goes; m_nAt is taken from the size afterwards, so it still
    // points at the new last entry.
    if (m_history.size() > kMaxHistory) m_history.erase(m_history.begin());
    m_nAt = static_cast<int>(m_history.size()) - 1;
    UpdateCommandState();
}

bool CNDXBrowserView::Show(const Entry& e) {
    // Link numbers belong to one document, so the old highlight means nothing in the new one.
    m_nHighlight = -1;
    m_bFeedPage = e.feed;
    // The browser menu stores these two as the favourite of a feed page, so they must follow the
    // entry shown, also after going back or forward.
    if (e.feed) {
        m_sFeedUrl = e.feedUrl;
        m_sChannelTitle = e.channelTitle;
    }
    const plat::Rect rc = clientRect();
    m_html.setViewport(rc.width(), rc.height());
    m_html.setHtml(e.html, e.url);
    m_sLastError.clear();
    // Comes after setHtml because the list of images is read from the new document.
    LoadImages();
    // The document is complete: the view takes the focus and keeps the browser in front.
    m_bDocLoaded = true;
    if (exists()) {
        // With a popup open the focus stays there; timer 10 later applies the same rule through
        // KeepInFront.
        if (!m_pPopup) {
            setFocus();
            m_frame.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
        }
        setTimer(10, 500);
        invalidate();
    }
    return true;
}

// Fetches the images of the current document one after the other. The result of the work is
// ignored on purpose: an image that fails, is too large or comes too late is left out, and the
// page is shown without it.
void CNDXBrowserView::LoadImages() {
    std::vector<std::string> wanted;
    for (const std::string& src : m_html.imageSources())
        if (IsWebAddress(src) && static_cast<int>(wanted.size()) < kMaxImages) wanted.push_back(src);
    if (wanted.empty()) return;
    std::vector<std::pair<std::string, std::string>> got;
    Busy busy(*this, "@Loading...");
    RunWebWork(
        [&](const std::function<bool()>& stop) {
            for (const std::string& src : wanted) {
                if (stop()) break;
                plat::net::HttpOptions o;
                o.connectTimeoutMs = 5000;
                o.noDataTimeoutMs = 5000;
                // One slow image can use 10 of the 15 seconds allowed for the set, which leaves 5
                // for the others.
                o.totalTimeoutMs = 10000;
                o.maxBytes = kMaxImageBytes;
                o.stopRequested = stop;
                plat::net::HttpStream s;
                if (!s.open(src, o) || s.httpStatus() < 200 || s.httpStatus() >= 300) continue;
                if (s.contentLength() > kMaxImageBytes) continue;
                std::string body;
                // The size is tested again after reading, since the length announced by the server
                // may be absent or wrong.
                if (s.readAll(body) && static_cast<int64_t>(body.size()) <= kMaxImageBytes) got.emplace_back(src, std::move(body));
            }
            return true;
        },
        kImagesLimitMs);
    // Handed over after the work has ended, so the work itself does not touch m_html.
    for (const auto& [src, data] : got) m_html.addImageData(src, data);
}

void CNDXBrowserView::UpdateCommandState() {
    // With three entries and m_nAt 1, both directions are open: 1 > 0 and 2 < 3. The flags also
    // decide which items the browser menu offers.
    m_bCanBack = m_nAt > 0;
    m_bCanForward = m_nAt >= 0 && m_nAt + 1 < static_cast<int>(m_history.size());
    if (m_frame.m_wndToolBar.exists()) {
        m_frame.m_wndToolBar.EnableButton(kCmdBack, m_bCanBack);
        m_frame.m_wndToolBar.EnableButton(kCmdForward, m_bCanForward);
        m_frame.m_wndToolBar.invalidate();
    }
}

void CNDXBrowserView::GoBack() {
    if (m_nLoading) return;  // one fetch at a time
    if (m_nAt <= 0) return;
    // Works on a copy, so the fetched text does not stay in the history and a failed load leaves
    // the entry as it was. m_nAt moves only after the page is shown.
    Entry e = m_history[static_cast<size_t>(m_nAt - 1)];
    if (!e.feed && IsWebAddress(e.url)) {
        std::string finalUrl;
        if (!Load(e.url, e.html, finalUrl)) return;
    }
    if (!Show(e)) return;
    --m_nAt;
    UpdateCommandState();
}

void CNDXBrowserView::GoForward() {
    if (m_nLoading) return;  // one fetch at a time
    if (m_nAt < 0 || m_nAt + 1 >= static_cast<int>(m_history.size())) return;
    // The same order as in GoBack: copy, fetch, show, then move m_nAt.
    Entry e = m_history[static_cast<size_t>(m_nAt + 1)];
    if (!e.feed && IsWebAddress(e.url)) {
        std::string finalUrl;
        if (!Load(e.url, e.html, finalUrl)) return;
    }
    if (!Show(e)) return;
    ++m_nAt;
    UpdateCommandState();
}

void CNDXBrowserView::Refresh() {
    if (m_nLoading) return;  // one fetch at a time
    if (m_nAt < 0) return;
    // A reference into m_history, so the list must not change before the end of this method.
    // Remember could move the entries; the m_nLoading checks keep other navigation out during the
    // fetches.
    Entry& e = m_history[static_cast<size_t>(m_nAt)];
    if (e.feed) {
        // The feed is read again.
        std::string text, title;
        {
            Busy busy(*this, "@Loading...");
            // A failed download replaces the feed page by the empty one, whereas a failed web page
            // below leaves the old page in place.
            if (!DownloadText(e.feedUrl, text, kFeedDownloadMs)) text.clear();
        }
        e.html = BuildFeedPageHtml(text, &title);
        e.channelTitle = title;
        WriteFeedPage(e.html);
    } else if (IsWebAddress(e.url)) {
        std::string finalUrl;
        if (!Load(e.url, e.html, finalUrl)) return;
    }
    // Read before Show sets the document anew and put back at the end, so the reader stays at the
    // same place.
    const int keep = m_html.scrollY();
    Show(e);
    if (!e.feed) e.html.clear();
    m_html.setScrollY(keep);
}

// Hides and destroys the windows but deletes no object. It can therefore be called from the view's
// own key and menu handlers, which test exists() before they use the window again. The focus goes
// back to the main window if there is one.
void CNDXBrowserView::CloseBrowser() {
    m_nHeldKey = 0;
    if (exists()) show(plat::SW_HIDE);
    if (m_frame.exists()) {
        m_frame.show(plat::SW_HIDE);
        m_frame.destroy();
    }
    if (CMainFrame* f = MainFrame(m_owner); f && f->exists()) {
        f->setFocus();
        f->invalidate();
    }
}

// ---- the pointer and the links --------------------------------------------------------------

int CNDXBrowserView::ElementAtPointer(plat::Point* at) const {
    if (!m_bDocLoaded) return -2;
    // Tries the pointer's own position, then 4 pixels above, then 4 below. The first point that
    // lies in the document decides, even when no link is there. The answer -2 means no loaded
    // document or no such point; a number from 0 up is a link.
    for (int dy : {0, -4, 4}) {
        const plat::Point p{m_ptPointer.x, m_ptPointer.y + dy};
        if (!m_html.containsPoint(p)) continue;
        if (at) *at = p;
        return m_html.linkAt(p);
    }
    return -2;
}

void CNDXBrowserView::Highlight(int link) {
    if (link == m_nHighlight) return;
    // The bordered link gets its look back before another is bordered.
    if (m_nHighlight >= 0) invalidate(m_html.linkRect(m_nHighlight).inflate(6, 6));
    m_nHighlight = link;
    // The border is painted 4 pixels wide outside the link's box, so a margin of 6 repaints it
    // completely.
    if (link >= 0) invalidate(m_html.linkRect(link).inflate(6, 6));
}

void CNDXBrowserView::Step(uint32_t vk) {
    // 1.
    plat::Point p = m_ptPointer;
    switch (vk) {
    case plat::VK_UP: p.y -= 2; break;
    case plat::VK_DOWN: p.y += 2; break;
    case plat::VK_LEFT: p.x -= 4; break;
    case plat::VK_RIGHT: p.x += 4; break;
    default: return;
    }
    // Set after the switch, so only an arrow key can become the held key; other keys have already
    // returned.
    m_nHeldKey = vk;
    const plat::Rect rc = clientRect();
    // 4. Held in the view; at the top and bottom edges the page scrolls instead.
    p.x = std::clamp(p.x, 2, std::max(2, rc.width() - 2));
    // With the pointer at y 11, Up gives 9: the page scrolls up by 10 and the pointer goes to 0,
    // where further steps keep scrolling. In a view 600 high, Down from 590 gives 592: the page
    // scrolls down and the pointer is held at 590.
    if (vk == plat::VK_UP && p.y < 10) {
        m_html.scrollBy(-10);
        p.y = 0;
        invalidate();
    } else if (vk == plat::VK_DOWN && p.y > rc.height() - 10) {
        m_html.scrollBy(10);
        p.y = rc.height() - 10;
        invalidate();
    }
    const plat::Rect oldPointer = plat::Rect::fromSize(m_ptPointer.x - 2, m_ptPointer.y - 2, 20, 24);
    m_ptPointer = p;
    invalidate(oldPointer);
    invalidate(plat::Rect::fromSize(p.x - 2, p.y - 2, 20, 24));
    // 2.-3.
    const int element = ElementAtPointer();
    // Looked up after the move and the scroll, since either can bring another link under the
    // pointer.
    Highlight(element >= 0 ? element : -1);
}

void CNDXBrowserView::Follow(int link) {
    // The number may come from a lookup made before a menu was open, so it is checked against the
    // current list.
    if (link < 0 || static_cast<size_t>(link) >= m_html.links().size()) return;
    const std::string href = m_html.links()[static_cast<size_t>(link)].href;
    if (!href.empty() && href[0] == '#') return;  // a place on the same page
    Navigate(m_html.resolve(href));
}

void CNDXBrowserView::KeepInFront() {
    if (!exists()) return;
    if (m_pPopup) {
        // There are three cases: another window as popup gets the focus, the view itself as marker
        // changes nothing, and without a popup the frame is raised and the view takes the focus.
        if (m_pPopup != this && m_pPopup->exists()) m_pPopup->setFocus();
        return;
    }
    m_frame.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
    setFocus();
}

// ---- keys ----------------------------------------------------------------------------------

bool CNDXBrowserView::preTranslateMessage(plat::Message& msg) {
    // Takes only key presses meant for the view itself and only while no popup is open; the rest
    // goes to the base class. Some keys differ from OnKeyDown: Backspace closes the browser here
    // but goes back there.
    if (msg.message != plat::WM_KEYDOWN || m_pPopup || msg.window != handle()) return plat::Window::preTranslateMessage(msg);
    const uint32_t vk = static_cast<uint32_t>(msg.wParam);
    switch (vk) {
    case plat::VK_BACK:
    case plat::VK_ESCAPE: CloseBrowser(); return true;
    case plat::VK_RETURN: {
        setFocus();
        const int element = ElementAtPointer();
        Highlight(-1);
        if (element >= 0) {
            // Key presses still waiting are thrown away, so a held Enter does not follow a link on
            // the next page as well.
            plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN, handle());
            Follow(element);
        }
        return true;
    }
    case plat::VK_PRIOR:
    case plat::VK_NEXT:
        m_html.scrollBy((vk == plat::VK_PRIOR ? -1 : 1) * (clientRect().height() / 2));
        // After half a page of scrolling another link, or none, lies under the pointer, so the
        // border is removed.
        Highlight(-1);
        invalidate();
        return true;
    case plat::VK_LEFT:
    case plat::VK_UP:
    case plat::VK_RIGHT:
    case plat::VK_DOWN: {
        Step(vk);
        // While the key is held its repeats come faster: each further message of the view
        // waiting in the queue is one more step, until the key is released.
        m_nRepeat = 100;
        plat::Message m;
        while (exists() && plat::peekMessage(m, handle())) {
            if (m.message == plat::WM_KEYUP) {
                m_nHeldKey = 0;
                break;
            }
            // The waits run 100, 92, 84 and so on down to 12 and then stay at 4 ms. The sleep
            // holds up this thread, so nothing is painted between these steps unless a call made
            // by Step does it.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_nRepeat));
            if (m_nRepeat > 8) m_nRepeat -= 8;
            Step(vk);
        }
        return true;
    }
    case 'B': GoBack(); return true;
    case 'F': GoForward(); return true;
    case 'G': ShowBrowserMenu(); return true;
    default: return plat::Window::preTranslateMessage(msg);
    }
}

bool CNDXBrowserView::OnKeyDown(uint32_t vk) {
    // While an arrow key is held, timer 20 does the moving, and repeated key presses from the
    // keyboard are ignored.
    if (m_nHeldKey != 0) return false;
    switch (vk) {
    case plat::VK_BACK: GoBack(); return true;
    case plat::VK_RETURN: {
        if (m_pPopup) return true;
        // Enter is handled in one place: a key message for this window is put together and given
        // to preTranslateMessage.
        plat::Message m;
        m.window = handle();
        m.message = plat::WM_KEYDOWN;
        m.wParam = vk;
        return preTranslateMessage(m);
    }
    case plat::VK_ESCAPE: CloseBrowser(); return true;
    case plat::VK_SPACE: ShowBrowserMenu(); return true;
    case plat::VK_LEFT:
    case plat::VK_UP:
    case plat::VK_RIGHT:
    case plat::VK_DOWN:
        Step(vk);
        m_nRepeat = 50;
        setTimer(20, m_nRepeat);
        return true;
    case plat::VK_TAB: {
        // The next link (Shift: the previous one) under the pointer, scrolled into view.
        const auto& links = m_html.links();
        if (links.empty()) return true;
        const int n = static_cast<int>(links.size());
        const int step = plat::isKeyDown(plat::VK_SHIFT) ? -1 : 1;
        // Wraps at both ends. With five links, Shift+Tab on link 0 gives (0 - 1 + 5) % 5 = 4;
        // adding n keeps the value from going negative. Without a highlight it starts at the first
        // link, or with Shift at the last.
        const int next = m_nHighlight < 0 ? (step > 0 ? 0 : n - 1) : (m_nHighlight + step + n) % n;
        const plat::Rect r = links[static_cast<size_t>(next)].rect;
        const int h = clientRect().height();
        // The rectangles in the list are measured from the top of the page. In a view 600 high, a
        // link at 1000 that is out of sight sets the scroll position to 800, a third of the way
        // down the view.
        if (r.top < m_html.scrollY() || r.bottom > m_html.scrollY() + h) m_html.setScrollY(r.top - h / 3);
        // The scroll position is read again here, because the document may not have scrolled as
        // far as asked.
        m_ptPointer = {std::clamp((r.left + r.right) / 2, 2, std::max(2, clientRect().width() - 2)),
                       (r.top + r.bottom) / 2 - m_html.scrollY()};
        // Cleared first, because Highlight does nothing when the number is unchanged, as on a page
        // with a single link.
        m_nHighlight = -1;
        Highlight(next);
        invalidate();
        return true;
    }
    case 'Z':
    case plat::VK_ZOOM: OpenZoomControl(); return true;
    case 'G':
        if (plat::isKeyDown(plat::VK_CONTROL)) {
            ShowBrowserMenu();
            return true;
        }
        return false;
    default: return false;  // keys for forms and script have no taker here
    }
}

bool CNDXBrowserView::OnAppCommand(plat::LParam lParam) {
    // The command counts as handled even when it is dropped during a fetch, so it is not passed on
    // to the main window.
    if (m_nLoading) return true;  // one fetch at a time
    switch (plat::appCommandCode(lParam)) {
    // Posted as a key press, so it takes the same way as the keyboard; so do the two page keys
    // below.
    case 1: post(plat::WM_KEYDOWN, plat::VK_BACK, 0); break;
    case 11:
    case 49: GoForward(); break;
    case 12:
    case 50: GoBack(); break;
    case 51: post(plat::WM_KEYDOWN, plat::VK_PRIOR, 0); break;
    case 52: post(plat::WM_KEYDOWN, plat::VK_NEXT, 0); break;
    case 203: ShowBrowserMenu(); break;
    default:
        // Commands the browser has no use for go to the main window, with the view as their
        // source.
        if (CMainFrame* f = MainFrame(m_owner); f && f->exists()) f->send(plat::WM_APPCOMMAND, handle(), lParam);
        break;
    }
    return true;
}

// ---- the menu -----------------------------------------------------------------------------

void CNDXBrowserView::ShowBrowserMenu() {
    if (m_nLoading) return;  // one fetch at a time
    // 1.
    if (m_pPopup || !exists()) return;
    setFocus();
    // 2.
    const int element = ElementAtPointer();
    Highlight(-1);
    // Decided before the menu opens, as the choice "Go" has to follow the link that was under the
    // pointer at that time.
    const bool overLink = element >= 0;
    // 3.
    killTimer(10);
    CMainFrame* f = MainFrame(m_owner);
    // Set only while the menu is up and taken back right after it ends, before the other exits of
    // this method.
    if (f) f->m_fontState.bScalingSuspended = true;
    // 4.
    CPopMenu menu(handle(), f ? f->FindPanelStyle("popMenu") : nullptr, true);
    if (overLink) menu.AddItem(1, "@Go");
    if (m_bCanBack) menu.AddItem(5, "@Back");
    if (m_bCanForward) menu.AddItem(6, "@Forward");
    menu.AddItem(7, "@Refresh");
    menu.AddItem(2, "@Add To Favorites");
    menu.AddItem(3, "@New Link");
    menu.AddItem(4, "@Close Browser");
    menu.AddItem(10, "@Close Menu");
    // The first useful choice is preselected: the link if there is one, then Back, then Forward,
    // then Refresh, which is offered in each case.
    menu.SelectById(overLink ? 1 : (m_bCanBack ? 5 : (m_bCanForward ? 6 : 7)));
    // Points to a local object, so it has to be cleared on each way out of this method.
    m_pPopup = &menu;
    // 5.
    const int chosen = f ? f->RunPopMenu(menu) : (menu.DoModal() == IDOK ? menu.GetSelectedId() : -1);
    if (menu.exists()) menu.show(plat::SW_HIDE);
    if (f) f->m_fontState.bScalingSuspended = false;
    // The browser may have been closed while the menu ran; without a window there is nothing left
    // to act on.
    if (!exists()) {
        m_pPopup = nullptr;
        return;
    }
    invalidate();
    // 6.-7.
    if (chosen != 3) m_pPopup = nullptr;
    // m_pPopup is already cleared for choices other than 3, because Show takes the focus, and
    // OpenZoomControl works, only without a popup.
    switch (chosen) {
    case 1:
        plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN, handle());
        Follow(element);
        break;
    case 2: {
        const std::string title = m_bFeedPage ? m_sChannelTitle : m_html.title();
        // For a feed page the feed's own address is stored, not that of the generated page, so
        // that the favourite reads the feed again.
        const std::string url = m_bFeedPage ? m_sFeedUrl : CurrentAddress();
        if (!m_owner.m_arCategories.empty()) {
            const std::string cat = m_owner.PickCategory("Category", false);
            // An empty answer from the category choice adds nothing.
            if (!cat.empty()) m_owner.AddWebPlace(title, url, cat, m_bFeedPage);
        } else {
            m_owner.AddWebPlace(title, url, "", m_bFeedPage);
        }
        if (exists()) setTimer(10, 500);
        break;
    }
    case 3:
        // m_pPopup stays set during this command, so the view leaves the focus alone until it
        // returns.
        m_owner.OnCommand("_web_new_link_", -1);
        m_pPopup = nullptr;
        break;
    case 4: CloseBrowser(); break;
    case 12:
        if (!OpenZoomControl() && exists()) setTimer(10, 500);
        break;
    case 5:
    case 6:
    case 7:
        if (chosen == 5) GoBack();
        else if (chosen == 6) GoForward();
        else Refresh();
        if (exists()) setTimer(10, 500);
        break;
    default:
        if (exists()) setTimer(10, 500);
        break;
    }
}

// ---- zoom ---------------------------------------------------------------------------------

plat::Rect CNDXBrowserView::ZoomPlacement(int w, int h) const {
    plat::Rect r{0, 0, w, h};
    // The values are percentages of the given size, taken from both sides. With a width of 1000, a
    // zoom of 5 gives 50 to 950, and an offset of 2 moves that to 70 to 970. Positive zoom makes
    // the view smaller and negative makes it larger than the area.
    const int dx = m_nHZoom * w / 100, dy = m_nVZoom * h / 100;
    r = {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
    return r.offset(m_nHOffset * w / 100, m_nVOffset * h / 100);
}

void CNDXBrowserView::ApplyZoom() {
    if (!exists()) return;
    const plat::Size s = plat::screenSize();
    move(ZoomPlacement(s.cx, s.cy), true);
    invalidate();
}

// Smaller numbers mean a larger view, so zooming in and widening count down. Each step is 1
// percent of the screen at each side.
void CNDXBrowserView::ZoomIn() { --m_nHZoom, --m_nVZoom, ApplyZoom(); }
void CNDXBrowserView::ZoomOut() { ++m_nHZoom, ++m_nVZoom, ApplyZoom(); }
void CNDXBrowserView::WidenH() { --m_nHZoom, ApplyZoom(); }
void CNDXBrowserView::NarrowH() { ++m_nHZoom, ApplyZoom(); }
void CNDXBrowserView::WidenV() { --m_nVZoom, ApplyZoom(); }
void CNDXBrowserView::NarrowV() { ++m_nVZoom, ApplyZoom(); }
void CNDXBrowserView::MoveLeft() { --m_nHOffset, ApplyZoom(); }
void CNDXBrowserView::MoveRight() { ++m_nHOffset, ApplyZoom(); }
void CNDXBrowserView::MoveUp() { --m_nVOffset, ApplyZoom(); }
void CNDXBrowserView::MoveDown() { ++m_nVOffset, ApplyZoom(); }
void CNDXBrowserView::IncEdges() {
    for (int& c : m_nCrop) ++c;
    ApplyZoom();
}
void CNDXBrowserView::DecEdges() {
    for (int& c : m_nCrop)
        if (c > 0) --c;
    ApplyZoom();
}
// Resets just the numbers and moves no window, so it can be used while the window is being
// created; ResetZoom also moves it.
void CNDXBrowserView::ClearZoom() {
    m_nHZoom = m_nHOffset = m_nVZoom = m_nVOffset = 0;
    for (int& c : m_nCrop) c = 0;
}
void CNDXBrowserView::ResetZoom() {
    ClearZoom();
    ApplyZoom();
}
void CNDXBrowserView::SetZoom(int value) {
    m_nHZoom = value;
    ApplyZoom();
}

bool CNDXBrowserView::OpenZoomControl() {
    if (m_pPopup || !exists()) return false;
    m_pZoom = std::make_unique<CZoomCtrl>();
    // The control works through the frame, so the frame's copies are brought up to date before it
    // opens.
    m_frame.SyncZoomValues();
    if (!m_pZoom->OpenOverBrowser(&m_frame)) {
        m_pZoom.reset();
        return false;
    }
    killTimer(10);
    // The control stays open after this method returns, which is why it is a member. While
    // m_pPopup points to it, a second control or a menu is refused.
    m_pPopup = m_pZoom.get();
    m_pZoom->m_onClosed = [this] {
        // m_pZoom is not released here, because the control is still running this callback; the
        // next opening replaces it.
        m_pPopup = nullptr;
        if (exists()) {
            setTimer(10, 500);
            setFocus();
        }
    };
    return true;
}

// ---- painting ---------------------------------------------------------------------------------

void CNDXBrowserView::Paint(plat::Canvas& dc) {
    const plat::Rect rc = clientRect();
    // The size is compared again, so the page is laid out for the present window even if no size
    // message has come yet.
    if (m_html.viewport().cx != rc.width() || m_html.viewport().cy != rc.height())
        m_html.setViewport(rc.width(), rc.height());
    // Rendered into a bitmap first and copied in one go. The link border, the pointer and the note
    // follow in that order, so the note lies on top.
    m_html.render(m_page, 0xFFFFFF);
    dc.blit(0, 0, m_page.width(), m_page.height(), m_page, 0, 0);
    // The link under the pointer: a 4-pixel border around it.
    if (m_nHighlight >= 0) {
        const BorderLook& b = LinkBorder();
        // The box is widened by the border's own width, so the border lies around the link and
        // does not cover its text.
        dc.frameRect(m_html.linkRect(m_nHighlight).inflate(b.width, b.width), b.color, b.width);
    }
    // The pointer: an arrow, or a hand over a link.
    const plat::Point p = m_ptPointer;
    const bool hand = m_nHighlight >= 0;
    std::vector<plat::Point> shape;
    if (hand) {
        // Both shapes start at the pointer's position, so their first corner is the point that
        // ElementAtPointer looks up.
        shape = {{p.x, p.y}, {p.x + 4, p.y}, {p.x + 4, p.y + 6}, {p.x + 12, p.y + 8}, {p.x + 12, p.y + 18},
                 {p.x + 2, p.y + 18}, {p.x - 3, p.y + 10}, {p.x, p.y + 9}};
    } else {
        shape = {{p.x, p.y}, {p.x, p.y + 16}, {p.x + 4, p.y + 12}, {p.x + 7, p.y + 19}, {p.x + 9, p.y + 18},
                 {p.x + 6, p.y + 11}, {p.x + 11, p.y + 11}};
    }
    dc.save();
    dc.setPen(plat::Pen::solid(plat::rgb(0, 0, 0)));
    dc.setBrush(plat::Brush::solid(plat::rgb(255, 255, 255)));
    dc.polygon(shape);
    if (!m_sBusy.empty()) {
        // Centred 300 pixels wide: in a view 800 wide it runs from 250 to 550, and from 8 to 48
        // down.
        plat::Rect note = plat::Rect::fromSize(rc.width() / 2 - 150, 8, 300, 40);
        dc.fillRect(note, plat::rgb(0, 0, 0x80));
        dc.setTextColor(plat::rgb(255, 255, 255));
        dc.setBackTransparent(true);
        dc.drawText(m_sBusy, note, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
    }
    dc.restore();
}

// ==== the frame ===================================================================================

CNDXBrowserFrame::CNDXBrowserFrame(CWebProvider& owner) : m_owner(owner) {
    // Only the object is made here; its window comes in Create. Because the object exists from the
    // start, the host can hold a pointer to the view while the browser is closed.
    m_pView = std::make_unique<CNDXBrowserView>(owner, *this);
    onMessage(plat::WM_SIZE, [this](plat::WParam, plat::LParam) -> plat::LResult {
        const plat::Rect rc = clientRect();
        OnSize(rc.width(), rc.height());
        return 0;
    });
    // The toolbar's commands go to the view.
    onCommandRange(1, 0xFFFF, [this](int id) {
        if (m_pView && m_pView->exists()) m_pView->send(plat::WM_COMMAND, static_cast<plat::WParam>(id), 0);
    });
    onMessage(plat::WM_APPCOMMAND, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        if (m_pView && m_pView->exists()) m_pView->OnAppCommand(l);
        return 1;
    });
}

CNDXBrowserFrame::~CNDXBrowserFrame() {
    // Done before the members go, as the handlers of this window use m_pView and the toolbar.
    if (exists()) destroy();
}

// Creates the frame window, then the strip, the view and the toolbar as its children. False means
// that the frame itself could not be created. It can run again after CloseBrowser, because the
// objects stay.
bool CNDXBrowserFrame::Create(plat::WindowHandle parent, const plat::Rect& rc) {
    CKetTVPVRApp* app = GetApp();
    plat::CreateParams cp;
    cp.className = "NuvadexBrowserFrame";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = parent;
    cp.controlId = kFrameId;
    cp.background = plat::rgb(0, 0, 0);
    if (!create(cp)) return false;
    const plat::Color toolBack = app ? app->m_clrToolBack : plat::rgb(212, 208, 200);
    plat::CreateParams strip;
    strip.className = "NuvadexBrowserStrip";
    strip.style = plat::WS_CHILD | plat::WS_VISIBLE;
    strip.parent = handle();
    strip.controlId = kStripId;
    strip.background = toolBack;
    m_wndStrip.create(strip);
    plat::CreateParams view;
    view.className = "NuvadexBrowserView";
    view.style = plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_CLIPCHILDREN;
    view.rect = clientRect();
    view.parent = handle();
    view.controlId = kViewId;
    view.background = plat::rgb(255, 255, 255);
    m_pView->create(view);
    if (app) {
        m_wndToolBar.m_clrBack = app->m_clrToolBack;
        // A colour of 0 counts as not set and leaves the toolbar's own.
        if (app->m_clrToolSel) m_wndToolBar.m_clrHot = app->m_clrToolSel;
    }
    m_wndToolBar.Create(handle(), kToolBarId, plat::Rect{0, 0, rc.width(), kStripHeight});
    m_wndToolBar.LoadToolBar(204);
    m_wndToolBar.SetImageLists(CExToolBar::kButtonWidth, 204, 0, 0);
    m_wndToolBar.EnableButton(kCmdMain, false);  // no taker
    m_wndToolBar.EnableButton(kCmdBack, false);
    m_wndToolBar.EnableButton(kCmdForward, false);
    // Counted after LoadToolBar and before OnSize, which needs the width for centring. Seven
    // buttons give (7 - 2) * 32 = 160.
    m_nToolBarWidth = (static_cast<int>(m_wndToolBar.m_buttons.size()) - 2) * 32;
    const plat::Rect client = clientRect();
    OnSize(client.width(), client.height());
    return true;
}

void CNDXBrowserFrame::OnSize(int cx, int cy) {
    // With a width of 1000 and 160 for the buttons, the strip takes 420 pixels and the toolbar the
    // rest from there, which puts the buttons in the middle. A window narrower than the buttons
    // gets a strip of width 0.
    const int stripWidth = std::max(0, (cx - m_nToolBarWidth) / 2);
    if (m_wndStrip.exists()) m_wndStrip.move(plat::Rect::fromSize(0, 0, stripWidth, kStripHeight));
    if (m_wndToolBar.exists()) m_wndToolBar.move(plat::Rect{stripWidth, 0, cx, kStripHeight});
    // The view fills what is left below the 24-pixel strip. The exists() tests are needed because
    // a size message can come before the children are created.
    if (m_pView && m_pView->exists()) m_pView->move(plat::Rect::fromSize(0, kStripHeight, cx, std::max(0, cy - kStripHeight)));
}

plat::Window* CNDXBrowserFrame::GetZoomWindow() { return m_pView && m_pView->exists() ? m_pView.get() : nullptr; }

// The view holds the real values; the frame's fields are copies for the zoom control. The loop
// counts by m_nEdges, so m_nCrop needs at least as many elements.
void CNDXBrowserFrame::SyncZoomValues() {
    m_nZoomX = m_pView->m_nHZoom;
    m_nZoomY = m_pView->m_nVZoom;
    m_nOffsetX = m_pView->m_nHOffset;
    m_nOffsetY = m_pView->m_nVOffset;
    for (size_t i = 0; i < m_nEdges.size(); ++i) m_nEdges[i] = m_pView->m_nCrop[i];
}

// In this group the view changes and moves first, and then the frame's copies are refreshed from
// it.
void CNDXBrowserFrame::ZoomIn() { m_pView->ZoomIn(), SyncZoomValues(); }
void CNDXBrowserFrame::ZoomOut() { m_pView->ZoomOut(), SyncZoomValues(); }
void CNDXBrowserFrame::WidenH() { m_pView->WidenH(), SyncZoomValues(); }
void CNDXBrowserFrame::NarrowH() { m_pView->NarrowH(), SyncZoomValues(); }
void CNDXBrowserFrame::WidenV() { m_pView->WidenV(), SyncZoomValues(); }
void CNDXBrowserFrame::NarrowV() { m_pView->NarrowV(), SyncZoomValues(); }
void CNDXBrowserFrame::MoveLeft() { m_pView->MoveLeft(), SyncZoomValues(); }
void CNDXBrowserFrame::MoveRight() { m_pView->MoveRight(), SyncZoomValues(); }
void CNDXBrowserFrame::MoveUp() { m_pView->MoveUp(), SyncZoomValues(); }
void CNDXBrowserFrame::MoveDown() { m_pView->MoveDown(), SyncZoomValues(); }
void CNDXBrowserFrame::IncEdges() { m_pView->IncEdges(), SyncZoomValues(); }
void CNDXBrowserFrame::DecEdges() { m_pView->DecEdges(), SyncZoomValues(); }
void CNDXBrowserFrame::ResetZoom() { m_pView->ResetZoom(), SyncZoomValues(); }

void CNDXBrowserFrame::SetZoom(int zoomX, int zoomY, int offsetX, int offsetY) {
    m_pView->m_nHZoom = zoomX;
    m_pView->m_nVZoom = zoomY;
    m_pView->m_nHOffset = offsetX;
    m_pView->m_nVOffset = offsetY;
    // The edges are not passed in but taken from the frame's own copy. This has to happen before
    // SyncZoomValues, which copies in the other direction.
    for (size_t i = 0; i < m_nEdges.size(); ++i) m_pView->m_nCrop[i] = m_nEdges[i];
    m_pView->ApplyZoom();
    SyncZoomValues();
}

// ==== the provider's browser =======================================================================

namespace {

// Joins the provider to one frame that lives as long as the host. Whether the browser is open is
// read from the frame's window, so the methods answer null or false, or do nothing, while it is
// closed.
class CBrowserHost : public CWebBrowserHost {
public:
    explicit CBrowserHost(CWebProvider& owner) : m_owner(owner), m_frame(owner) {}
    plat::Window* Window() override { return m_frame.exists() ? m_frame.GetView() : nullptr; }
    void OpenAddress(const std::string& url, bool rss) override {
        CNDXBrowserView* view = m_frame.GetView();
        if (!m_frame.exists()) {
            // 1. The frame over the whole screen, owned by the shell's window.
            CKetTVPVRApp* app = GetApp();
            plat::Rect rc = app ? app->m_rcFullScreen : plat::Rect{};
            const plat::Size screen = plat::screenSize();
            // Falls back to the whole screen when no usable full-screen area is set.
            if (rc.width() < 1 || rc.height() < 1) rc = plat::Rect{0, 0, screen.cx, screen.cy};
            CMainFrame* f = m_owner.Frame();
            if (!m_frame.Create(f ? f->handle() : plat::kNoWindow, rc)) return;
            // The order matters: Prepare needs the size of the created window, and the frame is
            // raised and focused before the fetch, so that the waiting note is visible.
            view->Prepare();
            m_frame.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            view->setFocus();
        }
        // 2.
        view->OpenAddress(url, rss);
    }
    void ShowMenu() override {
        if (m_frame.exists()) m_frame.GetView()->ShowBrowserMenu();
    }
    bool OnAppCommand(plat::WindowHandle, plat::LParam lParam) override {
        // False while the browser is closed tells the caller that the command was not taken.
        return m_frame.exists() && m_frame.GetView()->OnAppCommand(lParam);
    }
    CZoomBrowserTarget* ZoomTarget() override { return m_frame.exists() ? &m_frame : nullptr; }

private:
    CWebProvider& m_owner;
    CNDXBrowserFrame m_frame;
};

} // namespace

std::unique_ptr<CWebBrowserHost> MakeBrowserHost(CWebProvider& owner) { return std::make_unique<CBrowserHost>(owner); }
