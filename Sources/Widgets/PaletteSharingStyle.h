#pragma once

#include <QPalette>
#include <QProxyStyle>

#include <cstddef>
#include <vector>

namespace meterlark {

// The application's widget style, drawing every control with one palette for each set of colours.
// The style keys the images it caches (a button's face, a scroll bar's arrows) by the palette they
// are drawn with, and a widget's palette is an object of its own as soon as any window above it
// sets one, as our dark windows and the kits' tinted forms do. Drawn with their own palettes, the
// controls of a window opened again would add their images to the cache again, each opening; drawn
// with the one palette of their colours, they use the images the first opening made. Installed
// once on the application, which then owns it.
class PaletteSharingStyle : public QProxyStyle {
  public:
    // Over a new copy of the application's present style.
    PaletteSharingStyle();
    // Over `base`, which the style takes.
    explicit PaletteSharingStyle(QStyle* base);

    // Past this many sets of colours, controls draw with their own palettes.
    static constexpr std::size_t kMaxPalettes = 32;

    // The palette drawn with in place of `palette`: the first one seen with the same colours, in
    // `palette`'s current colour group.
    QPalette shared(const QPalette& palette) const;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

  private:
    // Main thread only, like all drawing of widgets.
    mutable std::vector<QPalette> palettes_;
};

}  // namespace meterlark
