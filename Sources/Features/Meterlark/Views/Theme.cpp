#include "Features/Meterlark/Views/Theme.h"

#include <QApplication>
#include <QPalette>

namespace meterlark::theme {

QColor primary() {
    return QColor(255, 255, 255, 235);
}
QColor secondary() {
    return QColor(235, 235, 245, 153);
}
QColor accent() {
    return QColor(10, 132, 255);
}
QColor purple() {
    return QColor(191, 90, 242);
}
QColor orange() {
    return QColor(255, 159, 10);
}
QColor panelBackground() {
    return QColor(36, 36, 40, 240);
}
QColor cardFill() {
    return QColor(255, 255, 255, 20);
}
QColor separator() {
    return QColor(255, 255, 255, 60);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QFont font(TextStyle style, QFont::Weight weight) {
    QFont f = QApplication::font();
    int pixels = 13;
    switch (style) {
        case TextStyle::title2:
            pixels = 17;
            break;
        case TextStyle::title3:
            pixels = 15;
            break;
        case TextStyle::headline:
            pixels = 13;
            if (weight == QFont::Normal) weight = QFont::DemiBold;
            break;
        case TextStyle::body:
            pixels = 13;
            break;
        case TextStyle::subheadline:
            pixels = 11;
            break;
        case TextStyle::caption:
            pixels = 10;
            break;
        case TextStyle::caption2:
            pixels = 10;
            break;
        case TextStyle::tip:
            pixels = 11;
            break;
    }
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

void setLabelColor(QLabel* label, QColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QSize FlowLabel::sizeHint() const {
    if (!wordWrap()) return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    // The bounding box of the one-line text, not its advance: glyphs may reach past the advance,
    // and a label given only the advance would wrap its last word.
    const QRect line =
        fontMetrics().boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft | Qt::TextSingleLine, text());
    const int lineWidth = line.width() + 2 + margins.left() + margins.right() + 2 * margin();
    return {lineWidth, heightForWidth(lineWidth)};
}

namespace {

void style(QLabel* label, TextStyle textStyle, QFont::Weight weight, QColor color) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(textStyle, weight));
    label->setFocusPolicy(Qt::NoFocus);
    label->setAttribute(Qt::WA_TranslucentBackground);
    setLabelColor(label, color);
}

}  // namespace

QLabel* makeWrappingLabel(const QString& text, TextStyle textStyle, QFont::Weight weight, QColor color,
                          QWidget* parent) {
    auto* label = new FlowLabel(text, parent);
    style(label, textStyle, weight, color);
    label->setWordWrap(true);
    return label;
}

QLabel* makeLabel(const QString& text, TextStyle textStyle, QFont::Weight weight, QColor color,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    style(label, textStyle, weight, color);
    return label;
}

void setLabelText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace meterlark::theme
