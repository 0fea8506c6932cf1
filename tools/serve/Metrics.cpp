/*
 * Builds Prometheus text exposition in one string: family appends the HELP and TYPE lines, sample
 * one line per value, and histogram turns a Histogram's per-bucket counts into cumulative bucket
 * lines over kDurationBounds, followed by sum and count. Histogram::observe files each value under
 * the first bound it does not exceed.
 */
#include "tools/serve/Metrics.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Orn::Tools::Serve {

const std::vector<double> kDurationBounds{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60, 120};

void Histogram::observe(double value) {
    // Sized on first use: 14 bounds plus one slot above them all, 15 counts.
    if (counts.empty()) counts.assign(kDurationBounds.size() + 1, 0);
    size_t i = 0;
    while (i < kDurationBounds.size() && value > kDurationBounds[i]) ++i;
    ++counts[i];
    sum += value;
    ++count;
}

std::string escapeLabel(const std::string& value) {
    std::string out;
    for (const char c : value) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// A help text escapes backslashes and line ends only.
static std::string escapeHelp(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::string sampleValue(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char text[40];
    // Whole numbers below 1e15 print without a fraction (3.0 gives "3"); larger ones take the %g
    // path and its exponent.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    // The shortest text that reads back as the same double: 0.005, not 0.0050000000000000001.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

static std::string labelText(const Labels& labels) {
    if (labels.empty()) return "";
    std::string out = "{";
    // After "{" the size is 1, so every pair but the first gets a comma.
    for (const auto& [name, value] : labels) out += (out.size() > 1 ? "," : "") + name + "=\"" + escapeLabel(value) + "\"";
    return out + "}";
}

void Exposition::family(const std::string& name, const char* type, const std::string& help) {
    text_ += "# HELP " + name + " " + escapeHelp(help) + "\n# TYPE " + name + " " + type + "\n";
}

void Exposition::sample(const std::string& name, const Labels& labels, double value) {
    text_ += name + labelText(labels) + " " + sampleValue(value) + "\n";
}

void Exposition::histogram(const std::string& name, const Labels& labels, const Histogram& h) {
    uint64_t cumulative = 0;
    // Runs once more than there are bounds, the last pass being +Inf; a histogram never observed
    // has no counts and prints every bucket as 0.
    for (size_t i = 0; i <= kDurationBounds.size(); ++i) {
        cumulative += i < h.counts.size() ? h.counts[i] : 0;
        Labels withBound;
        withBound.reserve(labels.size() + 1);
        withBound.insert(withBound.end(), labels.begin(), labels.end());
        withBound.emplace_back("le", i < kDurationBounds.size() ? sampleValue(kDurationBounds[i]) : "+Inf");
        sample(name + "_bucket", withBound, static_cast<double>(cumulative));
    }
    sample(name + "_sum", labels, h.sum);
    sample(name + "_count", labels, static_cast<double>(h.count));
}

} // namespace Orn::Tools::Serve
