#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <vector>

#include "Murmur/Symbols.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/TextStyle.h"

class QCheckBox;

namespace murmur {

// The form's text styles, from the desktop's default font.
using TextStyle = meterlark::widgets::TextStyle;
QFont styledFont(TextStyle style);

// Secondary text and the system red, as the widget's palette calls for them.
QColor secondaryColor(const QWidget* widget);
QColor quaternaryColor(const QWidget* widget);
QColor systemRed(const QWidget* widget);

// The form's messages and environment line, elided where they do not fit.
using ElidedLabel = meterlark::widgets::ElidedLabel;

// A row of mutually exclusive segments, each an icon and a title; Left and Right move the choice.
class SegmentedPicker : public QWidget {
    Q_OBJECT

  public:
    struct Segment {
        QString title;
        Symbol icon;  // drawn in the text colour
    };

    explicit SegmentedPicker(std::vector<Segment> segments, QWidget* parent = nullptr);

    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QSize sizeHint() const override;

  signals:
    void currentIndexChanged(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRectF segmentRect(int index) const;

    std::vector<Segment> segments_;
    int current_ = 0;
};

// A rounded frame around the consent box that lights up in the accent colour while ticking it is
// all that is missing; the change fades over 0.15 s.
class ConsentFrame : public QWidget {
  public:
    ConsentFrame(QCheckBox* box, QColor accent, QWidget* parent = nullptr);

    void setHighlighted(bool on);
    bool isHighlighted() const { return highlighted_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor accent_;
    bool highlighted_ = false;
    qreal level_ = 0.0;
    QVariantAnimation animation_;
};

}  // namespace murmur
