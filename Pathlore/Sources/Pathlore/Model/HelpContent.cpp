/*
 * Loads help content from a bundle folder. HelpContent::load finds the manifest through
 * HelpBundle::urlForResource, reads it whole, and decodes it into a private Manifest of entries.
 * It then reads each listed page through loadMarkdown. A manifest that is missing or cannot be
 * decoded becomes a HelpContentError carrying the reader's or decoder's message, while a bad page
 * becomes placeholder Markdown, so a successful load yields one topic per manifest entry in
 * manifest order. The bundle also supplies the image base URL, which localPath turns back into a
 * path, and groupTopics arranges topics into sidebar groups by first appearance.
 */
#include "Pathlore/Model/HelpContent.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

#include <map>

namespace pathlore {

namespace {

// The name split at its last dot. A leading dot starts a name rather than an extension.
std::pair<QString, QString> splitExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at 0 is a leading dot and -1 means no dot, so ".profile" gives {".profile", ""}, while
    // "guide.md" gives {"guide", "md"} and "a.b.md" gives {"a.b", "md"}.
    if (dot <= 0) return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

// Used both to vet the manifest's bytes before JSON parsing and to turn a page's bytes into text;
// nullopt means the bytes held at least one bad sequence.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // fromUtf8 would quietly replace bad sequences; the decoder reports them.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// One topic as the manifest lists it; a missing or null "group" leaves group as nullopt.
struct ManifestEntry {
    QString id;
    QString title;
    QString markdownFile;
    std::optional<QString> group;
};

struct Manifest {
    std::optional<QString> windowTitle;
    std::vector<ManifestEntry> topics;
};

// Wraps a key in typographic quotes for error messages, giving “topics” for example.
QString quoted(const QString& key) {
    return QStringLiteral("“%1”").arg(key);
}

// A required string into `out`; false with `error` set when it is missing or of another kind.
bool requiredString(const QJsonObject& object, const QString& key, const QString& where, QString& out,
                    QString& error) {
    const auto found = object.constFind(key);
    // A null value counts as missing, so "id": null reports "Topic 2 has no “id”." rather than a
    // type error.
    if (found == object.constEnd() || found->isNull()) {
        error = QStringLiteral("%1 has no %2.").arg(where, quoted(key));
        return false;
    }
    if (!found->isString()) {
        error = QStringLiteral("%1’s %2 is not a string.").arg(where, quoted(key));
        return false;
    }
    out = found->toString();
    return true;
}

// An optional string: absent or null is none; any other kind than a string is an error.
bool optionalString(const QJsonObject& object, const QString& key, const QString& where,
                    std::optional<QString>& out, QString& error) {
    const auto found = object.constFind(key);
    if (found == object.constEnd() || found->isNull()) return true;
    if (!found->isString()) {
        error = QStringLiteral("%1’s %2 is not a string.").arg(where, quoted(key));
        return false;
    }
    out = found->toString();
    return true;
}

std::variant<Manifest, QString> decodeManifest(const QByteArray& bytes) {
    // The decoded text is thrown away: this only rejects bad bytes, and fromJson below parses the
    // raw bytes again.
    if (!decodeUtf8(bytes)) return QStringLiteral("The manifest is not valid UTF-8.");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("The manifest is not valid JSON (%1 at offset %2).")
            .arg(parseError.errorString())
            .arg(parseError.offset);
    // A top-level array or scalar is rejected here, before any key is looked up.
    if (!document.isObject()) return QStringLiteral("The manifest is not a JSON object.");
    const QJsonObject root = document.object();

    Manifest manifest;
    QString error;
    if (!optionalString(root, QStringLiteral("windowTitle"), QStringLiteral("The manifest"),
                        manifest.windowTitle, error))
        return error;

    const auto topics = root.constFind(QStringLiteral("topics"));
    // "topics" is required, but an empty array passes and yields content with no topics.
    if (topics == root.constEnd() || topics->isNull())
        return QStringLiteral("The manifest has no %1.").arg(quoted(QStringLiteral("topics")));
    if (!topics->isArray())
        return QStringLiteral("The manifest’s %1 is not an array.").arg(quoted(QStringLiteral("topics")));

    const QJsonArray entries = topics->toArray();
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // Positions in messages count from 1, so the first entry is reported as "Topic 1".
        const QString where = QStringLiteral("Topic %1").arg(index + 1);
        if (!entries.at(index).isObject()) return QStringLiteral("%1 is not a JSON object.").arg(where);
        const QJsonObject object = entries.at(index).toObject();
        ManifestEntry entry;
        // Short-circuiting checks id, title, markdownFile, then group, so only the first problem
        // in an entry is reported.
        if (!requiredString(object, QStringLiteral("id"), where, entry.id, error) ||
            !requiredString(object, QStringLiteral("title"), where, entry.title, error) ||
            !requiredString(object, QStringLiteral("markdownFile"), where, entry.markdownFile, error) ||
            !optionalString(object, QStringLiteral("group"), where, entry.group, error))
            return error;
        manifest.topics.push_back(std::move(entry));
    }
    return manifest;
}

std::variant<QByteArray, QString> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return file.errorString();
    QByteArray bytes = file.readAll();
    // Checked after readAll because readAll returns whatever it got and signals a failure only
    // through the file's error state.
    if (file.error() != QFileDevice::NoError) return file.errorString();
    return bytes;
}

}  // namespace

// Returns a path string rather than a URL, for example folder + "/intro.md" for "intro" with
// default "md". An explicit extension is kept, so "intro.txt" stays a .txt file.
std::optional<QString> HelpBundle::urlForResource(const QString& name,
                                                  const QString& defaultExtension) const {
    if (resourceFolder.isEmpty() || name.isEmpty()) return std::nullopt;
    // A slash would reach into subfolders and a NUL character would cut the name short, so either
    // one finds nothing.
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0))) return std::nullopt;
    auto [base, extension] = splitExtension(name);
    if (extension.isEmpty()) extension = defaultExtension;
    // Catches names that are only dots: "." splits to base ".", ".." splits to base "." with no
    // extension, and "..." splits to base "..".
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) return std::nullopt;
    const QString path = resourceFolder + QLatin1Char('/') + base + QLatin1Char('.') + extension;
    // Only a regular file counts; a folder with the resolved name yields nothing.
    if (!QFileInfo(path).isFile()) return std::nullopt;
    return path;
}

std::optional<QUrl> HelpBundle::resourceURL() const {
    if (resourceFolder.isEmpty() || !QFileInfo(resourceFolder).isDir()) return std::nullopt;
    // A resource-system folder such as ":/help" becomes "qrc:/help"; a disk folder is made
    // absolute so relative image paths resolve against it.
    if (resourceFolder.startsWith(QLatin1Char(':'))) {
        QUrl url;
        url.setScheme(QStringLiteral("qrc"));
        url.setPath(resourceFolder.mid(1));
        return url;
    }
    return QUrl::fromLocalFile(QFileInfo(resourceFolder).absoluteFilePath());
}

std::optional<QString> HelpBundle::localPath(const QUrl& url) {
    // The inverse of resourceURL: "qrc:/help/img.png" maps back to ":/help/img.png".
    if (url.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
    if (url.isLocalFile()) return url.toLocalFile();
    return std::nullopt;
}

QString HelpContentError::description() const {
    switch (kind) {
        case Kind::manifestNotFound:
            return QStringLiteral("Help manifest '%1' was not found in the bundle.").arg(name);
        case Kind::manifestUnreadable:
            return QStringLiteral("Help manifest '%1' could not be read: %2").arg(name, underlying);
    }
    return {};
}

// The manifest name gets "json" as its default extension, so "help" finds help.json.
std::variant<HelpContent, HelpContentError> HelpContent::load(const QString& manifestName,
                                                              const HelpBundle& bundle) {
    const std::optional<QString> path = bundle.urlForResource(manifestName, QStringLiteral("json"));
    if (!path) return HelpContentError{HelpContentError::Kind::manifestNotFound, manifestName, {}};

    const auto bytes = readWhole(*path);
    if (const auto* error = std::get_if<QString>(&bytes))
        return HelpContentError{HelpContentError::Kind::manifestUnreadable, manifestName, *error};
    const auto manifest = decodeManifest(std::get<QByteArray>(bytes));
    if (const auto* error = std::get_if<QString>(&manifest))
        return HelpContentError{HelpContentError::Kind::manifestUnreadable, manifestName, *error};

    const Manifest& decoded = std::get<Manifest>(manifest);
    HelpContent content;
    content.topics.reserve(decoded.topics.size());
    for (const ManifestEntry& entry : decoded.topics) {
        // Every entry becomes a topic even when its page fails, because loadMarkdown then returns
        // the placeholder.
        content.topics.push_back(
            {entry.id, entry.title, loadMarkdown(entry.markdownFile, bundle, entry.title), entry.group});
    }
    // Only an absent or null windowTitle falls back to "Help"; an empty string from the manifest
    // stays empty.
    content.windowTitle = decoded.windowTitle.value_or(QStringLiteral("Help"));
    // nullopt when the folder is not an existing directory, so pages then have no base for images.
    content.imageBaseURL = bundle.resourceURL();
    return content;
}

QString HelpContent::loadMarkdown(const QString& markdownFile, const HelpBundle& bundle,
                                  const QString& title) {
    // A page that is not found, cannot be read, or is not valid UTF-8 falls through to the
    // placeholder below.
    if (const std::optional<QString> path = bundle.urlForResource(markdownFile, QStringLiteral("md"))) {
        const auto bytes = readWhole(*path);
        if (const auto* data = std::get_if<QByteArray>(&bytes)) {
            if (std::optional<QString> text = decodeUtf8(*data)) return *text;
        }
    }
    // The placeholder keeps the topic's title as its heading, so the sidebar and the page still
    // agree.
    return QStringLiteral("# ") + title +
           QStringLiteral("\n\n*This help topic could not be loaded.*\n\nThe file **") + markdownFile +
           QStringLiteral("** is missing from the app bundle. Please report this to the app developer.");
}

// The map gives lookup by key but sorts its keys, so `order` records first appearance instead. For
// topics A("Basics"), B(no group), C("Basics") and D("Tips"), the result is Basics[A, C], ""[B],
// Tips[D].
std::vector<HelpTopicGroup> groupTopics(const std::vector<HelpTopic>& topics) {
    // The ungrouped topics get a key no group name can be, so a group named "" stays apart.
    static const QString ungrouped = QChar(0) + QStringLiteral("__ungrouped__");
    std::vector<QString> order;
    std::map<QString, std::vector<HelpTopic>> members;
    for (const HelpTopic& topic : topics) {
        const QString key = topic.group.value_or(ungrouped);
        auto [at, inserted] = members.try_emplace(key);
        if (inserted) order.push_back(key);
        at->second.push_back(topic);
    }
    std::vector<HelpTopicGroup> groups;
    groups.reserve(order.size());
    for (const QString& key : order) {
        // Each key occurs once in `order`, so each member list is moved out exactly once.
        groups.push_back({key == ungrouped ? QString() : key, std::move(members[key])});
    }
    return groups;
}

std::vector<HelpTopicGroup> HelpContent::groups() const {
    // Recomputed on every call; nothing is cached on the content.
    return groupTopics(topics);
}

}  // namespace pathlore
