#pragma once

#include <QLayout>
#include <QList>

namespace meterlark {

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

}  // namespace meterlark
