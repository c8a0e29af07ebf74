#include "Pathlore/Views/ContentUnavailableView.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "Pathlore/Views/HelpViewStyle.h"

namespace pathlore {

ContentUnavailableView::ContentUnavailableView(const QString& symbol, const QString& title,
                                               const QString& description, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), description_(new QLabel(this)) {
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/pathlore/%1.svg").arg(symbol)).pixmap(44, 44));
    icon->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {title_, description_}) {
        // Texts may hold what the user typed; never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    QFont big = title_->font();
    big.setPixelSize(19);
    big.setBold(true);
    title_->setFont(big);
    QPalette dimmed = description_->palette();
    dimmed.setColor(QPalette::WindowText, style::secondary(dimmed, QPalette::WindowText));
    description_->setPalette(dimmed);
    setTexts(title, description);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(icon);
    layout->addWidget(title_);
    layout->addWidget(description_);
    layout->addStretch(1);
}

void ContentUnavailableView::setTexts(const QString& title, const QString& description) {
    title_->setText(title);
    description_->setText(description);
}

QString ContentUnavailableView::title() const {
    return title_->text();
}

QString ContentUnavailableView::description() const {
    return description_->text();
}

}  // namespace pathlore
