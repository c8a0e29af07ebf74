#include "Widgets/WindowPlacement.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace meterlark::window_placement {
namespace {

// openbox's frame: a title bar of 20 and borders of 1.
constexpr Margins kFrame{1, 20, 1, 1};
const std::vector<Rect> kSmallScreen = {{0, 0, 800, 500}};
// A large screen, and a small one to its right whose available area starts 100 lower.
const std::vector<Rect> kTwoScreens = {{0, 0, 1280, 800}, {1280, 100, 800, 500}};

struct Case {
    std::string name;
    std::vector<Rect> screens;
    std::size_t home = 0;
    Request request;
    Rect expected;
    bool scrolls = false;
};

void expectPlacements(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Placement> placed = placeWindow(c.screens, c.home, c.request);
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(placed->frame, c.expected);
        EXPECT_EQ(placed->verticalScroller, c.scrolls);
    }
}

Request preferring(Size preferred, int scroller = 0) {
    Request request;
    request.preferred = preferred;
    request.frame = kFrame;
    request.verticalScrollerWidth = scroller;
    return request;
}

Request restoring(Rect saved) {
    Request request = preferring({820, 560});
    request.minimum = {640, 420};
    request.saved = saved;
    return request;
}

Request over(Rect parent, Size preferred) {
    Request request = preferring(preferred);
    request.over = parent;
    return request;
}

Request withoutFrame(Request request) {
    request.frame = {};
    return request;
}

Request withMinimum(Request request, Size minimum) {
    request.minimum = minimum;
    return request;
}

TEST(WindowPlacementTest, FitsTheWholeWindowOnItsScreen) {
    const std::vector<Case> cases = {
        // Centred, frame included: (800 - 402) / 2 = 199, (500 - 321) / 2 = 89.
        {"smaller than the screen", kSmallScreen, 0, preferring({400, 300}), {200, 110, 400, 300}},
        {"exactly the screen without a frame",
         kSmallScreen,
         0,
         withoutFrame(preferring({800, 500})),
         {0, 0, 800, 500}},
        {"exactly the room beside the frame", kSmallScreen, 0, preferring({798, 479}), {1, 20, 798, 479}},
        // The settings window: shortened, its scroll bar beside the content, the title bar on screen.
        {"taller than the screen scrolls",
         kSmallScreen,
         0,
         preferring({420, 642}, 14),
         {183, 20, 434, 479},
         true},
        {"taller and wider than the screen",
         kSmallScreen,
         0,
         preferring({1000, 900}, 14),
         {1, 20, 798, 479},
         true},
        {"wider only does not scroll", kSmallScreen, 0, preferring({1000, 300}, 14), {1, 110, 798, 300}},
        {"the minimum wins over a smaller preference",
         kSmallScreen,
         0,
         withMinimum(preferring({300, 200}), {640, 420}),
         {80, 50, 640, 420}},
        {"the screen wins over the minimum",
         kSmallScreen,
         0,
         withMinimum(preferring({300, 200}), {900, 600}),
         {1, 20, 798, 479},
         true},
        {"a frame taller than the screen starts at its top",
         kSmallScreen,
         0,
         [] {
             Request request = preferring({400, 300});
             request.frame = {0, 600, 0, 0};
             return request;
         }(),
         {200, 600, 400, 1},
         true},
        // Large screens: as the window was always shown.
        {"large screen keeps the preferred size",
         kTwoScreens,
         0,
         preferring({420, 642}, 14),
         {430, 89, 420, 642}},
        {"pointer on the offset small screen",
         kTwoScreens,
         1,
         preferring({420, 642}, 14),
         {1463, 120, 434, 479},
         true},
        {"home out of range falls back to the first screen",
         kSmallScreen,
         5,
         preferring({400, 300}),
         {200, 110, 400, 300}},
        {"a screen without area is passed over",
         {{0, 0, 0, 0}, {0, 0, 800, 500}},
         0,
         preferring({400, 300}),
         {200, 110, 400, 300}},
    };
    expectPlacements(cases);
}

TEST(WindowPlacementTest, PullsASavedFrameOntoAScreen) {
    const std::vector<Case> cases = {
        {"inside stays as it was", kSmallScreen, 0, restoring({50, 60, 700, 420}), {50, 60, 700, 420}},
        {"partly off the bottom right moves in",
         kSmallScreen,
         0,
         restoring({300, 250, 700, 420}),
         {99, 79, 700, 420}},
        {"title bar above the top moves down",
         kSmallScreen,
         0,
         restoring({-100, 5, 700, 420}),
         {1, 20, 700, 420}},
        {"too large shrinks onto the screen",
         kSmallScreen,
         0,
         restoring({0, 0, 2000, 1500}),
         {1, 20, 798, 479},
         true},
        {"smaller than the minimum grows to it",
         kSmallScreen,
         0,
         restoring({10, 30, 100, 100}),
         {10, 30, 640, 420}},
        {"off every screen opens centred with its size",
         kSmallScreen,
         0,
         restoring({-90000, -90000, 700, 420}),
         {50, 50, 700, 420}},
        {"coordinates near the integer limit",
         kSmallScreen,
         0,
         restoring({INT_MAX, INT_MAX, INT_MAX, INT_MAX}),
         {1, 20, 798, 479},
         true},
        {"negative size", kSmallScreen, 0, restoring({10, 30, -5, -5}), {10, 30, 640, 420}},
        // Mostly on the second screen, whose area starts at y = 100: onto that one, not the pointer's.
        {"goes to the screen it overlaps most",
         kTwoScreens,
         0,
         restoring({1900, 50, 700, 420}),
         {1379, 120, 700, 420}},
        {"on the large screen, only the frame is pulled up",
         kTwoScreens,
         1,
         restoring({100, 100, 900, 700}),
         {100, 99, 900, 700}},
    };
    expectPlacements(cases);
}

TEST(WindowPlacementTest, CentresOnTheWindowItBelongsTo) {
    const std::vector<Case> cases = {
        // The parent's centre is (310, 350): the form's 462 x 561 frame centred there.
        {"over a parent", kTwoScreens, 1, over({100, 100, 420, 500}, {460, 540}), {80, 90, 460, 540}},
        {"over a parent near the corner stays on its screen",
         kTwoScreens,
         0,
         over({0, 0, 200, 200}, {460, 540}),
         {1, 20, 460, 540}},
        {"over a parent on the small screen is cut to it",
         kTwoScreens,
         0,
         over({1400, 150, 420, 400}, {460, 540}),
         {1380, 120, 460, 479},
         true},
        {"a parent on no screen: centred on the pointer's",
         kTwoScreens,
         0,
         over({-5000, -5000, 400, 400}, {460, 540}),
         {410, 140, 460, 540}},
    };
    expectPlacements(cases);
}

TEST(WindowPlacementTest, NothingWithoutAScreen) {
    EXPECT_EQ(placeWindow({}, 0, preferring({400, 300})), std::nullopt);
    const std::vector<Rect> empty = {{0, 0, 0, 500}, {0, 0, 800, -1}};
    EXPECT_EQ(placeWindow(empty, 0, preferring({400, 300})), std::nullopt);
}

TEST(WindowPlacementTest, ReportsTheScreenItChose) {
    const std::optional<Placement> placed = placeWindow(kTwoScreens, 1, preferring({400, 300}));
    ASSERT_TRUE(placed.has_value());
    EXPECT_EQ(placed->screen, kTwoScreens[1]);
}

}  // namespace
}  // namespace meterlark::window_placement
