#include "Widgets/WindowAccessibility.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QDialog>
#include <QWidget>

#include <string>

namespace meterlark::widgets {
namespace {

// A window of ours with a class of its own, as Settings and the feedback form have.
class NamedWindow : public QWidget {
    Q_OBJECT
};

// How assistive technology is told of each kind of widget: plain windows as windows named by their
// titles, whatever their class; everything else as Qt publishes it.
TEST(WindowAccessibility, PlainWindowsArePublishedAsWindowsWithTheirTitles) {
    publishPlainWindowsAsWindows();
    QWidget plain;
    NamedWindow named;
    QWidget tip(nullptr, Qt::ToolTip);
    QDialog dialog;
    QWidget part(&plain);
    struct Case {
        const char* name;
        QWidget* widget;
        QAccessible::Role role;
    };
    const Case cases[] = {
        {"plain window", &plain, QAccessible::Window},
        {"window of its own class", &named, QAccessible::Window},
        {"tooltip", &tip, QAccessible::ToolTip},
        {"dialog", &dialog, QAccessible::Dialog},
        {"part of a window", &part, QAccessible::Client},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString title = QStringLiteral("Meterlark %1").arg(QLatin1String(c.name));
        c.widget->setWindowTitle(title);
        QAccessibleInterface* published = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(published, nullptr);
        EXPECT_EQ(published->role(), c.role);
        if (c.widget->isWindow())
            EXPECT_EQ(published->text(QAccessible::Name).toStdString(), title.toStdString());
    }
}

}  // namespace
}  // namespace meterlark::widgets

#include "WindowAccessibilityTests.moc"
