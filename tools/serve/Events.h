#pragma once
// What a register's worker tells the service's front besides the answers to its requests: a JSON
// object whose "event" is one of these. The front keeps what they say for GET /registers, the
// metrics and the status page, so that none of them has to ask a register that may be busy.
namespace Orn::Tools::Serve::Events {

// A receipt's outcome: "id", "outcome" ("printed", counted once a receipt, or the error code of
// an answer), and for a printed one "receiptNumber", "total", "at".
constexpr const char* kReceipt = "receipt";
// A request's outcome told after the fact (its answer lost, or its worker gone in the middle):
// "kind", "outcome" ("printed", "not_printed" or "unknown").
constexpr const char* kSettled = "settled";
// What a request showed of the register: "up" (it answered), "paper" ("out" or "loaded") where
// it showed.
constexpr const char* kEvidence = "evidence";
// The request whose outcome holds the register changed: "id", "" once none does.
constexpr const char* kSettling = "settling";
// The register's state read between requests: "up", and while up "paper", "shift" ("open",
// "openedAt", "expiresAt", "age" in seconds by the register's clock), "serialNumber".
constexpr const char* kReading = "reading";
// The register's line: "state" ("open"; "reconnecting" while it is opened again; "unreachable"
// once attempts keep failing at the longest pause), "since" (when it opened, or was lost),
// "attempts" (failed in a row), "error" ("reason", "message", "at": why it was lost or did not
// open), "nextAttemptAt".
constexpr const char* kLine = "line";
// The request that holds the register: "id", "" once it is done.
constexpr const char* kRunning = "running";
// The worker lives (sent every second whatever the register does).
constexpr const char* kAlive = "alive";
// The chain's store's sender (norvex serve --store): "backlog" (documents not yet in the chain's
// database), "oldestUnsent" and "lastSent" (Unix times, null for none), "connected", "aside"
// (documents the database kept aside since the start), "message" (why it cannot send).
constexpr const char* kStore = "store";
// The worker has tried its register's line once (and settled what was left open when it
// opened): it takes requests now, refusing them at once while the line is not open.
constexpr const char* kReady = "ready";
// The worker stops (a stop signal came): it answers what it was sent until the front closes its
// socket, taking nothing more, and ends.
constexpr const char* kStopping = "stopping";
// The worker cannot serve its register: "message" says why; it ends after this.
constexpr const char* kFailed = "failed";

} // namespace Orn::Tools::Serve::Events
