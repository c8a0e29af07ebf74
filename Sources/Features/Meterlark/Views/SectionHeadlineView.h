#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "Core/Date.h"
#include "Providers/Model/ProviderModels.h"

class QLabel;

namespace meterlark::widgets {
class ElidedLabel;
}

namespace meterlark {

class EstimateTag;
class HeadlineRowLayout;
class PaceGauge;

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
        widgets::ElidedLabel* label;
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

}  // namespace meterlark
