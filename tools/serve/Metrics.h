#pragma once
// The Prometheus text exposition format (version 0.0.4), as its client libraries write it: each
// family's "# HELP" and "# TYPE" once, then its samples; label values and help texts escaped;
// histograms as cumulative "_bucket" samples with "le" up to "+Inf", then "_sum" and "_count".
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Orn::Tools::Serve {

using Labels = std::vector<std::pair<std::string, std::string>>;

// A histogram's observations in the buckets of kDurationBounds.
struct Histogram {
    std::vector<uint64_t> counts;   // observations at most each bound (not cumulative); the last: above them all
    double sum = 0;
    uint64_t count = 0;
    void observe(double value);
};

// Seconds a request of the service takes: from an answer the front gives at once to a receipt
// on a slow line, or one that waits out the link's timeouts.
extern const std::vector<double> kDurationBounds;

class Exposition {
public:
    // Starts a family; type is "counter", "gauge" or "histogram". A counter's name ends in _total.
    void family(const std::string& name, const char* type, const std::string& help);
    void sample(const std::string& name, const Labels& labels, double value);
    void histogram(const std::string& name, const Labels& labels, const Histogram& h);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// A label's value as the format writes it between its quotes: backslash, quote and line end
// escaped.
std::string escapeLabel(const std::string& value);
// A sample's value: integers in full, others with the digits a double holds, and +Inf, -Inf,
// NaN.
std::string sampleValue(double value);

} // namespace Orn::Tools::Serve
