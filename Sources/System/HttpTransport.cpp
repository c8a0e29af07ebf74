#include "System/HttpTransport.h"

#include "System/AppInfo.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <variant>
#include <vector>

namespace meterlark {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool isTokenChar(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

// A control character would let a value end the header line early (CR, LF) or cut it short (NUL).
bool isSafeHeaderValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

std::string_view trimmedWhitespace(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Plain http is only for talking to a server on this machine (the tests' stub servers); anything
// that leaves the machine must be encrypted.
bool isLoopbackHost(std::string_view host) {
    if (equalsIgnoringCase(host, "localhost")) return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const std::string inner(host.substr(1, host.size() - 2));
        in6_addr address{};
        return inet_pton(AF_INET6, inner.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
    }
    const std::string text(host);
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    return (ntohl(address.s_addr) >> 24) == 127;
}

// Names under "invalid" never resolve (RFC 6761); a build that was not given the maker's host uses
// one, and asking the resolver about it would still send the name off the machine.
bool isReservedInvalidHost(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    constexpr std::string_view kSuffix = ".invalid";
    if (equalsIgnoringCase(host, "invalid")) return true;
    return host.size() > kSuffix.size() &&
           equalsIgnoringCase(host.substr(host.size() - kSuffix.size()), kSuffix);
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpFailure failure(HttpFailure::Kind kind, std::string message) {
    return HttpFailure{kind, std::move(message)};
}

struct CurlFree {
    void operator()(char* p) const { curl_free(p); }
};
using CurlString = std::unique_ptr<char, CurlFree>;

CurlString urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK) return CurlString(nullptr);
    return CurlString(value);
}

// Credentials ---------------------------------------------------------------------------------------

std::string percentDecoded(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The user information of `address` and its user name and password, each as written and
// %-decoded. Read generously: everything before the last "@" counts, so that a password holding a
// "/", an "@" or a space is found whole even where curl would read the address otherwise.
void addUserInfo(std::string_view address, std::vector<std::string>& secrets) {
    if (const auto scheme = address.find("://"); scheme != std::string_view::npos) {
        address.remove_prefix(scheme + 3);
    }
    const auto at = address.rfind('@');
    if (at == std::string_view::npos) return;
    const std::string_view userInfo = address.substr(0, at);
    const auto colon = userInfo.find(':');
    const std::string_view parts[] = {
        userInfo, userInfo.substr(0, colon),
        colon == std::string_view::npos ? std::string_view() : userInfo.substr(colon + 1)};
    for (const std::string_view part : parts) {
        for (std::string form : {std::string(part), percentDecoded(part)}) {
            if (!form.empty()) secrets.push_back(std::move(form));
        }
    }
}

// What no failure text may repeat: the user names and passwords of the proxy variables curl reads
// and of the request's own address.
std::vector<std::string> credentialsInPlay(const HttpRequest& request) {
    std::vector<std::string> secrets;
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        if (const char* value = std::getenv(name)) addUserInfo(value, secrets);
    }
    // Only the authority of the request's URL: an "@" in its path or query is no user information.
    std::string_view url = request.url;
    const auto scheme = url.find("://");
    const auto authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    url = url.substr(0, url.find_first_of("/?#", authorityStart));
    addUserInfo(url, secrets);
    return secrets;
}

// curl's text without the user information of any address in it. When a user name or password
// still shows (curl quoted a value too odd to read as an address), `fallback` instead: curl's fixed
// description of the outcome, which holds nothing of the settings.
std::string withoutCredentials(std::string_view text, const HttpRequest& request, std::string_view fallback) {
    std::string cleaned = withoutUserInfo(text);
    for (const std::string& secret : credentialsInPlay(request)) {
        if (cleaned.find(secret) != std::string::npos) return std::string(fallback);
    }
    return cleaned;
}

// Owns every curl object of one request; torn down in the order curl requires.
struct Transfer {
    CURLU* url = nullptr;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;
    // A loopback address is always asked directly, whatever the proxy settings say.
    bool loopback = false;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() {
        if (multi && easy && added) curl_multi_remove_handle(multi, easy);
        if (multi) curl_multi_cleanup(multi);
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
        if (url) curl_url_cleanup(url);
    }
};

struct ResponseSink {
    HttpResponse response;
    std::stop_token stop;
    size_t maxBodyBytes = 0;
    bool bodyTooLarge = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<ResponseSink*>(context);
    const size_t bytes = size * count;
    if (bytes > sink->maxBodyBytes - sink->response.body.size()) {
        // Taking fewer bytes than given makes curl end the transfer.
        sink->bodyTooLarge = true;
        return 0;
    }
    sink->response.body.append(data, bytes);
    return bytes;
}

size_t writeHeader(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<ResponseSink*>(context);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    auto& headers = sink->response.headers;
    if (line.substr(0, 5) == "HTTP/") {
        // An interim 1xx response comes before the final one; only the final one's headers count.
        headers.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // Obsolete line folding continues the previous value.
        const auto more = trimmedWhitespace(line);
        if (!headers.empty() && !more.empty()) {
            auto& value = headers.back().second;
            if (!value.empty()) value += ' ';
            value += more;
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
        headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(trimmedWhitespace(line.substr(colon + 1))));
    }
    return bytes;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* sink = static_cast<ResponseSink*>(context);
    return sink->stop.stop_requested() ? 1 : 0;
}

bool hasHeader(const HttpRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(),
                       [&](const auto& header) { return equalsIgnoringCase(header.first, name); });
}

std::optional<HttpFailure> buildHeaderList(const HttpRequest& request, curl_slist*& list) {
    auto append = [&list](const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (!next) return false;
        list = next;
        return true;
    };
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name)) {
            return failure(HttpFailure::Kind::invalidHeader, "header name is not a valid token");
        }
        if (!isSafeHeaderValue(value)) {
            return failure(HttpFailure::Kind::invalidHeader,
                           "value of header " + name + " contains a control character");
        }
        // curl drops a "Name:" line with a blank value; "Name;" is its spelling for an empty header.
        const std::string line = isBlank(value) ? name + ";" : name + ": " + value;
        if (!append(line)) return failure(HttpFailure::Kind::network, "out of memory");
    }
    // Every request names the app and its version, as desktop HTTP clients do, unless the caller
    // names itself.
    if (!hasHeader(request, "User-Agent") && !append("User-Agent: " + std::string(AppInfo::userAgent()))) {
        return failure(HttpFailure::Kind::network, "out of memory");
    }
    // Otherwise only the caller's headers go out: switch off the ones curl would add by itself.
    for (const char* name : {"Accept", "Expect", "Content-Type"}) {
        if (hasHeader(request, name)) continue;
        if (!append(std::string(name) + ":")) return failure(HttpFailure::Kind::network, "out of memory");
    }
    return std::nullopt;
}

template <typename Value>
bool set(CURL* easy, CURLoption option, Value value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

// The request's URL into `transfer.url`, or why the request may not be sent: a URL that is
// malformed, is not https (plain http only to a loopback address) or names a reserved host, a
// malformed method, or no time left.
std::optional<HttpFailure> checkRequest(const HttpRequest& request, Transfer& transfer) {
    using Kind = HttpFailure::Kind;
    // curl reads a C string: an embedded NUL would silently cut the URL short.
    if (request.url.find('\0') != std::string::npos) return failure(Kind::invalidUrl, "URL contains NUL");
    transfer.url = curl_url();
    if (!transfer.url) return failure(Kind::network, "out of memory");
    if (const auto code = curl_url_set(transfer.url, CURLUPART_URL, request.url.c_str(), 0);
        code != CURLUE_OK) {
        return failure(Kind::invalidUrl, std::string("malformed URL: ") + curl_url_strerror(code));
    }
    const auto scheme = urlPart(transfer.url, CURLUPART_SCHEME);
    const auto host = urlPart(transfer.url, CURLUPART_HOST);
    if (!scheme || !host) return failure(Kind::invalidUrl, "URL without scheme or host");
    const std::string_view schemeText(scheme.get());
    if (isReservedInvalidHost(host.get())) {
        return failure(Kind::reservedHost, "the host name is reserved and never resolves");
    }
    transfer.loopback = isLoopbackHost(host.get());
    if (schemeText == "http") {
        if (!transfer.loopback) {
            return failure(Kind::invalidUrl, "plain http is only allowed to a loopback address");
        }
    } else if (schemeText != "https") {
        return failure(Kind::invalidUrl, "unsupported URL scheme " + std::string(schemeText));
    }
    if (!isToken(request.method)) return failure(Kind::invalidUrl, "malformed request method");
    if (request.timeout.count() <= 0) return failure(Kind::timedOut, "no time left for the request");
    return std::nullopt;
}

// Sets every option of the easy handle: no redirects, netrc or reused connections, the time limit,
// the body limit, the sink's callbacks and the method with its body. Proxies are curl's own reading
// of the environment (https_proxy or HTTPS_PROXY, http_proxy, ALL_PROXY, NO_PROXY), as the
// desktop's other network tools follow them; a loopback address never goes through one.
bool configureTransfer(const HttpRequest& request, const Transfer& transfer, ResponseSink& sink,
                       char* errorText) {
    CURL* easy = transfer.easy;
    const auto maxFileSize = static_cast<curl_off_t>(
        std::min<uint64_t>(request.maxBodyBytes, std::numeric_limits<curl_off_t>::max()));
    const long timeoutMs =
        static_cast<long>(std::min<std::chrono::milliseconds::rep>(request.timeout.count(), LONG_MAX));

    bool ok = set(easy, CURLOPT_CURLU, transfer.url) && set(easy, CURLOPT_PROTOCOLS_STR, "https,http") &&
              set(easy, CURLOPT_FOLLOWLOCATION, 0L) && (!transfer.loopback || set(easy, CURLOPT_PROXY, "")) &&
              set(easy, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED)) &&
              set(easy, CURLOPT_NOSIGNAL, 1L) && set(easy, CURLOPT_TIMEOUT_MS, timeoutMs) &&
              set(easy, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs) && set(easy, CURLOPT_FORBID_REUSE, 1L) &&
              set(easy, CURLOPT_FRESH_CONNECT, 1L) && set(easy, CURLOPT_ERRORBUFFER, errorText) &&
              set(easy, CURLOPT_HTTPHEADER, transfer.headers) &&
              set(easy, CURLOPT_WRITEFUNCTION, &writeBody) && set(easy, CURLOPT_WRITEDATA, &sink) &&
              // Refuses at once a body whose announced length is past the limit.
              set(easy, CURLOPT_MAXFILESIZE_LARGE, maxFileSize) &&
              set(easy, CURLOPT_HEADERFUNCTION, &writeHeader) && set(easy, CURLOPT_HEADERDATA, &sink) &&
              set(easy, CURLOPT_NOPROGRESS, 0L) && set(easy, CURLOPT_XFERINFOFUNCTION, &onProgress) &&
              set(easy, CURLOPT_XFERINFODATA, &sink);
    // A cancelled lookup must not wait for the resolver thread to finish.
    set(easy, CURLOPT_QUICK_EXIT, 1L);

    if (ok) {
        if (request.method == "GET") {
            ok = set(easy, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            ok = set(easy, CURLOPT_NOBODY, 1L);
        } else {
            if (request.method != "POST") ok = set(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            if (ok && (request.method == "POST" || !request.body.empty())) {
                ok = set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size())) &&
                     set(easy, CURLOPT_POSTFIELDS, request.body.data());
            }
        }
    }
    return ok;
}

// Runs the transfer to its end: curl's result for it, or why it did not finish.
std::variant<CURLcode, HttpFailure> runTransfer(Transfer& transfer, std::stop_token stop) {
    using Kind = HttpFailure::Kind;
    CURL* easy = transfer.easy;
    if (curl_multi_add_handle(transfer.multi, easy) != CURLM_OK) {
        return failure(Kind::network, "could not start the request");
    }
    transfer.added = true;

    // The poll below sleeps until the socket is ready or curl's own timer fires; a stop request
    // wakes it at once so a stalled connection is dropped without waiting for either.
    CURLM* multi = transfer.multi;
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
        if (stop.stop_requested()) return failure(Kind::cancelled, "cancelled");
        int running = 0;
        if (const auto code = curl_multi_perform(multi, &running); code != CURLM_OK) {
            return failure(Kind::network, curl_multi_strerror(code));
        }
        if (running == 0) break;
        if (const auto code = curl_multi_poll(multi, nullptr, 0, 1000, nullptr); code != CURLM_OK) {
            return failure(Kind::network, curl_multi_strerror(code));
        }
    }
    CURLcode outcome = CURLE_OK;
    int queued = 0;
    bool finished = false;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
            outcome = message->data.result;
            finished = true;
        }
    }
    if (!finished) return failure(Kind::network, "transfer ended without a result");
    return outcome;
}

// curl names the address it could not connect to. The request's own host is asked on the request's
// port, so an address on another port is the proxy's.
std::optional<std::string> unreachedProxy(std::string_view text, CURLU* url) {
    constexpr std::string_view kLead = "Failed to connect to ";
    constexpr std::string_view kPort = " port ";
    if (!text.starts_with(kLead)) return std::nullopt;
    text.remove_prefix(kLead.size());
    const auto portAt = text.find(kPort);
    if (portAt == std::string_view::npos) return std::nullopt;
    const std::string_view host = text.substr(0, portAt);
    std::string_view port = text.substr(portAt + kPort.size());
    port = port.substr(0, port.find_first_not_of("0123456789"));
    char* ownPort = nullptr;
    if (host.empty() || port.empty() ||
        curl_url_get(url, CURLUPART_PORT, &ownPort, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    const CurlString owned(ownPort);
    if (port == std::string_view(owned.get())) return std::nullopt;
    return "the proxy at " + std::string(host) + " port " + std::string(port) + " could not be reached";
}

// Why a transfer failed. Where the proxy is plainly the cause, a fixed text says so; otherwise
// curl's own words, which may quote a proxy variable or an address whole, without any user name or
// password.
std::string failureText(const HttpRequest& request, const Transfer& transfer, CURLcode outcome,
                        const char* errorText) {
    long connectCode = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode >= 300) return "the proxy refused the connection (" + std::to_string(connectCode) + ")";

    const std::string_view curlText = errorText[0] ? errorText : curl_easy_strerror(outcome);
    if (curlText.starts_with("Unsupported proxy scheme")) {
        return "the proxy setting is not valid: its scheme is not supported";
    }
    if (curlText.starts_with("Unsupported proxy")) return "the proxy setting is not valid";
    if (outcome == CURLE_COULDNT_RESOLVE_PROXY) return "the proxy's host name could not be resolved";

    std::string cleaned = withoutCredentials(curlText, request, curl_easy_strerror(outcome));
    if (outcome == CURLE_COULDNT_CONNECT && !transfer.loopback) {
        if (auto proxy = unreachedProxy(cleaned, transfer.url)) return std::move(*proxy);
    }
    return cleaned;
}

// The response of a finished transfer, or the failure its outcome stands for.
HttpResult finishedResponse(const HttpRequest& request, const Transfer& transfer, ResponseSink& sink,
                            CURLcode outcome, const char* errorText, std::stop_token stop) {
    using Kind = HttpFailure::Kind;
    if (stop.stop_requested()) return failure(Kind::cancelled, "cancelled");
    if (sink.bodyTooLarge || outcome == CURLE_FILESIZE_EXCEEDED) {
        return failure(Kind::network,
                       "response body larger than " + std::to_string(request.maxBodyBytes) + " bytes");
    }
    if (outcome != CURLE_OK) {
        std::string message = failureText(request, transfer, outcome, errorText);
        switch (outcome) {
            case CURLE_OPERATION_TIMEDOUT:
                return failure(Kind::timedOut, std::move(message));
            case CURLE_URL_MALFORMAT:
                return failure(Kind::invalidUrl, std::move(message));
            default:
                return failure(Kind::network, std::move(message));
        }
    }

    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status <= 0) return failure(Kind::network, "no HTTP status in the response");
    sink.response.status = status;
    return std::move(sink.response);
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

std::string withoutUserInfo(std::string_view text) {
    // Characters that may open a quoted address; a password may hold them too, so they count only
    // at the start of a word.
    constexpr std::string_view kOpeners = "'\"`([{<";
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string out(text);
    size_t from = 0;
    for (size_t at = out.find('@'); at != std::string::npos; at = out.find('@', from)) {
        size_t start = at;
        while (start > 0 && !isSpace(out[start - 1]))
            --start;
        while (start < at && kOpeners.find(out[start]) != std::string_view::npos)
            ++start;
        // With a scheme, the user information starts after it; the first "://" of the word is the
        // scheme's, whatever a password holds.
        if (const auto scheme = std::string_view(out).substr(start, at - start).find("://");
            scheme != std::string_view::npos) {
            start += scheme + 3;
        }
        out.erase(start, at + 1 - start);
        from = start;
    }
    return out;
}

HttpResult performHttpRequest(const HttpRequest& request, std::stop_token stop) {
    using Kind = HttpFailure::Kind;
    if (stop.stop_requested()) return failure(Kind::cancelled, "cancelled before start");
    initialiseCurlOnce();

    // Declared before the curl objects: curl may still touch them while tearing those down.
    ResponseSink sink{{}, stop, request.maxBodyBytes};
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    if (auto refusal = checkRequest(request, transfer)) return std::move(*refusal);
    if (auto headerFailure = buildHeaderList(request, transfer.headers)) return std::move(*headerFailure);

    transfer.easy = curl_easy_init();
    transfer.multi = curl_multi_init();
    if (!transfer.easy || !transfer.multi) return failure(Kind::network, "out of memory");
    if (!configureTransfer(request, transfer, sink, errorText)) {
        return failure(Kind::network, "could not configure the request");
    }

    std::variant<CURLcode, HttpFailure> outcome = runTransfer(transfer, stop);
    if (auto* runFailure = std::get_if<HttpFailure>(&outcome)) return std::move(*runFailure);
    return finishedResponse(request, transfer, sink, std::get<CURLcode>(outcome), errorText, stop);
}

HttpTransport defaultHttpTransport() {
    return [](const HttpRequest& request, std::stop_token stop) { return performHttpRequest(request, stop); };
}

}  // namespace meterlark
