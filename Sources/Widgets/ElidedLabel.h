#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace meterlark::widgets {

// Plain text over at most `maxLines` lines, wrapped at word boundaries, its last line elided when
// the text runs longer. Never reads the text as markup, so a server's answer shows as it came.
// Drawn in the palette's text colour until given one. It takes any width it is given; set a
// preferred size policy where it should ask for the room its text needs.
class ElidedLabel : public QWidget {
  public:
    explicit ElidedLabel(int maxLines, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    const QColor& color() const { return color_; }
    void setColor(const QColor& color);
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    // Room for a letter and the ellipsis (or the whole text, when shorter) on one line.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QStringList layoutLines(int width) const;

    int maxLines_;
    QString text_;
    QColor color_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace meterlark::widgets
