#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace meterlark {

class HoverTipWindow;

// Gives `view` a hover tip: after the pointer has rested on it for 0.6 seconds the text shows
// in a small click-through window near the pointer. An empty text shows no tip. The text is
// also the view's accessible description. Calling it again replaces the text.
void setHoverTip(QWidget* view, const QString& text);
// The view's current tip text (empty when it has none).
QString hoverTip(const QWidget* view);

// Watches one tagged view for the pointer entering and leaving it; a child object of the view.
class HoverTipArea : public QObject {
    Q_OBJECT

  public:
    explicit HoverTipArea(QWidget* view);
    ~HoverTipArea() override;

    QWidget* view() const { return view_; }
    const QString& text() const { return text_; }
    void setText(const QString& text);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* view_;
    QString text_;
};

// Decides which tip shows. One tip shows at a time; when several tagged views lie under the
// pointer the smallest wins. A click or scroll puts away the tips of the views under the pointer
// until the pointer leaves them. Main thread only.
class HoverTipController : public QObject {
    Q_OBJECT

  public:
    static constexpr int kDelayMs = 600;

    static HoverTipController& shared();

    void enter(HoverTipArea* area);
    void exit(HoverTipArea* area);
    void textChanged(HoverTipArea* area);
    // Forgets every hovered and suppressed view: hides a shown tip and cancels a pending one.
    // The usage panel calls it when it hides.
    void dismissAll();
    // A window that appears under a resting pointer is entered without the pointer coming in:
    // from now on no tip waits to show until the pointer has moved. The usage panel calls it each
    // time it shows.
    void waitForPointerMove();

    // The tip window's top-left corner for a tip of `size` with the pointer at `pointer`, inside
    // `area` (the visible part of the pointer's screen); y grows downwards. The tip's top edge
    // lies 22 pixels below the pointer, or its bottom edge 8 pixels above the pointer when it
    // would not fit below; then it is clamped into the area, its right and top edges winning
    // when the tip is larger than the area.
    static QPoint origin(QSize size, QPoint pointer, QRect area);
    // The available area of the first screen containing `pointer`, else the primary screen;
    // a rectangle of `size` at the origin without any screen.
    static QRect areaFor(QPoint pointer, QSize size);

    // For tests and the panel: what is on screen or waiting.
    QWidget* shownView() const;
    bool isPending() const { return pending_.isActive(); }
    bool isWaitingForPointerMove() const { return waitingForMove_; }
    QWidget* tipWindow() const;
    QString shownText() const;
    // Runs a pending presentation now, as if the delay had ended.
    void firePendingNow();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    HoverTipController();
    void reconsider();
    HoverTipArea* candidate();
    void present(HoverTipArea* area);
    void hideTip();
    void installEventMonitor();
    void pointerMoved(QPoint global);
    void suppressHovered();
    void forget(HoverTipArea* area);

    std::vector<QPointer<HoverTipArea>> hovered_;
    std::vector<const HoverTipArea*> suppressed_;
    QPointer<HoverTipArea> shown_;
    QTimer pending_;
    HoverTipWindow* window_ = nullptr;
    bool eventMonitorInstalled_ = false;
    bool waitingForMove_ = false;
    QPoint restingAt_;

    friend class HoverTipArea;
};

}  // namespace meterlark
