/*
 * Builds the service's HTTP answers and maps library results and register texts to error kinds,
 * all by linear search of the ErrorKinds tables. failed() and errorObject() share kind(), so a
 * code missing from the table is answered as the fallback kind, with that kind's status, message
 * and retryability.
 */
#include "tools/serve/Answer.h"

#include <cstring>

#include "ErrorKindsTable.h"
#include "norvex.h"

namespace Orn::Tools::Serve {

namespace {

namespace kinds = Orn::Host::ErrorKinds;

// Looks a code up in kKinds. An unknown code gets the fallback kind, and if even that is missing
// from the table, the table's first entry.
const kinds::Kind& kind(const std::string& code) {
    for (const kinds::Kind& k : kinds::kKinds)
        if (code == k.code) return k;
    for (const kinds::Kind& k : kinds::kKinds)
        if (std::strcmp(k.code, kinds::kFallback) == 0) return k;
    return kinds::kKinds[0];
}

} // namespace

bool knownKind(const std::string& code) {
    for (const kinds::Kind& k : kinds::kKinds)
        if (code == k.code) return true;
    return false;
}

// Every successful body carries "ok": true, set over any "ok" the caller put in.
Answer succeeded(nlohmann::json body) {
    Answer a;
    body["ok"] = true;
    a.body = std::move(body);
    return a;
}

nlohmann::json errorObject(const Failure& f) {
    const kinds::Kind& k = kind(f.code);
    nlohmann::json e{{"code", k.code},
                     {"message", f.message.empty() ? std::string(k.message) : f.message},
                     {"retryable", f.retryable.value_or(k.retryable)},
                     {"printed", f.printed ? nlohmann::json(*f.printed) : nlohmann::json()}};
    // The optional members appear only when set; an empty string means absent.
    if (!f.field.empty()) e["field"] = f.field;
    if (!f.step.empty()) e["step"] = f.step;
    if (!f.id.empty()) e["id"] = f.id;
    if (f.reg) {
        // A register byte of -1, meaning the text is not in the register's catalogue, is sent as
        // null.
        e["register"] = {{"code", f.reg->byte >= 0 ? nlohmann::json(f.reg->byte) : nlohmann::json()},
                         {"text", f.reg->text},
                         {"result", f.reg->result}};
    }
    return e;
}

Answer failed(const Failure& f) {
    const kinds::Kind& k = kind(f.code);
    Answer a;
    // A kind whose http is 0 is answered as 500.
    a.status = k.http ? k.http : 500;
    a.body = {{"ok", false}, {"error", errorObject(f)}};
    // A client may repeat what the register could not take now; when is worth telling.
    if (a.status == 503 && f.retryable.value_or(true)) a.retryAfter = f.retryAfter > 0 ? f.retryAfter : kRetryAfterSeconds;
    return a;
}

std::string kindOf(int32_t result, const std::string& text) {
    // For NORVEX_ERR_OTHER the number alone says nothing, so the GetErrorMessage text picks the
    // kind. Any other result is matched by its number. Both fall back to kFallback.
    if (result == NORVEX_ERR_OTHER) {
        for (const kinds::Register& r : kinds::kRegisters)
            if (text == r.text) return r.kind;
        return kinds::kFallback;
    }
    for (const kinds::Result& r : kinds::kResults)
        if (result == r.result) return r.kind;
    return kinds::kFallback;
}

int registerErrorNumber(const std::string& text) {
    for (const kinds::RegisterText& r : kinds::kRegisterTexts)
        if (r.text && text == r.text) return r.registerByte;
    return -1;
}

std::string registerErrorText(int32_t error) {
    for (const kinds::RegisterText& r : kinds::kRegisterTexts)
        if (r.text && r.error == error) return r.text;
    return "";
}

std::string isoTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
    std::string s = text;
    if (s.size() > 2) s.insert(s.size() - 2, ":");   // +0300 as +03:00
    return s;
}

} // namespace Orn::Tools::Serve
