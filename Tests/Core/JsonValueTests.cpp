/*
 * Tests JsonValue::parse, its typed accessors and its equality, using JsonWriter to check round
 * trips. parse returns an empty optional for any input that is not one complete JSON document.
 * Integer literals and numbers with a fraction or exponent are kept as separate kinds, and each
 * number keeps its source token text. Accessors asked for another kind return an empty optional or
 * nullptr instead of converting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/JsonValue.h"
#include "Core/JsonWriter.h"

namespace meterlark {
namespace {

// On a parse failure the test is marked failed and continues with a null value.
JsonValue parsed(std::string_view text) {
    auto v = JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(JsonValue());
}

// take() moves the finished text out of the temporary writer.
std::string written(const JsonValue& v) {
    return JsonWriter().value(v).take();
}

TEST(JsonValueParse, KeepsKindsApart) {
    const JsonValue doc = parsed(R"({"int":1,"frac":1.0,"exp":1e3,"bool":true,"text":"1","none":null})");
    EXPECT_EQ(doc.find("int")->kind(), JsonValue::Kind::Integer);
    EXPECT_EQ(doc.find("frac")->kind(), JsonValue::Kind::Number);
    EXPECT_EQ(doc.find("exp")->kind(), JsonValue::Kind::Number);
    EXPECT_EQ(doc.find("bool")->kind(), JsonValue::Kind::Boolean);
    EXPECT_EQ(doc.find("text")->kind(), JsonValue::Kind::String);
    EXPECT_EQ(doc.find("none")->kind(), JsonValue::Kind::Null);

    EXPECT_EQ(doc.find("int")->asInt64(), 1);
    // "1.0" and "1e3" are the Number kind, so asInt64 stays empty even though both values are
    // integral.
    EXPECT_FALSE(doc.find("frac")->asInt64().has_value());
    EXPECT_FALSE(doc.find("exp")->asInt64().has_value());
    EXPECT_EQ(doc.find("exp")->asDouble(), 1000.0);
    // numberText returns the token exactly as written in the source, not a reformatted value.
    EXPECT_EQ(*doc.find("frac")->numberText(), "1.0");
    EXPECT_EQ(*doc.find("exp")->numberText(), "1e3");

    // Accessors of another kind give nothing: a Boolean is no number, a numeric string no number.
    EXPECT_FALSE(doc.find("bool")->asDouble().has_value());
    EXPECT_FALSE(doc.find("bool")->asInt64().has_value());
    EXPECT_FALSE(doc.find("text")->asDouble().has_value());
    EXPECT_EQ(doc.find("text")->numberText(), nullptr);
    EXPECT_FALSE(doc.find("int")->asBoolean().has_value());
    EXPECT_EQ(doc.find("int")->asString(), nullptr);
    EXPECT_EQ(doc.find("int")->find("x"), nullptr);
    EXPECT_EQ(doc.find("missing"), nullptr);
}

// Integer literals of any length stay the Integer kind, and each 64-bit accessor gives a value
// only when it fits. For example, 9223372036854775808 is INT64_MAX + 1, so it fits only uint64; a
// negative value never fits uint64; and "-0" yields 0 from both.
TEST(JsonValueParse, IntegersBeyondSixtyFourBitsStayIntegers) {
    struct Case {
        const char* token;
        std::optional<int64_t> asInt64;
        std::optional<uint64_t> asUInt64;
    };
    const Case cases[] = {
        {"9223372036854775807", INT64_MAX, 9223372036854775807ull},
        {"-9223372036854775808", INT64_MIN, std::nullopt},
        {"9223372036854775808", std::nullopt, 9223372036854775808ull},
        {"18446744073709551615", std::nullopt, UINT64_MAX},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"123456789012345678901234567890", std::nullopt, std::nullopt},
        {"-0", 0, 0},
    };
    for (const auto& c : cases) {
        // Each token is parsed alone and inside an array, so a number ended by the end of input
        // and one ended by ']' are both checked.
        for (const std::string& text : {std::string(c.token), "[" + std::string(c.token) + "]"}) {
            const JsonValue doc = parsed(text);
            const JsonValue& v = doc.isArray() ? doc.asArray()->at(0) : doc;
            EXPECT_TRUE(v.isIntegerLiteral()) << text;
            EXPECT_EQ(v.asInt64(), c.asInt64) << text;
            EXPECT_EQ(v.asUInt64(), c.asUInt64) << text;
            EXPECT_EQ(*v.numberText(), c.token);
            // asDouble always converts, matching std::stod, even when both 64-bit accessors are
            // empty.
            EXPECT_EQ(v.asDouble(), std::stod(c.token)) << text;
        }
    }
}

// Exponents beyond double range are still valid JSON: they read as plus or minus infinity or as 0,
// and the token text is kept without the surrounding white space.
TEST(JsonValueParse, HugeAndTinyNumbersAreValid) {
    const JsonValue doc = parsed("[1e400,-1e400,1e-400,0.1,-0.0,1E+2]");
    const auto& items = *doc.asArray();
    EXPECT_EQ(items[0].asDouble(), INFINITY);
    EXPECT_EQ(items[1].asDouble(), -INFINITY);
    EXPECT_EQ(items[2].asDouble(), 0.0);
    EXPECT_EQ(items[3].asDouble(), 0.1);
    // "-0.0" keeps its sign bit even though it compares equal to 0.
    EXPECT_TRUE(std::signbit(*items[4].asDouble()));
    EXPECT_EQ(items[5].asDouble(), 100.0);
    EXPECT_EQ(*items[0].numberText(), "1e400");
    EXPECT_EQ(*parsed(" 1e400 ").numberText(), "1e400");
}

TEST(JsonValueParse, StringEscapes) {
    struct Case {
        const char* json;
        std::string expected;
    };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\n\t\r\b\f")", "\n\t\r\b\f"},
        {R"("\u00e9")", "\xc3\xa9"},
        {R"("\u20ac")", "\xe2\x82\xac"},
        {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // surrogate pair
        {R"("\u0000")", std::string("\0", 1)},
        {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},  // raw UTF-8 kept
    };
    for (const auto& c : cases) {
        const JsonValue v = parsed(c.json);
        ASSERT_TRUE(v.isString()) << c.json;
        EXPECT_EQ(*v.asString(), c.expected) << c.json;
    }
    // Object keys go through the same escape decoding, so find() takes the decoded bytes.
    const JsonValue keyed = parsed(R"({"\u00e9t\u00e9":1})");
    EXPECT_NE(keyed.find("\xc3\xa9t\xc3\xa9"), nullptr);
}

// Rejected inputs include trailing content after the root, extra or missing commas and colons, and
// numbers outside the JSON grammar (leading zeros, bare dots, signs, hex, NaN, Infinity). Also
// rejected: misspelled or overlong atoms, bad escapes, lone surrogates, raw control characters,
// ill-formed UTF-8 inside or outside strings, extra bytes before or after the root, and comments.
TEST(JsonValueParse, RefusesInvalidDocuments) {
    const std::string cases[] = {
        "",
        "   ",
        "[1] x",
        "1 2",
        "[1]]",
        "{}}",
        "[1,]",
        "{\"a\":1,}",
        "[,1]",
        "{,}",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\"}",
        "{\"a\":}",
        "{1:2}",
        "[1,2",
        "{\"a\":1 \"b\":2}",
        "[\"a\"\"b\"]",
        "true x",
        "\"a\" \"b\"",
        // numbers
        "[01]",
        "[-01]",
        "[1.]",
        "[.5]",
        "[-]",
        "[1e]",
        "[1e+]",
        "[+1]",
        "[1x]",
        "1x",
        "[0x10]",
        "[NaN]",
        "[Infinity]",
        "[-Infinity]",
        // atoms
        "[tru]",
        "[truex]",
        "nul",
        "[nulll]",
        "[True]",
        "[undefined]",
        // strings
        "[\"\\x\"]",
        "[\"\\u12\"]",
        "[\"abc]",
        "['a']",
        "[\"\\ud800\"]",
        "[\"\\udc00\"]",
        "[\"\\ud800\\u0041\"]",
        "{\"\\ud800\":1}",  // lone surrogates
        std::string("[\"a\x01\"]"),
        std::string("[\"a\nb\"]"),
        std::string("[\"a\tb\"]"),  // raw control chars
        std::string("[\"\xff\"]"),
        std::string("{\"\xc3\x28\":1}"),
        std::string("[\"\xed\xa0\x80\"]"),  // bad UTF-8
        std::string("[\"\xc0\xaf\"]"),      // overlong
        std::string("[1]\xff"),
        std::string("\xef\xbb\xbf[1]"),
        std::string("[1]\0", 4),
        "/* c */ [1]",
        "[1] // c",
    };
    // Every case must give an empty optional rather than a partial value.
    for (const std::string& text : cases)
        EXPECT_FALSE(JsonValue::parse(text).has_value()) << text;
}

// Duplicate keys all stay in asObject in source order, find() returns the last one ("b" is 3), and
// the writer reproduces all four members.
TEST(JsonValueParse, ObjectsKeepOrderAndLastDuplicateWins) {
    const JsonValue doc = parsed(R"({"b":1,"a":2,"b":3,"c":{"d":[true,null]}})");
    const auto& members = *doc.asObject();
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].first, "b");
    EXPECT_EQ(members[1].first, "a");
    EXPECT_EQ(members[2].first, "b");
    EXPECT_EQ(members[3].first, "c");
    EXPECT_EQ(doc.find("b")->asInt64(), 3);
    EXPECT_EQ(written(doc), R"({"b":1,"a":2,"b":3,"c":{"d":[true,null]}})");
    EXPECT_TRUE(doc.find("c")->find("d")->asArray()->at(1).isNull());
}

// Nesting is limited to 1024 levels: 1024 arrays parse, 1025 fail, and very deep input is refused
// as well.
TEST(JsonValueParse, DepthIsLimited) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(JsonValue::parse(nested(1024)).has_value());
    EXPECT_FALSE(JsonValue::parse(nested(1025)).has_value());
    EXPECT_FALSE(JsonValue::parse(nested(200000)).has_value());

    // Objects count toward the same limit; 1024 nested objects must parse and write back
    // unchanged.
    std::string objects;
    for (int i = 0; i < 1024; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(1024, '}');
    const auto deep = JsonValue::parse(objects);
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(written(*deep), objects);
}

TEST(JsonValueParse, ScalarDocumentsAndWhitespace) {
    EXPECT_EQ(parsed(" \n\t 1 \r\n").asInt64(), 1);
    EXPECT_EQ(parsed("true").asBoolean(), true);
    EXPECT_EQ(parsed("false").asBoolean(), false);
    EXPECT_TRUE(parsed("null").isNull());
    EXPECT_EQ(*parsed(" \"x\" ").asString(), "x");
    EXPECT_TRUE(parsed(" [ ] ").asArray()->empty());
    EXPECT_TRUE(parsed("{ }").asObject()->empty());
    // Root values followed by much white space (a newline-terminated file, say).
    const std::string tail(70, '\n');
    // Each root followed by 70 newlines is accepted, and the same text with a trailing "x" is
    // refused.
    for (const char* root : {"true", "false", "null", "12", "\"s\"", "[]"}) {
        EXPECT_TRUE(JsonValue::parse(root + tail).has_value()) << root;
        EXPECT_FALSE(JsonValue::parse(root + tail + "x").has_value()) << root;
    }
    // An atom must be followed by white space, a delimiter or the end, so letters right after it
    // are refused.
    EXPECT_FALSE(JsonValue::parse("truex").has_value());
    EXPECT_FALSE(JsonValue::parse("nulltrue").has_value());
    EXPECT_FALSE(JsonValue::parse("true false").has_value());
}

TEST(JsonValueEquality, ComparesKindsAndTokens) {
    EXPECT_EQ(parsed(R"({"a":[1,2.5,"x"]})"), parsed(R"({ "a" : [ 1 , 2.5 , "x" ] })"));
    EXPECT_NE(parsed("1"), parsed("1.0"));  // different kinds
    EXPECT_NE(parsed("[1]"), parsed("[true]"));
    EXPECT_NE(parsed(R"({"a":1,"b":2})"), parsed(R"({"b":2,"a":1})"));  // order is kept
    EXPECT_EQ(JsonValue::integerToken("12"), parsed("12"));
    EXPECT_EQ(JsonValue::array({JsonValue::string("x"), JsonValue()}), parsed(R"(["x",null])"));
    EXPECT_EQ(JsonValue::object({{"k", JsonValue::boolean(false)}}), parsed(R"({"k":false})"));
}

}  // namespace
}  // namespace meterlark
