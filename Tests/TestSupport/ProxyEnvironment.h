#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace meterlark::testing {

// Sets the proxy variables for one test and puts the earlier values back. Every variable curl
// reads is cleared first, so that the machine's own settings play no part.
class ProxyEnvironment {
  public:
    explicit ProxyEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "ALL_PROXY",
                                 "all_proxy", "NO_PROXY", "no_proxy"}) {
            if (const char* value = std::getenv(name))
                saved_[name] = value;
            else
                saved_[name] = std::nullopt;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~ProxyEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace meterlark::testing
