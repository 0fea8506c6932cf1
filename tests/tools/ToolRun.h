#pragma once
// The norvex command run as a program, and what the tests look for in what it leaves.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/NorvexHost.h"

namespace toolrun {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// Runs norvex with the arguments; as nobody when the test runs as root and withoutRoot is set.
inline Outcome norvex(const std::vector<std::string>& args, bool withoutRoot = false) {
    Orn::Host::ProcessOptions o;
    o.captureErrors = true;
    o.withoutRoot = withoutRoot;
    Orn::Host::Process p(NORVEX_TOOL_PATH, args, o);
    Outcome r;
    r.out = p.rest();
    r.err = p.errors();
    r.code = p.wait();
    return r;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace toolrun
