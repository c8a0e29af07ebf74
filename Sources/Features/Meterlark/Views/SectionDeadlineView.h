/*
 * Declares a deadline widget whose label, estimate tag and countdown are made once and then
 * refilled by apply.
 */
#pragma once

#include <QWidget>

#include <optional>

#include "Core/Date.h"
#include "Providers/Model/ProviderModels.h"

class QLabel;

namespace meterlark {

class EstimateTag;

class SectionDeadlineView : public QWidget {
    Q_OBJECT

  public:
    explicit SectionDeadlineView(QWidget* parent = nullptr);
    // Call apply again whenever now advances, because the countdown text depends on it.
    void apply(const SectionDeadline& deadline, Date now, std::optional<double> windowDuration);

  private:
    QLabel* label_;
    EstimateTag* tag_;
    QLabel* countdown_;
};

}  // namespace meterlark
