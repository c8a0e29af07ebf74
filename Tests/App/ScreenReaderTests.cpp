// The real app read through AT-SPI as a screen reader reads it: every item of the panel's menu and
// of the tray item's menu is published with its name at every opening, Quit included, though the
// panel's menu is made anew for each opening and the tray item's after each failed retry.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>

#include <memory>
#include <optional>

#include "AtSpi.h"
#include "EndToEndSupport.h"

namespace meterlark {
namespace {

using namespace testing;

class ScreenReaderTest : public AppEndToEndTest {
  protected:
    void SetUp() override {
        AppEndToEndTest::SetUp();
        if (IsSkipped()) return;
        atSpi_ = AtSpi::connect();
        if (!atSpi_) GTEST_SKIP() << "needs a session bus with AT-SPI (run through the harness)";
        ASSERT_TRUE(atSpi_->listenForShowings());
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

    std::unique_ptr<AtSpi> atSpi_;
};

TEST_F(ScreenReaderTest, ThePanelsMenuCanBeReadAtEveryOpening) {
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    const auto application = atSpi_->application(app.processId());
    ASSERT_TRUE(application.has_value());
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        const auto window = openPanelMenu(*panel);
        ASSERT_TRUE(window.has_value());
        const auto menu = atSpi_->waitForShown(*application, QStringLiteral("popup menu"));
        ASSERT_TRUE(menu.has_value());
        const QStringList names = expectEveryItemReadable(*menu);
        EXPECT_TRUE(names.contains(QStringLiteral("Restart Meterlark")));
        // Closed, the menu is deleted; the next right click makes a new one.
        typeIntoMenu(*window, {"Escape"});
        ASSERT_TRUE(waitUntil([&] { return !visibleWindowsOf(app.processId()).contains(*window); }));
        pause(500);  // the next right click comes as a person's would, not the instant the menu went
    }
}

TEST_F(ScreenReaderTest, TheTrayItemsMenuCanBeReadAfterEachFailedRetry) {
    TrayHost tray;
    if (!tray.ready()) GTEST_SKIP() << "needs trayer as the tray host";
    auto holder = otherClientGrab(kLKeyCode, kToggleXModifiers);
    ASSERT_TRUE(holder->ready());
    writeDefaults(R"({"update.automaticChecks": false})");
    const auto [app, panel] = launchWithPanel();
    ASSERT_TRUE(panel.has_value());
    QString item;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList items = TrayHost::itemsOf(app.processId());
        if (items.size() == 1) item = items.front();
        return !item.isEmpty();
    }));
    const QRect icon = geometry(item);
    const auto application = atSpi_->application(app.processId());
    ASSERT_TRUE(application.has_value());
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        const QStringList before = visibleWindowsOf(app.processId());
        movePointer(icon.center().x(), icon.center().y());
        xdotool({"click", "1"});
        const auto window = waitForNewWindow(app.processId(), before);
        ASSERT_TRUE(window.has_value());
        const auto menu = atSpi_->waitForShown(*application, QStringLiteral("popup menu"));
        ASSERT_TRUE(menu.has_value());
        const QStringList names = expectEveryItemReadable(*menu);
        EXPECT_TRUE(names.contains(QStringLiteral("Retry Shortcut")));
        // "Retry Shortcut" while the key is still held: the item gets a new menu.
        typeIntoMenu(*window, {"Down", "Down", "Return"});
        ASSERT_TRUE(waitUntil([&] { return !visibleWindowsOf(app.processId()).contains(*window); }));
        pause(300);
    }
}

}  // namespace
}  // namespace meterlark
