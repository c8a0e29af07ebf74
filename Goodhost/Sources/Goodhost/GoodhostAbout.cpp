/*
 * Builds the application's About dialog and its menu commands from a GoodhostConfig. show keeps at
 * most one dialog open through a static QPointer that Qt clears when the dialog, deleted on close,
 * is destroyed, so a later call either raises that dialog or builds a new one. creditLinks picks
 * the links from the configuration, creditsHtml turns them into escaped anchor markup, and the
 * dialog's click handler matches the clicked href back against the same list before handing the
 * configured QUrl to openUrl. DonateLink and GoodhostCommands also open pages through openUrl, and
 * the commands add the tip and About actions after the feedback actions.
 */
#include "Goodhost/GoodhostAbout.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "Goodhost/UrlOpener.h"
#include "Murmur/FeedbackPresenter.h"
#include "Murmur/FeedbackView.h"
#include "Widgets/WindowPlacement.h"

namespace goodhost {

namespace {

// A function-local static, so the pointer exists before its first use; QPointer goes null when the
// dialog is deleted, which is how show and window tell that it closed.
QPointer<QDialog>& aboutWindow() {
    static QPointer<QDialog> window;
    return window;
}

QString versionLine() {
    const QString version = QCoreApplication::applicationVersion();
    // The build is used only when the property holds a non-empty string: version "1.2" with build
    // "345" gives "Version 1.2 (345)", and no version at all gives "Version ?".
    const QVariant build = QCoreApplication::instance()->property("applicationBuild");
    QString line = QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("?") : version);
    if (build.typeId() == QMetaType::QString && !build.toString().isEmpty()) {
        line += QStringLiteral(" (") + build.toString() + QStringLiteral(")");
    }
    return line;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Plain text, so a name or version containing markup characters is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

std::vector<GoodhostAbout::Link> GoodhostAbout::creditLinks(const GoodhostConfig& config) {
    std::vector<Link> links;
    if (config.websiteURL) links.push_back({QStringLiteral("Website"), *config.websiteURL});
    // Added with no condition, so the list is never empty and the credits line always appears.
    links.push_back({QStringLiteral("Tip Jar"), config.donateURL()});
    if (config.privacyURL) links.push_back({QStringLiteral("Privacy"), *config.privacyURL});
    if (config.supportEmail) {
        // StrictMode makes QUrl reject a malformed address, and an invalid mailto is left out
        // instead of shown as a dead link.
        const QUrl mail(QStringLiteral("mailto:") + *config.supportEmail, QUrl::StrictMode);
        if (mail.isValid()) links.push_back({QStringLiteral("Email"), mail});
    }
    return links;
}

QString GoodhostAbout::creditsHtml(const std::vector<Link>& links, const QColor& linkColor) {
    QString html;
    for (const Link& link : links) {
        // The spacing goes only between links, so the line has no leading or trailing gap.
        if (!html.isEmpty()) html += QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;");
        // The URL and the title are both HTML-escaped, so quotes or angle brackets cannot end the
        // attribute or add markup; the href is written in the FullyEncoded form that the click
        // handler compares against.
        html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                    .arg(link.url.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                         linkColor.name(QColor::HexRgb), link.title.toHtmlEscaped());
    }
    return html;
}

QDialog* GoodhostAbout::window() {
    return aboutWindow();
}

QDialog* GoodhostAbout::show(const GoodhostConfig& config) {
    QPointer<QDialog>& existing = aboutWindow();
    if (!existing) {
        // A top-level window with no parent, whose title bar offers only a close button.
        auto* dialog = new QDialog(
            nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // Deleting on close clears aboutWindow, so the next show builds a new dialog and reads the
        // configuration again.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("About ") + config.appName);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(32, 24, 32, 24);
        layout->setSpacing(8);

        // The app's own icon, else the one installed under its desktop entry's name.
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull()) icon = QIcon::fromTheme(QGuiApplication::desktopFileName());
        if (!icon.isNull()) {
            auto* image = new QLabel(dialog);
            image->setPixmap(icon.pixmap(64, 64));
            image->setAlignment(Qt::AlignCenter);
            layout->addWidget(image);
        }
        const QString name = QCoreApplication::applicationName().isEmpty()
                                 ? config.appName
                                 : QCoreApplication::applicationName();
        auto* title = plainLabel(name, dialog);
        QFont titleFont = title->font();
        // For example, a 10-point default font becomes 14 points.
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
        titleFont.setWeight(QFont::Bold);
        title->setFont(titleFont);
        title->setObjectName(QStringLiteral("name"));
        layout->addWidget(title);

        auto* version = plainLabel(versionLine(), dialog);
        version->setObjectName(QStringLiteral("version"));
        QFont small = version->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        version->setFont(small);
        layout->addWidget(version);

        const std::vector<Link> links = creditLinks(config);
        // The link colour comes from the dialog's palette, so the links follow the current theme.
        const QString html = creditsHtml(links, dialog->palette().color(QPalette::Link));
        if (!html.isEmpty()) {
            layout->addSpacing(8);
            auto* credits =
                new QLabel(QStringLiteral("<p align=\"center\">") + html + QStringLiteral("</p>"), dialog);
            credits->setObjectName(QStringLiteral("credits"));
            credits->setTextFormat(Qt::RichText);
            credits->setAlignment(Qt::AlignCenter);
            // Qt must not open the href itself; only the handler below opens anything.
            credits->setOpenExternalLinks(false);
            credits->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
            // Each link opens what the configuration named, never a text read back from the markup.
            QObject::connect(credits, &QLabel::linkActivated, credits, [links](const QString& href) {
                for (const Link& link : links) {
                    // The comparison uses the same FullyEncoded text that creditsHtml wrote, so an
                    // href matches its own link, and an href not in the list opens nothing.
                    if (link.url.toString(QUrl::FullyEncoded) == href) openUrl(link.url);
                }
            });
            layout->addWidget(credits);
        }
        layout->setSizeConstraint(QLayout::SetFixedSize);
        // It is stored before the dialog is shown, so window() already returns it while placement
        // and showing run.
        existing = dialog;
        meterlark::window_placement::placeWindow(dialog);
        dialog->show();
    }
    // This runs both for a dialog just built and for one already open, bringing either of them
    // forward.
    existing->raise();
    existing->activateWindow();
    return existing;
}

DonateLink::DonateLink(GoodhostConfig config, std::optional<QString> label, QWidget* parent)
    : QLabel(parent), config_(std::move(config)) {
    const QString title = label.value_or(QStringLiteral("♥ Leave a Tip"));
    setTextFormat(Qt::RichText);
    // The href "tip" is never opened; the handler ignores it and opens donateURL, which it
    // computes from the stored configuration at the time of the click.
    setText(QStringLiteral("<a href=\"tip\">%1</a>").arg(title.toHtmlEscaped()));
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(this, &QLabel::linkActivated, this, [this] { openUrl(config_.donateURL()); });
}

GoodhostCommands::GoodhostCommands(GoodhostConfig config, bool includeDonate, bool includeAbout)
    : config_(std::move(config)), includeDonate_(includeDonate), includeAbout_(includeAbout) {}

QList<QAction*> GoodhostCommands::makeActions(QObject* parent) const {
    // The feedback actions come first; the tip and About actions are appended after them.
    QList<QAction*> actions = murmur::FeedbackCommands(config_.feedbackConfig()).makeActions(parent);
    if (includeDonate_) {
        auto* separator = new QAction(parent);
        separator->setSeparator(true);
        actions << separator;
        auto* tip = new QAction(QStringLiteral("Leave a Tip"), parent);
        // The tip URL is computed once, when the actions are made, and is copied into the handler.
        QObject::connect(tip, &QAction::triggered, tip, [url = config_.donateURL()] { openUrl(url); });
        actions << tip;
    }
    if (includeAbout_) {
        auto* about = new QAction(QStringLiteral("About ") + config_.appName, parent);
        QObject::connect(about, &QAction::triggered, about,
                         [config = config_] { GoodhostAbout::show(config); });
        actions << about;
    }
    return actions;
}

}  // namespace goodhost
