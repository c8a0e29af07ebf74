#pragma once

#include <QColor>
#include <QLayout>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Providers/Model/ProviderModels.h"
#include "Core/Date.h"

class QLabel;
class QHBoxLayout;

namespace meterlark {

class MeterBar;

// "42% left" for a whole percentage.
QString percentLeftText(int64_t percent);
// The share times 100 rounded half away from zero, without clamping (the card's tip shows the
// headline share this way). Not a number gives 0; values beyond the 64-bit range saturate.
int64_t unclampedPercent(double share);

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

// The small orange "estimated" capsule.
class EstimateTag : public QWidget {
    Q_OBJECT

  public:
    explicit EstimateTag(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// A layout that keeps its items in a list it owns; subclasses place them.
class ItemListLayout : public QLayout {
  public:
    using QLayout::QLayout;
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    bool hasHeightForWidth() const override { return true; }

  protected:
    QList<QLayoutItem*> items_;
};

// A text with the estimate tag after it: side by side while the text fits one line beside the
// tag, else the text wraps over the whole width with the tag under it, so a wrapping text never
// gets squeezed into the room the tag leaves.
class TaggedTextLayout : public ItemListLayout {
  public:
    TaggedTextLayout(QWidget* text, EstimateTag* tag, int spacing);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

    // Whether the tag stands beside the text at `width`.
    bool sideBySide(int width) const;

  private:
    bool tagShown() const;  // items: the text, then the tag
};

// A label that keeps to one line and elides what does not fit.
class ElidedLabel : public QWidget {
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setColor(QColor color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    QColor color_;
};

// A headline's row: its group on the left, the sub-meter groups at the right end at least 12
// points after it. When the sub-meters do not fit beside the group even at their smallest, they
// move to a second row rather than squeeze the group's texts, which never shrink.
class HeadlineRowLayout : public ItemListLayout {
  public:
    explicit HeadlineRowLayout(QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

    // Whether the sub-meters stand in the group's row at `width`.
    bool oneRow(int width) const;

  private:
    // Items: the headline group, then the sub-meter groups.
    int subMetersWidth(bool smallest) const;
    int subMetersHeight() const;
};

// One headline: its gauge, percentage and window label, then one small gauge per sub-meter.
class SectionHeadlineView : public QWidget {
    Q_OBJECT

  public:
    explicit SectionHeadlineView(QWidget* parent = nullptr);
    void apply(const SectionHeadline& headline, Date now);

    static QString tooltip(const SectionHeadline& headline, Date now);
    static QString tooltip(const SectionMeter& meter, const SectionHeadline& headline, Date now);
    // The spending pace that keeps within the daily budget until the reset, or nothing.
    static std::optional<QString> dailyQuote(const SectionHeadline& headline, Date now);
    // "Mon, Jan 6, 3:04 PM" in the user's locale: weekday, day, month, hour and minute.
    static QString resetDateText(Date date);

    // For tests.
    PaceGauge* gauge() const { return gauge_; }
    QWidget* headlineGroup() const { return group_; }
    std::vector<QWidget*> subMeterGroups() const;
    std::vector<PaceGauge*> subMeterGauges() const;

  private:
    struct SubMeterGroup {
        std::string id;
        QWidget* widget;
        PaceGauge* gauge;
        QLabel* percent;
        ElidedLabel* label;
        EstimateTag* tag;
    };

    void rebuildSubMeters(const SectionHeadline& headline);

    HeadlineRowLayout* layout_;
    QWidget* group_;
    PaceGauge* gauge_;
    QLabel* percent_;
    QLabel* windowLabel_;
    EstimateTag* tag_;
    std::vector<SubMeterGroup> subMeters_;
};

// A bar meter: label, share left and a bar of what is left.
class SectionMeterView : public QWidget {
    Q_OBJECT

  public:
    explicit SectionMeterView(QWidget* parent = nullptr);
    void apply(const SectionMeter& meter);
    // The bar's value: the share left clamped to 0...1.
    double barValue() const;

  private:
    QLabel* label_;
    EstimateTag* tag_;
    QLabel* percent_;
    MeterBar* bar_;
};

class SectionRowView : public QWidget {
    Q_OBJECT

  public:
    explicit SectionRowView(QWidget* parent = nullptr);
    void apply(const SectionRow& row);

  private:
    QLabel* label_;
    QLabel* value_;
    EstimateTag* tag_;
};

class SectionDeadlineView : public QWidget {
    Q_OBJECT

  public:
    explicit SectionDeadlineView(QWidget* parent = nullptr);
    void apply(const SectionDeadline& deadline, Date now, std::optional<double> windowDuration);

  private:
    QLabel* label_;
    EstimateTag* tag_;
    QLabel* countdown_;
};

}  // namespace meterlark
