#pragma once

#include <QPointer>
#include <QTextEdit>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace pathlore {

// Finds text in the page shown: Enter for the next match, Shift+Enter for the one before,
// Escape to close.
class FindBar : public QWidget {
    Q_OBJECT

  public:
    explicit FindBar(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    void setTarget(QTextEdit* target) { target_ = target; }
    void open();
    // Whether a match was found; wraps around at the end.
    bool find(bool backwards);

  signals:
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QLineEdit* field_;
    QLabel* status_;
    QPointer<QTextEdit> target_;
};

}  // namespace pathlore
