/*
 * Declares a row widget holding a label, a value and an estimate tag, refilled in place by apply.
 */
#pragma once

#include <QWidget>

#include "Providers/Model/ProviderModels.h"

class QLabel;

namespace meterlark {

class EstimateTag;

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

}  // namespace meterlark
