/*
 * Connects the app to the goodhost and murmur kits: it builds the app's configuration, adapts the
 * app's HTTP transport to the feedback form's transport, and handles the feedback and tip actions.
 * showFeedback makes one FeedbackWindow holding a FeedbackView and reuses it while that window
 * lives. The window deletes itself when closed, which nulls the QPointer, so the next call starts
 * a new draft. leaveTip goes through the injected URL opener and reports failures through the
 * injected alert.
 */
#include "App/GoodhostSupport.h"

#include <QApplication>
#include <QPalette>
#include <QShortcut>
#include <QVBoxLayout>

#include <variant>

#include "App/AlertBox.h"
#include "App/DarkAppearance.h"
#include "App/WindowActivation.h"
#include "Goodhost/UrlOpener.h"
#include "System/AppInfo.h"
#include "Widgets/WindowPlacement.h"

namespace meterlark {

namespace {

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// invalidHeader and network both become network. Any kind the switch does not return for also
// falls through to that same final return.
murmur::FeedbackTransportFailure::Kind feedbackFailureKind(HttpFailure::Kind kind) {
    using Kind = murmur::FeedbackTransportFailure::Kind;
    switch (kind) {
        case HttpFailure::Kind::cancelled:
            return Kind::cancelled;
        case HttpFailure::Kind::timedOut:
            return Kind::timedOut;
        case HttpFailure::Kind::invalidUrl:
            return Kind::invalidUrl;
        case HttpFailure::Kind::reservedHost:
            return Kind::reservedHost;
        case HttpFailure::Kind::invalidHeader:
        case HttpFailure::Kind::network:
            break;
    }
    return Kind::network;
}

// The default PresentAlert. The box deletes itself when closed, so no owner has to keep or free
// it.
void showWarning(const QString& title, const QString& message) {
    auto* box = new AlertBox(title, title);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Raised by a choice in the dark panel's menu.
    applyDarkAppearance(box);
    bringToFront(box);
}

}  // namespace

// Titled and closable only: no resizing, no minimising.
FeedbackWindow::FeedbackWindow()
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    // Self-deletion on close is what clears GoodhostSupport's QPointer to this window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Send Feedback"));
    applyDarkAppearance(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setFixedSize(murmur::FeedbackView::preferredSize());

    // Window-wide, so they work whichever field has the focus. A shortcut matches its keys exactly:
    // Ctrl+Shift+W does not close.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        // The shortcuts are parented to the window, so they are destroyed with it.
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

void FeedbackWindow::setContent(QWidget* content) {
    layout()->addWidget(content);
}

// Empty openURL and presentAlert are replaced by defaults here. An empty submit is kept and
// resolved later, in showFeedback.
GoodhostSupport::GoodhostSupport(goodhost::GoodhostConfig config, OpenURL openURL, PresentAlert presentAlert,
                                 murmur::SubmitFunction submit)
    : config_(std::move(config)),
      openURL_(openURL ? std::move(openURL) : OpenURL([](const QUrl& url, std::function<void(bool)> done) {
          goodhost::openUrl(url, std::move(done));
      })),
      presentAlert_(presentAlert ? std::move(presentAlert) : PresentAlert(showWarning)),
      submit_(std::move(submit)) {}

GoodhostSupport::~GoodhostSupport() {
    // Deletes the window only if it still exists. After it has closed and deleted itself the
    // QPointer is null, so it is never deleted twice.
    if (feedbackWindow_) delete feedbackWindow_.data();
}

goodhost::GoodhostConfig GoodhostSupport::appConfig() {
    const QString host = fromView(AppInfo::makerHost());
    goodhost::GoodhostConfig config;
    config.appID = QStringLiteral("meterlark");
    config.appName = fromView(AppInfo::name());
    // Qt 6.4 has no accent role of its own; the selection colour is the desktop's accent.
    config.accent = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    config.feedbackEndpoint = goodhost::GoodhostConfig::defaultFeedbackEndpoint(host);
    config.donateBaseURL = goodhost::GoodhostConfig::defaultDonateBaseURL(host);
    return config;
}

GoodhostSupport& GoodhostSupport::shared() {
    // Built once on first call and never deleted, so the reference stays valid for the rest of the
    // process. Needs the QApplication, through appConfig.
    static GoodhostSupport* support = new GoodhostSupport(appConfig());
    return *support;
}

murmur::FeedbackTransport GoodhostSupport::feedbackTransport(HttpTransport transport) {
    // An empty transport becomes the shared default, which the lambda then holds by value.
    if (!transport) transport = defaultHttpTransport();
    return [transport = std::move(transport)](const murmur::FeedbackRequest& request,
                                              std::stop_token stop) -> murmur::FeedbackTransportResult {
        HttpRequest post;
        post.method = "POST";
        post.url = request.url;
        post.headers = request.headers;
        post.body = request.body;
        post.timeout = request.timeout;
        // The stop token is handed on, so cancelling the feedback submission reaches the HTTP
        // request.
        HttpResult result = transport(post, std::move(stop));
        if (auto* failure = std::get_if<HttpFailure>(&result)) {
            return murmur::FeedbackTransportFailure{feedbackFailureKind(failure->kind),
                                                    std::move(failure->message)};
        }
        auto& response = std::get<HttpResponse>(result);
        return murmur::FeedbackResponse{response.status, std::move(response.body)};
    };
}

void GoodhostSupport::showFeedback() {
    if (!feedbackWindow_) {
        // The form gets the same four values the kit's own configuration would give it.
        murmur::FeedbackConfig formConfig = config_.feedbackConfig();
        murmur::FeedbackEnvironment environment = murmur::currentFeedbackEnvironment();
        // A test-supplied submit wins. Otherwise submission runs in the background and posts
        // through feedbackTransport over the default transport.
        murmur::SubmitFunction submit =
            submit_ ? submit_
                    : murmur::backgroundSubmitFunction(formConfig, environment, feedbackTransport());
        feedbackWindow_ = new FeedbackWindow;
        feedbackWindow_->setContent(new murmur::FeedbackView(
            std::move(formConfig), std::move(environment),
            [self = QPointer<GoodhostSupport>(this)] {
                if (self && self->feedbackWindow_) self->feedbackWindow_->close();
            },
            std::move(submit), feedbackWindow_));
        // Placement runs only when the window is created. A reused window stays wherever it was
        // left.
        window_placement::placeWindow(feedbackWindow_, {murmur::FeedbackView::preferredSize()});
    }
    bringToFront(feedbackWindow_);
}

void GoodhostSupport::leaveTip() {
    const QUrl url = config_.donateURL();
    openURL_(url, [self = QPointer<GoodhostSupport>(this), url](bool opened) {
        // A successful open, or a support object that has since been destroyed, ends the callback
        // with no log and no alert.
        if (opened || !self) return;
        const QString address = url.toString(QUrl::FullyEncoded);
        self->logger_.error("Could not open tip page {}", address.toStdString());
        self->presentAlert_(QStringLiteral("Couldn't open the tip page"), address);
    });
}

}  // namespace meterlark
