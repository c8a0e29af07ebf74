#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "Providers/Claude/ClaudeTokenProvider.h"
#include "System/Logger.h"
#include "TempDir.h"

namespace meterlark {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScopedEnv;
using testing::TempDir;

constexpr const char* kPlain = "Claude Code-credentials";

std::string blob(std::string_view tokenJson) {
    return std::string(R"({"claudeAiOauth":{"accessToken":)") + std::string(tokenJson) +
           R"(,"refreshToken":"r-secret","expiresAt":1}})";
}

TEST(ClaudeServiceNames, FollowConfigDirAsWritten) {
    struct Case {
        const char* configDir;  // nullptr: unset
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, {kPlain}},
        {"", {kPlain}},
        {"/home/me/.claude-work", {"Claude Code-credentials-95e632f0", kPlain}},
        // A trailing slash is hashed as written, so it names another item.
        {"/home/me/.claude-work/", {"Claude Code-credentials-13701bcc", kPlain}},
    };
    for (const auto& c : cases) {
        ScopedEnv env("CLAUDE_CONFIG_DIR", c.configDir);
        EXPECT_EQ(ClaudeTokenProvider::probeServices(), c.expected)
            << (c.configDir ? c.configDir : "(unset)");
    }
}

TEST(ClaudeCredentialsBlob, TokenRules) {
    struct Case {
        std::string data;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {blob(R"("sk-ant-oat01-abc")"), "sk-ant-oat01-abc"},
        {blob(R"("  sk-abc \n")"), "sk-abc"},
        {blob(R"("\r\n\tsk-abc\u00a0\u3000\u2028")"), "sk-abc"},
        {blob(R"("sk a\tb")"), "sk a\tb"},     // inner spaces and tabs stay
        {blob(R"("sk-a\nb")"), std::nullopt},  // inner line break: unusable
        {blob(R"("sk-a\u2029b")"), std::nullopt},
        {blob(R"("sk-a\u0085b")"), std::nullopt},
        {blob(R"("sk-a\u000bb")"), std::nullopt},
        {blob(R"("  \n ")"), std::nullopt},
        {blob(R"("")"), std::nullopt},
        {blob("12345"), std::nullopt},
        {blob("null"), std::nullopt},
        {R"({"claudeAiOauth":"sk-abc"})", std::nullopt},
        {R"({"accessToken":"sk-abc"})", std::nullopt},
        {R"([{"claudeAiOauth":{"accessToken":"sk-abc"}}])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClaudeTokenProvider::accessTokenFromData(c.data), c.expected) << c.data;
    }
}

TEST(ClaudeCredentialsBlob, LogsKeyNamesNeverValues) {
    LogCapture capture;
    ClaudeTokenProvider::accessTokenFromData(
        R"({"zeta":"v-secret","claudeAiOauth":{"accessToken":"sk-secret"}})");
    ClaudeTokenProvider::accessTokenFromData("[1]");
    auto records = capture.records("Claude");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::Debug);
    EXPECT_EQ(records[0].message, "Credentials blob keys claudeAiOauth,zeta");
    EXPECT_EQ(records[1].level, LogLevel::Default);
    EXPECT_EQ(records[1].message, "Credentials blob root is not a JSON object");
    EXPECT_THAT(capture.allText(), Not(HasSubstr("secret")));
}

// A scripted store that records the queries it answers.
class FakeStore final : public ClaudeCredentialStore {
  public:
    std::map<std::pair<std::string, MatchLimit>, ClaudeCredentialQueryResult> answers;
    mutable std::vector<std::string> queries;

    ClaudeCredentialQueryResult query(std::string_view service, MatchLimit limit) const override {
        queries.push_back(std::string(service) + (limit == MatchLimit::all ? "/all" : "/one"));
        auto it = answers.find({std::string(service), limit});
        return it == answers.end() ? ClaudeCredentialQueryResult{kCredentialStatusItemNotFound, std::nullopt}
                                   : it->second;
    }
};

ClaudeCredentialQueryResult items(std::vector<ClaudeCredentialItem> list) {
    return {kCredentialStatusSuccess, std::move(list)};
}

TEST(ClaudeTokenLookup, HashedServiceFirstThenPlain) {
    ScopedEnv env("CLAUDE_CONFIG_DIR", "/home/me/.claude-work");
    const std::string hashed = "Claude Code-credentials-95e632f0";
    using MatchLimit = ClaudeCredentialStore::MatchLimit;
    {
        auto store = std::make_shared<FakeStore>();
        store->answers[{hashed, MatchLimit::all}] = items({{blob(R"("sk-hashed")")}});
        store->answers[{kPlain, MatchLimit::all}] = items({{blob(R"("sk-plain")")}});
        EXPECT_EQ(ClaudeTokenProvider(store).accessToken(), "sk-hashed");
        EXPECT_THAT(store->queries, ElementsAre(hashed + "/all"));
    }
    {
        auto store = std::make_shared<FakeStore>();
        store->answers[{kPlain, MatchLimit::all}] = items({{blob(R"("sk-plain")")}});
        LogCapture capture;
        EXPECT_EQ(ClaudeTokenProvider(store).accessToken(), "sk-plain");
        EXPECT_THAT(store->queries, ElementsAre(hashed + "/all", std::string(kPlain) + "/all"));
        auto records = capture.records("Claude");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].message, "Keychain probe " + hashed + " status -25300");
        EXPECT_EQ(records[0].level, LogLevel::Default);
    }
}

TEST(ClaudeTokenLookup, ItemWalkAndLogLines) {
    ScopedEnv env("CLAUDE_CONFIG_DIR", nullptr);
    using MatchLimit = ClaudeCredentialStore::MatchLimit;
    struct Case {
        const char* name;
        std::vector<std::pair<MatchLimit, ClaudeCredentialQueryResult>> answers;
        std::optional<std::string> expected;
        std::vector<std::string> logLines;  // Default level and above
    };
    const Case cases[] = {
        {"first decodable item wins; later items are not read",
         {{MatchLimit::all, items({{std::nullopt},
                                   {blob(R"("sk-a\nb")")},
                                   {blob(R"(" sk-good ")")},
                                   {std::string("[not read]")}})}},
         "sk-good",
         {}},
        {"match-all refused, match-one answers",
         {{MatchLimit::all, {kCredentialStatusParameterError, std::nullopt}},
          {MatchLimit::one, items({{blob(R"("sk-one")")}})}},
         "sk-one",
         {"Keychain match-all with data rejected; falling back to match-one for Claude Code-credentials"}},
        {"match-one fails too",
         {{MatchLimit::all, {kCredentialStatusParameterError, std::nullopt}},
          {MatchLimit::one, {kCredentialStatusParameterError, std::nullopt}}},
         std::nullopt,
         {"Keychain match-all with data rejected; falling back to match-one for Claude Code-credentials",
          "Keychain probe Claude Code-credentials status -50"}},
        {"unexpected shape",
         {{MatchLimit::all, {kCredentialStatusSuccess, std::nullopt}}},
         std::nullopt,
         {"Keychain probe Claude Code-credentials unexpected result shape"}},
        {"nothing decodes",
         {{MatchLimit::all, items({{std::nullopt}, {blob("42")}, {std::string("[]")}})}},
         std::nullopt,
         {"Credentials blob root is not a JSON object",
          "Keychain probe Claude Code-credentials items 3 readable 2 none decoded"}},
        {"no items at all",
         {{MatchLimit::all, items({})}},
         std::nullopt,
         {"Keychain probe Claude Code-credentials items 0 readable 0 none decoded"}},
    };
    for (const auto& c : cases) {
        auto store = std::make_shared<FakeStore>();
        for (const auto& [limit, answer] : c.answers)
            store->answers[{kPlain, limit}] = answer;
        LogCapture capture;
        EXPECT_EQ(ClaudeTokenProvider(store).accessToken(), c.expected) << c.name;
        std::vector<std::string> lines;
        bool sawUnavailable = false;
        for (const auto& record : capture.records("Claude")) {
            if (record.level != LogLevel::Debug) lines.push_back(record.message);
            if (record.message == "Claude OAuth token unavailable; staying in local-only mode") {
                sawUnavailable = record.level == LogLevel::Debug;
            }
        }
        EXPECT_EQ(lines, c.logLines) << c.name;
        EXPECT_EQ(sawUnavailable, !c.expected.has_value()) << c.name;
    }
}

TEST(ClaudeFileCredentialStore, ReadsConfigDirThenHome) {
    TempDir home;
    TempDir config;
    ScopedEnv homeEnv("HOME", home.path().c_str());
    home.write(".claude/.credentials.json", blob(R"("sk-home")"));

    {
        ScopedEnv env("CLAUDE_CONFIG_DIR", nullptr);
        EXPECT_EQ(ClaudeTokenProvider().accessToken(), "sk-home");
    }
    {
        ScopedEnv env("CLAUDE_CONFIG_DIR", config.path().c_str());
        // The hashed item is missing: the plain one answers.
        EXPECT_EQ(ClaudeTokenProvider().accessToken(), "sk-home");
        config.write(".credentials.json", blob(R"("sk-config")"));
        EXPECT_EQ(ClaudeTokenProvider().accessToken(), "sk-config");
    }
    {
        // The same folder written with a trailing slash is another service name; the store still
        // answers it from that folder, as Claude Code itself would.
        std::string withSlash = config.path().string() + "/";
        ScopedEnv env("CLAUDE_CONFIG_DIR", withSlash.c_str());
        EXPECT_EQ(ClaudeTokenProvider().accessToken(), "sk-config");
    }
    std::filesystem::remove(home / ".claude/.credentials.json");
    {
        ScopedEnv env("CLAUDE_CONFIG_DIR", nullptr);
        LogCapture capture;
        EXPECT_EQ(ClaudeTokenProvider().accessToken(), std::nullopt);
        EXPECT_THAT(capture.allText(), HasSubstr("Keychain probe Claude Code-credentials status -25300"));
    }
}

TEST(ClaudeFileCredentialStore, UnknownServiceIsNotFound) {
    FileClaudeCredentialStore store;
    auto result = store.query("Some other service", ClaudeCredentialStore::MatchLimit::all);
    EXPECT_EQ(result.status, kCredentialStatusItemNotFound);
}

}  // namespace
}  // namespace meterlark
