/*
 * Routes each log line to one place: the innermost live LogCapture when there is one, else the
 * systemd journal when its socket can be written, else stderr. A process-wide pointer guarded by
 * one mutex names the current capture. LogCapture's constructor pushes itself onto that pointer
 * and its destructor restores the one it replaced. Each capture keeps its records under its own
 * mutex, so a test can read them while other threads log.
 */
#include "Logger.h"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace meterlark {

namespace {

std::mutex& captureMutex() {
    static std::mutex m;
    return m;
}
// The innermost live capture, or null; read and written only while captureMutex is held.
LogCapture*& currentCapture() {
    static LogCapture* capture = nullptr;
    return capture;
}

bool journalAvailable() {
    // Checked once per process, so a journal that appears or goes away later is not noticed.
    static const bool available = ::access("/run/systemd/journal/socket", W_OK) == 0;
    return available;
}

int priorityOf(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return LOG_DEBUG;
        case LogLevel::Default:
            return LOG_NOTICE;
        case LogLevel::Error:
            return LOG_ERR;
    }
    return LOG_NOTICE;
}

const char* nameOf(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Default:
            return "default";
        case LogLevel::Error:
            return "error";
    }
    return "default";
}

}  // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::log(LogLevel level, std::string_view message) const {
    {
        // The capture is appended to while this lock is held, so its destructor, which needs the
        // same lock, cannot run in between; the lock order is this mutex first, then the capture's
        // own.
        std::lock_guard lock(captureMutex());
        if (LogCapture* capture = currentCapture()) {
            capture->append(LogRecord{subsystem_, category_, level, std::string(message)});
            return;
        }
    }
    if (journalAvailable()) {
        // The %.*s precision is an int, so the length is capped at 1 << 20 (1048576) bytes and a
        // longer message is cut there.
        const int m = static_cast<int>(std::min<size_t>(message.size(), 1 << 20));
        sd_journal_send("MESSAGE=%.*s", m, message.data(), "PRIORITY=%d", priorityOf(level),
                        "METERLARK_SUBSYSTEM=%s", subsystem_.c_str(), "METERLARK_CATEGORY=%s",
                        category_.c_str(), "SYSLOG_IDENTIFIER=meterlark", nullptr);
        return;
    }
    // The journal takes debug lines always, but stderr gets them only when METERLARK_DEBUG is set.
    if (level == LogLevel::Debug && !std::getenv("METERLARK_DEBUG")) return;
    std::fprintf(stderr, "[%s:%s] %s: %.*s\n", subsystem_.c_str(), category_.c_str(), nameOf(level),
                 static_cast<int>(message.size()), message.data());
}

bool Logger::isDebugEnabled() const {
    {
        std::lock_guard lock(captureMutex());
        if (currentCapture()) return true;
    }
    return journalAvailable() || std::getenv("METERLARK_DEBUG") != nullptr;
}

LogCapture::LogCapture() {
    std::lock_guard lock(captureMutex());
    previous_ = currentCapture();
    currentCapture() = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(captureMutex());
    currentCapture() = previous_;
}

void LogCapture::append(LogRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<LogRecord> LogCapture::records(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<LogRecord> out;
    for (const auto& r : records_) {
        if (r.category == category) out.push_back(r);
    }
    return out;
}

std::string LogCapture::allText() const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& r : records_) {
        out += r.message;
        out += '\n';
    }
    return out;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace meterlark
