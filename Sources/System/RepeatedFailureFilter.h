#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace meterlark {

// Lets a task that repeats (a provider's refresh, the update check) say each failure once: the
// first report of a failure is new, later reports of the same failure are not, until a success or
// a different failure. Timings and byte counts in the text play no part: a connection refused
// after 2 ms is the same failure as one refused after 3. Safe to use from any thread.
class RepeatedFailureFilter {
  public:
    // Whether `failure` differs from the last failure reported since the last success. It becomes
    // the last failure either way.
    bool isNew(std::string_view failure);
    // A success: the next failure is new, whatever it is.
    void reset();

  private:
    std::mutex mutex_;
    std::optional<std::string> last_;
};

}  // namespace meterlark
