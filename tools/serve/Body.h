#pragma once
// A request's JSON read so that amounts stay exact: every number keeps the text it was written
// with, and amounts are read from that text in decimal, never through a binary float.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace Orn::Tools::Serve {

struct Body {
    nlohmann::json doc;
    // Each number's text as written, by its JSON pointer ("/items/0/price").
    std::map<std::string, std::string> numbers;
};

// The body's JSON, or nothing when the text is not JSON (or nests deeper than a request can).
std::optional<Body> readBody(const std::string& text);

// How a decimal text failed to give an exact amount.
enum class Decimal { Exact, NotANumber, Negative, TooPrecise, TooLarge };

// A decimal number in units of 10^-decimals, at most `max` of them: digits with an optional
// point and fraction, and where `exponent` is true (the text of a JSON number) an exponent.
// Zeros past the allowed decimals are fine ("45.500" is 4550 hundredths); any other digit there
// is TooPrecise.
Decimal readDecimal(const std::string& text, int decimals, int64_t max, bool exponent, int64_t& units);

} // namespace Orn::Tools::Serve
