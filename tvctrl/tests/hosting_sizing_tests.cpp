// Placement of the picture in the video window: aspect, zoom, offset and crop; the
// built-in picture's place; screen capture file names.
#include <gtest/gtest.h>

#include "TVCont.h"

using plat::Rect;

TEST(HostingSizing, DestinationRectangles) {
    struct Case {
        int W, H;
        CTVCont::CVideoPlacement v;
        std::optional<plat::Size> native;
        Rect want;
    };
    const Case cases[] = {
        {800, 600, {2, 0, 0, 0, 0}, {}, {0, 75, 800, 525}},
        {800, 600, {1, 0, 0, 0, 0}, {}, {0, 0, 800, 600}},
        {1000, 300, {1, 0, 0, 0, 0}, {}, {300, 0, 700, 300}},
        {800, 600, {0, 0, 0, 0, 0}, {}, {0, 0, 800, 600}},
        // Automatic: the shape with the smaller margin; ties go to 16:9.
        {800, 450, {3, 0, 0, 0, 0}, {}, {0, 0, 800, 450}},
        {640, 480, {3, 0, 0, 0, 0}, {}, {0, 0, 640, 480}},
        {700, 500, {3, 0, 0, 0, 0}, {}, {17, 0, 683, 500}},
        // Native aspect from the renderer; without an answer the picture is stretched.
        {800, 600, {-1, 0, 0, 0, 0}, plat::Size{16, 10}, {0, 50, 800, 550}},
        {800, 600, {-1, 0, 0, 0, 0}, std::nullopt, {0, 0, 800, 600}},
        // Zoom grows both sides by a percentage of the size; offsets move the result.
        {400, 300, {0, 10, 0, 0, 0}, {}, {-40, 0, 440, 300}},
        {400, 300, {0, 0, 20, 0, 0}, {}, {0, -60, 400, 360}},
        {400, 300, {0, 0, 0, 10, -10}, {}, {40, -30, 440, 270}},
        {800, 600, {2, 10, 10, 5, 0}, {}, {-40, 30, 920, 570}},
    };
    for (const Case& c : cases) {
        const Rect got = CTVCont::PlaceVideo(c.W, c.H, c.v, c.native ? &*c.native : nullptr);
        EXPECT_EQ(got, c.want) << c.W << "x" << c.H << " mode " << c.v.nAspectMode << " zoom " << c.v.nZoomX << ","
                               << c.v.nZoomY << " off " << c.v.nOffX << "," << c.v.nOffY;
    }
}

TEST(HostingSizing, AspectRectAndCropAndPicture) {
    Rect out;
    CTVCont::CalcAspectRect({0, 0, 800, 600}, 2, &out);
    EXPECT_EQ(out, (Rect{0, 75, 800, 450}));
    CTVCont::CalcAspectRect({0, 0, 1000, 300}, 1, &out);
    EXPECT_EQ(out, (Rect{300, 0, 400, 300}));

    const int32_t lr[4] = {5, 0, 5, 0};
    EXPECT_EQ(CTVCont::CropSource(720, 576, lr), (Rect{36, 0, 36 + 648, 576}));
    const int32_t top[4] = {0, 10, 0, 0};
    EXPECT_EQ(CTVCont::CropSource(720, 576, top), (Rect{0, 57, 720, 576}));
    const int32_t none[4] = {0, 0, 0, 0};
    EXPECT_EQ(CTVCont::CropSource(720, 576, none), (Rect{0, 0, 720, 576}));

    Rect r{10, 10, 100, 100};
    CTVCont::DeflateRect(&r, 5, 10);
    EXPECT_EQ(r, (Rect{15, 20, 95, 90}));

    // Shrunk in proportion below a width of 1000, centred.
    EXPECT_EQ(CTVCont::PictureRect({0, 0, 500, 400}, 269, 245), (Rect{183, 139, 183 + 134, 139 + 122}));
    EXPECT_EQ(CTVCont::PictureRect({0, 0, 1200, 600}, 269, 245), (Rect{465, 177, 465 + 269, 177 + 245}));
}

TEST(HostingSizing, ScreenCapNames) {
    EXPECT_EQ(CTVCont::ScreenCapName("capture1"), "capture1.bmp");
    EXPECT_EQ(CTVCont::ScreenCapName("shot.jpg"), "shot.bmp");
    EXPECT_EQ(CTVCont::ScreenCapName("D:\\Caps.old\\shot"), "D:\\Caps.bmp");
    EXPECT_EQ(CTVCont::ScreenCapName("/tmp/a.b.c"), "/tmp/a.b.bmp");
    // A full stop in a folder's name is not the file's extension.
    EXPECT_EQ(CTVCont::ScreenCapName("/tmp/caps.old/shot"), "/tmp/caps.old/shot.bmp");
}
