/*
 * Reads the system clock as fractional Unix seconds and shifts them to the reference date.
 */
#include "Date.h"

#include <chrono>

namespace meterlark {

Date Date::now() {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<duration<double>>(system_clock::now().time_since_epoch());
    return fromUnix(sinceEpoch.count());
}

}  // namespace meterlark
