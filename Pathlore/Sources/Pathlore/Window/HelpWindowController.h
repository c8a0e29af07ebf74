#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "Pathlore/Model/HelpContent.h"

class QTimer;

namespace pathlore {

class HelpViewModel;
class HelpWindowView;

// Where the help window's frame is kept between runs, under a name. Without one the window
// opens centred every time.
struct HelpFrameStore {
    std::function<std::optional<QString>(const QString& name)> read;
    std::function<void(const QString& name, const QString& frame)> write;
};

// The help window: dark whatever the desktop's theme, closed by Escape and Ctrl+W, and gone
// with its state once closed.
class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    HelpWindow(const HelpContent& content, HelpFrameStore frameStore);

    HelpViewModel* model() const { return model_; }
    HelpWindowView* view() const { return view_; }

    // "x y width height" of the window's inner frame; the form the frame store keeps.
    static QString frameText(const QRect& frame);
    static std::optional<QRect> parseFrame(const QString& text);

    static constexpr QSize kContentSize{820, 560};
    static constexpr QSize kMinimumSize{640, 420};

  signals:
    // The window is closing and will be deleted; it must not be shown again.
    void closing();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::optional<QRect> savedFrame() const;
    void saveFrame();

    HelpViewModel* model_;
    HelpWindowView* view_;
    HelpFrameStore frameStore_;
    QTimer* saveSoon_;
    bool placed_ = false;
};

// The one help window of the process. Every caller opens help through showHelp: the first call
// creates the window with the given content; later calls only raise it (and may select a topic),
// keeping its content, selection and search. Main thread only.
class HelpWindowController : public QObject {
    Q_OBJECT

  public:
    static HelpWindowController& shared();

    static void showHelp(const HelpContent& content);
    // As above, then selects the topic with that id when the content has one.
    static void showHelp(const HelpContent& content, const std::optional<QString>& topicID);

    HelpWindow* window() const { return window_; }
    HelpViewModel* viewModel() const;

    // Frames are kept under this name.
    static constexpr const char* kFrameAutosaveName = "MeterlarkHelpWindow";
    void setFrameStore(HelpFrameStore store) { frameStore_ = std::move(store); }

  private:
    HelpWindowController() = default;
    void present(const HelpContent& content, const std::optional<QString>& topicID);
    void applyTopicSelection(const std::optional<QString>& topicID, const HelpContent& content);

    QPointer<HelpWindow> window_;
    HelpFrameStore frameStore_;
};

}  // namespace pathlore
