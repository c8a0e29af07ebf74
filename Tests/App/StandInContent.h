#pragma once

#include <QVBoxLayout>
#include <QWidget>

namespace meterlark::testing {

// Panel content of a chosen size that can grow while shown, like a card that expands.
class StandInContent : public QWidget {
  public:
    explicit StandInContent(QSize size) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        block_ = new QWidget(this);
        block_->setFixedSize(size);
        layout->addWidget(block_);
    }

    void setBlockSize(QSize size) { block_->setFixedSize(size); }
    QWidget* block() const { return block_; }

  private:
    QWidget* block_;
};

}  // namespace meterlark::testing
