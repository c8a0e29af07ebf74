/*
 * Builds one fixed dark QPalette and sets it on a window. The palette keeps the window's current
 * active Highlight colour as its selection colour and derives the link colour from it. Every other
 * role is a constant shade.
 */
#include "App/DarkAppearance.h"

#include <QPalette>
#include <QWidget>

namespace meterlark {

namespace {

// Starts from a default palette. The role-only setColor calls set a colour in every colour group,
// so the Disabled overrides have to come last; done earlier, the later calls would overwrite them.
// Disabled text is the normal text colour at alpha 90, so it shows dimmed.
QPalette darkPalette(const QColor& accent) {
    QPalette palette;
    const QColor window(38, 38, 40);
    const QColor base(54, 54, 58);  // fields a shade lighter than the window, as dark desktops draw them
    const QColor text(235, 235, 240);
    const QColor disabledText(235, 235, 240, 90);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(60, 60, 64));
    palette.setColor(QPalette::ToolTipBase, QColor(50, 50, 53));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(235, 235, 240, 100));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 62));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(80, 80, 85));
    palette.setColor(QPalette::Midlight, QColor(66, 66, 70));
    palette.setColor(QPalette::Mid, QColor(48, 48, 52));
    palette.setColor(QPalette::Dark, QColor(20, 20, 22));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // lighter(130) raises the accent's brightness to 130%, so links stand out from the selection
    // colour on the dark base.
    palette.setColor(QPalette::Link, accent.lighter(130));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(48, 48, 52));
    return palette;
}

}  // namespace

void applyDarkAppearance(QWidget* window) {
    // The accent is read before setPalette replaces the palette. Applying this again to the same
    // window reads back the accent it already set, so the selection colour stays the same.
    window->setPalette(darkPalette(window->palette().color(QPalette::Active, QPalette::Highlight)));
}

}  // namespace meterlark
