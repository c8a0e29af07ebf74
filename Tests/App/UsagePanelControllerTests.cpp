#include "App/UsagePanelController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>

#include <functional>
#include <string>
#include <vector>

#include "DarkLook.h"
#include "StandInContent.h"

namespace meterlark {
namespace {

using testing::StandInContent;

// Each turn processes events for up to 20 ms and then sleeps 5 ms. It returns false once more than
// timeoutMs have passed, so a condition that never holds costs about the timeout plus one turn.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Objects released with deleteLater are destroyed only when their DeferredDelete events are
// delivered. Sending these events here lets QPointer checks see the deletion within the test.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

QRect available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

class UsagePanelControllerTest : public ::testing::Test {
  protected:
    // Hiding and then flushing destroys the panel and its content, so no panel carries over from
    // one test to the next.
    void TearDown() override {
        controller.hide();
        flushDeletes();
    }

    // Shows stand-in content of `size` with the pointer at `pointer`; returns the content.
    QPointer<StandInContent> showContent(QSize size, QPoint pointer) {
        // The locator captures the point by value, so every placement during this show sees the
        // same pointer.
        controller.setPointerLocator([pointer] { return pointer; });
        QPointer<StandInContent> content;
        // The factory records the widget it creates in `content` by reference. Later calls to
        // setBlockSize assume the factory has run by the time show returns. The QPointer turns
        // null once the controller deletes the widget.
        controller.show([&] {
            content = new StandInContent(size);
            return content.data();
        });
        return content;
    }

    // The scroll area is found by type inside the panel. Its widget is the host that holds the
    // content.
    QScrollArea* scrollArea() const { return controller.panel()->findChild<QScrollArea*>(); }
    QWidget* host() const { return scrollArea()->widget(); }

    UsagePanelController controller;
};

// Worked example for 340x300 content: x = pointer.x - 340/2 and y = pointer.y - 16 - 300, which
// leaves the panel's bottom edge 16 pixels above the pointer. Content that fits gets no overlay
// scroller.
TEST_F(UsagePanelControllerTest, OpensCentredSixteenPixelsAboveThePointerAtTheContentSize) {
    const QRect area = available();
    const QPoint pointer = area.center();
    showContent({340, 300}, pointer);
    ASSERT_TRUE(controller.isShowing());
    EXPECT_EQ(controller.panel()->geometry(), QRect(pointer.x() - 170, pointer.y() - 16 - 300, 340, 300));
    EXPECT_EQ(host()->size(), QSize(340, 300));
    EXPECT_EQ(controller.overlayScroller(), nullptr);
}

TEST_F(UsagePanelControllerTest, StaysInsideTheAvailableArea) {
    const QRect area = available();
    struct Case {
        std::string name;
        QPoint pointer;
        QRect expected;
    };
    // The expected frames come from clamping the centred frame into the area. Far right: the left
    // edge becomes right + 1 - 340. Near the top: top + 10 - 316 lies above the top, so y becomes
    // area.top(). A pointer outside every screen ends at the area's top-left corner.
    const std::vector<Case> cases = {
        {"far right",
         {area.right(), area.center().y()},
         {area.right() + 1 - 340, area.center().y() - 316, 340, 300}},
        {"far left", {area.left(), area.center().y()}, {area.left(), area.center().y() - 316, 340, 300}},
        {"near the top",
         {area.center().x(), area.top() + 10},
         {area.center().x() - 170, area.top(), 340, 300}},
        {"outside every screen", {-5000, -5000}, {area.left(), area.top(), 340, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each iteration shows again, which replaces the previous panel.
        showContent({340, 300}, c.pointer);
        EXPECT_EQ(controller.panel()->geometry(), c.expected);
    }
}

TEST_F(UsagePanelControllerTest, IsAFloatingWindowThatNeverTakesFocus) {
    showContent({340, 300}, available().center());
    QWidget* panel = controller.panel();
    const Qt::WindowFlags flags = panel->windowFlags();
    EXPECT_TRUE(panel->isWindow());
    // WindowType_Mask strips the hint bits, so the window type itself must be exactly Qt::Tool.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    for (Qt::WindowType flag :
         {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Meterlark"));
}

TEST_F(UsagePanelControllerTest, ContentTallerThanTheScreenScrollsFromTheTop) {
    const QRect area = available();
    // The content is three screens tall, so the panel is clamped to the area's height and pinned
    // to its top.
    showContent({340, area.height() * 3}, area.center());
    const QRect frame = controller.panel()->geometry();
    EXPECT_EQ(frame.height(), area.height());
    EXPECT_EQ(frame.top(), area.top());
    // The scroller overlays the content's margin: the panel keeps the content's width and the
    // content keeps the whole of it.
    EXPECT_EQ(frame.width(), 340);
    EXPECT_EQ(host()->size(), QSize(340, area.height() * 3));
    EXPECT_EQ(scrollArea()->viewport()->width(), 340);
    EXPECT_EQ(scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scrollArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scrollArea()->verticalScrollBar()->value(), 0);

    // Inside the rounded shape: over the 32-point margin and clear of the 14-point corners.
    QScrollBar* scroller = controller.overlayScroller();
    ASSERT_NE(scroller, nullptr);
    const QRect bar = scroller->geometry();
    // The bar must lie within the content's rightmost 32 pixels and at least 14 pixels from the
    // top and bottom.
    EXPECT_GE(bar.left(), 340 - 32);
    EXPECT_LE(bar.right(), 340 - 1);
    EXPECT_GE(bar.top(), 14);
    EXPECT_LE(bar.bottom(), frame.height() - 1 - 14);
    EXPECT_GT(bar.height(), frame.height() / 2);

    // It scrolls the content, and follows any other scrolling.
    scroller->setValue(scroller->maximum());
    // The scroll range is the content height minus the viewport height, 3h - h = 2h. At its
    // maximum, the overlay scroller must move the real scroll bar to exactly 2h.
    EXPECT_EQ(scrollArea()->verticalScrollBar()->value(), area.height() * 2);
    // The link works in both directions: moving the scroll area's own bar updates the overlay
    // scroller.
    scrollArea()->verticalScrollBar()->setValue(40);
    EXPECT_EQ(scroller->value(), 40);
}

TEST_F(UsagePanelControllerTest, GrowingContentKeepsTheTopLeftCornerThenGrowsUpwards) {
    const QRect area = available();
    // Opened low on the screen so that growth soon meets the bottom.
    QPointer<StandInContent> content = showContent({340, 200}, {area.center().x(), area.bottom() - 100});
    // Wait for the panel to be visible before reading its corner, since the other checks compare
    // against this position.
    ASSERT_TRUE(waitFor([&] { return controller.panel()->isVisible(); }));
    const QPoint topLeft = controller.panel()->geometry().topLeft();
    // Rows from the panel's top down to the area's bottom, counted inclusively through bottom() +
    // 1.
    const int roomBelow = area.bottom() + 1 - topLeft.y();

    // 250 pixels still fits below, so the panel grows downwards and keeps its top-left corner.
    content->setBlockSize({340, 250});
    ASSERT_TRUE(waitFor([&] { return controller.panel()->height() == 250; }));
    EXPECT_EQ(controller.panel()->geometry().topLeft(), topLeft);

    // This overshoots the room below by 50 pixels, so the panel must rise by 50 to keep its bottom
    // on area.bottom() while x stays put.
    content->setBlockSize({340, roomBelow + 50});
    ASSERT_TRUE(waitFor([&] { return controller.panel()->height() == roomBelow + 50; }));
    EXPECT_EQ(controller.panel()->geometry().bottom(), area.bottom());
    EXPECT_EQ(controller.panel()->x(), topLeft.x());

    // Content taller than the area clamps the panel to the area's height and brings the overlay
    // scroller back. The host keeps the full content height.
    content->setBlockSize({340, area.height() + 100});
    ASSERT_TRUE(waitFor([&] { return controller.panel()->height() == area.height(); }));
    EXPECT_NE(controller.overlayScroller(), nullptr);
    EXPECT_EQ(controller.panel()->width(), 340);
    EXPECT_EQ(host()->height(), area.height() + 100);

    // Shrinking back below the area's height must remove the overlay scroller again.
    content->setBlockSize({340, 250});
    ASSERT_TRUE(waitFor([&] { return controller.panel()->height() == 250; }));
    EXPECT_EQ(controller.overlayScroller(), nullptr);
}

TEST_F(UsagePanelControllerTest, HideReleasesThePanelAndItsContent) {
    int hidden = 0;
    QObject::connect(&controller, &UsagePanelController::panelHidden, [&] { ++hidden; });
    QPointer<StandInContent> content = showContent({340, 300}, available().center());
    QPointer<QWidget> panel = controller.panel();

    // panel() is null right after hide. The widgets themselves go only when deferred deletes run.
    controller.hide();
    EXPECT_EQ(controller.panel(), nullptr);
    EXPECT_FALSE(controller.isShowing());
    EXPECT_EQ(hidden, 1);
    flushDeletes();
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(content.isNull());

    // Nothing shown: harmless, and nothing to report.
    controller.hide();
    EXPECT_EQ(hidden, 1);
}

TEST_F(UsagePanelControllerTest, ShowingAgainReplacesThePanelAtTheNewPointer) {
    const QRect area = available();
    QPointer<StandInContent> first = showContent({340, 300}, area.center());
    QPointer<QWidget> firstPanel = controller.panel();
    const QPoint second{area.left() + 400, area.top() + 500};
    // The new 300x200 panel: x = second.x - 150, y = second.y - 16 - 200 = second.y - 216.
    showContent({300, 200}, second);
    flushDeletes();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(firstPanel.isNull());
    EXPECT_EQ(controller.panel()->geometry(), QRect(second.x() - 150, second.y() - 216, 300, 200));
}

TEST_F(UsagePanelControllerTest, ContentWithoutASizeGetsOnePixel) {
    controller.setPointerLocator([] { return available().center(); });
    // A bare QWidget has no size of its own, and the panel then falls back to 1x1.
    controller.show([] { return new QWidget; });
    EXPECT_EQ(controller.panel()->size(), QSize(1, 1));
}

TEST_F(UsagePanelControllerTest, RightClickPopsTheMenuOfTheProviderCopiedAtShowTime) {
    int firstCalls = 0;
    int laterCalls = 0;
    controller.setMenuProvider([&] {
        ++firstCalls;
        auto menu = std::make_unique<QMenu>();
        menu->addAction(QStringLiteral("Quit Meterlark"));
        return menu;
    });
    showContent({340, 300}, available().center());
    // Replacing the provider after show must not affect the shown panel. Only the provider copied
    // at show time is called.
    controller.setMenuProvider([&] {
        ++laterCalls;
        return std::make_unique<QMenu>();
    });

    // A mouse-triggered context menu event at host-local (10,10), with its matching global
    // position.
    QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10}, host()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(host(), &event);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(laterCalls, 0);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->actions().value(0)->text(), QStringLiteral("Quit Meterlark"));
    EXPECT_TRUE(testing::looksDark(popup)) << "dark like the panel";
    // Kept as a QPointer to see whether the menu is deleted after it closes.
    QPointer<QMenu> closing = popup;
    popup->close();
    flushDeletes();
    EXPECT_TRUE(closing.isNull());  // a closed menu frees itself
}

TEST_F(UsagePanelControllerTest, RightClickWithoutAMenuProviderIsHarmless) {
    showContent({340, 300}, available().center());
    QContextMenuEvent event(QContextMenuEvent::Mouse, {10, 10}, host()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(host(), &event);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(controller.isShowing());
}

TEST_F(UsagePanelControllerTest, DraggingTheBackgroundMovesThePanel) {
    showContent({340, 300}, available().center());
    QWidget* panel = controller.panel();
    const QPoint start = panel->pos();
    const QPoint local{20, 20};
    const QPoint global = panel->mapToGlobal(local);
    // Events go to the host, which covers the panel. The local position stays fixed while the
    // global position changes, so movement must follow the global delta: the release at +(60,25)
    // moves the panel by exactly (60,25), whatever the intermediate move was.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(local), QPointF(local), QPointF(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(host(), &event);
    };
    send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, global + QPoint(30, -40), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, global + QPoint(60, 25), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, global + QPoint(60, 25), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel->pos(), start + QPoint(60, 25));

    // After the release, moving the pointer leaves the panel where it is.
    send(QEvent::MouseMove, global + QPoint(200, 200), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel->pos(), start + QPoint(60, 25));
}

TEST_F(UsagePanelControllerTest, ReportsTheFirstPaintOncePerPresentation) {
    int painted = 0;
    QObject::connect(&controller, &UsagePanelController::panelFirstPainted, [&] { ++painted; });
    showContent({340, 300}, available().center());
    ASSERT_TRUE(waitFor([&] { return painted == 1; }));
    // Repainting the same panel must not report a first paint again. A new show counts as a new
    // presentation and reports again.
    controller.panel()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(painted, 1);
    showContent({340, 300}, available().center());
    ASSERT_TRUE(waitFor([&] { return painted == 2; }));
}

TEST(UsagePanelControllerScreenTest, ChoosesThePointersScreenElseThePrimaryElseTheFirst) {
    const std::vector<QRect> frames = {QRect(0, 0, 1000, 800), QRect(1000, 0, 1920, 1080)};
    // Cases: a pointer inside frame 1 gives 1. A pointer at (10,10) gives 0 even when the primary
    // is 1. A pointer outside every frame gives the primary index, or 0 when the primary is
    // missing or out of range (7 with two frames). An empty list gives nullopt.
    EXPECT_EQ(UsagePanelController::chooseScreen({1500, 500}, frames, 0), 1u);
    EXPECT_EQ(UsagePanelController::chooseScreen({10, 10}, frames, 1), 0u);
    EXPECT_EQ(UsagePanelController::chooseScreen({-50, 10}, frames, 1), 1u);
    EXPECT_EQ(UsagePanelController::chooseScreen({-50, 10}, frames, std::nullopt), 0u);
    EXPECT_EQ(UsagePanelController::chooseScreen({-50, 10}, frames, 7), 0u);
    EXPECT_EQ(UsagePanelController::chooseScreen({10, 10}, {}, std::nullopt), std::nullopt);
}

TEST(UsagePanelControllerSizeTest, IdealSizeHonoursHeightForWidthAndBounds) {
    // Every one of the 400 'x' characters becomes "word ", which gives 2000 characters of words
    // that must wrap at 200 pixels.
    QLabel wrapped(QString(400, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word ")));
    wrapped.setWordWrap(true);
    wrapped.setFixedWidth(200);
    const QSize ideal = UsagePanelController::idealSize(&wrapped);
    EXPECT_EQ(ideal.width(), 200);
    EXPECT_EQ(ideal.height(), wrapped.heightForWidth(200));

    // A 500x500 preferred size is capped by the maximum size, giving 300x400.
    StandInContent bounded({500, 500});
    bounded.setMaximumSize(300, 400);
    EXPECT_EQ(UsagePanelController::idealSize(&bounded), QSize(300, 400));
}

}  // namespace
}  // namespace meterlark
