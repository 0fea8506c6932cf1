// Every export through the C API with hostile arguments, against the emulator: null pointers,
// empty, 64 KB, 1 MB and binary texts (one 1 MB text a call, see BigTexts), -1, the int32 extremes and the byte and word extremes,
// first one kind of value for all arguments at once, then every export in shuffled orders
// with each argument drawn at random. Every call must come back with a result (no crash, no
// sanitizer report, no exception), write nothing past a caller's buffer, and leave the
// connection working: the register answers GetStatus after each call, and a whole receipt
// goes through at the end. The calls are generated from the export table api/ExportList.h.
//
// Run alone (scripts/hostile.sh runs it under the sanitizer build); NORVEX_HOSTILE_SEED picks
// the first shuffle seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/StringUtils.h"
#include "emulator/Emulator.h"
#include "support/BuiltHost.h"

namespace {

using Orn::Test::Library;

Library& lib() {
    static Library l;
    return l;
}

constexpr int kVariants = 6;   // values per argument kind, chosen by one index

// ---- the values of each argument kind ----

struct Texts {
    std::string empty;
    std::string k64;
    std::string m1;
    std::string binary;
    // A number far beyond any register field, and beyond int64 once in minor units.
    std::string huge = "99999999999999999999999.999";
    Texts() {
        const std::string unit = Orn::Utils::String::toCp1251(L"Проверка длинного текста ABC 0123456789 ;\t");
        while (k64.size() < 64 * 1024) k64 += unit;
        k64.resize(64 * 1024);
        while (m1.size() < 1024 * 1024) m1 += k64;
        m1.resize(1024 * 1024);
        for (int i = 0; i < 16; ++i)
            for (int b = 1; b < 256; ++b) binary += static_cast<char>(b);
    }
};
const Texts& texts() {
    static Texts t;
    return t;
}

// The caller's output buffer: the longest text and its zero, then a guard that must stay.
constexpr size_t kBufferSize = NORVEX_BUFFER_SIZE;
constexpr size_t kGuard = 64;
constexpr char kFill = '\x7f';
std::vector<char>& outBuffer() {
    static std::vector<char> b(kBufferSize + kGuard, kFill);
    return b;
}
bool guardIntact() {
    const std::vector<char>& b = outBuffer();
    return std::all_of(b.begin() + kBufferSize, b.end(), [](char c) { return c == kFill; });
}

// Integers: zero, all bits set, only the sign bit, all bits but the sign bit, one, minus two.
// For int32 that is 0, -1, INT32_MIN, INT32_MAX, 1 and -2; for a byte 0, 0xFF, 0x80, 0x7F, 1
// and 0xFE.
template <typename T> struct Value {
    static T get(int v) {
        using Signed = typename std::make_signed<T>::type;
        static const T values[kVariants] = {T(0), T(-1), T(std::numeric_limits<Signed>::min()),
                                            T(std::numeric_limits<Signed>::max()), T(1), T(-2)};
        return values[v];
    }
};
// A 1 MB text is printed as some 22,000 register lines (about 25 s against the emulator), so
// one call carries at most one of them: further text arguments of the same call get the
// 64 KB text, and the shuffled rounds (bigTexts 0) never draw it.
struct BigTexts {
    int left = 1;
};
BigTexts& bigTexts() {
    static BigTexts b;
    return b;
}
template <> struct Value<const char*> {
    static const char* get(int v) {
        const Texts& t = texts();
        if (v == 3 && bigTexts().left-- <= 0) v = 2;
        const char* values[kVariants] = {nullptr, t.empty.c_str(), t.k64.c_str(), t.m1.c_str(), t.binary.c_str(),
                                            t.huge.c_str()};
        return values[v];
    }
};
template <> struct Value<char*> {
    static char* get(int v) {
        std::vector<char>& b = outBuffer();
        std::fill(b.begin(), b.end(), kFill);
        return v == 0 ? nullptr : b.data();
    }
};

// What one call gave back.
struct Outcome {
    bool isCode = false;    // the export returns an API result code
    int64_t code = 0;
    bool pointerOk = true;  // a char* result is null or the caller's buffer
};

// Calls an export of function type F with the argument values that variantOf(i) picks for
// argument i.
template <typename F> struct HostileCall;
template <typename R, typename... A> struct HostileCall<R(A...)> {
    template <typename Pick> static Outcome call(const char* name, Pick&& variantOf, int bigTextsPerCall) {
        auto* f = lib().fn<R(A...)>(name);
        bigTexts().left = bigTextsPerCall;
        std::tuple<A...> args = pickArgs(variantOf, std::index_sequence_for<A...>{});
        Outcome out;
        if constexpr (std::is_same<R, char*>::value) {
            char* r = std::apply(f, args);
            out.pointerOk = r == nullptr || r == outBuffer().data();
        } else {
            R r = std::apply(f, args);
            out.isCode = std::is_same<R, int32_t>::value;
            out.code = static_cast<int64_t>(r);
        }
        return out;
    }

private:
    template <typename Pick, size_t... I>
    static std::tuple<A...> pickArgs(Pick&& variantOf, std::index_sequence<I...>) {
        return std::tuple<A...>{Value<A>::get(variantOf(I))...};
    }
};

using Caller = Outcome (*)(const char*, const std::function<int(size_t)>&, int);

struct Export {
    const char* name;
    int argc;
    Caller call;
};

template <typename F> Outcome callWith(const char* name, const std::function<int(size_t)>& pick, int bigTexts) {
    return HostileCall<F>::call(name, pick, bigTexts);
}

const std::vector<Export>& exports() {
#define NORVEX_EXPORT(result, name, argc, kind, code, params) {#name, argc, &callWith<result params>},
    static const std::vector<Export> rows = {
#include "api/ExportList.h"
    };
#undef NORVEX_EXPORT
    return rows;
}

// Exports that answer with data rather than a result code.
bool returnsData(const std::string& name) {
    return name == "GetFldsCount" || name == "GetFldInt" || name == "CheckStatusNum";
}
// Exports that open, close or re-key the connection: the session is rebuilt after them.
bool changesConnection(const std::string& name) {
    return name == "OpenDLL" || name == "OpenDLLPlus" || name == "CloseDLL" || name == "OpenTCPDLL";
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override { reconnect(); }
    void TearDown() override {
        lib().call<int32_t>("CloseDLL");
        unsetenv("NORVEX_TTY");
        if (emu_) emu_->stop();
    }

    // A fresh register and an open library on it.
    void reconnect() {
        lib().call<int32_t>("CloseDLL");
        if (emu_) emu_->stop();
        emu_ = std::make_unique<Orn::Emu::Emulator>(53);
        std::string err;
        ASSERT_TRUE(emu_->start(&err)) << err;
        ASSERT_EQ(0, Orn::Test::openOnDevice(lib(), emu_->devicePath()));
        ++reconnects_;
    }

    // One hostile call and the checks after it; false stops the run (the fault is reported).
    bool hostileCall(const Export& e, const std::function<int(size_t)>& pick, int bigTexts, const std::string& what) {
        const auto started = std::chrono::steady_clock::now();
        const Outcome out = e.call(e.name, pick, bigTexts);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (seconds > 1.0) std::printf("slow: %s took %.1f s\n", what.c_str(), seconds);
        ++calls_;
        const std::string name = e.name;
        EXPECT_TRUE(guardIntact()) << what << ": wrote past the caller's buffer";
        EXPECT_TRUE(out.pointerOk) << what << ": returned a pointer that is not the caller's buffer";
        if (out.isCode && !returnsData(name)) {
            EXPECT_TRUE(out.code >= 0 && out.code <= 0xFFFF) << what << ": result " << out.code;
        }
        if (changesConnection(name)) {
            reconnect();
        } else {
            const int32_t status = lib().call<int32_t>("GetStatus");
            EXPECT_EQ(0, status) << what << ": the connection no longer works";
            if (status != 0) return false;
        }
        return !::testing::Test::HasFatalFailure();
    }

    // After the run a whole receipt must still go through.
    void receiptStillWorks() {
        lib().call<int32_t>("CloseFreeDoc");   // a fiscal document left open by the run
        lib().call<int32_t>("CancelReceipt");
        EXPECT_EQ(0, (lib().call<int32_t, uint8_t, int32_t, int32_t, int32_t, int32_t>("StartReceipt", 0, 0, 0, 0, 0)));
        EXPECT_EQ(0, (lib().call<int32_t, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>(
                         "ItemReceipt", "x", 0, 0, 0, 1000, 1000, 0)));
        EXPECT_EQ(0, (lib().call<int32_t, uint8_t, int32_t, int32_t>("TenderReceipt", 0, 1000, 0)));
        EXPECT_EQ(0, lib().call<int32_t>("CloseReceipt"));
    }

    std::unique_ptr<Orn::Emu::Emulator> emu_;
    size_t calls_ = 0;
    int reconnects_ = 0;
};

const char* kVariantNames[kVariants] = {"zero / null", "-1 / empty text", "INT32_MIN / 64 KB text",
                                        "INT32_MAX / 1 MB text (then 64 KB)", "1 / binary text",
                                        "-2 / huge numeric text"};

TEST_F(Hostile, EveryExportWithEachKindOfValue) {
    size_t variants = 0;
    for (int v = 0; v < kVariants; ++v) {
        for (const Export& e : exports()) {
            const std::string what = std::string(e.name) + " with " + kVariantNames[v];
            if (!hostileCall(e, [v](size_t) { return v; }, 1, what)) return;
            ++variants;
        }
    }
    receiptStillWorks();
    std::printf("hostile: %zu exports x %d variants = %zu calls, %d sessions\n", exports().size(), kVariants,
                variants, reconnects_);
}

TEST_F(Hostile, EveryExportInShuffledOrders) {
    const char* seedText = std::getenv("NORVEX_HOSTILE_SEED");
    const unsigned first = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 1u;
    constexpr unsigned kRounds = 3;
    for (unsigned seed = first; seed < first + kRounds; ++seed) {
        std::mt19937 rng(seed);
        std::vector<const Export*> order;
        for (const Export& e : exports()) order.push_back(&e);
        std::shuffle(order.begin(), order.end(), rng);
        for (const Export* e : order) {
            std::vector<int> picks(static_cast<size_t>(e->argc));
            for (int& p : picks) p = static_cast<int>(rng() % kVariants);
            const std::string what = std::string(e->name) + " in round with seed " + std::to_string(seed);
            if (!hostileCall(*e, [&picks](size_t i) { return picks[i]; }, 0, what)) return;
        }
    }
    receiptStillWorks();
    std::printf("hostile: %u shuffled rounds of %zu exports (seeds %u..%u), %d sessions\n", kRounds,
                exports().size(), first, first + kRounds - 1, reconnects_);
}

} // namespace
