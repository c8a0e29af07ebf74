#pragma once

#include <QString>

#include <cstdint>
#include <string>

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

// Small pieces the panel's views share.
namespace meterlark {

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// "42% left" for a whole percentage.
QString percentLeftText(int64_t percent);
// The share times 100 rounded half away from zero, without clamping (the card's tip shows the
// headline share this way). Not a number gives 0; values beyond the 64-bit range saturate.
int64_t unclampedPercent(double share);
// The share clamped to 0...1; not a number counts as 0.
double clampShare(double share);

// A column or row on `owner` with no margins.
QVBoxLayout* tightColumn(QWidget* owner, int spacing);
QHBoxLayout* tightRow(QWidget* owner, int spacing);
// The widget keeps its size hint whatever room it is given.
void fixToIdealSize(QWidget* widget);

}  // namespace meterlark
