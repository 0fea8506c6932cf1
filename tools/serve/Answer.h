#pragma once
// What the service answers, and its one shape for every error:
//   {"ok": false, "error": {"code", "message", "retryable", "printed", "field"?, "step"?,
//                           "id"?, "register"?: {"code", "text", "result"}}}
// The codes, their HTTP statuses and whether repeating may help come from host/ErrorKinds.def,
// as do the library's result codes and the register's errors of each kind.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace Orn::Tools::Serve {

// An HTTP answer: the status, the JSON body and the headers that go with it.
struct Answer {
    int status = 200;
    nlohmann::json body;
    int retryAfter = 0;    // seconds, for Retry-After; 0 for none
    std::string allow;     // the methods of the route, for 405
};

// A refusal of the register, as the library reported it.
struct RegisterError {
    int32_t result = 0;    // the library's result code
    std::string text;      // GetErrorMessage, UTF-8
    int byte = -1;         // the register's own error number, -1 when the text is not the register's
};

struct Failure {
    std::string code;                     // an error kind's code
    std::string message;                  // empty: the kind's own sentence
    std::optional<bool> printed = false;  // whether anything fiscal was printed; nothing while not known
    std::string field;                    // the request's field at fault ("items[1].price")
    std::string step;                     // the step the register refused ("open", "items[0]", "close")
    std::string id;                       // the request whose outcome is not settled yet
    std::optional<RegisterError> reg;
    // Whether repeating may help, where it is not the kind's: a stored outcome that is final
    // never changes however often it is asked.
    std::optional<bool> retryable;
    int retryAfter = 0;                   // seconds for Retry-After, where not the usual
};

// Seconds a client waits before repeating a request the service could not take now.
constexpr int kRetryAfterSeconds = 2;

Answer succeeded(nlohmann::json body);
Answer failed(const Failure& failure);
// The same failure as its error object alone (stored requests show it).
nlohmann::json errorObject(const Failure& failure);

// The kind of a library result; for NORVEX_ERR_OTHER (65535) the GetErrorMessage text tells it.
std::string kindOf(int32_t result, const std::string& text);
// The register's error number for one of its catalogue texts, -1 for another text.
int registerErrorNumber(const std::string& text);
// The text GetErrorMessage gives for one of the register's catalogue errors (UTF-8).
std::string registerErrorText(int32_t error);
// Whether the kind exists (the table holds every code the service may answer with).
bool knownKind(const std::string& code);

// A time as ISO 8601 in this computer's zone: "2026-12-13T14:05:11+03:00".
std::string isoTime(std::time_t t);

} // namespace Orn::Tools::Serve
