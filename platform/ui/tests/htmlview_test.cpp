// The HTML view: layout, links and their rectangles, hit tests, scrolling, pictures handed
// in with a size limit, and the picture it renders.
#include <gtest/gtest.h>

#include <string>

#include "plat/gfx/image.h"
#include "plat/ui/htmlview.h"
#include "ui_test_app.h"

namespace {

// Each link is probed at the centre of its own rectangle, so the hit tests follow whatever layout
// the fonts give instead of fixed pixel positions.
TEST(HtmlView, LinksTheirRectanglesAndHitTests) {
    plat::HtmlView v;
    EXPECT_TRUE(v.empty());
    v.setViewport(400, 300);
    v.setHtml("<html><head><title> The title </title></head><body>"
              "<p>Plain <a href=\"one.html\">first <b>link</b></a> and more text</p>"
              "<p><a href=\"http://other.example/two\">second</a></p>"
              "<p><a name=\"anchor\">no address</a></p></body></html>",
              "http://host.example/dir/page.html");
    EXPECT_FALSE(v.empty());
    EXPECT_EQ(v.title(), "The title");
    // The third anchor has a name but no href, so it adds no link.
    ASSERT_EQ(v.links().size(), 2u);  // the runs of one address make one link
    EXPECT_EQ(v.links()[0].href, "one.html");
    EXPECT_EQ(v.resolve(v.links()[0].href), "http://host.example/dir/one.html");
    // resolve takes any reference, not just a link of the page; a leading slash replaces the whole
    // path, so /dir/ drops out.
    EXPECT_EQ(v.resolve("/x?y=1"), "http://host.example/x?y=1");
    const plat::Rect a = v.linkRect(0), b = v.linkRect(1);
    EXPECT_GT(a.width(), 20);
    // The same as b.top >= a.bottom: the second paragraph's link may touch the first but not
    // overlap it.
    EXPECT_GT(b.top, a.bottom - 1);
    EXPECT_EQ(v.linkAt({(a.left + a.right) / 2, (a.top + a.bottom) / 2}), 0);
    EXPECT_EQ(v.linkAt({(b.left + b.right) / 2, (b.top + b.bottom) / 2}), 1);
    // Five pixels left of the link lies the word before it: no link there, hence -1, yet still a
    // point of the view.
    EXPECT_EQ(v.linkAt({a.left - 5, (a.top + a.bottom) / 2}), -1);
    EXPECT_TRUE(v.containsPoint({a.left - 5, (a.top + a.bottom) / 2}));
    EXPECT_FALSE(v.containsPoint({-1, 5}));
    // An index past the last link gives an empty rectangle.
    EXPECT_EQ(v.linkRect(7), plat::Rect{});
    v.clear();
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(v.links().empty());
}

TEST(HtmlView, LinksInTableCellsSitOnTheirText) {
    plat::HtmlView v;
    v.setViewport(500, 300);
    v.setHtml("<body><table border=0 width=100% bgcolor=#000080><tr><td>left cell</td>"
              "<td align=right><a href=\"http://x/cell\"><font color=#ffffff>WWWWWWWW</font></a></td></tr></table>"
              "<p>x</p></body>",
              "file:///tmp/page.htm");
    ASSERT_EQ(v.links().size(), 1u);
    const plat::Rect r = v.linkRect(0);
    EXPECT_GT(r.left, 250);  // right-aligned in the second cell
    plat::Image shot;
    v.render(shot);
    // The link's white letters lie inside its rectangle, on the cell's blue (the page's
    // margin right of the table is white too).
    int white = 0, whiteOutside = 0;
    // The columns end at 491 to stay clear of the white margin. White above or below the link's
    // rows is not counted as outside.
    for (int y = 3; y < r.bottom + 4; ++y)
        for (int x = 201; x < 492; ++x) {
            if (shot.colorAt(x, y) != plat::rgb(255, 255, 255)) continue;
            if (r.inflate(1, 1).contains({x, y})) ++white;
            else if (y >= r.top && y < r.bottom) ++whiteOutside;
        }
    // Without this, a page that drew no letters would pass the check for stray white.
    EXPECT_GT(white, 20);
    EXPECT_EQ(whiteOutside, 0);
}

TEST(HtmlView, ScrollStaysWithinTheContent) {
    plat::HtmlView v;
    v.setViewport(300, 200);
    std::string html = "<body>";
    // Every row needs its own address, or the rows would merge into one link and index 10 would
    // not exist.
    for (int i = 0; i < 50; ++i) html += "<p><a href=\"#" + std::to_string(i) + "\">row</a></p>";
    v.setHtml(html + "</body>", "http://h/");
    const int content = v.contentHeight();
    // With a view 200 high this leaves over 400 to scroll, so the moves to 100 and 300 below are
    // not cut short.
    ASSERT_GT(content, 600);
    const plat::Rect before = v.linkRect(10);
    v.scrollBy(100);
    EXPECT_EQ(v.scrollY(), 100);
    // Link rectangles are in view coordinates: scrolling down by 100 moves them up by 100.
    EXPECT_EQ(v.linkRect(10), before.offset(0, -100));
    v.setScrollY(1 << 20);
    // The furthest position shows the last 200 pixels of content at the bottom of the view.
    EXPECT_EQ(v.scrollY(), content - 200);
    v.scrollBy(-(1 << 20));
    EXPECT_EQ(v.scrollY(), 0);
    // A new page starts at the top.
    v.setScrollY(300);
    v.setHtml(html, "http://h/");
    EXPECT_EQ(v.scrollY(), 0);
}

TEST(HtmlView, PicturesAreHandedInWithinTheSizeLimit) {
    plat::HtmlView v;
    v.setViewport(200, 150);
    v.setHtml("<body style=\"margin:0\"><img src=\"pic.png\"><img src=\"/big.png\"><img src=\"pic.png\"></body>",
              "http://h/a/");
    // Addresses come resolved and in page order, and the picture used twice is listed once.
    EXPECT_EQ(v.imageSources(), (std::vector<std::string>{"http://h/a/pic.png", "http://h/big.png"}));
    plat::Image green(30, 20);
    green.fill(0xFF00FF00);
    const std::vector<uint8_t> png = green.encode("PNG");
    const std::string data(png.begin(), png.end());
    plat::Image big(300, 10);
    big.fill(0xFF0000FF);
    const std::vector<uint8_t> bigPng = big.encode("PNG");
    // A valid PNG, but 300 wide against a limit of 256.
    EXPECT_FALSE(v.addImageData("http://h/big.png", std::string(bigPng.begin(), bigPng.end()), 256));
    // Refused data does not use up the address: the real picture is accepted for it next.
    EXPECT_FALSE(v.addImageData("http://h/a/pic.png", "not a picture"));
    EXPECT_TRUE(v.addImageData("http://h/a/pic.png", data));
    plat::Image shot;
    v.render(shot);
    ASSERT_EQ(shot.width(), 200);
    ASSERT_EQ(shot.height(), 150);
    bool green_seen = false, blue_seen = false;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            green_seen = green_seen || shot.colorAt(x, y) == plat::rgb(0, 255, 0);
            blue_seen = blue_seen || shot.colorAt(x, y) == plat::rgb(0, 0, 255);
        }
    EXPECT_TRUE(green_seen);
    EXPECT_FALSE(blue_seen);
    // The far corner lies beyond the pictures and shows the page's white background.
    EXPECT_EQ(shot.colorAt(199, 149), plat::rgb(255, 255, 255));
}

} // namespace
