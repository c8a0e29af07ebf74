/*
 * Feeds RepeatedFailureFilter a sequence of failure texts and successes, checking isNew for each
 * failure. A failure is new unless it matches the last one since the last reset. A success calls
 * reset, so the next failure is new again.
 */
#include "System/RepeatedFailureFilter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace meterlark {
namespace {

// A report is a failure's text, or nothing for a success.
struct Report {
    std::optional<std::string> failure;
    bool isNew = false;
};

TEST(RepeatedFailureFilter, SaysEachFailureOnceUntilASuccessOrAnotherFailure) {
    const std::string refused =
        "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server";
    const std::string refusedLater =
        "Failed to connect to 127.0.0.1 port 9 after 12 ms: Couldn't connect to server";
    const std::string otherPort =
        "Failed to connect to 127.0.0.1 port 10 after 0 ms: Couldn't connect to server";
    // Changed elapsed-time or byte-count figures still match, as "0 ms" against "12 ms" shows. A
    // changed port or status code does not, and dropping "out of 10" makes a new text.
    const std::vector<Report> reports = {
        {refused, true},
        {refused, false},
        {refusedLater, false},  // only the time it took differs
        {"the proxy refused the connection (407)", true},
        {"the proxy refused the connection (407)", false},
        {"the proxy refused the connection (403)", true},  // a status is no measure
        {refused, true},
        {otherPort, true},
        {std::nullopt, false},
        {otherPort, true},  // a success came between
        {"Operation timed out after 15001 milliseconds with 0 out of 10 bytes received", true},
        {"Operation timed out after 15002 milliseconds with 3 out of 10 bytes received", false},
        {"Operation timed out after 15000 milliseconds with 0 bytes received", true},
    };
    RepeatedFailureFilter filter;
    for (size_t i = 0; i < reports.size(); ++i) {
        const Report& report = reports[i];
        SCOPED_TRACE(std::to_string(i) + ": " + report.failure.value_or("(success)"));
        if (report.failure) {
            EXPECT_EQ(filter.isNew(*report.failure), report.isNew);
        } else {
            // A success is modelled as reset(), not as a call to isNew.
            filter.reset();
        }
    }
}

}  // namespace
}  // namespace meterlark
