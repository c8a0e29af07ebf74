/*
 * Stores a QLayout's items in a list the layout owns: added items are appended, out-of-range
 * lookups give null, and the destructor deletes each item still held.
 */
#include "Features/Meterlark/Views/ItemListLayout.h"

namespace meterlark {

ItemListLayout::~ItemListLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ItemListLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* ItemListLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* ItemListLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int ItemListLayout::count() const {
    return static_cast<int>(items_.size());
}

}  // namespace meterlark
