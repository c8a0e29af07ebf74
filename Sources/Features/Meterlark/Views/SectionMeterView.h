#pragma once

#include <QWidget>

#include "Providers/Model/ProviderModels.h"

class QLabel;

namespace meterlark {

class EstimateTag;
class MeterBar;

// A bar meter: label, share left and a bar of what is left.
class SectionMeterView : public QWidget {
    Q_OBJECT

  public:
    explicit SectionMeterView(QWidget* parent = nullptr);
    void apply(const SectionMeter& meter);

  private:
    QLabel* label_;
    EstimateTag* tag_;
    QLabel* percent_;
    MeterBar* bar_;
};

}  // namespace meterlark
