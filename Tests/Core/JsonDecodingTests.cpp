/*
 * Tests that JsonObjectReader and the free decode functions turn parsed JSON into typed values,
 * and that every failure throws a DecodingError carrying a reason and a dotted path. A fixture
 * parses one object that holds a value of each kind and wraps it in a reader whose path is "root".
 * The tests call the reader's required and optional accessors and compare either the result or the
 * error caught by errorOf. Required readers tell apart an absent key, a null, a wrong kind and a
 * value of the right kind that cannot be represented; optional readers return empty for absent or
 * null but still throw on a wrong kind.
 */
#include <gtest/gtest.h>

#include "Core/JsonDecoding.h"

namespace meterlark {
namespace {

using Reason = DecodingError::Reason;

// A parse failure is recorded as a non-fatal expectation, and a default (null) JsonValue is
// returned so the test keeps running.
JsonValue doc(std::string_view text) {
    auto v = JsonValue::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    return v.value_or(JsonValue());
}

// Returns a copy of the DecodingError that f throws, or nullopt when f returns normally; other
// exception types propagate. Callers that dereference the result rely on f throwing.
template <typename F>
std::optional<DecodingError> errorOf(F&& f) {
    try {
        f();
    } catch (const DecodingError& e) {
        return e;
    }
    return std::nullopt;
}

class JsonObjectReaderTest : public ::testing::Test {
  protected:
    // Each member feeds one case: "big" has more digits than 64 bits hold, "huge" overflows a
    // double, "tooLarge" (1e19) exceeds the int64 maximum of about 9.22e18, and "numeric" is a
    // string of digits rather than a number.
    const JsonValue root = doc(R"({
        "s": "text", "b": true, "i": 42, "f": 2.5, "whole": 3.0, "big": 123456789012345678901234567890,
        "huge": 1e400, "exp": 1e3, "fractional": 1.5, "tooLarge": 1e19, "numeric": "1", "n": null,
        "d": 0.1, "date": 86400, "list": [1, 2, 3], "mixed": [1, "x"],
        "inner": {"deep": {"v": "x"}}
    })");
    // Paths in errors are built from this prefix, e.g. key "absent" is reported as "root.absent".
    const JsonObjectReader reader{root, "root"};
};

TEST_F(JsonObjectReaderTest, ReadsPresentValues) {
    EXPECT_EQ(reader.string("s"), "text");
    EXPECT_TRUE(reader.boolean("b"));
    EXPECT_EQ(reader.integer("i"), 42);
    EXPECT_EQ(reader.integer("whole"), 3);  // integral value of a non-integer literal
    // "exp" is written with an exponent, yet integer() accepts it because its value 1000 is
    // integral.
    EXPECT_EQ(reader.integer("exp"), 1000);
    EXPECT_EQ(reader.number("f"), 2.5);
    EXPECT_EQ(reader.number("i"), 42.0);
    EXPECT_EQ(reader.decimal("d"), *Decimal::parse("0.1"));
    // decimal() keeps all 30 digits of a value that neither int64 nor double can hold exactly.
    EXPECT_EQ(reader.decimal("big").toString(), "123456789012345678901234567890");
    EXPECT_EQ(reader.date("date"), Date::fromReference(86400));
    EXPECT_TRUE(reader.contains("s"));
    // A key whose value is null counts as not contained, the same as an absent key.
    EXPECT_FALSE(reader.contains("n"));
    EXPECT_FALSE(reader.contains("absent"));
    // decodeInteger is handed to array() as the decoder for each element; it takes the element and
    // that element's path.
    const std::function<int64_t(const JsonValue&, const std::string&)> asInteger = decodeInteger;
    EXPECT_EQ(reader.array<int64_t>("list", asInteger), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(JsonObjectReaderTest, RequiredReadersThrowForMissingNullAndWrongType) {
    struct Case {
        std::function<void()> read;
        Reason reason;
        std::string path;
    };
    const std::function<int64_t(const JsonValue&, const std::string&)> asInteger = decodeInteger;
    // KeyNotFound is for an absent key, ValueNotFound for null, and TypeMismatch for a wrong kind,
    // including a digit string read as a number. DataCorrupted is for the right kind with an
    // unrepresentable value: fraction 1.5, 1e19 or 30 digits as int64, and 1e400 as a double.
    // Array errors name the failing element ("root.mixed[1]"), and a reader built with an explicit
    // path extends that path.
    const Case cases[] = {
        {[&] { reader.string("absent"); }, Reason::KeyNotFound, "root.absent"},
        {[&] { reader.string("n"); }, Reason::ValueNotFound, "root.n"},
        {[&] { reader.integer("n"); }, Reason::ValueNotFound, "root.n"},
        {[&] { reader.string("i"); }, Reason::TypeMismatch, "root.i"},
        {[&] { reader.boolean("i"); }, Reason::TypeMismatch, "root.i"},
        {[&] { reader.number("b"); }, Reason::TypeMismatch, "root.b"},
        {[&] { reader.number("numeric"); }, Reason::TypeMismatch, "root.numeric"},
        {[&] { reader.integer("b"); }, Reason::TypeMismatch, "root.b"},
        {[&] { reader.integer("numeric"); }, Reason::TypeMismatch, "root.numeric"},
        {[&] { reader.integer("fractional"); }, Reason::DataCorrupted, "root.fractional"},
        {[&] { reader.integer("tooLarge"); }, Reason::DataCorrupted, "root.tooLarge"},
        {[&] { reader.integer("big"); }, Reason::DataCorrupted, "root.big"},
        {[&] { reader.number("huge"); }, Reason::DataCorrupted, "root.huge"},
        {[&] { reader.decimal("s"); }, Reason::TypeMismatch, "root.s"},
        {[&] { reader.decimal("b"); }, Reason::TypeMismatch, "root.b"},
        {[&] { reader.date("s"); }, Reason::TypeMismatch, "root.s"},
        {[&] { reader.array<int64_t>("s", asInteger); }, Reason::TypeMismatch, "root.s"},
        {[&] { reader.array<int64_t>("mixed", asInteger); }, Reason::TypeMismatch, "root.mixed[1]"},
        {[&] { JsonObjectReader(*reader.value("inner").find("deep"), "root.inner.deep").string("v2"); },
         Reason::KeyNotFound, "root.inner.deep.v2"},
    };
    // The case index in each message identifies which table row failed; what() must also carry a
    // non-empty message.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto error = errorOf(cases[i].read);
        ASSERT_TRUE(error.has_value()) << "case " << i;
        EXPECT_EQ(error->reason(), cases[i].reason) << "case " << i;
        EXPECT_EQ(error->path(), cases[i].path) << "case " << i;
        EXPECT_NE(std::string(error->what()), "") << "case " << i;
    }
}

TEST_F(JsonObjectReaderTest, OptionalReadersSkipMissingAndNullButNotWrongType) {
    EXPECT_FALSE(reader.optionalString("absent").has_value());
    EXPECT_FALSE(reader.optionalString("n").has_value());
    EXPECT_FALSE(reader.optionalBoolean("n").has_value());
    EXPECT_FALSE(reader.optionalNumber("absent").has_value());
    EXPECT_FALSE(reader.optionalDate("n").has_value());
    EXPECT_EQ(reader.optionalString("s"), "text");
    EXPECT_EQ(reader.optionalNumber("i"), 42.0);
    EXPECT_EQ(reader.optionalDate("date"), Date::fromReference(86400));
    // optionalValue returns nullptr for a null member, so null is treated like absence here too.
    EXPECT_EQ(reader.optionalValue("n"), nullptr);

    // Each of these keys is present with the wrong kind, so each call is expected to throw rather
    // than return empty.
    EXPECT_EQ(errorOf([&] { reader.optionalString("i"); })->reason(), Reason::TypeMismatch);
    EXPECT_EQ(errorOf([&] { reader.optionalBoolean("s"); })->reason(), Reason::TypeMismatch);
    EXPECT_EQ(errorOf([&] { reader.optionalNumber("b"); })->reason(), Reason::TypeMismatch);
    EXPECT_EQ(errorOf([&] { reader.optionalDate("s"); })->reason(), Reason::TypeMismatch);
}

// The constructor checks the root's kind: an array, number, string or Boolean gives TypeMismatch,
// while null gives ValueNotFound.
TEST(JsonObjectReader, RefusesNonObjects) {
    for (const char* text : {"[]", "1", "\"x\"", "true"}) {
        const JsonValue v = doc(text);
        const auto error = errorOf([&] { JsonObjectReader r(v); });
        ASSERT_TRUE(error.has_value()) << text;
        EXPECT_EQ(error->reason(), Reason::TypeMismatch) << text;
    }
    const JsonValue null;
    EXPECT_EQ(errorOf([&] { JsonObjectReader r(null); })->reason(), Reason::ValueNotFound);
}

// The free functions take the value and the path to report, here "x".
TEST(JsonDecodingBareValues, DecodeValuesOutsideObjects) {
    EXPECT_EQ(decodeInteger(doc("-7"), "x"), -7);
    EXPECT_EQ(decodeNumber(doc("-7.25"), "x"), -7.25);
    // toString drops the trailing zero, so "-7.250" reads back as "-7.25".
    EXPECT_EQ(decodeDecimal(doc("-7.250"), "x").toString(), "-7.25");
    EXPECT_EQ(decodeString(doc("\"s\""), "x"), "s");
    EXPECT_FALSE(decodeBoolean(doc("false"), "x"));
    // Forty integer digits plus a fraction are refused as DataCorrupted, while the 30-digit "big"
    // above decodes.
    EXPECT_EQ(
        errorOf([] { decodeDecimal(doc("1234567890123456789012345678901234567890.5"), "x"); })->reason(),
        Reason::DataCorrupted);
    // A number is not accepted as a Boolean, not even 0.
    EXPECT_EQ(errorOf([] { decodeBoolean(doc("0"), "x"); })->reason(), Reason::TypeMismatch);
    EXPECT_EQ(errorOf([] { decodeString(JsonValue(), "x"); })->reason(), Reason::ValueNotFound);
    EXPECT_EQ(DecodingError::typeName(), "DecodingError");
}

}  // namespace
}  // namespace meterlark
