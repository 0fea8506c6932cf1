/*
 * Parses a request body through nlohmann-json's SAX interface into a json document, recording the
 * original text of each number under its JSON pointer, and reads exact decimal amounts from such
 * texts. Reader keeps a stack of open containers, each with its pointer and the key waiting for a
 * value. put() places every value under the top frame. readDecimal works on the digits as a
 * string, so no binary float ever rounds an amount.
 */
#include "tools/serve/Body.h"

#include <algorithm>
#include <vector>

namespace Orn::Tools::Serve {

namespace {

using nlohmann::json;

// A request is an object of arrays of objects: anything deeper is not one.
constexpr size_t kMaxDepth = 16;

// Escapes a key for use in a JSON pointer: '~' becomes "~0" and '/' becomes "~1". So the key "a/b"
// gives "/a~1b".
std::string pointerPart(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// Builds the document as nlohmann-json's own DOM reader does, and notes each number's text.
class Reader : public nlohmann::json_sax<json> {
public:
    explicit Reader(Body& body) : body_(body) {}

    bool null() override { return place(nullptr); }
    bool boolean(bool v) override { return place(v); }
    // The parser gives integers no text, so their text is made again from the value. A float keeps
    // the parser's own text, so 45.50 stays "45.50" rather than becoming 45.5.
    bool number_integer(number_integer_t v) override { return number(v, std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return number(v, std::to_string(v)); }
    bool number_float(number_float_t v, const string_t& text) override { return number(v, text); }
    bool string(string_t& v) override { return place(v); }
    // Returning false for binary values and parse errors stops the parse, and readBody then gives
    // nothing.
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& k) override {
        // The key waits in the top frame until its value arrives. A repeated key overwrites the
        // earlier member and its recorded number text.
        stack_.back().key = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        json* value;
        std::string pointer;
        std::string key;
    };

    // Puts a value where the parser is: the root, the next element or the current key's member.
    json* put(json v, std::string& pointer) {
        if (stack_.empty()) {
            body_.doc = std::move(v);
            pointer.clear();
            return &body_.doc;
        }
        Frame& f = stack_.back();
        if (f.value->is_array()) {
            // An element's index is the array's size before the push, so the third element's
            // pointer ends in "/2".
            pointer = f.pointer + "/" + std::to_string(f.value->size());
            f.value->push_back(std::move(v));
            return &f.value->back();
        }
        pointer = f.pointer + "/" + pointerPart(f.key);
        // The returned address stays valid while this container is open, because its parent gets
        // nothing new until the container closes.
        json& slot = (*f.value)[f.key];
        slot = std::move(v);
        return &slot;
    }
    bool place(json v) {
        std::string pointer;
        put(std::move(v), pointer);
        return true;
    }
    bool number(json v, const std::string& text) {
        std::string pointer;
        put(std::move(v), pointer);
        // This is the pointer of the value just placed. A number at the root has the empty
        // pointer.
        body_.numbers[pointer] = text;
        return true;
    }
    bool open(json container) {
        // A container deeper than kMaxDepth stops the parse, so readBody gives nothing rather than
        // a partial document.
        if (stack_.size() >= kMaxDepth) return false;
        std::string pointer;
        json* at = put(std::move(container), pointer);
        stack_.push_back(Frame{at, pointer, ""});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Body& body_;
    std::vector<Frame> stack_;
};

} // namespace

std::optional<Body> readBody(const std::string& text) {
    Body body;
    Reader reader(body);
    // Strict parsing fails on text left after the value, and comments are not accepted.
    if (!json::sax_parse(text, &reader, json::input_format_t::json, true, false)) return std::nullopt;
    return body;
}

// Worked example with decimals 2: "45.500" gives digits "45500" at scale 3. Dropping trailing
// zeros gives "455" at scale 1. The shift is 1, so units is 4550.
Decimal readDecimal(const std::string& text, int decimals, int64_t max, bool exponent, int64_t& units) {
    size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;   // read on, so that the answer can say what is wrong with it
    std::string digits;              // every digit written, the point left out
    int scale = 0;                   // the digits' value is digits * 10^-scale
    const size_t whole = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    // Text with no digit before any point, such as ".5", "-" or an empty string, is NotANumber.
    if (i == whole) return Decimal::NotANumber;
    if (i < text.size() && text[i] == '.') {
        const size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
        if (i == fraction) return Decimal::NotANumber;
        scale = static_cast<int>(i - fraction);
    }
    if (exponent && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool down = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
        const size_t start = i;
        long e = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') e = std::min(e * 10 + (text[i++] - '0'), 100000L);
        if (i == start) return Decimal::NotANumber;
        // A negative exponent adds to the scale and a positive one takes from it, so "1e3" is
        // digits "1" at scale -3.
        scale += static_cast<int>(down ? e : -e);
    }
    if (i != text.size()) return Decimal::NotANumber;
    // Trailing zeros carry no value; leading ones no size.
    while (!digits.empty() && digits.back() == '0' && scale > -100000) {
        digits.pop_back();
        --scale;
    }
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "" : digits.substr(first);
    if (digits.empty()) {
        units = 0;
        return Decimal::Exact;   // zero, whatever its sign: the caller's limits judge it
    }
    // The sign is judged only after zero is ruled out, so "-0.00" is Exact zero while "-1" is
    // Negative.
    if (negative) return Decimal::Negative;
    if (scale > decimals) return Decimal::TooPrecise;
    const int shift = decimals - scale;
    // shift is never negative here because of the check above. An int64 holds every 18-digit
    // number, so a longer result is TooLarge before any multiplication; a huge exponent lands here
    // too.
    if (digits.size() + static_cast<size_t>(shift) > 18) return Decimal::TooLarge;
    units = 0;
    for (char c : digits) units = units * 10 + (c - '0');
    for (int k = 0; k < shift; ++k) units *= 10;
    return units > max ? Decimal::TooLarge : Decimal::Exact;
}

} // namespace Orn::Tools::Serve
