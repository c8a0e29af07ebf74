#pragma once

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <optional>

namespace meterlark {

// A ring showing the share of usage left as an arc ending at twelve o'clock and, inside it, the
// share of the window's time left as a pie slice. The arc turns orange when usage runs out
// faster than time.
class PaceGauge : public QWidget {
    Q_OBJECT

  public:
    PaceGauge(int size, QColor tint, QWidget* parent = nullptr);

    void setValues(double usageLeft, std::optional<double> timeLeft);

    // The usage share clamped to 0...1 (not a number counts as 0).
    double usageLeft() const { return usageLeft_; }
    std::optional<double> timeLeft() const { return timeLeft_; }
    // Equal whole percentages count as on pace.
    bool isBehindPace() const;
    QColor arcColor() const;
    double lineWidth() const { return 0.13 * size_; }
    double discSide() const { return size_ - 2 * lineWidth() - 0.16 * size_; }

    static QString accessibilityValue(double usageLeft, std::optional<double> timeLeft);
    // The wedge covering `fraction` of the disc inscribed in `rect`, counter-clockwise from twelve
    // o'clock; empty when the fraction is not above 0.
    static QPainterPath remainingSlice(double fraction, const QRectF& rect);

    QSize sizeHint() const override { return {size_, size_}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int size_;
    QColor tint_;
    double usageLeft_ = 0;
    std::optional<double> timeLeft_;
};

}  // namespace meterlark
