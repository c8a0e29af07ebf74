#include "App/UsagePanelController.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "App/DarkAppearance.h"
#include "App/PanelPlacement.h"
#include "System/X11/X11Window.h"

#include "Features/Meterlark/Views/HoverTip.h"

namespace meterlark {

namespace panel_detail {

namespace {

constexpr qreal kCornerRadius = 14;

QColor panelFill() {
    return QColor(28, 28, 31, 242);
}

// A hairline just inside the edge: where nothing draws a shadow (no compositing manager, or one
// that shadows no tool windows) it keeps the panel apart from a dark window behind it.
QColor panelOutline() {
    return QColor(255, 255, 255, 56);
}

// The overlay scroller: this wide, this far from the panel's right edge, and kept clear of the
// rounded corners, so it lies over the content's 32-point margin and inside the shape.
constexpr int kScrollerWidth = 8;
constexpr int kScrollerInset = 3;

const char* scrollBarStyle() {
    return "QScrollBar { background: transparent; margin: 0; }"
           "QScrollBar:vertical { width: 8px; }"
           "QScrollBar:horizontal { height: 8px; }"
           "QScrollBar::handle { background: rgba(255, 255, 255, 70); border-radius: 3px; margin: 1px; }"
           "QScrollBar::handle:vertical { min-height: 24px; }"
           "QScrollBar::handle:horizontal { min-width: 24px; }"
           "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
           "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }";
}

}  // namespace

// The top-level window: frameless, always on top, never focused, drawn as a dark rounded
// shape. Without a compositing manager a translucent window would show black corners, so the
// shape is cut with a mask there instead.
class PanelWindow final : public QWidget {
  public:
    PanelWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus),
          translucent_(!x11::isActive() || x11::hasCompositingManager()) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground, translucent_);
        setAttribute(Qt::WA_NoSystemBackground, translucent_);
        setFocusPolicy(Qt::NoFocus);
        setWindowTitle(QStringLiteral("Meterlark"));
        setObjectName(QStringLiteral("MeterlarkPanel"));
    }

    std::function<void()> onFirstPaint;
    // A move the user made by dragging the panel (or one of its cards).
    std::function<void(QPoint)> onUserMoved;

    // The one child, kept filling the window (no layout: a layout would impose its own minimum
    // size on the window).
    void setBody(QWidget* body) {
        body_ = body;
        body_->setGeometry(rect());
    }

    // A scroll bar laid over the body's right margin, inside the rounded shape.
    void setOverlayScroller(QScrollBar* scroller) {
        scroller_ = scroller;
        placeScroller();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (translucent_) {
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
            painter.fillPath(path, panelFill());
            painter.setPen(QPen(panelOutline(), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5,
                                    kCornerRadius - 0.5);
        } else {
            painter.fillRect(rect(), panelFill());
            // The outline on the mask's own edge pixels: a drawn curve would fall partly outside
            // its staircase.
            const QRegion shape = mask();
            const QRegion inner = shape & shape.translated(1, 0) & shape.translated(-1, 0) &
                                  shape.translated(0, 1) & shape.translated(0, -1);
            for (const QRect& edge : shape - inner)
                painter.fillRect(edge, panelOutline());
        }
        if (onFirstPaint) {
            // Runs after this paint returns; the content paints in the same pass.
            auto notify = std::move(onFirstPaint);
            onFirstPaint = nullptr;
            QTimer::singleShot(0, this, std::move(notify));
        }
    }

    void moveEvent(QMoveEvent* event) override {
        // Only moves made while a button is held are the user's; the window manager's own
        // configure notices (a transient origin while it reparents the window) are not.
        if (onUserMoved && (QGuiApplication::mouseButtons() & Qt::LeftButton)) onUserMoved(event->pos());
        QWidget::moveEvent(event);
    }

    void resizeEvent(QResizeEvent*) override {
        if (body_) body_->setGeometry(rect());
        placeScroller();
        if (translucent_) return;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }

  private:
    void placeScroller() {
        if (!scroller_) return;
        const int top = static_cast<int>(kCornerRadius);
        scroller_->setGeometry(width() - kScrollerWidth - kScrollerInset, top, kScrollerWidth,
                               std::max(0, height() - 2 * top));
        scroller_->raise();
    }

    bool translucent_;
    QPointer<QWidget> body_;
    QPointer<QScrollBar> scroller_;
};

// The scroll area's document: holds the content at its ideal size in its top-left corner,
// moves the panel when its background is dragged, pops the context menu, and tells the
// controller whenever the content asks for a new layout.
class Host final : public QWidget {
  public:
    Host(QWidget* content, UsagePanelController::MenuProvider menuProvider)
        : content_(content), menuProvider_(std::move(menuProvider)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAutoFillBackground(false);
        content_->setParent(this);
        content_->move(0, 0);
        content_->installEventFilter(this);
    }

    QWidget* content() const { return content_; }

    // Run after the content's size may have changed; queued, so that the content's own layout
    // has run, and coalesced, so that a burst of requests gives one re-fit.
    std::function<void()> didLayout;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) scheduleDidLayout();
        return QWidget::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == content_ && event->type() == QEvent::LayoutRequest) scheduleDidLayout();
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            QWidget::mousePressEvent(event);
            return;
        }
        event->accept();
        // The panel follows the pointer itself: a move handed to the window manager
        // (startSystemMove) jumps by the press position's offset under some X11 managers.
        dragging_ = true;
        dragStart_ = event->globalPosition().toPoint();
        windowStart_ = window()->pos();
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
            QWidget::mouseMoveEvent(event);
            return;
        }
        window()->move(windowStart_ + (event->globalPosition().toPoint() - dragStart_));
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) dragging_ = false;
        QWidget::mouseReleaseEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!menuProvider_) {
            QWidget::contextMenuEvent(event);
            return;
        }
        std::unique_ptr<QMenu> menu = menuProvider_();
        if (!menu) return;
        event->accept();
        QMenu* shown = menu.release();
        shown->setAttribute(Qt::WA_DeleteOnClose);
        // Opened from the dark panel, the menu is dark too, whatever the desktop's theme.
        applyDarkAppearance(shown);
        shown->popup(event->globalPos());
    }

  private:
    void scheduleDidLayout() {
        if (pending_) return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            if (didLayout) didLayout();
        });
    }

    QWidget* content_;
    UsagePanelController::MenuProvider menuProvider_;
    bool pending_ = false;
    bool dragging_ = false;
    QPoint dragStart_;
    QPoint windowStart_;
};

}  // namespace panel_detail

using panel_detail::Host;
using panel_detail::PanelWindow;

UsagePanelController::UsagePanelController(QObject* parent) : QObject(parent) {}

UsagePanelController::~UsagePanelController() {
    presentationID_.reset();
    delete panel_.data();
}

QWidget* UsagePanelController::panel() const {
    return panel_.data();
}

bool UsagePanelController::isShowing() const {
    return panel_ && panel_->isVisible();
}

QScrollBar* UsagePanelController::overlayScroller() const {
    return scroller_ && !scroller_->isHidden() ? scroller_.data() : nullptr;
}

QRect UsagePanelController::openedFrame() const {
    return panel_ ? openedFrame_ : QRect();
}

std::optional<size_t> UsagePanelController::chooseScreen(const QPoint& pointer,
                                                         const std::vector<QRect>& screenFrames,
                                                         std::optional<size_t> primary) {
    for (size_t i = 0; i < screenFrames.size(); ++i) {
        if (screenFrames[i].contains(pointer)) return i;
    }
    if (primary && *primary < screenFrames.size()) return primary;
    if (!screenFrames.empty()) return 0;
    return std::nullopt;
}

QSize UsagePanelController::idealSize(const QWidget* content) {
    QSize hint = content->sizeHint();
    if (!hint.isValid()) return hint;
    hint = hint.expandedTo(content->minimumSizeHint()).expandedTo(content->minimumSize());
    hint = hint.boundedTo(content->maximumSize());
    if (content->hasHeightForWidth()) {
        const int height = content->heightForWidth(hint.width());
        if (height > 0)
            hint.setHeight(std::clamp(height, content->minimumHeight(), content->maximumHeight()));
    }
    return hint;
}

namespace {

QSize wholeContentSize(const QSize& ideal) {
    const placement::Size size = placement::contentSize(ideal.width(), ideal.height());
    // contentSize yields whole numbers no larger than the int inputs (or 1).
    return QSize(static_cast<int>(size.width), static_cast<int>(size.height));
}

// The screen the panel opens on for a pointer at `pointer`; null without screens.
QScreen* screenAt(const QPoint& pointer) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<QRect> frames;
    std::optional<size_t> primary;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        frames.push_back(screens[i]->geometry());
        if (screens[i] == QGuiApplication::primaryScreen()) primary = static_cast<size_t>(i);
    }
    const std::optional<size_t> chosen = UsagePanelController::chooseScreen(pointer, frames, primary);
    return chosen ? screens[static_cast<qsizetype>(*chosen)] : nullptr;
}

// Sizes the content to what it wants and the host to the whole points around it; returns the
// host's size.
QSize sizeToContent(QWidget* content, Host* host) {
    const QSize ideal = UsagePanelController::idealSize(content);
    const bool idealUsable = ideal.isValid() && ideal.width() > 0 && ideal.height() > 0;
    const QSize size = idealUsable ? wholeContentSize(ideal) : QSize(1, 1);
    content->resize(idealUsable ? ideal : size);
    host->resize(size);
    return size;
}

// The scroll area that holds the host inside the window, its bars off.
QScrollArea* makeScrollArea(PanelWindow* window, Host* host) {
    auto* scroll = new QScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAttribute(Qt::WA_TranslucentBackground);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->verticalScrollBar()->setStyleSheet(QString::fromLatin1(panel_detail::scrollBarStyle()));
    scroll->horizontalScrollBar()->setStyleSheet(QString::fromLatin1(panel_detail::scrollBarStyle()));
    scroll->setWidget(host);
    // The scroll area turns its document's background filling on; the panel draws the fill.
    host->setAutoFillBackground(false);
    return scroll;
}

// The area's own vertical bar stays off, as it would take room beside the content; this one
// overlays the margin and mirrors it.
QScrollBar* makeOverlayScroller(PanelWindow* window, QScrollArea* scroll) {
    auto* overlay = new QScrollBar(Qt::Vertical, window);
    overlay->setObjectName(QStringLiteral("overlayScroller"));
    overlay->setFocusPolicy(Qt::NoFocus);
    overlay->setStyleSheet(QString::fromLatin1(panel_detail::scrollBarStyle()));
    overlay->hide();
    QScrollBar* inner = scroll->verticalScrollBar();
    QObject::connect(inner, &QScrollBar::rangeChanged, overlay, &QScrollBar::setRange);
    QObject::connect(inner, &QScrollBar::valueChanged, overlay, &QScrollBar::setValue);
    QObject::connect(overlay, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
    return overlay;
}

}  // namespace

void UsagePanelController::show(const ContentBuilder& build) {
    hide();
    // The panel opens at the pointer, most often under it: its tips wait for the pointer to move.
    HoverTipController::shared().waitForPointerMove();

    const QPoint pointer = pointerLocator_ ? pointerLocator_() : QCursor::pos();
    QScreen* screen = screenAt(pointer);
    if (!screen) return;

    const uint64_t presentation = nextPresentationID_++;
    presentationID_ = presentation;

    QWidget* content = build ? build() : nullptr;
    if (!content) content = new QWidget;
    auto* host = new Host(content, menuProvider_);
    const QSize size = sizeToContent(content, host);

    auto* window = new PanelWindow;
    window->setScreen(screen);
    QScrollArea* scroll = makeScrollArea(window, host);
    window->setBody(scroll);
    QScrollBar* overlay = makeOverlayScroller(window, scroll);
    window->setOverlayScroller(overlay);
    followPresentation(window, presentation);

    panel_ = window;
    scrollArea_ = scroll;
    scroller_ = overlay;
    host_ = host;

    window->resize(1, 1);
    fitAndPlace(screen, size, true, pointer);

    host->didLayout = [guard = QPointer<UsagePanelController>(this), presentation] {
        if (guard) guard->layoutHook(presentation);
    };

    window->show();
    // Asked of the window manager once the window is mapped: a desktop property set before
    // mapping makes openbox ignore the requested position.
    x11::requestOnAllDesktops(window);
    emit panelShown();
}

void UsagePanelController::followPresentation(PanelWindow* window, uint64_t presentation) {
    window->onFirstPaint = [this, guard = QPointer<UsagePanelController>(this), presentation] {
        if (guard && presentationID_ == presentation) emit panelFirstPainted();
    };
    window->onUserMoved = [guard = QPointer<UsagePanelController>(this), presentation](QPoint topLeft) {
        if (guard && guard->presentationID_ == presentation) guard->placedFrame_.moveTopLeft(topLeft);
    };
}

void UsagePanelController::hide() {
    presentationID_.reset();
    HoverTipController::shared().dismissAll();
    const bool wasShowing = panel_ != nullptr;
    if (panel_) {
        panel_->hide();
        // Deferred: hide() may run inside an event handler of the panel's own content.
        panel_->deleteLater();
    }
    panel_ = nullptr;
    scrollArea_ = nullptr;
    scroller_ = nullptr;
    host_ = nullptr;
    if (wasShowing) emit panelHidden();
}

void UsagePanelController::layoutHook(uint64_t presentation) {
    if (presentationID_ != presentation) return;
    if (!panel_ || !panel_->isVisible()) return;
    if (!host_ || !scrollArea_ || scrollArea_->widget() != host_) return;
    const QSize ideal = idealSize(host_->content());
    if (!ideal.isValid() || ideal.width() <= 0 || ideal.height() <= 0) return;
    QScreen* screen = panel_->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (!screen) return;
    if (host_->content()->size() != ideal) host_->content()->resize(ideal);
    fitAndPlace(screen, wholeContentSize(ideal), false, QPoint());
}

void UsagePanelController::fitAndPlace(QScreen* screen, QSize content, bool pointerAnchor, QPoint pointer) {
    const placement::Rect visible = placement::fromPixels(pixels::fromQt(screen->availableGeometry()));
    const placement::Size size{static_cast<double>(content.width()), static_cast<double>(content.height())};
    placement::Anchor anchor;
    if (pointerAnchor) {
        anchor = placement::PointerAnchor{placement::fromPixels(pixels::fromQt(pointer))};
    } else {
        // The frame as placed (or dragged), not as the window reports it: right after mapping,
        // the window may still report the origin while the window manager settles it.
        anchor = placement::TopLeftAnchor{placement::fromPixels(pixels::fromQt(placedFrame_))};
    }
    const std::optional<placement::Placement> placed = placement::fitAndPlace(visible, size, anchor);
    if (!placed) return;

    const bool hadVertical = scroller_ && !scroller_->isHidden();
    if (scroller_ && hadVertical != placed->verticalScroller) scroller_->setVisible(placed->verticalScroller);
    const auto policy = [](bool wanted) { return wanted ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
    const bool hadHorizontal = scrollArea_->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    if (hadHorizontal != placed->horizontalScroller) {
        scrollArea_->setHorizontalScrollBarPolicy(policy(placed->horizontalScroller));
    }

    if (host_->size() != content) host_->resize(content);
    const QRect frame = pixels::toQt(placement::toPixels(placed->frame));
    if (panel_->geometry() != frame) panel_->setGeometry(frame);
    placedFrame_ = frame;
    if (pointerAnchor) openedFrame_ = frame;

    if (placed->verticalScroller && !hadVertical) scrollArea_->verticalScrollBar()->setValue(0);
}

}  // namespace meterlark
