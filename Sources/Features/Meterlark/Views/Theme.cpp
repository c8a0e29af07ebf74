#include "Features/Meterlark/Views/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "Core/LocaleFormat.h"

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

namespace {

// Below this a caption is hard to read on the panel's dark fill, so it stands in for the small
// font a desktop's theme does not name.
constexpr double kLegiblePoints = 7;
// Pixels per point at the 96 dpi of an X desktop, for fonts given in pixels.
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// Each style's size where body is 13, the scale the panel was drawn at.
double referenceSize(TextStyle style) {
    switch (style) {
        case TextStyle::title2:
            return 17;
        case TextStyle::title3:
            return 15;
        case TextStyle::headline:
        case TextStyle::body:
            return 13;
        case TextStyle::callout:
            return 12;
        case TextStyle::subheadline:
        case TextStyle::tip:
            return 11;
        case TextStyle::caption:
        case TextStyle::caption2:
            return 10;
    }
    return 13;
}

// A font's size in points and whether it is given in points (else in pixels).
std::pair<double, bool> pointsOf(const QFont& font) {
    if (font.pointSizeF() > 0) return {font.pointSizeF(), true};
    return {std::max(font.pixelSize(), 1) / kPixelsPerPoint, false};
}

// The desktop's small font where its theme names one (Qt keeps it as a per-class application
// font, which is the default font where no theme names one).
std::optional<double> namedSmallPoints() {
    const QFont small = QApplication::font("QSmallFont");
    if (small == QApplication::font()) return std::nullopt;
    return pointsOf(small).first;
}

}  // namespace

double textSize(TextStyle style, double body, std::optional<double> small) {
    const double reference = referenceSize(style);
    const double scaled = body * reference / 13.0;
    if (reference >= 13) return scaled;
    // A floor keeps the small styles readable, but never lifts them to body's size: a caption
    // that reads as large as the line it annotates loses its place below it.
    const double ceiling = body * 12.0 / 13.0;
    return std::max(scaled, std::min(small.value_or(kLegiblePoints), ceiling));
}

QFont font(TextStyle style, QFont::Weight weight) {
    QFont f = QApplication::font();
    const auto [body, inPoints] = pointsOf(f);
    const double size = textSize(style, body, namedSmallPoints());
    if (inPoints) {
        f.setPointSizeF(size);
    } else {
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(size * kPixelsPerPoint))));
    }
    if (style == TextStyle::headline && weight == QFont::Normal) weight = QFont::DemiBold;
    f.setWeight(weight);
    return f;
}

void setLabelColor(QLabel* label, QColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

namespace {

const QString kPartSeparator = QStringLiteral(" \u00b7 ");

bool holdsDigit(const QString& word) {
    return std::any_of(word.begin(), word.end(), [](QChar c) { return c.isDigit(); });
}

bool isSymbol(const QString& word) {
    return std::none_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// How freely a too-wide text may break, from not at all to anywhere between words.
enum class Breaks { none, betweenFigures, afterSymbols, betweenWords };

// The month names the panel's dates may hold, each as its words ("Dec"; "thg 12" in Vietnamese).
std::vector<QStringList> monthNameWords() {
    std::vector<QStringList> months;
    for (const std::string& name : locale_format::monthNames())
        months.push_back(QString::fromStdString(name).split(QLatin1Char(' ')));
    return months;
}

// How many words from `from` on make the longest month name that starts there, 0 where none does.
qsizetype monthNameLength(const QStringList& words, qsizetype from, const std::vector<QStringList>& months) {
    qsizetype longest = 0;
    for (const QStringList& month : months) {
        if (month.size() > longest && month.size() <= words.size() - from &&
            std::equal(month.begin(), month.end(), words.begin() + from))
            longest = month.size();
    }
    return longest;
}

// The pieces of a text that do not break inside at `level`: its words, each joined to the next
// when it holds a digit (a number and its unit) or, below `afterSymbols`, when it is a lone
// symbol ("≈ 12"). Below `betweenWords` a month name stays whole and joined to a number after it,
// so a date never ends a line on its month ("Dec" / "17, 2026").
QStringList unbreakablePieces(const QString& text, Breaks level, const std::vector<QStringList>& months) {
    if (level == Breaks::none) return {text};
    QStringList pieces;
    QString current;
    const QStringList words = text.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < words.size(); ++i) {
        const qsizetype month = level == Breaks::betweenWords ? 0 : monthNameLength(words, i, months);
        const qsizetype taken = std::max<qsizetype>(month, 1);
        const QString word = words.mid(i, taken).join(QLatin1Char(' '));
        i += taken - 1;
        current = current.isEmpty() ? word : current + QLatin1Char(' ') + word;
        const bool glued = i + 1 < words.size() && level != Breaks::betweenWords &&
                           (holdsDigit(word) || (month > 0 && holdsDigit(words[i + 1])) ||
                            (level == Breaks::betweenFigures && isSymbol(word)));
        if (!glued) {
            pieces << current;
            current.clear();
        }
    }
    return pieces;
}

// A word wider than the line: broken between characters, as a last resort.
QStringList breakWord(const QString& word, int width, const std::function<int(const QString&)>& measure) {
    QStringList lines;
    QString line;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
    qsizetype start = 0;
    while (graphemes.toNextBoundary() != -1) {
        const qsizetype end = graphemes.position();
        const QString cluster = word.mid(start, end - start);
        start = end;
        if (!line.isEmpty() && measure(line + cluster) > width) {
            lines << line;
            line.clear();
        }
        line += cluster;
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

class LineBreaker {
  public:
    LineBreaker(int width, const std::function<int(const QString&)>& measure)
        : width_(std::max(width, 1)), measure_(measure) {}

    // Puts `text` and its `ending` (the " ·" before the next part) on the current line when they
    // fit there, else on a new line; text too wide for a line of its own breaks at the next
    // level, and a word at its characters. The ending stays with the text's last piece.
    void place(const QString& text, const QString& ending, Breaks level) {
        const QString whole = text + ending;
        if (!line_.isEmpty() && fits(line_ + QLatin1Char(' ') + whole)) {
            line_ += QLatin1Char(' ') + whole;
            return;
        }
        if (!line_.isEmpty()) endLine();
        if (fits(whole)) {
            line_ = whole;
            return;
        }
        if (level == Breaks::betweenWords) {
            QStringList broken = breakWord(whole, width_, measure_);
            line_ = broken.takeLast();
            lines_ << broken;
            return;
        }
        const Breaks next = static_cast<Breaks>(static_cast<int>(level) + 1);
        if (!months_) months_ = monthNameWords();
        const QStringList pieces = unbreakablePieces(text, next, *months_);
        for (qsizetype i = 0; i < pieces.size(); ++i)
            place(pieces[i], i + 1 == pieces.size() ? ending : QString(), next);
    }

    void endLine() {
        lines_ << line_;
        line_.clear();
    }

    QStringList finish() {
        endLine();
        return std::move(lines_);
    }

  private:
    bool fits(const QString& text) const { return measure_(text) <= width_; }

    int width_;
    const std::function<int(const QString&)>& measure_;
    QStringList lines_;
    QString line_;
    // Read once a text first needs breaking inside a part.
    std::optional<std::vector<QStringList>> months_;
};

}  // namespace

QStringList breakLines(const QString& text, int width, const std::function<int(const QString&)>& measure) {
    LineBreaker breaker(width, measure);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        if (p > 0) breaker.endLine();
        const QStringList parts = paragraphs[p].split(kPartSeparator);
        for (qsizetype i = 0; i < parts.size(); ++i)
            breaker.place(parts[i], i + 1 < parts.size() ? QStringLiteral(" \u00b7") : QString(),
                          Breaks::none);
    }
    return breaker.finish();
}

QStringList FlowLabel::lines(int textWidth) const {
    const QFontMetrics metrics = fontMetrics();
    return breakLines(text(), std::max(textWidth, 1),
                      [&metrics](const QString& line) { return metrics.horizontalAdvance(line); });
}

QStringList FlowLabel::shownLines() const {
    if (!wordWrap()) return text().split(QLatin1Char('\n'));
    return lines(contentsRect().width() - 2 * margin());
}

QSize FlowLabel::sizeHint() const {
    if (!wordWrap()) return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    // The wider of the advance and the bounding box of the one-line text: glyphs may reach past
    // the advance, and must not be cut off.
    int widest = 0;
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        const QRect box =
            fontMetrics().boundingRect(QRect(0, 0, 100000, 1000), Qt::AlignLeft | Qt::TextSingleLine, line);
        widest = std::max({widest, box.width(), fontMetrics().horizontalAdvance(line)});
    }
    const int lineWidth = widest + 2 + margins.left() + margins.right() + 2 * margin();
    return {lineWidth, heightForWidth(lineWidth)};
}

int FlowLabel::heightForWidth(int width) const {
    if (!wordWrap()) return QLabel::heightForWidth(width);
    const QMargins margins = contentsMargins();
    const int textWidth = width - margins.left() - margins.right() - 2 * margin();
    const auto count = static_cast<int>(lines(textWidth).size());
    return count * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

void FlowLabel::paintEvent(QPaintEvent* event) {
    if (!wordWrap()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int lineHeight = fontMetrics().lineSpacing();
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    int y = area.top();
    for (const QString& line : shownLines()) {
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight),
                         static_cast<int>(horizontal | Qt::AlignTop | Qt::TextSingleLine), line);
        y += lineHeight;
    }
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

FlowLabel* makeWrappingLabel(const QString& text, TextStyle textStyle, QFont::Weight weight, QColor color,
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
