// Arbitrary text into Decimal::parse. Whatever parses must print as plain text that parses back to
// the same value; a little arithmetic with the value must keep its identities.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Core/Decimal.h"

using meterlark::Decimal;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A second operand after the first '|', for the arithmetic below.
    const size_t bar = text.find('|');
    const auto a = Decimal::parse(text.substr(0, bar));
    if (!a) return 0;

    const std::string printed = a->toString();
    check(printed.find_first_of("eE") == std::string::npos);
    const auto back = Decimal::parse(printed);
    check(back.has_value());
    check(*back == *a);
    check(back->toString() == printed);

    const Decimal one = Decimal::fromInt64(1);
    check(*a * one == *a);
    check(*a / one == *a);
    check(*a + Decimal() == *a);
    check((*a - *a).isZero());
    check(-(-*a) == *a);

    if (bar != std::string_view::npos) {
        if (const auto b = Decimal::parse(text.substr(bar + 1))) {
            const auto order = *a <=> *b;
            check(order == (0 <=> (*b <=> *a)));
            check((order == 0) == (*a == *b));
            const Decimal sum = *a + *b;
            check(sum.isNaN() || sum == *b + *a);
            const Decimal product = *a * *b;
            check(product.isNaN() || product == *b * *a);
            const Decimal quotient = *a / *b;
            check(!b->isZero() || quotient.isNaN());
            for (const Decimal& r : {sum, product, quotient, *a - *b}) {
                if (!r.isNaN()) check(Decimal::parse(r.toString()) == r);
            }
        }
    }
    return 0;
}
