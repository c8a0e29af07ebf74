#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>
#include <vector>

namespace pathlore {

// Where help resources live: a folder of files, either in the Qt resource system (":/help") or on
// disk (tests point it at a temporary folder). Only files directly inside it are ever found.
struct HelpBundle {
    QString resourceFolder;

    // The file for `name` directly in the folder: the name's last extension, or `defaultExtension`
    // when it has none. Names that carry a folder part, or that are only dots, find nothing, so a
    // name taken from a manifest cannot reach outside the folder.
    std::optional<QString> urlForResource(const QString& name, const QString& defaultExtension) const;
    // The folder as a URL, for resolving page images against.
    std::optional<QUrl> resourceURL() const;

    // The local path behind a URL made by resourceURL() (qrc: or file:), else nothing.
    static std::optional<QString> localPath(const QUrl& url);
};

struct HelpTopic {
    QString id;
    QString title;
    QString markdown;
    std::optional<QString> group;

    bool operator==(const HelpTopic&) const = default;
};

struct HelpTopicGroup {
    QString name;  // empty for the ungrouped topics
    std::vector<HelpTopic> topics;

    bool operator==(const HelpTopicGroup&) const = default;
};

struct HelpContentError {
    enum class Kind { manifestNotFound, manifestUnreadable };
    Kind kind = Kind::manifestNotFound;
    QString name;        // as the caller passed it
    QString underlying;  // what reading or decoding said (manifestUnreadable only)

    QString description() const;
    bool operator==(const HelpContentError&) const = default;
};

struct HelpContent {
    std::vector<HelpTopic> topics;
    QString windowTitle;
    std::optional<QUrl> imageBaseURL;

    // Reads the manifest `manifestName` and every page it lists from `bundle`. A page that cannot
    // be read stands in as a placeholder page; only the manifest itself can fail the load.
    static std::variant<HelpContent, HelpContentError> load(const QString& manifestName,
                                                            const HelpBundle& bundle);

    bool isEmpty() const { return topics.empty(); }
    std::vector<HelpTopicGroup> groups() const;

    // One page's text, or the placeholder page naming `markdownFile` when it is missing, unreadable
    // or not UTF-8.
    static QString loadMarkdown(const QString& markdownFile, const HelpBundle& bundle, const QString& title);

    bool operator==(const HelpContent&) const = default;
};

// Topics grouped for the sidebar: groups in the order of their first topic, topics in their given
// order, the ungrouped ones together in one group with the empty name.
std::vector<HelpTopicGroup> groupTopics(const std::vector<HelpTopic>& topics);

}  // namespace pathlore
