/*
 * Shows hover tips. setHoverTip attaches a HoverTipArea child to a view; it filters that view's
 * enter, leave, hide and reparent events and reports them to the one shared HoverTipController.
 * The controller keeps the hovered areas and those suppressed by a click or wheel turn. reconsider
 * picks a candidate, then hides the tip, switches at once when one already shows, or starts the
 * 600 ms timer. present sizes one lazily made HoverTipWindow to its text and places it near the
 * pointer. An application-wide filter, installed at the first enter or waitForPointerMove, feeds
 * presses, wheels and moves back in.
 */
#include "Features/Meterlark/Views/HoverTip.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

#include "Features/Meterlark/Views/Theme.h"

namespace meterlark {

// The tip itself: the text at its natural size on a small rounded dark plate, ignoring the
// pointer so clicks and scrolling reach what lies beneath.
class HoverTipWindow : public QWidget {
  public:
    // A tooltip window without frame that lets input pass through and never takes focus or
    // activation.
    HoverTipWindow()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                               Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setObjectName("HoverTipWindow");
        setFont(theme::font(theme::TextStyle::tip));
    }

    void setText(const QString& text) {
        text_ = text;
        update();
    }
    const QString& text() const { return text_; }

    QSize fittingSize() const {
        if (text_.isEmpty()) return {};
        // Without word wrap, lines break only at newlines in the text; the large rectangle keeps
        // the bounds unclipped.
        const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft, text_);
        // Padding and outer margin on each side: a 100 by 16 text gives 116 by 26; an empty text
        // gives an empty size, which present treats as nothing to show.
        return {bounds.width() + 2 * (kPadX + kOuter), bounds.height() + 2 * (kPadY + kOuter)};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF plate = QRectF(rect()).adjusted(kOuter, kOuter, -kOuter, -kOuter);
        QPainterPath path;
        path.addRoundedRect(plate, 5, 5);
        painter.fillPath(path, QColor(44, 44, 48, 245));
        // The hairline sits inside the plate's edge.
        QPen pen(theme::separator(), 0.5);
        painter.setPen(pen);
        // A 0.5 pen on a path inset by 0.25 falls wholly inside the plate.
        painter.drawRoundedRect(plate.adjusted(0.25, 0.25, -0.25, -0.25), 5, 5);
        painter.setPen(theme::primary());
        painter.drawText(plate.adjusted(kPadX, kPadY, -kPadX, -kPadY), Qt::AlignLeft | Qt::AlignTop, text_);
    }

  private:
    static constexpr int kPadX = 7;
    static constexpr int kPadY = 4;
    static constexpr int kOuter = 1;
    QString text_;
};

// MARK: - Tagging views

void setHoverTip(QWidget* view, const QString& text) {
    if (!view) return;
    view->setAccessibleDescription(text);
    // Only a direct child is looked for, so repeated calls reuse one area, which the view owns as
    // a QObject child.
    auto* area = view->findChild<HoverTipArea*>(QString(), Qt::FindDirectChildrenOnly);
    if (!area) area = new HoverTipArea(view);
    area->setText(text);
}

QString hoverTip(const QWidget* view) {
    if (!view) return {};
    auto* area = view->findChild<HoverTipArea*>(QString(), Qt::FindDirectChildrenOnly);
    return area ? area->text() : QString();
}

HoverTipArea::HoverTipArea(QWidget* view) : QObject(view), view_(view) {
    // The area is destroyed with the view, and the filter lets it see the view's pointer events.
    view->installEventFilter(this);
}

HoverTipArea::~HoverTipArea() {
    // Drops the area from the controller's lists before it disappears.
    HoverTipController::shared().forget(this);
}

void HoverTipArea::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    HoverTipController::shared().textChanged(this);
}

bool HoverTipArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        switch (event->type()) {
            case QEvent::Enter:
                HoverTipController::shared().enter(this);
                break;
            case QEvent::Leave:
            case QEvent::Hide:
            // Reparenting counts as leaving, since the view may end up elsewhere.
            case QEvent::ParentAboutToChange:
                HoverTipController::shared().exit(this);
                break;
            default:
                break;
        }
    }
    // Events always go on to the view.
    return false;
}

// MARK: - Controller

HoverTipController& HoverTipController::shared() {
    // Lives as long as the process, like the windows it puts up.
    static auto* controller = new HoverTipController();
    return *controller;
}

HoverTipController::HoverTipController() {
    pending_.setSingleShot(true);
    // The timer fires once per wait, at the fixed delay.
    pending_.setTimerType(Qt::PreciseTimer);
    pending_.setInterval(kDelayMs);
    connect(&pending_, &QTimer::timeout, this, [this] {
        // The candidate is chosen again at timeout, not taken from when the timer started.
        if (auto* area = candidate()) present(area);
    });
}

void HoverTipController::enter(HoverTipArea* area) {
    if (!area) return;
    for (const auto& hovered : hovered_) {
        // Repeated entries never restart the delay.
        if (hovered == area) return;
    }
    hovered_.emplace_back(area);
    // The application filter goes in at the first use only.
    if (!eventMonitorInstalled_) installEventMonitor();
    reconsider();
}

void HoverTipController::exit(HoverTipArea* area) {
    // Leaving lifts a click's suppression, so the next entry can show the tip again.
    std::erase(suppressed_, area);
    const auto before = hovered_.size();
    std::erase_if(hovered_, [area](const QPointer<HoverTipArea>& p) { return p == area; });
    // An area that was not hovered changes nothing.
    if (hovered_.size() == before) return;
    reconsider();
}

void HoverTipController::textChanged(HoverTipArea* area) {
    const bool isShown = shown_ == area;
    // A visible tip with new non-empty text is redrawn in place; an emptied or hovered one is
    // decided again.
    if (isShown && !area->text().isEmpty()) {
        present(area);
        return;
    }
    const bool isHovered = std::any_of(hovered_.begin(), hovered_.end(),
                                       [area](const QPointer<HoverTipArea>& p) { return p == area; });
    if (isShown || isHovered) reconsider();
}

void HoverTipController::dismissAll() {
    hovered_.clear();
    suppressed_.clear();
    reconsider();
}

void HoverTipController::waitForPointerMove() {
    waitingForMove_ = true;
    // Remembered so a move event at the same spot does not count.
    restingAt_ = QCursor::pos();
    if (!eventMonitorInstalled_) installEventMonitor();
    reconsider();
}

void HoverTipController::pointerMoved(QPoint global) {
    // Moves reported where the pointer already rested (a window mapped under it) are no movement.
    if (!waitingForMove_ || global == restingAt_) return;
    waitingForMove_ = false;
    reconsider();
}

void HoverTipController::forget(HoverTipArea* area) {
    std::erase(suppressed_, area);
    // Also drops entries whose area is already gone.
    std::erase_if(hovered_, [area](const QPointer<HoverTipArea>& p) { return p.isNull() || p == area; });
    if (shown_ == area) {
        // The view is being torn down; decide again once it is gone.
        QMetaObject::invokeMethod(
            this, [this] { reconsider(); }, Qt::QueuedConnection);
    }
}

void HoverTipController::installEventMonitor() {
    // Application-wide, like a local event monitor: sees presses, wheel turns and pointer moves on
    // any of our windows and lets them through unchanged. Never removed.
    qApp->installEventFilter(this);
    eventMonitorInstalled_ = true;
}

bool HoverTipController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            suppressHovered();
            break;
        case QEvent::MouseMove:
            // Seen even for views that do not track the pointer themselves.
            pointerMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            break;
        default:
            break;
    }
    // Every event passes on unchanged.
    return QObject::eventFilter(watched, event);
}

void HoverTipController::suppressHovered() {
    if (hovered_.empty()) return;
    suppressed_.clear();
    for (const auto& area : hovered_) {
        // Only live areas are suppressed, replacing any earlier suppression.
        if (area) suppressed_.push_back(area.data());
    }
    reconsider();
}

// Skips empty texts, hidden views or windows and suppressed areas; the smallest view wins. For
// views of 100 by 20 and 50 by 20, the second wins with 1000.
HoverTipArea* HoverTipController::candidate() {
    HoverTipArea* best = nullptr;
    qint64 bestArea = 0;
    for (const auto& area : hovered_) {
        if (!area || area->text().isEmpty()) continue;
        QWidget* view = area->view();
        if (!view || !view->isVisible() || !view->window() || !view->window()->isVisible()) continue;
        if (std::find(suppressed_.begin(), suppressed_.end(), area.data()) != suppressed_.end()) continue;
        const qint64 size = qint64(view->width()) * qint64(view->height());
        // On equal areas the view entered later wins.
        if (!best || size <= bestArea) {
            best = area.data();
            bestArea = size;
        }
    }
    return best;
}

void HoverTipController::reconsider() {
    HoverTipArea* next = candidate();
    // Any pending wait is cancelled on every decision.
    pending_.stop();
    if (!next) {
        hideTip();
        return;
    }
    if (shown_ == next) return;
    // With a tip already up, the switch is immediate, without the delay.
    if (shown_) {
        present(next);
        return;
    }
    // While waiting for movement no timer starts; pointerMoved decides again later.
    if (waitingForMove_) return;
    pending_.start();
}

void HoverTipController::firePendingNow() {
    if (!pending_.isActive()) return;
    pending_.stop();
    if (auto* area = candidate()) present(area);
}

void HoverTipController::hideTip() {
    if (window_) window_->hide();
    shown_ = nullptr;
}

void HoverTipController::present(HoverTipArea* area) {
    QWidget* view = area ? area->view() : nullptr;
    if (!view || !view->window() || !view->window()->isVisible()) {
        hideTip();
        return;
    }
    if (!window_) window_ = new HoverTipWindow();
    window_->setText(area->text());
    const QSize size = window_->fittingSize();
    // A text that measures empty hides the tip.
    if (size.width() <= 0 || size.height() <= 0) {
        hideTip();
        return;
    }
    QPoint topLeft;
    // A visible tip whose text changed keeps its corner; any other is placed from the pointer.
    if (shown_ == area && window_->isVisible()) {
        // The text of a visible tip changed: it grows or shrinks in place.
        topLeft = window_->geometry().topLeft();
    } else {
        const QPoint pointer = QCursor::pos();
        topLeft = origin(size, pointer, areaFor(pointer, size));
    }
    window_->setGeometry(QRect(topLeft, size));
    window_->update();
    window_->show();
    // Raised so it stays above the window under the pointer.
    window_->raise();
    shown_ = area;
}

QRect HoverTipController::areaFor(QPoint pointer, QSize size) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().contains(pointer)) return screen->availableGeometry();
    }
    if (QScreen* primary = QGuiApplication::primaryScreen()) return primary->availableGeometry();
    return QRect(QPoint(0, 0), size);
}

QPoint HoverTipController::origin(QSize size, QPoint pointer, QRect area) {
    const int width = size.width();
    const int height = size.height();
    const int areaRight = area.x() + area.width();
    const int areaBottom = area.y() + area.height();
    int x = pointer.x() + 2;
    int y = pointer.y() + 22;
    // No room below the pointer: the tip goes above it.
    if (y + height > areaBottom) y = pointer.y() - 8 - height;
    // The right edge is clamped last, so it wins when the tip is wider than the area.
    x = std::min(std::max(x, area.x()), areaRight - width);
    // The top edge is clamped last, so it wins for a tip taller than the area.
    y = std::max(std::min(y, areaBottom - height), area.y());
    return {x, y};
}

QWidget* HoverTipController::shownView() const {
    return shown_ ? shown_->view() : nullptr;
}

QWidget* HoverTipController::tipWindow() const {
    return window_;
}

QString HoverTipController::shownText() const {
    // Empty while no tip is visible.
    return window_ && window_->isVisible() ? window_->text() : QString();
}

}  // namespace meterlark
