#include "Widgets/PaletteSharingStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHoverEvent>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace meterlark {
namespace {

// The style under the sharing one: remembers which palette each drawing came with, and of which
// kind its option was.
class RecordingStyle : public QProxyStyle {
  public:
    RecordingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    struct Drawing {
        qint64 paletteKey;
        QPalette::ColorGroup group;
        int optionType;
        QString text;
    };
    mutable std::vector<Drawing> drawings;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        drawings.push_back({option->palette.cacheKey(), option->palette.currentColorGroup(), option->type,
                            button ? button->text : QString()});
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

// A window with a palette of its own, as our dark windows have, holding a button.
struct Window {
    explicit Window(QColor fill) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Button, fill);
        window.setPalette(palette);
        button = new QPushButton(QStringLiteral("Cancel"), &window);
    }
    QWidget window;
    QPushButton* button;
};

class PaletteSharingStyleTest : public ::testing::Test {
  protected:
    // Draws the button's face as the button would.
    void drawFace(const QPushButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        QImage image(80, 30, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        style_->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, button);
    }

    RecordingStyle* recording_ = new RecordingStyle;
    std::unique_ptr<PaletteSharingStyle> style_ = std::make_unique<PaletteSharingStyle>(recording_);
};

TEST_F(PaletteSharingStyleTest, WindowsOfOneLookDrawWithOnePalette) {
    Window first(QColor(58, 58, 62));
    Window second(QColor(58, 58, 62));
    Window other(QColor(200, 200, 200));
    ASSERT_NE(first.button->palette().cacheKey(), second.button->palette().cacheKey())
        << "each window's palette is its own object";
    second.button->setEnabled(false);

    for (const Window* window : {&first, &second, &other, &first})
        drawFace(window->button);
    const auto& drawn = recording_->drawings;
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].paletteKey, drawn[1].paletteKey) << "the same colours: one palette";
    EXPECT_NE(drawn[0].paletteKey, drawn[2].paletteKey) << "other colours: another";
    // Each drawing keeps its own control's colour group: the disabled button is drawn disabled,
    // and the first again as it was.
    EXPECT_EQ(drawn[0].group, QPalette::Active);
    EXPECT_EQ(drawn[1].group, QPalette::Disabled);
    EXPECT_EQ(drawn[3].group, QPalette::Active);
    // The option reaches the style whole, of its own kind.
    EXPECT_EQ(drawn[1].optionType, QStyleOption::SO_Button);
    EXPECT_EQ(drawn[1].text, QStringLiteral("Cancel"));
}

TEST_F(PaletteSharingStyleTest, PastTheLimitControlsDrawWithTheirOwnPalettes) {
    std::vector<std::unique_ptr<Window>> windows;
    for (std::size_t i = 0; i <= PaletteSharingStyle::kMaxPalettes; ++i)
        windows.push_back(std::make_unique<Window>(QColor(int(i), 0, 0)));
    for (const auto& window : windows)
        drawFace(window->button);
    // One more window with the last colours: not kept, so not shared either.
    Window late(QColor(int(PaletteSharingStyle::kMaxPalettes), 0, 0));
    drawFace(late.button);
    const auto& drawn = recording_->drawings;
    EXPECT_EQ(drawn.back().paletteKey, late.button->palette().cacheKey());
    // Those kept before still share.
    Window early(QColor(0, 0, 0));
    drawFace(early.button);
    EXPECT_EQ(recording_->drawings.back().paletteKey, drawn.front().paletteKey);
}

// Every kind of control the app and the kits show, in every state a user meets, drawn through the
// sharing style and through the desktop's style beneath it: the images must be the same, pixel
// for pixel. One sharing style draws them all in turn, as the app's does, so each drawing finds
// palettes kept from the drawings before it, of the same colours in other states.
namespace rendering {

enum class State { enabled, disabled, inactiveWindow, checked, hovered, pressed, focused };

const char* name(State state) {
    switch (state) {
        case State::enabled:
            return "enabled";
        case State::disabled:
            return "disabled";
        case State::inactiveWindow:
            return "in an inactive window";
        case State::checked:
            return "checked";
        case State::hovered:
            return "hovered";
        case State::pressed:
            return "pressed";
        case State::focused:
            return "focused";
    }
    return "?";
}

struct Control {
    const char* name;
    QSize size;
    std::function<QWidget*(QWidget* parent)> make;
};

std::vector<Control> controls() {
    const QString text = QStringLiteral("Check for Updates…");
    return {
        {"push button", {160, 32}, [=](QWidget* parent) { return new QPushButton(text, parent); }},
        {"default button",
         {160, 32},
         [=](QWidget* parent) {
             auto* button = new QPushButton(text, parent);
             button->setDefault(true);
             return button;
         }},
        {"check box",
         {180, 24},
         [](QWidget* parent) { return new QCheckBox(QStringLiteral("Launch at login"), parent); }},
        {"line edit",
         {180, 28},
         [](QWidget* parent) { return new QLineEdit(QStringLiteral("12.50"), parent); }},
        {"spin box",
         {100, 28},
         [](QWidget* parent) {
             auto* spin = new QSpinBox(parent);
             spin->setRange(1, 31);
             spin->setValue(12);
             return spin;
         }},
        {"combo box",
         {160, 28},
         [](QWidget* parent) {
             auto* combo = new QComboBox(parent);
             combo->addItems({QStringLiteral("Bug"), QStringLiteral("Idea")});
             return combo;
         }},
        {"scroll bar",
         {16, 160},
         [](QWidget* parent) {
             auto* bar = new QScrollBar(Qt::Vertical, parent);
             bar->setRange(0, 100);
             bar->setPageStep(40);
             bar->setValue(30);
             return bar;
         }},
        {"text box with a scroll bar",
         {180, 90},
         [](QWidget* parent) {
             auto* edit = new QPlainTextEdit(parent);
             for (int line = 1; line <= 15; ++line)
                 edit->appendPlainText(QStringLiteral("Line %1").arg(line));
             return edit;
         }},
        {"list",
         {180, 90},
         [](QWidget* parent) {
             auto* list = new QListWidget(parent);
             list->addItems({QStringLiteral("Getting started"), QStringLiteral("Keys")});
             return list;
         }},
        {"progress bar",
         {180, 20},
         [](QWidget* parent) {
             auto* bar = new QProgressBar(parent);
             bar->setValue(40);
             return bar;
         }},
        {"busy bar",
         {180, 20},
         [](QWidget* parent) {
             auto* bar = new QProgressBar(parent);
             bar->setRange(0, 0);
             bar->setTextVisible(false);
             return bar;
         }},
        {"tool button",
         {32, 32},
         [](QWidget* parent) {
             auto* button = new QToolButton(parent);
             button->setText(QStringLiteral("?"));
             return button;
         }},
        {"tab",
         {220, 32},
         [](QWidget* parent) {
             auto* tabs = new QTabBar(parent);
             tabs->addTab(QStringLiteral("General"));
             tabs->addTab(QStringLiteral("Advanced"));
             return tabs;
         }},
    };
}

// Puts `control` in `state`; false where the state means nothing for it.
bool enter(State state, QWidget* control, QWidget* window, QWidget* elsewhere) {
    const QPoint centre = control->rect().center();
    auto* button = qobject_cast<QAbstractButton*>(control);
    auto* list = qobject_cast<QListWidget*>(control);
    switch (state) {
        case State::enabled:
            return true;
        case State::disabled:
            control->setEnabled(false);
            return true;
        case State::inactiveWindow:
            QApplication::setActiveWindow(elsewhere);
            return !window->isActiveWindow();
        case State::checked:
            if (list) {
                list->setCurrentRow(0);
                return true;
            }
            if (!button) return false;
            button->setCheckable(true);
            button->setChecked(true);
            return true;
        case State::hovered: {
            control->setAttribute(Qt::WA_UnderMouse, true);
            QHoverEvent enter(QEvent::HoverEnter, QPointF(centre), QPointF(centre), QPointF(-1, -1));
            QApplication::sendEvent(control, &enter);
            QHoverEvent move(QEvent::HoverMove, QPointF(centre), QPointF(centre), QPointF(centre));
            QApplication::sendEvent(control, &move);
            return true;
        }
        case State::pressed:
            if (button) {
                button->setDown(true);
                return true;
            }
            if (auto* bar = qobject_cast<QScrollBar*>(control)) {
                // On the handle, which a press drags rather than pages.
                QStyleOptionSlider option;
                option.initFrom(bar);
                option.orientation = bar->orientation();
                option.minimum = bar->minimum();
                option.maximum = bar->maximum();
                option.sliderPosition = bar->sliderPosition();
                option.sliderValue = bar->value();
                option.pageStep = bar->pageStep();
                option.singleStep = bar->singleStep();
                const QPoint handle =
                    bar->style()
                        ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
                        .center();
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(handle),
                                  bar->mapToGlobal(QPointF(handle)), Qt::LeftButton, Qt::LeftButton,
                                  Qt::NoModifier);
                QApplication::sendEvent(bar, &press);
                return bar->isSliderDown();
            }
            return false;
        case State::focused:
            window->setAttribute(Qt::WA_KeyboardFocusChange);
            control->setFocus(Qt::TabFocusReason);
            return control->hasFocus() || control->focusWidget() == QApplication::focusWidget();
    }
    return false;
}

// The control with its children, drawn by `style`.
QImage render(QWidget* control, QStyle* style) {
    control->setStyle(style);
    for (QWidget* child : control->findChildren<QWidget*>())
        child->setStyle(style);
    // Drawn afresh: an image the other style left in the cache would hide a difference.
    QPixmapCache::clear();
    QImage image(control->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    control->render(&image);
    return image;
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

// A dark look, as the app's windows have: its disabled texts and buttons differ from the enabled
// ones only in the Disabled group.
QPalette darkLook() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(38, 38, 40));
    palette.setColor(QPalette::Base, QColor(54, 54, 58));
    palette.setColor(QPalette::Button, QColor(58, 58, 62));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, QColor(235, 235, 240));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(235, 235, 240, 90));
    palette.setColor(QPalette::Disabled, QPalette::Button, QColor(48, 48, 52));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(90, 90, 96));
    return palette;
}

TEST(PaletteSharingStyleRendering, EveryControlInEveryStateLooksAsTheDesktopStyleDrawsIt) {
    const QString desktop = QApplication::style()->name();
    std::unique_ptr<QStyle> plain(QStyleFactory::create(desktop));
    PaletteSharingStyle sharing(QStyleFactory::create(desktop));
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();

    const std::vector<std::pair<const char*, std::optional<QPalette>>> looks = {{"plain look", std::nullopt},
                                                                                {"dark look", darkLook()}};
    for (const auto& [look, palette] : looks) {
        for (const Control& control : controls()) {
            for (const State state : {State::enabled, State::disabled, State::inactiveWindow, State::checked,
                                      State::hovered, State::pressed, State::focused}) {
                SCOPED_TRACE(std::string(control.name) + ", " + name(state) + ", " + look);
                // A window of its own each time, as each opening of one of ours is.
                QWidget window;
                if (palette) window.setPalette(*palette);
                window.resize(control.size + QSize(20, 20));
                QWidget* widget = control.make(&window);
                widget->setGeometry(QRect(QPoint(10, 10), control.size));
                window.show();
                QApplication::setActiveWindow(&window);
                ASSERT_TRUE(window.isActiveWindow());
                if (!enter(state, widget, &window, &elsewhere)) {
                    // Only checking and pressing are particular to some controls.
                    ASSERT_TRUE(state == State::checked || state == State::pressed);
                    continue;
                }
                const QImage expected = render(widget, plain.get());
                const QImage actual = render(widget, &sharing);
                EXPECT_EQ(differingPixels(expected, actual), 0);
            }
        }
    }
}

}  // namespace rendering

}  // namespace
}  // namespace meterlark
