#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace meterlark {

inline constexpr const char* kLogSubsystem = "com.vesk.Meterlark";

enum class LogLevel { Debug, Default, Error };

struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::Default;
    std::string message;
};

// A logger for one component. Lines go to the systemd journal when one is running (with the
// fields METERLARK_SUBSYSTEM and METERLARK_CATEGORY), else to stderr; a LogCapture in a test
// receives them instead. Never pass tokens or account ids.
class Logger {
  public:
    Logger(std::string subsystem, std::string category);
    explicit Logger(std::string category) : Logger(kLogSubsystem, std::move(category)) {}

    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view message) const { log(LogLevel::Debug, message); }
    void notice(std::string_view message) const { log(LogLevel::Default, message); }
    void error(std::string_view message) const { log(LogLevel::Error, message); }

    template <typename... Args>
    void debug(fmt::format_string<Args...> f, Args&&... args) const {
        log(LogLevel::Debug, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void notice(fmt::format_string<Args...> f, Args&&... args) const {
        log(LogLevel::Default, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) const {
        log(LogLevel::Error, fmt::format(f, std::forward<Args>(args)...));
    }

    // Whether debug lines go anywhere: a capture, the journal, or stderr with METERLARK_DEBUG set.
    // Lets a caller skip building a costly debug text.
    bool isDebugEnabled() const;

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

  private:
    std::string subsystem_;
    std::string category_;
};

// While alive, every log line of the process is captured here (and not written out).
// Captures nest: the innermost one receives the lines.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    std::vector<LogRecord> records(std::string_view category) const;
    std::string allText() const;  // every message, one per line
    void clear();

    void append(LogRecord record);

  private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    LogCapture* previous_ = nullptr;
};

}  // namespace meterlark
