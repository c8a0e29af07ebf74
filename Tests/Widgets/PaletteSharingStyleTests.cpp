#include "Widgets/PaletteSharingStyle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <memory>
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
        int optionType;
        QString text;
    };
    mutable std::vector<Drawing> drawings;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        drawings.push_back({option->palette.cacheKey(), option->type, button ? button->text : QString()});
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

    for (const Window* window : {&first, &second, &other})
        drawFace(window->button);
    const auto& drawn = recording_->drawings;
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].paletteKey, drawn[1].paletteKey) << "the same colours: one palette";
    EXPECT_NE(drawn[0].paletteKey, drawn[2].paletteKey) << "other colours: another";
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

}  // namespace
}  // namespace meterlark
