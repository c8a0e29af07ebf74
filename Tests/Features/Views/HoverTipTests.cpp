#include <gtest/gtest.h>

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "Features/Meterlark/Views/HoverTip.h"
#include "ViewsTestSupport.h"

namespace meterlark {
namespace {

TEST(HoverTipOrigin, BelowThePointerOrAboveWhenNoRoom) {
    const QRect area(0, 0, 1000, 800);
    const QSize tip(100, 30);
    // Top edge 22 pixels below the pointer, 2 pixels to its right.
    EXPECT_EQ(HoverTipController::origin(tip, QPoint(300, 300), area), QPoint(302, 322));
    // 10 pixels above the bottom: the tip goes above, its bottom edge 8 pixels above the pointer.
    EXPECT_EQ(HoverTipController::origin(tip, QPoint(300, 790), area), QPoint(302, 790 - 8 - 30));
    // Near the right edge it is shifted left to end at the edge.
    EXPECT_EQ(HoverTipController::origin(tip, QPoint(990, 300), area), QPoint(900, 322));
    // An area that does not start at zero (a second screen, a panel at the top).
    EXPECT_EQ(HoverTipController::origin(tip, QPoint(1000, 0), QRect(1000, 30, 500, 500)), QPoint(1002, 30));
    // A tip larger than the area ends at the area's right edge and starts at its top edge.
    EXPECT_EQ(HoverTipController::origin(QSize(600, 900), QPoint(300, 300), QRect(0, 0, 500, 500)),
              QPoint(-100, 0));
}

// A tagged card holding a tagged gauge, on screen.
class HoverTipTest : public ::testing::Test {
  protected:
    void SetUp() override {
        controller.dismissAll();
        window.setGeometry(100, 100, 300, 200);
        auto* layout = new QVBoxLayout(&window);
        card = new QWidget(&window);
        gauge = new QWidget(card);
        gauge->setGeometry(10, 10, 40, 40);
        card->setMinimumSize(200, 150);
        layout->addWidget(card);
        setHoverTip(card, "card tip");
        setHoverTip(gauge, "gauge tip");
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // The controller is shared: a test that stopped early must not leave it waiting.
        if (controller.isWaitingForPointerMove()) movePointer(card, QCursor::pos() + QPoint(1, 1));
        controller.dismissAll();
    }

    HoverTipArea* area(QWidget* view) {
        return view->findChild<HoverTipArea*>(QString(), Qt::FindDirectChildrenOnly);
    }

    // The pointer comes into `view` as a window appearing under it brings it: no move.
    static void enterWithoutMoving(QWidget* view) {
        const QPoint global = QCursor::pos();
        QEnterEvent enter(view->mapFromGlobal(global), view->window()->mapFromGlobal(global), global);
        QApplication::sendEvent(view, &enter);
    }
    static void movePointer(QWidget* view, QPoint global) {
        QMouseEvent move(QEvent::MouseMove, view->mapFromGlobal(global), global, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }

    HoverTipController& controller = HoverTipController::shared();
    QWidget window;
    QWidget* card = nullptr;
    QWidget* gauge = nullptr;
};

TEST_F(HoverTipTest, ShowsAfterTheDelayAndTheSmallestViewWins) {
    EXPECT_EQ(hoverTip(card), "card tip");
    EXPECT_EQ(card->accessibleDescription(), "card tip");
    controller.enter(area(card));
    EXPECT_TRUE(controller.isPending());
    EXPECT_EQ(controller.shownView(), nullptr);
    controller.enter(area(gauge));
    controller.enter(area(card));  // repeated entries change nothing
    controller.firePendingNow();
    EXPECT_EQ(controller.shownView(), gauge);
    EXPECT_EQ(controller.shownText(), "gauge tip");
    ASSERT_TRUE(controller.tipWindow());
    EXPECT_TRUE(controller.tipWindow()->isVisible());

    // Leaving the gauge hands over to the card at once, without a delay.
    controller.exit(area(gauge));
    EXPECT_FALSE(controller.isPending());
    EXPECT_EQ(controller.shownView(), card);
    controller.exit(area(card));
    EXPECT_EQ(controller.shownView(), nullptr);
    EXPECT_FALSE(controller.tipWindow()->isVisible());
}

TEST_F(HoverTipTest, RealDelayIsSixTenthsOfASecond) {
    controller.enter(area(card));
    EXPECT_FALSE(QTest::qWaitFor([&] { return controller.shownView() != nullptr; }, 300));
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.shownView() == card; }, 2000));
}

TEST_F(HoverTipTest, TextChangesResizeInPlaceAndEmptyTextsHide) {
    controller.enter(area(card));
    controller.firePendingNow();
    const QPoint topLeft = controller.tipWindow()->geometry().topLeft();
    const int width = controller.tipWindow()->width();
    setHoverTip(card, "a much longer card tip\nwith a second line");
    EXPECT_EQ(controller.shownText(), "a much longer card tip\nwith a second line");
    EXPECT_EQ(controller.tipWindow()->geometry().topLeft(), topLeft);
    EXPECT_GT(controller.tipWindow()->width(), width);

    setHoverTip(card, "");
    EXPECT_EQ(controller.shownView(), nullptr);
    EXPECT_FALSE(controller.isPending());
}

TEST_F(HoverTipTest, ClickSuppressesUntilThePointerLeaves) {
    controller.enter(area(card));
    controller.enter(area(gauge));
    controller.firePendingNow();
    ASSERT_EQ(controller.shownView(), gauge);
    QTest::mouseClick(gauge, Qt::LeftButton);
    EXPECT_EQ(controller.shownView(), nullptr);
    EXPECT_FALSE(controller.isPending());

    // Leaving the gauge lifts its suppression only; the card stays put away.
    controller.exit(area(gauge));
    EXPECT_FALSE(controller.isPending());
    controller.enter(area(gauge));
    EXPECT_TRUE(controller.isPending());
    controller.firePendingNow();
    EXPECT_EQ(controller.shownView(), gauge);

    // A scroll does the same, and cancels a pending tip.
    controller.dismissAll();
    controller.enter(area(card));
    QWheelEvent wheel(QPointF(5, 5), QPointF(105, 105), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(card, &wheel);
    EXPECT_FALSE(controller.isPending());
    EXPECT_EQ(controller.shownView(), nullptr);
}

TEST_F(HoverTipTest, DismissAllLeavesNothingPendingOrShown) {
    controller.enter(area(card));
    controller.dismissAll();
    EXPECT_FALSE(controller.isPending());
    controller.enter(area(card));
    controller.firePendingNow();
    controller.dismissAll();
    EXPECT_EQ(controller.shownView(), nullptr);
    EXPECT_FALSE(controller.tipWindow()->isVisible());
}

TEST_F(HoverTipTest, HidingOrDestroyingAViewForgetsIt) {
    controller.enter(area(card));
    controller.enter(area(gauge));
    controller.firePendingNow();
    gauge->hide();
    EXPECT_EQ(controller.shownView(), card);
    delete card;
    card = nullptr;
    QApplication::processEvents();
    EXPECT_EQ(controller.shownView(), nullptr);
    EXPECT_FALSE(controller.tipWindow()->isVisible());
}

TEST_F(HoverTipTest, AWindowShownUnderAStillPointerWaitsForTheFirstMove) {
    // Windows that later tests show must not open under this pointer.
    struct PointerBack {
        QPoint at = QCursor::pos();
        ~PointerBack() { QCursor::setPos(at); }
    } pointerBack;
    QCursor::setPos(gauge->mapToGlobal(QPoint(20, 20)));
    const QPoint resting = QCursor::pos();
    controller.waitForPointerMove();
    enterWithoutMoving(card);
    enterWithoutMoving(gauge);
    EXPECT_FALSE(controller.isPending());
    controller.firePendingNow();
    EXPECT_EQ(controller.shownView(), nullptr);

    // A move reported where the pointer rests is no movement.
    movePointer(gauge, resting);
    EXPECT_FALSE(controller.isPending());

    // Once it moves, the views it is over count as entered: the delay starts, the smallest wins.
    movePointer(gauge, resting + QPoint(3, 1));
    EXPECT_FALSE(controller.isWaitingForPointerMove());
    EXPECT_TRUE(controller.isPending());
    controller.firePendingNow();
    EXPECT_EQ(controller.shownView(), gauge);

    // Leaving and coming back while the window stays needs no new move.
    controller.exit(area(gauge));
    controller.exit(area(card));
    enterWithoutMoving(card);
    EXPECT_TRUE(controller.isPending());
}

TEST_F(HoverTipTest, EqualAreasLetTheLaterEntryWin) {
    auto* twin = new QWidget(&window);
    twin->setGeometry(card->geometry());
    setHoverTip(twin, "twin tip");
    twin->show();
    controller.enter(area(twin));
    controller.enter(area(card));
    controller.firePendingNow();
    EXPECT_EQ(controller.shownView(), card);
}

}  // namespace
}  // namespace meterlark
