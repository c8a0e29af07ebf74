/*
 * Loads Meterlark's help pages from the compiled-in resource folder once per process through a
 * function-local Loader. When the manifest cannot be loaded or lists no topics, one "Help
 * Unavailable" topic stands in. install gives the help window a frame store over UserDefaults,
 * sends help-page links through the app's URL opener, and hands the content to the kit's install.
 */
#include "App/HelpSupport.h"

#include <QApplication>

#include "Goodhost/UrlOpener.h"
#include "Pathlore/Integration/Pathlore.h"
#include "Pathlore/Views/MarkdownPage.h"
#include "System/Logger.h"
#include "System/UserDefaults.h"

namespace meterlark {

namespace {

const Logger& helpLogger() {
    static const Logger logger("Help");
    return logger;
}

}  // namespace

const QString& HelpSupport::resourceFolder() {
    static const QString folder = QStringLiteral(":/help");
    return folder;
}

const QString& HelpSupport::manifestName() {
    static const QString name = QStringLiteral("help-manifest");
    return name;
}

const pathlore::HelpContent& HelpSupport::content() {
    // The static Loader is built on the first call, so the content is loaded at most once.
    static Loader loader(pathlore::HelpBundle{resourceFolder()});
    return loader.content();
}

const pathlore::HelpContent& HelpSupport::Loader::content() {
    // The fallback is cached as well, so a failed load is logged once and never retried.
    if (!cached_) cached_ = loadContent(bundle_);
    return *cached_;
}

pathlore::HelpContent HelpSupport::loadContent(const pathlore::HelpBundle& bundle) {
    auto loaded = pathlore::HelpContent::load(manifestName(), bundle);
    if (const auto* error = std::get_if<pathlore::HelpContentError>(&loaded)) {
        helpLogger().error("Help content failed to load: {}", error->description().toStdString());
        return fallbackContent();
    }
    auto& content = std::get<pathlore::HelpContent>(loaded);
    // A manifest that loads but lists no topics counts as a failure.
    if (content.isEmpty()) {
        helpLogger().error("Help manifest loaded but contains no topics");
        return fallbackContent();
    }
    return std::move(content);
}

pathlore::HelpContent HelpSupport::fallbackContent() {
    return pathlore::HelpContent{
        {pathlore::HelpTopic{QStringLiteral("help-unavailable"), QStringLiteral("Help Unavailable"),
                             QStringLiteral("# Help Unavailable\n\nThe help content could not be loaded.\n\n"
                                            "Reinstalling Meterlark should restore it."),
                             std::nullopt}},
        QStringLiteral("Meterlark Help"),
        std::nullopt,
    };
}

pathlore::HelpFrameStore HelpSupport::frameStore(std::shared_ptr<UserDefaults> defaults) {
    // The store holds the defaults only weakly. Once they are gone, reads return nullopt and
    // writes are dropped instead of keeping the defaults alive.
    std::weak_ptr<UserDefaults> weak = defaults;
    return pathlore::HelpFrameStore{
        [weak](const QString& name) -> std::optional<QString> {
            const auto store = weak.lock();
            if (!store) return std::nullopt;
            const std::optional<std::string> frame = store->string(name.toStdString());
            if (!frame) return std::nullopt;
            return QString::fromStdString(*frame);
        },
        [weak](const QString& name, const QString& frame) {
            if (const auto store = weak.lock()) store->set(name.toStdString(), frame.toStdString());
        },
    };
}

QAction* HelpSupport::install(QApplication& app, std::shared_ptr<UserDefaults> defaults) {
    // The frame store is set on the shared window controller before the help command is installed.
    pathlore::HelpWindowController::shared().setFrameStore(frameStore(std::move(defaults)));
    // Links in help pages open the way every other link of the app does.
    pathlore::MarkdownPageView::setOpenURL([](const QUrl& url) {
        goodhost::openUrl(url, [url](bool opened) {
            if (!opened) helpLogger().error("Could not open help link {}", url.toString().toStdString());
        });
        // Returns true at once, before the opener reports back. A link that fails to open is only
        // logged.
        return true;
    });
    return pathlore::AppKitPathlore::install(&app, content(), QStringLiteral("Meterlark"));
}

}  // namespace meterlark
