/*
 * Implements a signed decimal number as a 128-bit coefficient times a power of ten, with at most
 * kMaxDigits digits, plus a NaN state. DecimalArithmetic computes each sum, difference, product
 * and quotient exactly in the 256-bit U256 helper, or with a sticky flag when digits below the
 * kept ones were cut off. finish then rounds half to even to kMaxDigits digits and brings the
 * exponent into range. Parsing and the integer and double conversions build values the same way,
 * through make or finish. make gives zero no sign and exponent 0, and trailing zeros move into the
 * exponent where it allows.
 */
#include "Decimal.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace meterlark {

namespace {

using U128 = unsigned __int128;

// Used only through makePow10Table at compile time; 10^38 is the largest power of ten that fits in
// 128 bits.
constexpr U128 pow10u128(int n) {
    U128 v = 1;
    for (int i = 0; i < n; ++i)
        v *= 10;
    return v;
}

constexpr std::array<U128, 39> makePow10Table() {
    std::array<U128, 39> t{};
    for (int i = 0; i <= 38; ++i)
        t[i] = pow10u128(i);
    return t;
}

// kPow10[n] is 10^n for n from 0 to 38, so every index used must stay within that range.
constexpr std::array<U128, 39> kPow10 = makePow10Table();
constexpr U128 kCoefficientLimit = kPow10[38];  // coefficients stay below this
// 10^19 is the largest power of ten below 2^64, so it serves as the widest single-limb factor or
// divisor.
constexpr uint64_t kPow10Pow19 = 10000000000000000000ull;

// Gives the smallest n with v < 10^n, so 0 counts as one digit, 999 gives 3 and 1000 gives 4; the
// cap of 39 covers every 128-bit value.
int digitCount(U128 v) {
    int n = 1;
    while (n < 39 && v >= kPow10[n])
        ++n;
    return n;
}

// Unsigned 256-bit integer, little-endian 64-bit limbs: wide enough for a product of two
// coefficients and for one coefficient aligned 39 places left of another.
struct U256 {
    // limb[0] holds the lowest 64 bits.
    std::array<uint64_t, 4> limb{};

    static U256 from(U128 v) {
        U256 r;
        r.limb[0] = static_cast<uint64_t>(v);
        r.limb[1] = static_cast<uint64_t>(v >> 64);
        return r;
    }
    bool isZero() const { return (limb[0] | limb[1] | limb[2] | limb[3]) == 0; }
    bool fitsU128() const { return (limb[2] | limb[3]) == 0; }
    U128 low128() const { return (static_cast<U128>(limb[1]) << 64) | limb[0]; }

    // Multiplies in place by a 64-bit factor; the caller makes sure nothing overflows.
    void mulSmall(uint64_t factor) {
        // The carry out of the top limb is dropped, so a product at or above 2^256 wraps.
        U128 carry = 0;
        for (auto& l : limb) {
            const U128 p = static_cast<U128>(l) * factor + carry;
            l = static_cast<uint64_t>(p);
            carry = p >> 64;
        }
    }
    // Divides in place by a 64-bit divisor and gives the remainder.
    uint64_t divSmall(uint64_t divisor) {
        // Works from the top limb down; the running remainder stays below the divisor, so the
        // remainder shifted by 64 bits plus the next limb fits in 128 bits.
        U128 rem = 0;
        for (int i = 3; i >= 0; --i) {
            const U128 cur = (rem << 64) | limb[i];
            limb[i] = static_cast<uint64_t>(cur / divisor);
            rem = cur % divisor;
        }
        return static_cast<uint64_t>(rem);
    }
    // Steps by 10^19 because mulSmall takes a 64-bit factor; for example n = 40 is two steps of 19
    // and then one of 2.
    void mulPow10(int n) {
        while (n >= 19) {
            mulSmall(kPow10Pow19);
            n -= 19;
        }
        if (n > 0) mulSmall(static_cast<uint64_t>(kPow10[n]));
    }
    void add(const U256& o) {
        U128 carry = 0;
        for (int i = 0; i < 4; ++i) {
            const U128 s = static_cast<U128>(limb[i]) + o.limb[i] + carry;
            limb[i] = static_cast<uint64_t>(s);
            carry = s >> 64;
        }
    }
    // this -= o, with this >= o.
    void sub(const U256& o) {
        // A limb borrows when the other limb plus the incoming borrow exceeds it; a result below
        // zero would wrap without notice.
        uint64_t borrow = 0;
        for (int i = 0; i < 4; ++i) {
            const uint64_t a = limb[i];
            const uint64_t d = a - o.limb[i] - borrow;
            borrow = (a < o.limb[i] || (a == o.limb[i] && borrow)) ? 1 : 0;
            limb[i] = d;
        }
    }
    // Compares from the most significant limb down, so the first limb that differs decides.
    friend std::strong_ordering operator<=>(const U256& a, const U256& b) {
        for (int i = 3; i >= 0; --i) {
            if (a.limb[i] != b.limb[i]) return a.limb[i] <=> b.limb[i];
        }
        return std::strong_ordering::equal;
    }

    // Schoolbook product of the 64-bit halves; the middle and high sums each add at most four
    // values below 2^64, so they fit in 128 bits before their carries move up.
    static U256 mul(U128 a, U128 b) {
        const uint64_t a0 = static_cast<uint64_t>(a), a1 = static_cast<uint64_t>(a >> 64);
        const uint64_t b0 = static_cast<uint64_t>(b), b1 = static_cast<uint64_t>(b >> 64);
        U256 r;
        const U128 p00 = static_cast<U128>(a0) * b0;
        const U128 p01 = static_cast<U128>(a0) * b1;
        const U128 p10 = static_cast<U128>(a1) * b0;
        const U128 p11 = static_cast<U128>(a1) * b1;
        r.limb[0] = static_cast<uint64_t>(p00);
        U128 mid = (p00 >> 64) + static_cast<uint64_t>(p01) + static_cast<uint64_t>(p10);
        r.limb[1] = static_cast<uint64_t>(mid);
        U128 high = (mid >> 64) + (p01 >> 64) + (p10 >> 64) + static_cast<uint64_t>(p11);
        r.limb[2] = static_cast<uint64_t>(high);
        r.limb[3] = static_cast<uint64_t>((high >> 64) + (p11 >> 64));
        return r;
    }
};

// Divides off digits one at a time until the rest fits in 128 bits, then counts those, so it
// handles sums and products of two coefficients.
int digitCount(const U256& v) {
    if (v.fitsU128()) return digitCount(v.low128());
    U256 t = v;
    int n = 0;
    while (!t.fitsU128()) {
        t.divSmall(10);
        ++n;
    }
    return n + digitCount(t.low128());
}

// Drops the lowest `count` digits of `value`, rounding half to even. `sticky` says that the
// exact value lies a little above `value` (digits lost earlier).
U256 dropDigitsRounded(U256 value, int count, bool sticky) {
    // A count of zero or less leaves the value as it is.
    if (count <= 0) return value;
    bool restNonZero = sticky;
    // Every dropped digit but the last only feeds restNonZero; the last dropped digit decides the
    // rounding.
    int remaining = count - 1;
    while (remaining > 0 && !value.isZero()) {
        // Divides in chunks of at most 19 digits so each divisor fits in 64 bits; any non-zero
        // remainder marks the dropped tail as above zero.
        const int step = remaining >= 19 ? 19 : remaining;
        const uint64_t divisor = step == 19 ? kPow10Pow19 : static_cast<uint64_t>(kPow10[step]);
        if (value.divSmall(divisor) != 0) restNonZero = true;
        remaining -= step;
    }
    if (remaining > 0) value = U256{};
    // For example, 12345 with count 2 has a non-zero tail 5, rounding digit 4 and result 123; 125
    // with count 1 and no sticky rounds to the even 12, while 135 gives 14.
    const uint64_t digit = value.divSmall(10);
    const bool roundUp = digit > 5 || (digit == 5 && (restNonZero || (value.limb[0] & 1)));
    if (roundUp) value.add(U256::from(1));
    return value;
}

}  // namespace

// Reads and writes Decimal's private fields directly.
class DecimalArithmetic {
  public:
    // Zero gets no sign and exponent 0 whatever was asked for, so -0 and 0e5 build the same value.
    static Decimal make(bool negative, U128 coefficient, int exponent) {
        Decimal d;
        d.negative_ = negative && coefficient != 0;
        d.coefficient_ = coefficient;
        d.exponent_ = coefficient == 0 ? 0 : exponent;
        return d;
    }

    // Rounds an exact (or, with `sticky`, slightly larger) magnitude to 38 digits and brings the
    // exponent into range. Results too small for the smallest exponent lose digits (and may
    // become zero); results too large give NaN.
    static Decimal finish(bool negative, U256 value, int64_t exponent, bool sticky) {
        // A zero value with sticky set goes on and still comes out as zero further down.
        if (value.isZero() && !sticky) return Decimal();
        int digits = digitCount(value);
        // With more than kMaxDigits digits, the excess is rounded off and the exponent rises by as
        // many places; this rounding uses up the sticky flag.
        if (digits > Decimal::kMaxDigits) {
            const int drop = digits - Decimal::kMaxDigits;
            value = dropDigitsRounded(value, drop, sticky);
            exponent += drop;
            sticky = false;
            // Rounding up a run of nines can reach kCoefficientLimit, one digit too many; that
            // value ends in zero, so dividing by 10 is exact.
            if (!value.fitsU128() || value.low128() >= kCoefficientLimit) {
                value.divSmall(10);
                exponent += 1;
            }
        }
        // Below the smallest exponent, digits are dropped with rounding until it is reached; more
        // than 80 places is more digits than a 256-bit value has, so the result is zero.
        if (exponent < Decimal::kMinExponent) {
            const int64_t drop = Decimal::kMinExponent - exponent;
            value = drop > 80 ? U256{} : dropDigitsRounded(value, static_cast<int>(drop), sticky);
            exponent = Decimal::kMinExponent;
        }
        U128 coefficient = value.low128();
        if (coefficient == 0) return Decimal();
        // Moves trailing zeros into the exponent while it may grow, so 1200e0 becomes 12e2.
        while (exponent < Decimal::kMaxExponent && coefficient % 10 == 0) {
            coefficient /= 10;
            ++exponent;
        }
        // Above the largest exponent, zeros move back into the coefficient only while it stays
        // below kCoefficientLimit; whatever is still too large becomes NaN.
        while (exponent > Decimal::kMaxExponent && coefficient < kPow10[37]) {
            coefficient *= 10;
            --exponent;
        }
        if (exponent > Decimal::kMaxExponent) return Decimal::nan();
        return make(negative, coefficient, static_cast<int>(exponent));
    }

    // Adds b, or -b when negateB is set, which is how subtraction works. A zero operand returns
    // the other one, with b's sign flipped if asked.
    static Decimal add(const Decimal& a, bool negateB, const Decimal& b0) {
        if (a.nan_ || b0.nan_) return Decimal::nan();
        const bool bNegative = b0.negative_ != negateB;
        if (b0.coefficient_ == 0) return make(a.negative_, a.coefficient_, a.exponent_);
        if (a.coefficient_ == 0) return make(bNegative, b0.coefficient_, b0.exponent_);

        // Let `hi` be the operand with the larger exponent.
        bool hiNeg = a.negative_, loNeg = bNegative;
        U128 hiC = a.coefficient_, loC = b0.coefficient_;
        int hiE = a.exponent_, loE = b0.exponent_;
        if (hiE < loE) {
            std::swap(hiNeg, loNeg);
            std::swap(hiC, loC);
            std::swap(hiE, loE);
        }
        // Aligns both operands to the smaller exponent by scaling hi up; with a shift of at most
        // kMaxDigits the scaled value fits in 256 bits and the sum is exact.
        const int shift = hiE - loE;
        U256 hi = U256::from(hiC), lo;
        int64_t exponent;
        bool sticky = false;
        if (shift <= Decimal::kMaxDigits) {
            hi.mulPow10(shift);
            lo = U256::from(loC);
            exponent = loE;
        } else {
            // The smaller operand lies wholly below the 39th digit of the larger one: keep one
            // guard digit and remember whether anything was cut off.
            hi.mulPow10(Decimal::kMaxDigits + 1);
            // With kMaxDigits 38, hi 1e0 and lo 5e-45 give shift 45. hi becomes 10^39 at exponent
            // -39, and with a cut of 6 the 5 falls away: lo is 0 with sticky set.
            const int cut = shift - (Decimal::kMaxDigits + 1);
            // A cut over 38 would index past kPow10, and every coefficient is below 10^38, so all
            // of lo is lost.
            if (cut > 38) {
                lo = U256{};
                sticky = true;
            } else {
                lo = U256::from(loC / kPow10[cut]);
                sticky = loC % kPow10[cut] != 0;
            }
            exponent = static_cast<int64_t>(hiE) - (Decimal::kMaxDigits + 1);
        }
        if (hiNeg == loNeg)
            return finish(
                hiNeg,
                [&] {
                    // With the same signs the magnitudes add and the common sign is kept.
                    hi.add(lo);
                    return hi;
                }(),
                exponent, sticky);
        // Opposite signs: subtract the smaller magnitude from the larger one.
        if (hi >= lo) {
            // With sticky set the true lo was a little larger, so the true difference lies between
            // hi - lo - 1 and hi - lo; finish rounds the lower end, with sticky still set,
            // correctly.
            hi.sub(lo);
            if (sticky) hi.sub(U256::from(1));  // exact value is a fraction of a unit below
            return finish(hiNeg, hi, exponent, sticky);
        }
        // Only possible without a cut (sticky is false here).
        lo.sub(hi);
        return finish(loNeg, lo, exponent, false);
    }

    // A zero factor gives plain zero with no sign. Otherwise finish rounds the full 256-bit
    // product once, and the exponents are summed in 64 bits so the sum cannot overflow int.
    static Decimal multiply(const Decimal& a, const Decimal& b) {
        if (a.nan_ || b.nan_) return Decimal::nan();
        if (a.coefficient_ == 0 || b.coefficient_ == 0) return Decimal();
        return finish(a.negative_ != b.negative_, U256::mul(a.coefficient_, b.coefficient_),
                      static_cast<int64_t>(a.exponent_) + b.exponent_, false);
    }

    // Division by zero, like any NaN operand, gives NaN; zero divided by anything else is zero.
    static Decimal divide(const Decimal& a, const Decimal& b) {
        if (a.nan_ || b.nan_ || b.coefficient_ == 0) return Decimal::nan();
        if (a.coefficient_ == 0) return Decimal();
        const U128 divisor = b.coefficient_;
        // Starts from the integer quotient of the coefficients, then adds one decimal digit per
        // step from the remainder, lowering the exponent each time.
        U256 quotient = U256::from(a.coefficient_ / divisor);
        U128 rem = a.coefficient_ % divisor;
        int64_t exponent = static_cast<int64_t>(a.exponent_) - b.exponent_;
        // Long division until there is a guard digit past the 38 kept ones.
        while (rem != 0 && digitCount(quotient) <= Decimal::kMaxDigits) {
            U256 wide = U256::from(rem);
            wide.mulSmall(10);
            const U256 d = U256::from(divisor);
            uint64_t digit = 0;
            // The remainder is below the divisor, so ten times it holds at most nine divisors and
            // this loop runs at most nine times.
            while (wide >= d) {
                wide.sub(d);
                ++digit;
            }
            rem = wide.low128();
            quotient.mulSmall(10);
            quotient.add(U256::from(digit));
            --exponent;
        }
        // For example 1/3 yields threes until the quotient has kMaxDigits + 1 digits, with
        // remainder 1 passed on as sticky; finish then rounds to kMaxDigits threes.
        return finish(a.negative_ != b.negative_, quotient, exponent, rem != 0);
    }

    // Zeros compare equal whatever their sign or exponent, and any NaN makes the result unordered.
    static std::partial_ordering compare(const Decimal& a, const Decimal& b) {
        if (a.nan_ || b.nan_) return std::partial_ordering::unordered;
        const bool aZero = a.coefficient_ == 0, bZero = b.coefficient_ == 0;
        if (aZero && bZero) return std::partial_ordering::equivalent;
        const int aSign = aZero ? 0 : (a.negative_ ? -1 : 1);
        const int bSign = bZero ? 0 : (b.negative_ ? -1 : 1);
        if (aSign != bSign) return aSign <=> bSign;
        // Same non-zero sign: compare magnitudes, then flip for negatives.
        const int aAdjusted = digitCount(a.coefficient_) + a.exponent_;
        const int bAdjusted = digitCount(b.coefficient_) + b.exponent_;
        std::strong_ordering magnitude = std::strong_ordering::equal;
        if (aAdjusted != bAdjusted) {
            magnitude = aAdjusted <=> bAdjusted;
        } else {
            // Same leading-digit position, so the exponents differ by less than 38.
            U128 ac = a.coefficient_, bc = b.coefficient_;
            // Scaling the coefficient with the larger exponent gives it the other's digit count,
            // so the product stays below kCoefficientLimit.
            if (a.exponent_ > b.exponent_) ac *= kPow10[a.exponent_ - b.exponent_];
            if (b.exponent_ > a.exponent_) bc *= kPow10[b.exponent_ - a.exponent_];
            magnitude = ac <=> bc;
        }
        // For two negative numbers the larger magnitude is the smaller number.
        if (aSign < 0) return 0 <=> magnitude;
        return magnitude;
    }
};

Decimal Decimal::nan() {
    Decimal d;
    d.nan_ = true;
    return d;
}

// Takes an optional sign, then digits with at most one point, then an optional e or E exponent
// with its own optional sign and at least one digit. Empty text, a bare point, any other character
// or more than kMaxDigits significant digits gives nothing; it never rounds.
std::optional<Decimal> Decimal::parse(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    U128 coefficient = 0;
    int significant = 0;   // digits taken into the coefficient (leading zeros skipped)
    int pendingZeros = 0;  // zeros seen after the last non-zero digit, not yet applied
    int64_t exponent = 0;  // applies to coefficient * 10^pendingZeros
    bool anyDigit = false;
    bool seenPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (seenPoint) return std::nullopt;
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9') break;
        anyDigit = true;
        // Each digit after the point, zeros included, lowers the exponent by one.
        if (seenPoint) --exponent;
        if (c == '0') {
            // Leading zeros are skipped, and zeros after a non-zero digit wait in pendingZeros, so
            // trailing zeros do not count against the digit limit.
            if (significant > 0) ++pendingZeros;
            continue;
        }
        // A non-zero digit makes the pending zeros significant.
        if (significant + pendingZeros + 1 > kMaxDigits) return std::nullopt;
        // For example "120.50" reads 1, then 2, then a pending 0, the point, and 5, giving
        // coefficient 1205 at exponent -1. The final 0 stays pending at exponent -2, and adding it
        // back at the end gives 1205e-1.
        coefficient = coefficient * kPow10[pendingZeros + 1] + static_cast<unsigned>(c - '0');
        significant += pendingZeros + 1;
        pendingZeros = 0;
    }
    if (!anyDigit) return std::nullopt;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        // An e with no digits after it, as in "1e" or "1e-", is refused.
        if (i >= text.size()) return std::nullopt;
        int64_t value = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') return std::nullopt;
            // Saturate: anything this large is out of range anyway.
            if (value < 1000000) value = value * 10 + (c - '0');
        }
        exponent += expNegative ? -value : value;
    }
    // A zero number is zero whatever its exponent; this is checked before the range test.
    if (coefficient == 0) return Decimal();
    exponent += pendingZeros;
    // Bring trailing zeros back into the coefficient only where the exponent needs it.
    while (exponent > kMaxExponent && coefficient < kPow10[37]) {
        coefficient *= 10;
        --exponent;
    }
    // Arithmetic gives NaN when out of range, but here an exponent out of range makes parsing
    // fail.
    if (exponent > kMaxExponent || exponent < kMinExponent) return std::nullopt;
    while (exponent < kMaxExponent && coefficient % 10 == 0) {
        coefficient /= 10;
        ++exponent;
    }
    return DecimalArithmetic::make(negative, coefficient, static_cast<int>(exponent));
}

// Goes through finish so trailing zeros move into the exponent: 1000 becomes 1e3.
Decimal Decimal::fromUInt64(uint64_t value) {
    return DecimalArithmetic::finish(false, U256::from(value), 0, false);
}

Decimal Decimal::fromInt64(int64_t value) {
    // Negating in unsigned arithmetic gives the magnitude even for the smallest int64, whose
    // signed negation would overflow.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return DecimalArithmetic::finish(value < 0, U256::from(magnitude), 0, false);
}

std::optional<Decimal> Decimal::fromDouble(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    char buffer[64];
    // to_chars without a format writes the shortest text that reads back to the same double, such
    // as "0.1" or "1e+300", and parse reads that form.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) return std::nullopt;
    return parse(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

// Writes plain notation with no exponent: 12e2 gives "1200", 5e-3 gives "0.005" and 1205e-1 gives
// "120.5"; trailing zeros of a fraction and a bare point are removed.
std::string Decimal::toString() const {
    if (nan_) return "NaN";
    if (coefficient_ == 0) return "0";
    std::string digits;
    // Digits come out lowest first, so each one is inserted at the front.
    for (U128 c = coefficient_; c != 0; c /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + c % 10));
    std::string out = negative_ ? "-" : "";
    if (exponent_ >= 0) {
        out += digits;
        out.append(static_cast<size_t>(exponent_), '0');
        return out;
    }
    const size_t fraction = static_cast<size_t>(-exponent_);
    if (digits.size() > fraction) {
        out += digits.substr(0, digits.size() - fraction);
        out += '.';
        out += digits.substr(digits.size() - fraction);
    } else {
        out += "0.";
        out.append(fraction - digits.size(), '0');
        out += digits;
    }
    while (out.back() == '0')
        out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

double Decimal::toDouble() const {
    if (nan_) return std::numeric_limits<double>::quiet_NaN();
    if (coefficient_ == 0) return negative_ ? -0.0 : 0.0;
    // from_chars rounds correctly and ignores the C locale, unlike strtod.
    std::string text;
    for (U128 c = coefficient_; c != 0; c /= 10)
        text.insert(text.begin(), static_cast<char>('0' + c % 10));
    text += 'e';
    text += std::to_string(exponent_);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value unchanged when the result is out of range, so overflow is set to
    // infinity and underflow to zero here.
    if (result.ec == std::errc::result_out_of_range) {
        value = exponent_ > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative_ ? -value : value;
}

// Truncates toward zero, so 1999e-3 gives 1 and -15e-1 gives -1; gives nothing for NaN or a value
// outside the int64 range.
std::optional<int64_t> Decimal::toInt64() const {
    if (nan_) return std::nullopt;
    U128 magnitude = coefficient_;
    if (exponent_ < 0) {
        // A coefficient below 10^38 divided by more than 10^38 is zero, and that index would fall
        // outside kPow10.
        magnitude = -exponent_ > 38 ? 0 : magnitude / kPow10[-exponent_];
    } else if (exponent_ > 0) {
        // An exponent above 19 makes any non-zero coefficient at least 10^20, which is beyond
        // int64.
        if (exponent_ > 19) return magnitude == 0 ? std::optional<int64_t>(0) : std::nullopt;
        // A coefficient up to 2^64 times at most 10^19 stays below 2^128, so the product cannot
        // wrap; any larger coefficient could not fit int64 anyway.
        if (magnitude > (static_cast<U128>(1) << 64)) return std::nullopt;
        magnitude *= kPow10[exponent_];
    }
    const U128 limit = static_cast<U128>(1) << 63;
    // The negative range reaches one further than the positive one, so exactly 2^63 maps to the
    // smallest int64.
    if (negative_) {
        if (magnitude > limit) return std::nullopt;
        return magnitude == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    }
    if (magnitude >= limit) return std::nullopt;
    return static_cast<int64_t>(magnitude);
}

// NaN stays NaN, and negating zero goes through make, so the result keeps no sign.
Decimal Decimal::operator-() const {
    if (nan_) return *this;
    return DecimalArithmetic::make(!negative_, coefficient_, exponent_);
}

Decimal operator+(const Decimal& a, const Decimal& b) {
    return DecimalArithmetic::add(a, false, b);
}
// Subtraction is addition with b's sign flipped inside add.
Decimal operator-(const Decimal& a, const Decimal& b) {
    return DecimalArithmetic::add(a, true, b);
}
Decimal operator*(const Decimal& a, const Decimal& b) {
    return DecimalArithmetic::multiply(a, b);
}
Decimal operator/(const Decimal& a, const Decimal& b) {
    return DecimalArithmetic::divide(a, b);
}

// Compares by value through compare: zeros of any sign or exponent are equal, and NaN equals
// nothing, itself included.
bool operator==(const Decimal& a, const Decimal& b) {
    return DecimalArithmetic::compare(a, b) == std::partial_ordering::equivalent;
}

std::partial_ordering operator<=>(const Decimal& a, const Decimal& b) {
    return DecimalArithmetic::compare(a, b);
}

}  // namespace meterlark
