#pragma once

#include <QMessageBox>
#include <QPointer>

class QEvent;
class QShowEvent;

namespace meterlark {

// A warning of ours. Sized when it shows: wide enough for its whole title beside the window
// manager's icon and buttons, with its informative text (an address, say) on one line where the
// screen allows; a plain message box breaks an address at every slash and leaves its title to be
// cut short. Then placed wholly on the screen, centred on the window it belongs to, if any.
class AlertBox : public QMessageBox {
    Q_OBJECT

  public:
    AlertBox(const QString& title, const QString& text, QWidget* parent = nullptr);

    // Opens centred on this window rather than on the screen.
    void setOver(QWidget* window) { over_ = window; }

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // The width a title bar needs for the whole title beside its icon and buttons.
    int titleBarWidth() const;
    int roomOnScreen() const;
    void prepareTexts();
    // At least as wide as the title bar needs, where the screen allows.
    void widenForTitle();

    QPointer<QWidget> over_;
};

}  // namespace meterlark
