/*
 * Declares the estimate capsule, whose minimum size equals its size hint so layouts never squeeze
 * it.
 */
#pragma once

#include <QWidget>

namespace meterlark {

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

}  // namespace meterlark
