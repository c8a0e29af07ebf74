#include "App/PanelPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace meterlark::placement {
namespace {

// A 1000 x 800 visible frame whose lower-left corner is at (0, 100): a bar of 100 at the bottom
// is not part of it.
const Rect kVisible{{0, 100}, {1000, 800}};

struct PointerCase {
    std::string name;
    Point pointer;
    Size content;
    Rect expectedFrame;
    bool vertical = false;
    bool horizontal = false;
};

TEST(PanelPlacementTest, PointerAnchorPlacesCentredAboveAndClamps) {
    const std::vector<PointerCase> cases = {
        {"middle", {500, 400}, {340, 300}, {{330, 416}, {340, 300}}},
        {"far right", {990, 400}, {340, 300}, {{660, 416}, {340, 300}}},
        {"far left", {5, 400}, {340, 300}, {{0, 416}, {340, 300}}},
        {"near the top", {500, 850}, {340, 300}, {{330, 600}, {340, 300}}},
        {"below the visible frame", {500, 20}, {340, 300}, {{330, 100}, {340, 300}}},
        {"odd content width keeps the half point", {500, 400}, {341, 300}, {{329.5, 416}, {341, 300}}},
        {"taller than the visible frame", {500, 400}, {340, 2000}, {{330, 100}, {340, 800}}, true, false},
        {"wider than the visible frame", {500, 400}, {1500, 300}, {{0, 416}, {1000, 300}}, false, true},
        {"exactly the visible height needs no scroller", {500, 400}, {340, 800}, {{330, 100}, {340, 800}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = fitAndPlace(kVisible, c.content, PointerAnchor{c.pointer});
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(placed->frame, c.expectedFrame);
        EXPECT_EQ(placed->verticalScroller, c.vertical);
        EXPECT_EQ(placed->horizontalScroller, c.horizontal);
    }
}

TEST(PanelPlacementTest, VisibleFrameWithoutAreaPlacesNothing) {
    for (const Size& size : {Size{0, 800}, Size{1000, 0}, Size{-5, 800}, Size{std::nan(""), 800}}) {
        EXPECT_FALSE(fitAndPlace({{0, 0}, size}, {340, 300}, PointerAnchor{{10, 10}}).has_value());
    }
}

// A card that expands: the panel grows downwards from a fixed top-left corner until it meets the
// bottom of the visible frame, then grows upwards, then fills the height and scrolls.
TEST(PanelPlacementTest, TopLeftAnchorGrowsDownThenUpThenScrolls) {
    const Rect current{{200, 500}, {340, 300}};  // top edge at 800
    struct Step {
        double contentHeight;
        Rect expected;
        bool vertical;
    };
    const std::vector<Step> steps = {
        {300, {{200, 500}, {340, 300}}, false},
        {500, {{200, 300}, {340, 500}}, false},  // grew downwards, top stays at 800
        {700, {{200, 100}, {340, 700}}, false},  // lower edge reaches the bottom (100)
        {750, {{200, 100}, {340, 750}}, false},  // grows upwards from there
        {1200, {{200, 100}, {340, 800}}, true},  // fills the height and scrolls
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.contentHeight);
        const auto placed = fitAndPlace(kVisible, {340, step.contentHeight}, TopLeftAnchor{current});
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(placed->frame, step.expected);
        EXPECT_EQ(placed->verticalScroller, step.vertical);
    }
}

TEST(PanelPlacementTest, TopLeftAnchorPullsAMovedPanelBackInside) {
    const Rect offRight{{900, 500}, {340, 300}};
    const auto placed = fitAndPlace(kVisible, {340, 300}, TopLeftAnchor{offRight});
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->frame, (Rect{{660, 500}, {340, 300}}));
}

TEST(PanelPlacementTest, ContentSizeRoundsUpAndFallsBackToOnePoint) {
    EXPECT_EQ(contentSize(340, 300), (Size{340, 300}));
    EXPECT_EQ(contentSize(339.2, 300.01), (Size{340, 301}));
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [w, h] : std::vector<std::pair<double, double>>{
             {0, 300}, {340, 0}, {-1, 300}, {std::nan(""), 300}, {340, inf}, {inf, inf}}) {
        EXPECT_EQ(contentSize(w, h), (Size{1, 1})) << w << " x " << h;
    }
}

// From Qt through the screen's pixels into the upward space, and back.
Rect fromQt(const QRect& rect) {
    return fromPixels(pixels::fromQt(rect));
}
Point fromQt(const QPoint& point) {
    return fromPixels(pixels::fromQt(point));
}
QRect toQt(const Rect& rect) {
    return pixels::toQt(toPixels(rect));
}

TEST(PanelPlacementTest, QtCrossingFlipsTheVerticalAxis) {
    // Qt: top-left (100, 50), 340 x 300, so the bottom edge is at y = 350.
    const Rect upward = fromQt(QRect(100, 50, 340, 300));
    EXPECT_EQ(upward, (Rect{{100, -350}, {340, 300}}));
    EXPECT_EQ(toQt(upward), QRect(100, 50, 340, 300));
    EXPECT_EQ(fromQt(QPoint(600, 500)), (Point{600, -500}));

    // The pointer rule seen from Qt: the panel's bottom edge lies 16 pixels above the pointer.
    const auto placed =
        fitAndPlace(fromQt(QRect(0, 0, 1280, 800)), {340, 419}, PointerAnchor{fromQt(QPoint(600, 500))});
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(toQt(placed->frame), QRect(430, 65, 340, 419));
}

TEST(PanelPlacementTest, ToQtRoundsAndSaturates) {
    using pixels::kPixelLimit;
    EXPECT_EQ(toQt(Rect{{329.5, -316}, {341, 300}}).x(), 330);
    const double huge = 1e300;
    const QRect saturated = toQt(Rect{{huge, -huge}, {huge, 10}});
    EXPECT_EQ(saturated, QRect(kPixelLimit, kPixelLimit, kPixelLimit, 10));
    EXPECT_EQ(toQt(Rect{{std::nan(""), 0}, {std::nan(""), 10}}), QRect(0, -10, 0, 10));
}

}  // namespace
}  // namespace meterlark::placement
