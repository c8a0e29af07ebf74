/*
 * Proxies the base style's three drawing calls and gives each option the shared palette of equal
 * colours before it draws. shared keeps up to kMaxPalettes palettes. It looks first for a copy of
 * the same palette, then for equal colours, and adds a new one only while room remains.
 * withPalette copies the option as its concrete type, so that type's own fields still reach the
 * base style.
 */
#include "Widgets/PaletteSharingStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOption>

namespace meterlark {

namespace {

// Calls `draw` with a copy of `option` that carries `palette`, for the kinds of option the styles
// draw controls from; any other kind as it is.
template <typename Draw>
void withPalette(const QStyleOption* option, const QPalette& palette, Draw draw) {
    // The copy is taken by value as the concrete option type, and draw gets a pointer to that
    // copy.
    const auto drawCopy = [&](auto copy) {
        copy.palette = palette;
        draw(&copy);
    };
    // A null option is passed on unchanged.
    if (!option) return draw(option);
    // A plain QStyleOption is copied as it is.
    if (option->type == QStyleOption::SO_Default) return drawCopy(*option);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionButton*>(option)) return drawCopy(*typed);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionSlider*>(option)) return drawCopy(*typed);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) return drawCopy(*typed);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionComboBox*>(option)) return drawCopy(*typed);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionToolButton*>(option)) return drawCopy(*typed);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionFrame*>(option)) return drawCopy(*typed);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionProgressBar*>(option))
        return drawCopy(*typed);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionTab*>(option)) return drawCopy(*typed);
    if (const auto* typed = qstyleoption_cast<const QStyleOptionHeader*>(option)) return drawCopy(*typed);
    // Any other kind keeps its own palette, because a copy as the base type would lose its own
    // fields.
    draw(option);
}

}  // namespace

// A new instance of the present style, found by its name, serves as the base the proxy takes.
PaletteSharingStyle::PaletteSharingStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

PaletteSharingStyle::PaletteSharingStyle(QStyle* base) : QProxyStyle(base) {}

QPalette PaletteSharingStyle::shared(const QPalette& palette) const {
    // The kept palette's colours with the group the control draws from (disabled, inactive): the
    // group is not part of the palette's identity, so the copy keeps its cache key.
    const auto inGroup = [&palette](QPalette kept) {
        // The colour group comes from the incoming palette, so disabled and inactive controls
        // still draw in their own group.
        kept.setCurrentColorGroup(palette.currentColorGroup());
        return kept;
    };
    for (const QPalette& kept : palettes_) {
        // Checks first for the same palette object, before comparing colours.
        if (kept.isCopyOf(palette)) return inGroup(kept);
    }
    for (const QPalette& kept : palettes_) {
        // Equal colours but a different object: the kept one is used, so its cache key is shared.
        if (kept == palette) return inGroup(kept);
    }
    // The cap bounds the linear searches above; past it, palettes draw as they are and are not
    // kept.
    if (palettes_.size() >= kMaxPalettes) return palette;
    // The first palette seen with these colours becomes the one that later equal palettes are
    // swapped for.
    palettes_.push_back(palette);
    return palette;
}

void PaletteSharingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                        QPainter* painter, const QWidget* widget) const {
    if (!option) return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // shared may add to the mutable palettes_ even though this call is const.
    withPalette(option, shared(option->palette), [&](const QStyleOption* drawn) {
        QProxyStyle::drawPrimitive(element, drawn, painter, widget);
    });
}

void PaletteSharingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                      const QWidget* widget) const {
    if (!option) return QProxyStyle::drawControl(element, option, painter, widget);
    withPalette(option, shared(option->palette), [&](const QStyleOption* drawn) {
        QProxyStyle::drawControl(element, drawn, painter, widget);
    });
}

void PaletteSharingStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                             QPainter* painter, const QWidget* widget) const {
    if (!option) return QProxyStyle::drawComplexControl(control, option, painter, widget);
    withPalette(option, shared(option->palette), [&](const QStyleOption* drawn) {
        // drawn is either the option itself or a copy of its complex subtype, so the cast back
        // still matches the object.
        QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(drawn), painter,
                                        widget);
    });
}

}  // namespace meterlark
