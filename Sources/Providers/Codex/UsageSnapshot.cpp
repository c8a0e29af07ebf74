#include "Providers/Codex/UsageSnapshot.h"

#include "Core/LocaleFormat.h"

namespace meterlark {

std::string CreditBalance::displayLabel(const std::string& locale) const {
    switch (kind_) {
        case Kind::unlimited:
            return "Unlimited";
        case Kind::unavailable:
            return "Unavailable";
        case Kind::available:
            break;
    }
    // A tiny positive balance would round to "0", which reads as "nothing left".
    const Decimal oneHundredth = Decimal::fromInt64(1) / Decimal::fromInt64(100);
    if (amount_ > Decimal() && amount_ < oneHundredth) {
        return "<" + locale_format::decimal(oneHundredth, 0, 2, locale);
    }
    return locale_format::decimal(amount_, 0, 2, locale);
}

}  // namespace meterlark
