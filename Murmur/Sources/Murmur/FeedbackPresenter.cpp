/*
 * Opens the feedback form through one process-wide presenter. A menu action made by
 * FeedbackCommands calls present on the shared instance, which either returns to the window it
 * already holds or builds a new window around a FeedbackView. The window is held by a guarded
 * pointer, so after the self-deleting window closes, the next call builds a fresh form with an
 * empty draft. The transport stored on the presenter goes into each new form's background submit
 * function, so it must be set before the first present.
 */
#include "Murmur/FeedbackPresenter.h"

#include <QAction>
#include <QApplication>
#include <QVBoxLayout>

#include "Murmur/FeedbackView.h"
#include "Widgets/WindowPlacement.h"

namespace murmur {

FeedbackPresenter& FeedbackPresenter::shared() {
    static FeedbackPresenter presenter;
    return presenter;
}

void FeedbackPresenter::present(const FeedbackConfig& config) {
    // Only a free-standing window is raised and activated; for a sheet the call returns with
    // nothing changed.
    if (window_) {
        if (!isSheet()) {
            window_->raise();
            window_->activateWindow();
        }
        return;
    }

    // The window active at call time decides the mode: with one, the form is a Qt::Dialog child of
    // it; with none, a parentless Qt::Window.
    QWidget* keyWindow = QApplication::activeWindow();
    // Titled and closable only: the form has one size.
    auto* window = new QWidget(keyWindow, (keyWindow ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint |
                                              Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Send Feedback"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    const FeedbackEnvironment environment = currentFeedbackEnvironment();
    auto* view = new FeedbackView(
        config, environment,
        [target = QPointer<QWidget>(window)] {
            if (target) target->close();
        },
        backgroundSubmitFunction(config, environment, transport_), window);
    layout->addWidget(view);
    window->setFixedSize(FeedbackView::preferredSize());
    window_ = window;

    namespace placement = meterlark::window_placement;
    if (keyWindow) {
        window->setWindowModality(Qt::WindowModal);
        placement::placeWindow(window,
                               {FeedbackView::preferredSize(), 0, std::nullopt, keyWindow->frameGeometry()});
        window->show();
        return;
    }
    placement::placeWindow(window, {FeedbackView::preferredSize()});
    window->show();
    window->raise();
    window->activateWindow();
}

QList<QAction*> FeedbackCommands::makeActions(QObject* parent) const {
    auto* send = new QAction(QStringLiteral("Send Feedback…"), parent);
    QObject::connect(send, &QAction::triggered, send,
                     [config = config_] { FeedbackPresenter::shared().present(config); });
    return {send};
}

}  // namespace murmur
