/*
 * Tests loading help content: a JSON manifest lists topics, and each topic names a markdown file
 * in a bundle folder. ManifestDecoding writes each case's files into a temporary folder and loads
 * through HelpContent::load. It then compares either the exact error description or the topic ids
 * and window title. Further tests cover page reading, the image base URL, mapping of Qt resource
 * paths, the placeholder for pages that cannot be read, and grouping of topics.
 */
#include <gtest/gtest.h>

#include "QStringPrinter.h"

#include <map>
#include <string>

#include "Pathlore/Model/HelpContent.h"
#include "TempDir.h"

namespace pathlore {
namespace {

using meterlark::testing::TempDir;

// Expected strings hold non-ASCII text such as curly quotes and "✓", so the literals are decoded
// as UTF-8.
QString q(const char* text) {
    return QString::fromUtf8(text);
}

HelpBundle bundleAt(const TempDir& dir) {
    return HelpBundle{QString::fromStdString(dir.path().string())};
}

std::vector<QString> ids(const std::vector<HelpTopic>& topics) {
    std::vector<QString> result;
    for (const HelpTopic& topic : topics)
        result.push_back(topic.id);
    return result;
}

struct ManifestCase {
    const char* name;
    std::map<std::string, std::string> files;
    // The name as passed to load, with or without an extension; the error text quotes it
    // unchanged.
    const char* manifestName;
    // Either the error's description, or the loaded topic ids and window title.
    const char* error;
    std::vector<QString> topicIDs;
    const char* windowTitle;
};

class ManifestDecoding : public ::testing::TestWithParam<ManifestCase> {};

// Each case names its own files, so every case runs in its own empty temporary folder.
TEST_P(ManifestDecoding, LoadsOrNamesTheFault) {
    const ManifestCase& c = GetParam();
    TempDir dir;
    for (const auto& [name, content] : c.files)
        dir.write(name, content);
    const auto loaded = HelpContent::load(q(c.manifestName), bundleAt(dir));
    if (c.error) {
        ASSERT_TRUE(std::holds_alternative<HelpContentError>(loaded));
        EXPECT_EQ(std::get<HelpContentError>(loaded).description(), q(c.error));
    } else {
        // If a load fails unexpectedly, the streamed description shows why.
        ASSERT_TRUE(std::holds_alternative<HelpContent>(loaded))
            << std::get<HelpContentError>(loaded).description().toStdString();
        const HelpContent& content = std::get<HelpContent>(loaded);
        EXPECT_EQ(ids(content.topics), c.topicIDs);
        EXPECT_EQ(content.windowTitle, q(c.windowTitle));
        // isEmpty must agree with an empty topic list, including when the manifest itself parsed
        // fine.
        EXPECT_EQ(content.isEmpty(), c.topicIDs.empty());
    }
}

// The markdownFile "a" has no extension; the cases that load it also write "a.md".
const char* const kOneTopic =
    R"({"windowTitle":"Guide","topics":[{"id":"a","title":"A","markdownFile":"a"}]})";

INSTANTIATE_TEST_SUITE_P(
    Manifests, ManifestDecoding,
    ::testing::Values(
        ManifestCase{"defaultExtension",
                     {{"help-manifest.json", kOneTopic}, {"a.md", "# A"}},
                     "help-manifest",
                     nullptr,
                     {"a"},
                     "Guide"},
        ManifestCase{"ownExtension",
                     {{"guide.json", kOneTopic}, {"guide.txt", "{}"}},
                     "guide.json",
                     nullptr,
                     {"a"},
                     "Guide"},
        ManifestCase{"missing",
                     {{"other.json", kOneTopic}},
                     "help-manifest",
                     "Help manifest 'help-manifest' was not found in the bundle.",
                     {},
                     ""},
        ManifestCase{"missingWithExtension",
                     {},
                     "guide.json",
                     "Help manifest 'guide.json' was not found in the bundle.",
                     {},
                     ""},
        ManifestCase{"folderPartRefused",
                     {{"sub/help-manifest.json", kOneTopic}},
                     "sub/help-manifest",
                     "Help manifest 'sub/help-manifest' was not found in the bundle.",
                     {},
                     ""},
        ManifestCase{"notJson",
                     {{"help-manifest.json", "{\"topics\": ["}},
                     "help-manifest",
                     "Help manifest 'help-manifest' could not be read: The manifest is not valid JSON "
                     "(unterminated array at offset 12).",
                     {},
                     ""},
        ManifestCase{"notUtf8",
                     {{"help-manifest.json", "{\"windowTitle\":\"\xff\",\"topics\":[]}"}},
                     "help-manifest",
                     "Help manifest 'help-manifest' could not be read: The manifest is not valid UTF-8.",
                     {},
                     ""},
        ManifestCase{"notAnObject",
                     {{"help-manifest.json", "[]"}},
                     "help-manifest",
                     "Help manifest 'help-manifest' could not be read: The manifest is not a JSON object.",
                     {},
                     ""},
        ManifestCase{"topicsMissing",
                     {{"help-manifest.json", R"({"windowTitle":"Guide"})"}},
                     "help-manifest",
                     "Help manifest 'help-manifest' could not be read: The manifest has no “topics”.",
                     {},
                     ""},
        ManifestCase{
            "topicsNotArray",
            {{"help-manifest.json", R"({"topics":{}})"}},
            "help-manifest",
            "Help manifest 'help-manifest' could not be read: The manifest’s “topics” is not an array.",
            {},
            ""},
        ManifestCase{"entryNotObject",
                     {{"help-manifest.json", R"({"topics":["a"]})"}},
                     "help-manifest",
                     "Help manifest 'help-manifest' could not be read: Topic 1 is not a JSON object.",
                     {},
                     ""},
        ManifestCase{"entryLacksFile",
                     {{"help-manifest.json",
                       R"({"topics":[{"id":"a","title":"A","markdownFile":"a"},{"id":"b","title":"B"}]})"}},
                     "help-manifest",
                     "Help manifest 'help-manifest' could not be read: Topic 2 has no “markdownFile”.",
                     {},
                     ""},
        ManifestCase{"idNotString",
                     {{"help-manifest.json", R"({"topics":[{"id":1,"title":"A","markdownFile":"a"}]})"}},
                     "help-manifest",
                     "Help manifest 'help-manifest' could not be read: Topic 1’s “id” is not a string.",
                     {},
                     ""},
        ManifestCase{"groupNotString",
                     {{"help-manifest.json",
                       R"({"topics":[{"id":"a","title":"A","markdownFile":"a","group":true}]})"}},
                     "help-manifest",
                     "Help manifest 'help-manifest' could not be read: Topic 1’s “group” is not a string.",
                     {},
                     ""},
        ManifestCase{
            "titleNotString",
            {{"help-manifest.json", R"({"windowTitle":3,"topics":[]})"}},
            "help-manifest",
            "Help manifest 'help-manifest' could not be read: The manifest’s “windowTitle” is not a string.",
            {},
            ""},
        ManifestCase{
            "nullsAreAbsent",
            {{"help-manifest.json",
              R"({"windowTitle":null,"topics":[{"id":"a","title":"A","markdownFile":"a","group":null,"extra":1}]})"}},
            "help-manifest",
            nullptr,
            {"a"},
            "Help"},
        ManifestCase{"emptyTitleStays",
                     {{"help-manifest.json", R"({"windowTitle":"","topics":[]})"}},
                     "help-manifest",
                     nullptr,
                     {},
                     ""},
        ManifestCase{
            "noTopics", {{"help-manifest.json", R"({"topics":[]})"}}, "help-manifest", nullptr, {}, "Help"}),
    [](const auto& info) { return std::string(info.param.name); });

// "intro" is resolved to intro.md, while "intro.markdown" is used as written. The group string
// carries through, page text is decoded as UTF-8, and images resolve relative to the bundle folder
// as a local-file URL.
TEST(HelpContent, ReadsEachPageAndTheImageFolder) {
    TempDir dir;
    dir.write("help-manifest.json", R"({"topics":[
        {"id":"intro","title":"Intro","markdownFile":"intro","group":"Start"},
        {"id":"long","title":"Long","markdownFile":"intro.markdown"}]})");
    dir.write("intro.md", "# Intro ✓\n");
    dir.write("intro.markdown", "# Long\n");
    const auto loaded = HelpContent::load(QStringLiteral("help-manifest"), bundleAt(dir));
    ASSERT_TRUE(std::holds_alternative<HelpContent>(loaded));
    const HelpContent& content = std::get<HelpContent>(loaded);
    ASSERT_EQ(content.topics.size(), 2u);
    EXPECT_EQ(content.topics[0], (HelpTopic{"intro", "Intro", q("# Intro ✓\n"), QStringLiteral("Start")}));
    EXPECT_EQ(content.topics[1].markdown, QStringLiteral("# Long\n"));
    EXPECT_EQ(content.imageBaseURL, QUrl::fromLocalFile(QString::fromStdString(dir.path().string())));
}

// A path starting ":/" is a Qt resource path; it maps to the "qrc:" scheme and localPath maps it
// back. A resource folder that does not exist gives no URL.
TEST(HelpContent, CompiledInFolderGetsAQrcImageBase) {
    EXPECT_EQ(HelpBundle{QStringLiteral(":/pathlore")}.resourceURL(), QUrl(QStringLiteral("qrc:/pathlore")));
    EXPECT_EQ(HelpBundle::localPath(QUrl(QStringLiteral("qrc:/pathlore"))), QStringLiteral(":/pathlore"));
    EXPECT_EQ(HelpBundle{QStringLiteral(":/no-such-folder")}.resourceURL(), std::nullopt);
}

// Every name here yields the same placeholder page, built from the title "Guide" and the requested
// name. That holds for a missing file, any path leaving the folder with "..", an existing file in
// a subfolder, a page that is not UTF-8 (bad.md), and an empty name.
TEST(HelpContent, UnreadablePagesBecomeThePlaceholderAndNeverLeaveTheFolder) {
    TempDir dir;
    dir.write("outside.md", "# Secret");
    dir.write("help/sub/page.md", "# Nested");
    dir.write("help/bad.md", "caf\xe9\n");  // Latin-1, not UTF-8
    const HelpBundle bundle{QString::fromStdString((dir.path() / "help").string())};
    for (const char* name : {"missing.md", "../outside.md", "../outside", "sub/page.md", "bad", "..", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(HelpContent::loadMarkdown(q(name), bundle, QStringLiteral("Guide")),
                  QStringLiteral("# Guide\n\n*This help topic could not be loaded.*\n\nThe file **") +
                      q(name) +
                      QStringLiteral(
                          "** is missing from the app bundle. Please report this to the app developer."));
    }
}

// Groups appear in order of the first topic of each: A from topic 1, the ungrouped set from topic
// 2, then B from topic 4. Later topics join their group, so 3 joins A and 5 joins the ungrouped
// set.
TEST(HelpContent, GroupsFollowTheFirstTopicOfEach) {
    const auto topic = [](const char* id, std::optional<QString> group) {
        return HelpTopic{q(id), q(id), QString(), std::move(group)};
    };
    const HelpContent content{
        {topic("1", QStringLiteral("A")), topic("2", std::nullopt), topic("3", QStringLiteral("A")),
         topic("4", QStringLiteral("B")), topic("5", std::nullopt)},
        QStringLiteral("Help"),
        std::nullopt};
    const std::vector<HelpTopicGroup> groups = content.groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, QStringLiteral("A"));
    EXPECT_EQ(ids(groups[0].topics), (std::vector<QString>{"1", "3"}));
    EXPECT_EQ(groups[1].name, QString());
    EXPECT_EQ(ids(groups[1].topics), (std::vector<QString>{"2", "5"}));
    EXPECT_EQ(groups[2].name, QStringLiteral("B"));

    // A group named "" is not the ungrouped topics' group.
    const std::vector<HelpTopicGroup> apart = groupTopics({topic("x", QString()), topic("y", std::nullopt)});
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].name, QString());
    EXPECT_EQ(apart[1].name, QString());
    // No topics give no groups at all, not one empty group.
    EXPECT_TRUE(groupTopics({}).empty());
}

}  // namespace
}  // namespace pathlore
