#pragma once
// A laid-out HTML document without script: the page of a simple browser. It lays the HTML
// out at a width, knows its links (address and rectangle), answers what lies under a point,
// scrolls, and renders the visible part into a picture. Pictures of the page are never
// fetched by the view itself: the caller asks for the addresses it needs, fetches them as it
// sees fit and hands the pictures in.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"

namespace plat {

class HtmlView {
public:
    struct Link {
        std::string href;  // as written in the page
        Rect rect;         // document coordinates (the union of its pieces)
    };

    HtmlView();
    ~HtmlView();
    HtmlView(const HtmlView&) = delete;
    HtmlView& operator=(const HtmlView&) = delete;

    // Replaces the page (pictures handed in before stay until clear()); the scroll returns
    // to the top. Relative addresses resolve against baseUrl.
    void setHtml(std::string_view html, const std::string& baseUrl);
    void clear();
    bool empty() const;
    const std::string& baseUrl() const;
    // The page's title ("<title>"), empty when none.
    std::string title() const;
    // An address of the page made absolute against the base.
    std::string resolve(std::string_view href) const;

    // The viewport: the layout width and the visible height.
    void setViewport(int width, int height);
    Size viewport() const;
    int contentHeight() const;
    // The top of the visible part in document coordinates, held within the content.
    int scrollY() const;
    void setScrollY(int y);
    void scrollBy(int dy);

    // The links in document order.
    const std::vector<Link>& links() const;
    // The link under a viewport point (-1 none) and whether the point lies on the page.
    int linkAt(Point viewportPoint) const;
    bool containsPoint(Point viewportPoint) const;
    // A link's rectangle in viewport coordinates.
    Rect linkRect(int index) const;

    // The picture addresses the page uses (resolved), each once, in document order.
    std::vector<std::string> imageSources() const;
    // A picture's file for an address of imageSources(), decoded when it is a picture no
    // wider or higher than maxSide (checked before decoding); the page is laid out again.
    // False when it was not taken.
    bool addImageData(const std::string& resolvedUrl, std::string_view data, int maxSide = 4096);

    // The visible part drawn into img (made anew when its size is not the viewport's).
    void render(Image& img, uint32_t background = 0xFFFFFF) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace plat
