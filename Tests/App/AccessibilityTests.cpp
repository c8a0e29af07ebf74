// The real app used without a mouse, and read through AT-SPI as a screen reader reads it: each
// window is announced as a window by its title; every item of the panel's menu and of the tray
// item's menu is published with its name at every opening, Quit included, though the panel's menu
// is made anew for each opening and the tray item's after each failed retry; every stop of Tab in
// Settings shows that it has the keyboard, and a stop below the fold of a short screen is scrolled
// into view. Pictures of Settings with the focus on each stop land in the build folder.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRect>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AtSpi.h"
#include "EndToEndSupport.h"
#include "LoopbackHttpServer.h"

namespace meterlark {
namespace {

using namespace testing;

class AccessibilityTest : public AtSpiEndToEndTest {
  protected:
    void SetUp() override {
        AtSpiEndToEndTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(atSpi_->listenForShowings());
    }

    struct Readable {
        qint64 pid;
        QString panel;
        AccessibleRef application;
    };
    // The app launched with its panel, and what it publishes; nothing when either did not come.
    std::optional<Readable> launchReadable() {
        const auto [app, panel] = launchWithPanel();
        if (!panel) return std::nullopt;
        const auto application = atSpi_->application(app.processId());
        if (!application) return std::nullopt;
        return Readable{app.processId(), *panel, *application};
    }

    struct OpenSettings {
        QString window;
        AccessibleRef application;
    };
    // The app launched with its panel, then Settings opened with its key and active, nothing under
    // the pointer, its login state read; nothing when any of it did not come.
    std::optional<OpenSettings> launchWithSettings() {
        const auto launched = launchReadable();
        if (!launched) return std::nullopt;
        xdotool({"key", "super+comma"});
        const auto window = waitForWindow(QStringLiteral("Meterlark Settings"));
        if (!window || !waitUntil([&] { return activeWindow() == *window; })) return std::nullopt;
        movePointer(0, 0);  // nothing under the pointer is lit
        pause(600);         // the login state is read when the window becomes active
        return OpenSettings{*window, launched->application};
    }

    // Every item is published and named, separators aside; the last one is Quit. Returns the
    // names read.
    QStringList expectEveryItemReadable(const AccessibleRef& menu) const {
        QStringList names;
        const QList<AccessibleRef> items = atSpi_->children(menu);
        EXPECT_GE(items.size(), 6);
        for (qsizetype i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(items[i].isNull()) << "published";
            if (items[i].isNull()) continue;
            if (atSpi_->roleName(items[i]) == QLatin1String("separator")) continue;
            names.push_back(atSpi_->name(items[i]));
            EXPECT_FALSE(names.back().isEmpty()) << "named";
        }
        if (!items.isEmpty() && !items.back().isNull())
            EXPECT_EQ(atSpi_->name(items.back()), "Quit Meterlark");
        return names;
    }
};

TEST_F(AccessibilityTest, EveryTabStopInSettingsShowsTheKeyboardFocus) {
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto opened = launchWithSettings();
    ASSERT_TRUE(opened.has_value());
    const auto& [window, application] = *opened;
    const auto settings = atSpi_->find(application, [&](const AccessibleRef& object) {
        return atSpi_->name(object) == QLatin1String("Meterlark Settings");
    });
    ASSERT_TRUE(settings.has_value());
    const auto focused = [&] {
        return atSpi_->find(*settings,
                            [&](const AccessibleRef& object) { return atSpi_->isFocused(object); });
    };
    const QString pictures = QDir::tempPath();
    const bool small = screenSize().height() < 600;

    // As on the desktop's other windows, the focus shows once the keyboard moves it.
    const auto first = focused();
    ASSERT_TRUE(first.has_value()) << "something has the keyboard when the window opens";
    xdotool({"key", "Tab"});
    ASSERT_TRUE(waitUntil([&] { return focused() != first; }));
    pause(150);

    QList<AccessibleRef> stops;
    for (int tab = 0; tab < 20; ++tab) {
        const auto stop = focused();
        ASSERT_TRUE(stop.has_value()) << "something has the keyboard after " << tab << " tabs";
        if (stops.contains(*stop)) break;  // round the window once
        stops.push_back(*stop);
        const QString name = atSpi_->roleName(*stop) + " " + atSpi_->name(*stop);
        SCOPED_TRACE(name.toStdString());
        // A control, not the scroll area or another container that holds them.
        EXPECT_FALSE(
            QStringList({"filler", "scroll pane", "panel", "viewport"}).contains(atSpi_->roleName(*stop)))
            << "a stop the user can see";
        const auto area = atSpi_->extents(*stop);
        ASSERT_TRUE(area.has_value());
        EXPECT_TRUE(frameGeometry(window).contains(*area)) << "scrolled into view";
        const std::string picture =
            "settings-focus-" + std::to_string(tab) + (small ? "-small" : "-large") + ".png";
        saveScreenshot(frameGeometry(window), {}, picture.c_str());

        // The stop as it looks with the focus, and once the focus has moved on.
        const QRect around = area->adjusted(-4, -4, 4, 4);
        const QString with = pictures + QStringLiteral("/focus-with.png");
        const QString without = pictures + QStringLiteral("/focus-without.png");
        ASSERT_TRUE(captureArea(around, with));
        xdotool({"key", "Tab"});
        ASSERT_TRUE(waitUntil([&] { return focused() != stop; }));
        pause(150);  // painted
        ASSERT_TRUE(captureArea(around, without));
        EXPECT_GT(differingPixels(with, without), 0) << "the focus shows";
    }
    EXPECT_GE(stops.size(), 8);
}

// Each window a screen reader's user opens is announced as a window, by its title: not as a part of
// one (AT-SPI's "filler"), which a screen reader passes over.
TEST_F(AccessibilityTest, EveryWindowIsPublishedAsAWindowWithItsTitle) {
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto launched = launchReadable();
    ASSERT_TRUE(launched.has_value());
    const auto& [pid, panel, application] = *launched;
    const auto showPanel = [] {
        if (visiblePanels().isEmpty()) xdotool({"key", "ctrl+alt+super+l"});
        return waitForPanel();
    };
    struct Case {
        const char* title;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"Meterlark Settings",
         [&] {
             ASSERT_TRUE(showPanel().has_value());
             xdotool({"key", "super+comma"});
         }},
        {"Meterlark Help",
         [&] {
             const auto shown = showPanel();
             ASSERT_TRUE(shown.has_value());
             const auto menu = openPanelMenu(*shown);
             ASSERT_TRUE(menu.has_value());
             typeIntoMenu(*menu, {"F1"});
         }},
        {"Send Feedback",
         [&] {
             const auto shown = showPanel();
             ASSERT_TRUE(shown.has_value());
             // "Send Feedback…" is third from the bottom of the panel's menu.
             const auto menu = openPanelMenu(*shown);
             ASSERT_TRUE(menu.has_value());
             typeIntoMenu(*menu, {"Up", "Up", "Up", "Return"});
         }},
    };
    for (const Case& c : cases) {
        const QString title = QString::fromUtf8(c.title);
        SCOPED_TRACE(c.title);
        c.open();
        ASSERT_TRUE(waitForWindow(title).has_value());
        const auto window = atSpi_->find(
            application, [&](const AccessibleRef& object) { return atSpi_->name(object) == title; });
        ASSERT_TRUE(window.has_value()) << "published with its title as its name";
        EXPECT_TRUE(QStringList({"frame", "dialog"}).contains(atSpi_->roleName(*window)))
            << "as a window, not " << atSpi_->roleName(*window).toStdString();
        xdotool({"key", "ctrl+w"});
        ASSERT_TRUE(waitForWindowGone(title));
    }
}

// The lightest pixel of an area of the screen, 0 to 1: a control's text where it is the lightest
// thing drawn.
double lightestIn(const QRect& area) {
    const QString path = QDir::tempPath() + QStringLiteral("/lightest.png");
    if (!captureArea(area, path)) return -1;
    const QImage image(path);
    double lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            lightest = std::max(lightest, double(QColor(image.pixel(x, y)).lightnessF()));
    }
    return lightest;
}

// A control that cannot be used looks it: "Launch at login" (the app is not installed) beside the
// box above it, and "Check for Updates…" while a check runs.
TEST_F(AccessibilityTest, DisabledControlsInSettingsLookDisabled) {
    LoopbackHttpServer feed;
    feed.route("/appcast.xml", LoopbackHttpServer::Reply::stall());  // the check runs on
    writeDefaults(R"({"update.automaticChecks": false, "update.feedURL": ")" + feed.url("/appcast.xml") +
                  R"("})");
    const auto opened = launchWithSettings();
    ASSERT_TRUE(opened.has_value());
    const auto& [window, application] = *opened;
    const QString small = screenSize().height() < 600 ? QStringLiteral("small") : QStringLiteral("large");
    // A control's face, inside any focus ring round it.
    const auto face = [&](const AccessibleRef& control) {
        const auto area = atSpi_->extents(control);
        return area ? area->adjusted(3, 3, -3, -3) : QRect();
    };

    // "Launch at login" and the enabled box above it.
    const auto login =
        atSpi_->findNamed(application, QStringLiteral("check box"), QStringLiteral("Launch at login"));
    const auto enabled = atSpi_->findNamed(application, QStringLiteral("check box"),
                                           QStringLiteral("Show Codex credits when collapsed"));
    ASSERT_TRUE(login && enabled);
    ASSERT_FALSE(atSpi_->isEnabled(*login)) << "the app runs from its build folder";
    ASSERT_TRUE(atSpi_->isEnabled(*enabled));
    ASSERT_TRUE(atSpi_->focus(*enabled));  // scrolled into view
    pause(300);
    EXPECT_TRUE(
        saveScreenshot(frameGeometry(window), {}, qPrintable("settings-disabled-box-" + small + ".png")));
    ASSERT_TRUE(frameGeometry(window).contains(face(*login)));
    EXPECT_GT(lightestIn(face(*enabled)), 0.8) << "an enabled box's label is bright";
    EXPECT_LT(lightestIn(face(*login)), 0.6) << "a disabled box's label is dim";

    const auto check =
        atSpi_->findNamed(application, QStringLiteral("push button"), QStringLiteral("Check for Updates…"));
    ASSERT_TRUE(check.has_value());
    ASSERT_TRUE(atSpi_->focus(*check));  // scrolled into view
    pause(300);
    const double before = lightestIn(face(*check));
    EXPECT_GT(before, 0.8) << "the button's text is bright";
    ASSERT_TRUE(atSpi_->press(*check));
    const auto dialog = waitForWindow(QStringLiteral("Software Update"));
    ASSERT_TRUE(dialog.has_value());
    ASSERT_TRUE(waitUntil([&] { return !atSpi_->isEnabled(*check); })) << "no second check while one runs";
    // The checking dialog out of the way, at the screen's top left.
    xdotool({"windowmove", *dialog, "0", "0"});
    pause(300);
    // The button in view again: the focus it had went on to the next control, which a short window
    // scrolls to.
    const QRect frame = frameGeometry(window);
    if (!frame.contains(face(*check))) {
        movePointer(frame.center().x(), frame.bottom() - 30);
        for (int i = 0; i < 15; ++i)
            xdotool({"click", "5"});
        pause(300);
    }
    if (frameGeometry(*dialog).intersects(face(*check))) {
        xdotool({"windowmove", *dialog, "0",
                 QString::number(screenSize().height() - frameGeometry(*dialog).height())});
        pause(300);
    }
    movePointer(0, 0);
    pause(200);
    const QRect button = face(*check);
    ASSERT_TRUE(frame.contains(button));
    ASSERT_FALSE(frameGeometry(*dialog).intersects(button));
    EXPECT_TRUE(saveScreenshot(QRect(QPoint(0, 0), screenSize()), {},
                               qPrintable("settings-checking-" + small + ".png")));
    EXPECT_LT(lightestIn(button), 0.6) << "dim while the check runs";
}

TEST_F(AccessibilityTest, ThePanelsMenuCanBeReadAtEveryOpening) {
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto launched = launchReadable();
    ASSERT_TRUE(launched.has_value());
    const auto& [pid, panel, application] = *launched;
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        const auto window = openPanelMenu(panel);
        ASSERT_TRUE(window.has_value());
        const auto menu = atSpi_->waitForShown(application, QStringLiteral("popup menu"));
        ASSERT_TRUE(menu.has_value());
        const QStringList names = expectEveryItemReadable(*menu);
        EXPECT_TRUE(names.contains(QStringLiteral("Restart Meterlark")));
        // Closed, the menu is deleted; the next right click makes a new one.
        typeIntoMenu(*window, {"Escape"});
        ASSERT_TRUE(waitUntil([&] { return !visibleWindowsOf(pid).contains(*window); }));
        pause(500);  // the next right click comes as a person's would, not the instant the menu went
    }
}

TEST_F(AccessibilityTest, TheTrayItemsMenuCanBeReadAfterEachFailedRetry) {
    TrayHost tray;
    if (!tray.ready()) GTEST_SKIP() << "needs trayer as the tray host";
    auto holder = otherClientGrab(kLKeyCode, kToggleXModifiers);
    ASSERT_TRUE(holder->ready());
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto launched = launchReadable();
    ASSERT_TRUE(launched.has_value());
    const auto& [pid, panel, application] = *launched;
    const std::optional<QString> item = TrayHost::waitForItemOf(pid);
    ASSERT_TRUE(item.has_value());
    const QRect icon = geometry(*item);
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        const QStringList before = visibleWindowsOf(pid);
        movePointer(icon.center().x(), icon.center().y());
        xdotool({"click", "1"});
        const auto window = waitForNewWindow(pid, before);
        ASSERT_TRUE(window.has_value());
        const auto menu = atSpi_->waitForShown(application, QStringLiteral("popup menu"));
        ASSERT_TRUE(menu.has_value());
        const QStringList names = expectEveryItemReadable(*menu);
        EXPECT_TRUE(names.contains(QStringLiteral("Retry Shortcut")));
        // "Retry Shortcut" while the key is still held: the item gets a new menu.
        typeIntoMenu(*window, {"Down", "Down", "Return"});
        ASSERT_TRUE(waitUntil([&] { return !visibleWindowsOf(pid).contains(*window); }));
        pause(300);
    }
}

}  // namespace
}  // namespace meterlark
