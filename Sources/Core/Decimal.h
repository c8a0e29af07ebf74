#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace meterlark {

// An exact base-10 number of up to 38 significant digits: sign, a 128-bit coefficient and a
// power-of-ten exponent in -128...127. Arithmetic results are rounded to 38 significant digits
// (half to even); a result whose exponent leaves the range, and a division by zero, give NaN.
// NaN is never equal to anything and orders with nothing, like a floating-point NaN.
class Decimal {
  public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    constexpr Decimal() = default;  // zero

    // Plain text: [+-]? then digits with an optional point ("5.", ".5" allowed), then an
    // optional exponent [eE][+-]?digits. More than 38 significant digits (leading and trailing
    // zeros do not count) or an exponent out of range refuse the text, as does anything else
    // (blanks, separators, "nan", "inf").
    static std::optional<Decimal> parse(std::string_view text);
    static Decimal fromInt64(int64_t value);
    static Decimal fromUInt64(uint64_t value);
    // The shortest decimal text that round-trips the double: 0.1 gives exactly 0.1.
    // NaN and infinities give nothing.
    static std::optional<Decimal> fromDouble(double value);
    static Decimal nan();

    bool isNaN() const { return nan_; }
    bool isZero() const { return !nan_ && coefficient_ == 0; }
    bool isNegative() const { return !nan_ && negative_ && coefficient_ != 0; }

    // Plain text without exponent and without trailing fraction zeros: "12.34", "-0.5", "100",
    // "0" (negative zero renders as "0"); NaN renders as "NaN".
    std::string toString() const;
    double toDouble() const;
    // The value truncated toward zero when it fits in a signed 64-bit integer.
    std::optional<int64_t> toInt64() const;

    Decimal operator-() const;
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    friend Decimal operator/(const Decimal& a, const Decimal& b);
    Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
    Decimal& operator-=(const Decimal& o) { return *this = *this - o; }

    // By value: 1.50 == 1.5, -0 == 0.
    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::partial_ordering operator<=>(const Decimal& a, const Decimal& b);

  private:
    bool negative_ = false;
    bool nan_ = false;
    unsigned __int128 coefficient_ = 0;
    int exponent_ = 0;

    friend class DecimalArithmetic;
};

}  // namespace meterlark
