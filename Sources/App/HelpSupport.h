#pragma once

#include <memory>
#include <optional>

#include "Pathlore/Model/HelpContent.h"
#include "Pathlore/Window/HelpWindowController.h"

class QAction;
class QApplication;

namespace meterlark {

class UserDefaults;

// The app's side of the help kit: Meterlark's own help pages, loaded once, and the help command.
class HelpSupport {
  public:
    // The compiled-in help folder and its manifest.
    static const QString& resourceFolder();
    static const QString& manifestName();

    // Meterlark's help, loaded at the first call and kept for the life of the process. When the
    // manifest cannot be read or lists no topics, one "Help Unavailable" topic stands in. Main
    // thread only.
    static const pathlore::HelpContent& content();

    // Puts the help command (F1, Ctrl+?) on every window of `app` and keeps the help window's frame
    // in `defaults`. Returns the command's action, which menus may offer too.
    static QAction* install(QApplication& app, std::shared_ptr<UserDefaults> defaults);

    // Loads once from one bundle; content() is the one over the compiled-in help folder.
    class Loader {
      public:
        explicit Loader(pathlore::HelpBundle bundle) : bundle_(std::move(bundle)) {}
        // Loaded at the first call, the fallback included: a failure is logged once.
        const pathlore::HelpContent& content();

      private:
        pathlore::HelpBundle bundle_;
        std::optional<pathlore::HelpContent> cached_;
    };

    // The bundle's help, or the fallback content with one error line logged.
    static pathlore::HelpContent loadContent(const pathlore::HelpBundle& bundle);
    static pathlore::HelpContent fallbackContent();
    // The help window's frame, kept as text under the window's name in `defaults`.
    static pathlore::HelpFrameStore frameStore(std::shared_ptr<UserDefaults> defaults);
};

}  // namespace meterlark
