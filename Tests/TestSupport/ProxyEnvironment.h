#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"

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

// Proxies that fail, each as a proxy variable names it, with the user name "alice" and the password
// "s3cret", and what the transport says of each: one that refuses the tunnel to `host` with 407, one
// that is not there, and one of a scheme no client speaks.
class FailingProxies {
  public:
    struct Proxy {
        const char* name;
        std::string value;
        std::string cause;
    };

    explicit FailingProxies(const std::string& host) {
        asking_.route(host + ":443", {407, {{"Proxy-Authenticate", "Basic realm=\"office\""}}, ""});
        std::string deadPort;
        {
            LoopbackHttpServer gone;
            deadPort = std::to_string(gone.port());
        }
        asking = {"a proxy asking for credentials",
                  "http://alice:s3cret@127.0.0.1:" + std::to_string(asking_.port()),
                  "the proxy refused the connection (407)"};
        dead = {"a dead proxy", "http://alice:s3cret@127.0.0.1:" + deadPort,
                "the proxy at 127.0.0.1 port " + deadPort + " could not be reached"};
        bad = {"a bad proxy value", "bogus://alice:s3cret@proxy.example:1",
               "the proxy setting is not valid: its scheme is not supported"};
    }

    std::vector<Proxy> all() const { return {asking, dead, bad}; }

    Proxy asking;
    Proxy dead;
    Proxy bad;

  private:
    LoopbackHttpServer asking_;
};

}  // namespace meterlark::testing
