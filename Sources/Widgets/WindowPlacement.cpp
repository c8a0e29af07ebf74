#include "Widgets/WindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace meterlark::window_placement {

namespace {

// Wide enough that no sum or difference of two saturated values overflows.
using Wide = long long;

using pixels::coordinate;
using pixels::length;

Wide overlap(const Rect& a, const Rect& b) {
    const Wide width = std::min<Wide>(Wide(a.x) + a.width, Wide(b.x) + b.width) - std::max(a.x, b.x);
    const Wide height = std::min<Wide>(Wide(a.y) + a.height, Wide(b.y) + b.height) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

bool contains(const Rect& rect, Wide x, Wide y) {
    return x >= rect.x && x < Wide(rect.x) + rect.width && y >= rect.y && y < Wide(rect.y) + rect.height;
}

bool hasArea(const Rect& rect) {
    return rect.width > 0 && rect.height > 0;
}

// The start of a span of `size` inside [start, start + room): `wanted` where it fits, else as
// close to it as fits, else at `start` (the span is larger than the room).
Wide fitInside(Wide wanted, Wide size, Wide start, Wide room) {
    return std::max(start, std::min(wanted, start + room - size));
}

}  // namespace

std::optional<Placement> placeWindow(std::span<const Rect> screens, std::size_t home,
                                     const Request& request) {
    std::vector<Rect> areas;
    areas.reserve(screens.size());
    for (const Rect& screen : screens)
        areas.push_back(pixels::clean(screen));
    const Margins margins = pixels::clean(request.frame);
    const std::optional<Rect> saved =
        request.saved ? std::optional(pixels::clean(*request.saved)) : std::nullopt;

    // The screen: the one the saved frame overlaps most, the one under `over`, else `home`.
    std::optional<std::size_t> chosen;
    bool restoring = false;
    if (saved) {
        const Rect outer{saved->x - margins.left, saved->y - margins.top,
                         length(Wide(saved->width) + margins.left + margins.right),
                         length(Wide(saved->height) + margins.top + margins.bottom)};
        Wide best = 0;
        for (std::size_t i = 0; i < areas.size(); ++i) {
            const Wide shared = overlap(outer, areas[i]);
            if (shared > best) {
                best = shared;
                chosen = i;
            }
        }
        restoring = chosen.has_value();
    }
    std::optional<Rect> over = request.over ? std::optional(pixels::clean(*request.over)) : std::nullopt;
    if (!chosen && over) {
        const Wide centreX = Wide(over->x) + over->width / 2;
        const Wide centreY = Wide(over->y) + over->height / 2;
        for (std::size_t i = 0; i < areas.size() && !chosen; ++i) {
            if (hasArea(areas[i]) && contains(areas[i], centreX, centreY)) chosen = i;
        }
        if (!chosen) over.reset();
    }
    if (!chosen && home < areas.size() && hasArea(areas[home])) chosen = home;
    for (std::size_t i = 0; i < areas.size() && !chosen; ++i) {
        if (hasArea(areas[i])) chosen = i;
    }
    if (!chosen) return std::nullopt;
    const Rect area = areas[*chosen];

    // The size: the saved or preferred one, at least the minimum, at most what the screen holds
    // beside the frame.
    const Wide roomWidth = std::max<Wide>(1, Wide(area.width) - margins.left - margins.right);
    const Wide roomHeight = std::max<Wide>(1, Wide(area.height) - margins.top - margins.bottom);
    const Size wanted = saved ? Size{saved->width, saved->height} : request.preferred;
    const Wide wantedWidth = std::max<Wide>({1, length(wanted.width), length(request.minimum.width)});
    const Wide wantedHeight = std::max<Wide>({1, length(wanted.height), length(request.minimum.height)});
    const Wide height = std::min(wantedHeight, roomHeight);
    const bool scrolls = height < wantedHeight;
    const Wide width =
        std::min(wantedWidth + (scrolls ? length(request.verticalScrollerWidth) : 0), roomWidth);

    // The place of the whole window, frame included: where it was, or centred; then inside the area.
    const Wide outerWidth = width + margins.left + margins.right;
    const Wide outerHeight = height + margins.top + margins.bottom;
    Wide x = 0;
    Wide y = 0;
    if (restoring) {
        x = Wide(saved->x) - margins.left;
        y = Wide(saved->y) - margins.top;
    } else {
        const Rect centre = over.value_or(area);
        x = Wide(centre.x) + centre.width / 2 - outerWidth / 2;
        y = Wide(centre.y) + centre.height / 2 - outerHeight / 2;
    }
    x = fitInside(x, outerWidth, area.x, area.width);
    y = fitInside(y, outerHeight, area.y, area.height);

    return Placement{
        {coordinate(x + margins.left), coordinate(y + margins.top), length(width), length(height)},
        area,
        scrolls};
}

namespace {

// Before a window is first mapped its frame is unknown. A title bar and thin borders of this size
// cover the usual window managers' decorations; a larger one is corrected once it appears.
constexpr QMargins kEstimatedFrame{4, 32, 4, 4};

// No window manager draws a title bar or a border this large. A larger reading is one taken while
// the window manager is still framing a window (seen once: the window's place on the screen read as
// its frame, which left no room for the window placed beside it); it counts as no reading.
constexpr int kLargestFrameMargin = 256;

QMargins knownFrame(const QWidget* window) {
    const QWindow* handle = window->windowHandle();
    if (!handle) return {};
    const QMargins frame = handle->frameMargins();
    for (const int margin : {frame.left(), frame.top(), frame.right(), frame.bottom()}) {
        if (margin < 0 || margin > kLargestFrameMargin) return {};
    }
    return frame;
}

QMargins frameFor(const QWidget* window) {
    if (const QMargins own = knownFrame(window); !own.isNull()) return own;
    // Another decorated window of ours has the frame this one will get.
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->windowFlags().testFlag(Qt::FramelessWindowHint))
            continue;
        const Qt::WindowType type = other->windowType();
        if (type != Qt::Window && type != Qt::Dialog) continue;
        if (const QMargins theirs = knownFrame(other); !theirs.isNull()) return theirs;
    }
    return kEstimatedFrame;
}

void apply(QWidget* window, const Rect& frame) {
    const QSize size(frame.width, frame.height);
    if (window->minimumSize() == window->maximumSize()) {
        window->setFixedSize(size);
    } else {
        window->setMinimumSize(window->minimumSize().boundedTo(size));
    }
    window->setGeometry(pixels::toQt(frame));
}

std::optional<Placement> place(QWidget* window, const Request& request) {
    QScreen* home = QGuiApplication::screenAt(QCursor::pos());
    if (!home) home = QGuiApplication::primaryScreen();
    const QList<QScreen*> screens = QGuiApplication::screens();
    std::vector<Rect> areas;
    std::size_t homeIndex = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens[i] == home) homeIndex = static_cast<std::size_t>(i);
        areas.push_back(pixels::fromQt(screens[i]->availableGeometry()));
    }
    const std::optional<Placement> placement = placeWindow(areas, homeIndex, request);
    if (placement) apply(window, placement->frame);
    return placement;
}

// Watches a placed window until the window manager has framed it, and places it again when the
// frame is not the one it was placed for. The frame is known once the window is first exposed.
class FrameWatch : public QObject {
  public:
    FrameWatch(QWidget* window, Request request) : QObject(window), window_(window), request_(request) {
        setObjectName(QString::fromLatin1(kName));
        window->installEventFilter(this);
        if (QWindow* handle = window->windowHandle()) handle->installEventFilter(this);
    }

    static constexpr const char* kName = "meterlark-frame-watch";

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!window_) return false;
        // The native window exists from the first showing on.
        if (watched == window_ && event->type() == QEvent::Show) {
            if (QWindow* handle = window_->windowHandle()) handle->installEventFilter(this);
            return false;
        }
        if (watched != window_->windowHandle() || event->type() != QEvent::Expose) return false;
        const QMargins frame = knownFrame(window_);
        if (frame.isNull()) return false;
        watched->removeEventFilter(this);
        window_->removeEventFilter(this);
        if (pixels::fromQt(frame) != request_.frame) {
            Request framed = request_;
            framed.frame = pixels::fromQt(frame);
            // Centred where it is now (a saved frame goes back where it was asked to be).
            framed.over = pixels::fromQt(window_->geometry().marginsAdded(frame));
            place(window_, framed);
        }
        deleteLater();
        return false;
    }

  private:
    QPointer<QWidget> window_;
    Request request_;
};

}  // namespace

bool placeWindow(QWidget* window, const WidgetRequest& widgetRequest) {
    if (!window) return false;
    Request request;
    request.preferred = {widgetRequest.preferred.width(), widgetRequest.preferred.height()};
    request.minimum = {window->minimumWidth(), window->minimumHeight()};
    request.frame = pixels::fromQt(frameFor(window));
    request.verticalScrollerWidth = widgetRequest.verticalScrollerWidth;
    if (widgetRequest.saved) request.saved = pixels::fromQt(*widgetRequest.saved);
    if (widgetRequest.over) request.over = pixels::fromQt(*widgetRequest.over);

    const std::optional<Placement> placement = place(window, request);
    if (!placement) return false;
    if (auto* earlier =
            window->findChild<QObject*>(QString::fromLatin1(FrameWatch::kName), Qt::FindDirectChildrenOnly))
        delete earlier;
    if (knownFrame(window).isNull()) new FrameWatch(window, request);
    return placement->verticalScroller;
}

bool placeWindow(QWidget* window) {
    if (!window) return false;
    return placeWindow(window, {window->sizeHint().expandedTo(window->minimumSize())});
}

}  // namespace meterlark::window_placement
