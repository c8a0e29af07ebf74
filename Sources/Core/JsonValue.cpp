/*
 * Parses JSON bytes with simdjson's on-demand API into a tree of JsonValue and gives typed access
 * to its nodes. parse handles the root: arrays and objects go to TreeBuilder, which walks them
 * with a heap stack of Frames under a depth cap. Root scalars other than strings are read from
 * their raw token and checked for trailing text by hand. Numbers keep their exact token text
 * beside a double from tokenToDouble, so the exact readers and equality use the text. Arrays and
 * objects hold their children in shared const vectors.
 */
#include "JsonValue.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace meterlark {

namespace {

namespace od = simdjson::ondemand;

// Deeper documents are refused. This also bounds the recursion of code that walks a parsed tree
// (the writer, equality, destruction); the builder itself keeps its own heap stack.
constexpr size_t kMaxDepth = 1024;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Follows the JSON number grammar exactly: an optional minus, then 0 or a digit run without a
// leading zero, an optional dot with digits, and an optional exponent with optional sign and
// digits, with nothing after. "-", "01", "1.", ".5", "1e" and "+1" fail, while "-0.0e+0" passes.
bool isJsonNumberToken(std::string_view t) {
    size_t i = 0;
    const size_t n = t.size();
    if (i < n && t[i] == '-') ++i;
    if (i >= n) return false;
    if (t[i] == '0') {
        ++i;
    } else if (t[i] >= '1' && t[i] <= '9') {
        while (i < n && isDigit(t[i]))
            ++i;
    } else {
        return false;
    }
    if (i < n && t[i] == '.') {
        ++i;
        if (i >= n || !isDigit(t[i])) return false;
        while (i < n && isDigit(t[i]))
            ++i;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        if (i >= n || !isDigit(t[i])) return false;
        while (i < n && isDigit(t[i]))
            ++i;
    }
    return i == n;
}

namespace {

bool isIntegerToken(std::string_view t) {
    // Meaningful only for a token that already passed isJsonNumberToken: with no dot or exponent
    // it is an integer literal, "-0" included.
    return t.find_first_of(".eE") == std::string_view::npos;
}

// Raw tokens may include the white space after them; only the four JSON white-space characters are
// trimmed.
std::string_view trimTrailingSpace(std::string_view t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) {
        t.remove_suffix(1);
    }
    return t;
}

// The nearest double of a valid number token; overflow gives an infinity, underflow zero.
double tokenToDouble(std::string_view token) {
    // The sign goes on last, so that an out-of-range result is resolved on the magnitude.
    const bool negative = !token.empty() && token.front() == '-';
    if (negative) token.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars leaves `value` untouched on result_out_of_range, so the result is decided by hand
    // below.
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: tell them apart by the decimal position of the leading
        // non-zero digit plus the exponent.
        int64_t integerDigits = 0;
        // Counts the digits before any dot or exponent.
        while (integerDigits < static_cast<int64_t>(token.size()) && isDigit(token[integerDigits]))
            ++integerDigits;
        // Counts the zeros before the first nonzero digit, skipping the dot.
        int64_t leadingZeros = 0;
        bool nonZero = false;
        for (const char c : token) {
            if (c == 'e' || c == 'E') break;
            if (c == '.') continue;
            if (c != '0') {
                nonZero = true;
                break;
            }
            ++leadingZeros;
        }
        int64_t exponent = 0;
        const size_t e = token.find_first_of("eE");
        if (e != std::string_view::npos) {
            size_t k = e + 1;
            bool expNegative = false;
            if (k < token.size() && (token[k] == '+' || token[k] == '-')) expNegative = token[k++] == '-';
            for (; k < token.size(); ++k) {
                // Accumulation stops near 1e9, so a huge exponent cannot overflow int64 yet still
                // dominates the sum below.
                if (exponent < 1000000000) exponent = exponent * 10 + (token[k] - '0');
            }
            if (expNegative) exponent = -exponent;
        }
        // Example: 1e400 gives 1 - 0 + 400 > 0, so infinity. 0.001e-400 has 1 integer digit and 3
        // leading zeros, and 1 - 3 - 400 < 0 gives zero.
        const bool overflow = nonZero && integerDigits - leadingZeros + exponent > 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

// One open array or object while the tree is built. The builder keeps these on the heap so that
// deep documents cannot exhaust the thread's stack.
struct Frame {
    bool isObject = false;
    // The iterator moves on at the next turn of the build loop, only after the child's own frame
    // has been consumed and popped.
    bool advancePending = false;  // the current element was a container, now finished
    od::array_iterator arrayIt, arrayEnd;
    od::object_iterator objectIt, objectEnd;
    // An array frame fills only items and an object frame only members.
    std::vector<JsonValue> items;
    std::vector<JsonValue::Member> members;
};

bool numberValue(std::string_view raw, JsonValue& out) {
    raw = trimTrailingSpace(raw);
    if (!isJsonNumberToken(raw)) return false;
    if (isIntegerToken(raw)) {
        // Integer tokens keep their text so asInt64 and asUInt64 can read them exactly;
        // integerToken adds the double.
        out = JsonValue::integerToken(std::string(raw));
    } else {
        out = JsonValue::numberToken(std::string(raw), tokenToDouble(raw));
    }
    return true;
}

// Reads a scalar (anything but an array or object) of the given type.
template <typename V>
bool scalarValue(V& v, od::json_type type, JsonValue& out) {
    switch (type) {
        case od::json_type::number:
            // The raw token is used instead of simdjson's number getters, so the exact text is
            // kept and the grammar is checked here.
            return numberValue(v.raw_json_token(), out);
        case od::json_type::string: {
            std::string_view s;
            if (v.get_string().get(s)) return false;
            out = JsonValue::string(std::string(s));
            return true;
        }
        case od::json_type::boolean: {
            bool b = false;
            if (v.get_bool().get(b)) return false;
            out = JsonValue::boolean(b);
            return true;
        }
        case od::json_type::null: {
            bool isNull = false;
            // is_null must both succeed and report true.
            if (v.is_null().get(isNull) || !isNull) return false;
            out = JsonValue();
            return true;
        }
        default:
            return false;
    }
}

// stack_ holds one Frame per open container with the innermost at the back; each finished value is
// moved into its parent by deliver. Nothing is recursive, so depth is limited only by kMaxDepth.
class TreeBuilder {
  public:
    // Builds the tree of an array or object value.
    bool build(od::value root, JsonValue& out) {
        JsonValue scalar;
        // parse passes only an array or object here, so this pushes the first frame and leaves
        // scalar unused.
        if (!enter(root, scalar)) return false;
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.advancePending) {
                top.advancePending = false;
                if (top.isObject) {
                    ++top.objectIt;
                } else {
                    ++top.arrayIt;
                }
            }
            // An exhausted frame becomes a finished array or object. The root's frame ends the
            // build; any other is delivered to its parent, which is then marked to advance.
            if (top.isObject ? !(top.objectIt != top.objectEnd) : !(top.arrayIt != top.arrayEnd)) {
                JsonValue done = top.isObject ? JsonValue::object(std::move(top.members))
                                              : JsonValue::array(std::move(top.items));
                stack_.pop_back();
                if (stack_.empty()) {
                    out = std::move(done);
                    return true;
                }
                deliver(std::move(done));
                stack_.back().advancePending = true;
                continue;
            }
            od::value item;
            if (top.isObject) {
                od::field field;
                if ((*top.objectIt).get(field)) return false;
                std::string_view key;
                if (field.unescaped_key().get(key)) return false;
                // The key is stored with a null placeholder first, so deliver can fill
                // members.back() whether the value is a scalar or a container finished several
                // turns later.
                top.members.emplace_back(std::string(key), JsonValue());
                item = field.value();
            } else {
                if ((*top.arrayIt).get(item)) return false;
            }
            // `enter` may grow the stack, so `top` is not used after it.
            const size_t depth = stack_.size();
            if (!enter(item, scalar)) return false;
            // An unchanged stack size means a scalar was read; a grown one means a container was
            // opened and will be delivered when its frame runs out.
            if (stack_.size() == depth) {
                deliver(std::move(scalar));
                stack_.back().advancePending = true;
            }
        }
        return false;
    }

  private:
    // Opens a container (pushing a frame) or reads a scalar into `scalar`.
    bool enter(od::value& v, JsonValue& scalar) {
        od::json_type type;
        if (v.type().get(type)) return false;
        if (type == od::json_type::array) {
            // Refusing at kMaxDepth open frames makes any document nested deeper than 1024 levels
            // fail to parse.
            if (stack_.size() >= kMaxDepth) return false;
            od::array array;
            if (v.get_array().get(array)) return false;
            Frame frame;
            if (array.begin().get(frame.arrayIt) || array.end().get(frame.arrayEnd)) return false;
            stack_.push_back(std::move(frame));
            return true;
        }
        if (type == od::json_type::object) {
            if (stack_.size() >= kMaxDepth) return false;
            od::object object;
            if (v.get_object().get(object)) return false;
            Frame frame;
            frame.isObject = true;
            if (object.begin().get(frame.objectIt) || object.end().get(frame.objectEnd)) return false;
            stack_.push_back(std::move(frame));
            return true;
        }
        return scalarValue(v, type, scalar);
    }

    void deliver(JsonValue value) {
        Frame& parent = stack_.back();
        if (parent.isObject) {
            // Fills the placeholder pushed together with the key.
            parent.members.back().second = std::move(value);
        } else {
            parent.items.push_back(std::move(value));
        }
    }

    std::vector<Frame> stack_;
};

}  // namespace

JsonValue JsonValue::boolean(bool value) {
    JsonValue v;
    v.kind_ = Kind::Boolean;
    v.boolean_ = value;
    return v;
}

JsonValue JsonValue::integerToken(std::string token) {
    JsonValue v;
    v.kind_ = Kind::Integer;
    // Integer literals also get their nearest double, or an infinity, so asDouble works on them.
    v.number_ = tokenToDouble(token);
    v.text_ = std::move(token);
    return v;
}

JsonValue JsonValue::numberToken(std::string token, double value) {
    JsonValue v;
    v.kind_ = Kind::Number;
    v.number_ = value;
    v.text_ = std::move(token);
    return v;
}

JsonValue JsonValue::string(std::string value) {
    JsonValue v;
    v.kind_ = Kind::String;
    v.text_ = std::move(value);
    return v;
}

JsonValue JsonValue::array(std::vector<JsonValue> items) {
    JsonValue v;
    v.kind_ = Kind::Array;
    // The children are moved into a shared const vector, not copied.
    v.items_ = std::make_shared<const std::vector<JsonValue>>(std::move(items));
    return v;
}

JsonValue JsonValue::object(std::vector<Member> members) {
    JsonValue v;
    v.kind_ = Kind::Object;
    v.members_ = std::make_shared<const std::vector<Member>>(std::move(members));
    return v;
}

std::optional<JsonValue> JsonValue::parse(std::string_view bytes) {
    // One parser per thread: it keeps its buffers between documents. Its depth bound (which its
    // debug checks assert on) must cover every level the builder accepts, plus the root.
    thread_local od::parser parser = [] {
        od::parser p;
        [[maybe_unused]] const auto error = p.allocate(4096, kMaxDepth + 8);  // iterate() retries
        return p;
    }();
    // simdjson needs padding after the input, so each call copies the bytes into a padded string.
    const simdjson::padded_string padded(bytes);
    od::document doc;
    if (parser.iterate(padded).get(doc)) return std::nullopt;

    JsonValue result;
    od::json_type type;
    if (doc.type().get(type)) return std::nullopt;
    if (type == od::json_type::array || type == od::json_type::object) {
        od::value root;
        if (doc.get_value().get(root)) return std::nullopt;
        TreeBuilder builder;
        if (!builder.build(root, result)) return std::nullopt;
    } else if (type == od::json_type::string) {
        if (!scalarValue(doc, type, result)) return std::nullopt;
    } else {
        // A number or atom at the root is read from its raw token: reading a number token does
        // not move the document on, and this simdjson release misreads root atoms followed by
        // white space. So check by hand that only white space follows the token.
        std::string_view raw;
        if (doc.raw_json_token().get(raw)) return std::nullopt;
        const std::string_view token = trimTrailingSpace(raw);
        if (token == "true" || token == "false") {
            result = JsonValue::boolean(token == "true");
        } else if (token != "null" && !numberValue(token, result)) {
            return std::nullopt;
        }
        // The token's end is found from its offset in the padded copy; after it only white space
        // may remain in the original bytes, so "1 2" and "true x" are refused.
        const size_t end = static_cast<size_t>(token.data() - padded.data()) + token.size();
        if (end > bytes.size() || !trimTrailingSpace(bytes.substr(end)).empty()) return std::nullopt;
        return result;
    }
    // Anything after the root value (a second value, a stray bracket) fails the document.
    const char* trailing = nullptr;
    // Only OUT_OF_BOUNDS, meaning the iterator has passed the last token, counts as a clean end.
    if (doc.current_location().get(trailing) != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return result;
}

std::optional<bool> JsonValue::asBoolean() const {
    if (kind_ != Kind::Boolean) return std::nullopt;
    return boolean_;
}

std::optional<double> JsonValue::asDouble() const {
    if (!isNumber()) return std::nullopt;
    return number_;
}

std::optional<int64_t> JsonValue::asInt64() const {
    if (kind_ != Kind::Integer) return std::nullopt;
    int64_t value = 0;
    // The whole text must parse, so a literal outside int64 such as 9223372036854775808 gives
    // nothing.
    const auto result = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (result.ec != std::errc() || result.ptr != text_.data() + text_.size()) return std::nullopt;
    return value;
}

std::optional<uint64_t> JsonValue::asUInt64() const {
    if (kind_ != Kind::Integer) return std::nullopt;
    // "-0" is zero; any other negative literal does not fit.
    if (text_ == "-0") return 0;
    uint64_t value = 0;
    // Parsing into an unsigned type refuses a leading minus, so "-1" gives nothing.
    const auto result = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    if (result.ec != std::errc() || result.ptr != text_.data() + text_.size()) return std::nullopt;
    return value;
}

const std::string* JsonValue::numberText() const {
    // Integer and non-integer numbers both expose their token text.
    return isNumber() ? &text_ : nullptr;
}

const std::string* JsonValue::asString() const {
    return kind_ == Kind::String ? &text_ : nullptr;
}

const std::vector<JsonValue>* JsonValue::asArray() const {
    return kind_ == Kind::Array ? items_.get() : nullptr;
}

const std::vector<JsonValue::Member>* JsonValue::asObject() const {
    return kind_ == Kind::Object ? members_.get() : nullptr;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind_ != Kind::Object || !members_) return nullptr;
    // Searched from the back, so with duplicate keys the last one wins; the cost grows with the
    // member count.
    for (auto it = members_->rbegin(); it != members_->rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case JsonValue::Kind::Null:
            return true;
        case JsonValue::Kind::Boolean:
            return a.boolean_ == b.boolean_;
        case JsonValue::Kind::Integer:
        case JsonValue::Kind::Number:
        case JsonValue::Kind::String:
            // Numbers compare by token text, so 1.0 and 1.00 differ although their values match.
            return a.text_ == b.text_;
        case JsonValue::Kind::Array: {
            static const std::vector<JsonValue> empty;
            // A missing child vector compares as empty.
            const auto& x = a.items_ ? *a.items_ : empty;
            const auto& y = b.items_ ? *b.items_ : empty;
            return x == y;
        }
        case JsonValue::Kind::Object: {
            static const std::vector<JsonValue::Member> empty;
            const auto& x = a.members_ ? *a.members_ : empty;
            const auto& y = b.members_ ? *b.members_ : empty;
            // Members compare in order, so the same keys in another order make the objects
            // unequal.
            return x == y;
        }
    }
    return false;
}

// Keys are sorted byte-wise, freed of duplicates and joined by commas: keys b, a, b give "a,b". A
// non-object gives an empty string.
std::string sortedKeyList(const JsonValue& object) {
    const auto* members = object.asObject();
    if (!members) return {};
    std::vector<std::string_view> keys;
    keys.reserve(members->size());
    for (const auto& member : *members)
        keys.push_back(member.first);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::string joined;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) joined += ',';
        joined += keys[i];
    }
    return joined;
}

}  // namespace meterlark
