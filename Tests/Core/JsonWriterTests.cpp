/*
 * Tests JsonWriter, a chained builder that emits compact JSON, covering its string escaping, its
 * number text and its failure flag. Values that cannot be written as JSON (non-finite doubles, NaN
 * decimals, invalid hand-built tokens) are written as null and set failed(), and writing continues
 * after them. text() reads the output while take() moves it out, and most outputs are checked by
 * parsing them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/Decimal.h"
#include "Core/JsonValue.h"
#include "Core/JsonWriter.h"

namespace meterlark {
namespace {

TEST(JsonWriter, WritesCompactStructures) {
    JsonWriter w;
    // INT64_MIN is spelled -9223372036854775807 - 1 because the literal 9223372036854775808 has no
    // signed 64-bit type; the writer must still print all of its digits.
    w.beginObject()
        .key("name")
        .string("x")
        .key("list")
        .beginArray()
        .integer(1)
        .boolean(true)
        .null()
        .beginObject()
        .endObject()
        .beginArray()
        .endArray()
        .endArray()
        .key("n")
        .integer(-9223372036854775807 - 1)
        .endObject();
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(w.text(), R"({"name":"x","list":[1,true,null,{},[]],"n":-9223372036854775808})");
    EXPECT_TRUE(JsonValue::parse(w.text()).has_value());
}

TEST(JsonWriter, EscapesStrings) {
    struct Case {
        std::string input;
        std::string json;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"quote\" back\\slash /", R"("quote\" back\\slash /")"},
        {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
        {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},  // UTF-8 kept as is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonWriter().string(c.input).text(), c.json);
        const auto back = JsonValue::parse(c.json);
        ASSERT_TRUE(back.has_value()) << c.json;
        EXPECT_EQ(*back->asString(), c.input);
    }
    // Keys are escaped the same way as string values.
    EXPECT_EQ(JsonWriter().beginObject().key("a\"b").integer(1).endObject().text(), R"({"a\"b":1})");
}

// number() writes the shortest text that reads back to the same double and omits ".0" for integral
// values. numberKeepingFraction adds ".0", so 25 becomes "25.0" and reparses as Number rather than
// as an integer literal; exponent forms such as "1e+300" already do.
TEST(JsonWriter, DoublesUseShortestRoundTripText) {
    struct Case {
        double value;
        const char* plain;
        const char* keepingFraction;
    };
    const Case cases[] = {
        {0.1, "0.1", "0.1"},
        {25, "25", "25.0"},
        {604800, "604800", "604800.0"},
        {-3, "-3", "-3.0"},
        {0, "0", "0.0"},
        {1e300, "1e+300", "1e+300"},
        {1.5e-7, "1.5e-07", "1.5e-07"},
        {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonWriter().number(c.value).text(), c.plain);
        EXPECT_EQ(shortestDoubleText(c.value), c.plain);
        const std::string kept = JsonWriter().numberKeepingFraction(c.value).take();
        EXPECT_EQ(kept, c.keepingFraction);
        const auto back = JsonValue::parse(kept);
        ASSERT_TRUE(back.has_value());
        EXPECT_FALSE(back->isIntegerLiteral()) << kept;
        EXPECT_EQ(back->asDouble(), c.value);
    }
}

// NaN and both infinities become null, and the flag is set, in both number writers.
TEST(JsonWriter, NonFiniteDoubleAndNaNDecimalFailAndWriteNull) {
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        JsonWriter w;
        w.beginArray().number(bad).numberKeepingFraction(bad).endArray();
        EXPECT_TRUE(w.failed());
        EXPECT_EQ(w.text(), "[null,null]");
    }
    JsonWriter w;
    // A NaN decimal writes null, but the members after it are still written.
    w.beginObject().key("d").decimal(Decimal::nan()).key("e").integer(1).endObject();
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.text(), R"({"d":null,"e":1})");
}

// Decimals are written exactly in plain notation: trailing zeros are dropped, all 38 fraction
// digits of minus one third appear, 1e40 is spelled out without an exponent, and negative zero is
// written as 0.
TEST(JsonWriter, DecimalsAsExactPlainText) {
    const Decimal third = Decimal::parse("1")->operator-() / *Decimal::parse("3");
    JsonWriter w;
    w.beginArray()
        .decimal(*Decimal::parse("12.3400"))
        .decimal(third)
        .decimal(*Decimal::parse("1e40"))
        .decimal(-*Decimal::parse("0"))
        .endArray();
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(
        w.text(),
        "[12.34,-0.33333333333333333333333333333333333333,10000000000000000000000000000000000000000,0]");
    const auto back = JsonValue::parse(w.text());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(Decimal::parse(*back->asArray()->at(1).numberText()), third);
}

TEST(JsonWriter, WritesTreesWithRawNumberTokens) {
    const std::string text =
        R"({"big":123456789012345678901234567890,"f":1.50,"e":1E+3,"s":"\u00e9\n","a":[null,false,-0],"o":{}})";
    const auto doc = JsonValue::parse(text);
    ASSERT_TRUE(doc.has_value());
    JsonWriter w;
    w.value(*doc);
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(w.text(),
              "{\"big\":123456789012345678901234567890,\"f\":1.50,\"e\":1E+3,\"s\":\"\xc3\xa9\\n\","
              "\"a\":[null,false,-0],\"o\":{}}");
    EXPECT_EQ(JsonValue::parse(w.text()), doc);
}

// The tokens "nan" and "" are not JSON numbers, so each is written as null and the writer is
// marked failed.
TEST(JsonWriter, HandBuiltTreeWithBadTokenFails) {
    JsonWriter w;
    w.value(JsonValue::array({JsonValue::numberToken("nan", NAN), JsonValue::integerToken("")}));
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.text(), "[null,null]");
}

}  // namespace
}  // namespace meterlark
