#include "Pathlore/Views/ContentUnavailableView.h"

#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "Pathlore/Views/HelpViewStyle.h"

namespace pathlore {

namespace {

constexpr int kSymbolSize = 44;

// The symbol's image, made once for each symbol and pixel ratio: every view after the first shares
// it. Made afresh for each view, each copy would also stay in Qt's pixmap cache.
QPixmap symbolImage(const QString& symbol, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> images;  // main thread only, like every widget
    const QString key = symbol + QLatin1Char('@') + QString::number(devicePixelRatio);
    if (const auto found = images.constFind(key); found != images.constEnd()) return *found;
    const QPixmap image = QIcon(QStringLiteral(":/pathlore/%1.svg").arg(symbol))
                              .pixmap(QSize(kSymbolSize, kSymbolSize), devicePixelRatio);
    images.insert(key, image);
    return image;
}

}  // namespace

ContentUnavailableView::ContentUnavailableView(const QString& symbol, const QString& title,
                                               const QString& description, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), description_(new QLabel(this)) {
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("symbol"));
    icon->setPixmap(symbolImage(symbol, qApp->devicePixelRatio()));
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
