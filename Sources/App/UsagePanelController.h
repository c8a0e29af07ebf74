#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QScrollArea;
class QScrollBar;
class QScreen;
class QWidget;

namespace meterlark {

namespace panel_detail {
class PanelWindow;
class Host;
}  // namespace panel_detail

// Owns the floating usage panel: a frameless window that never takes the keyboard focus, opens
// at the mouse pointer, hosts one content widget in a scroll area, sizes itself to that content,
// stays inside the available area of its screen and re-fits whenever the content's size
// changes. It owns the window only while it is shown; hide() releases the window and the content
// with it. Main thread only.
class UsagePanelController : public QObject {
    Q_OBJECT

  public:
    // Builds the content; the panel takes ownership of the returned widget.
    using ContentBuilder = std::function<QWidget*()>;
    // Builds the context menu for a right click; asked again on every right click.
    using MenuProvider = std::function<std::unique_ptr<QMenu>()>;
    using PointerLocator = std::function<QPoint()>;

    explicit UsagePanelController(QObject* parent = nullptr);
    ~UsagePanelController() override;

    // Replaces any shown panel with a new one around fresh content, at the pointer.
    void show(const ContentBuilder& build);
    // Hides and releases the panel; harmless when nothing is shown.
    void hide();

    // The panel window while shown, else null.
    QWidget* panel() const;
    // Whether a panel exists and is visible.
    bool isShowing() const;
    // The frame the panel was given when it opened at the pointer, in global coordinates (the
    // window system reports a window's own position only some time after it is mapped); empty
    // while hidden.
    QRect openedFrame() const;

    // Copied into each new panel when it is shown: a later change does not reach a panel that is
    // already showing.
    void setMenuProvider(MenuProvider provider) { menuProvider_ = std::move(provider); }
    const MenuProvider& menuProvider() const { return menuProvider_; }

    // Where the pointer is, in global coordinates (tests replace the real cursor).
    void setPointerLocator(PointerLocator locator) { pointerLocator_ = std::move(locator); }

    // The screen to open on: the first whose geometry contains the pointer, else the primary
    // screen, else the first one; nothing without screens.
    static std::optional<size_t> chooseScreen(const QPoint& pointer, const std::vector<QRect>& screenFrames,
                                              std::optional<size_t> primary);

    // The content's wanted size: its size hint (height for that width when the content has
    // height-for-width layout), bounded by its own minimum and maximum sizes.
    static QSize idealSize(const QWidget* content);

    // The vertical scroller while the content is taller than the screen: a thin bar over the
    // content's right margin, inside the panel's rounded shape; null while hidden.
    QScrollBar* overlayScroller() const;

  signals:
    // Emitted once per presentation, when the panel has painted itself for the first time.
    void panelFirstPainted();
    void panelShown();
    void panelHidden();

  private:
    friend class panel_detail::Host;

    // Ties the window's first paint and the user's moves to this presentation, so a panel that
    // was replaced meanwhile reports nothing.
    void followPresentation(panel_detail::PanelWindow* window, uint64_t presentation);
    void fitAndPlace(QScreen* screen, QSize content, bool pointerAnchor, QPoint pointer);
    void layoutHook(uint64_t presentation);

    QPointer<panel_detail::PanelWindow> panel_;
    QPointer<QScrollArea> scrollArea_;
    QPointer<QScrollBar> scroller_;
    QPointer<panel_detail::Host> host_;
    QRect openedFrame_;
    QRect placedFrame_;  // where the panel was last placed or dragged to
    std::optional<uint64_t> presentationID_;
    uint64_t nextPresentationID_ = 1;
    MenuProvider menuProvider_;
    PointerLocator pointerLocator_;
};

}  // namespace meterlark
