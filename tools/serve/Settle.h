#pragma once
// Whether a request whose answer was lost was performed, told by the register's numbers and
// the ledger.
//
// The register numbers what it prints: a receipt's close takes the next receipt number and the
// next document number; a cash move and a report take the next document number. Each number
// moves on by one exactly when a document of its kind is printed and nothing else moves it: an
// annulled receipt takes none (the next receipt opened gets its number again), and OpenDLL sets
// the register so that a Z report does not set the receipt number back (value 58 := 0).
// GetNumbers gives the last of each (the next less one) in 16 bits.
//
// Receipt A, whose close went out. N is the number A held while it was open (read right after
// its open, stored in the ledger before the close). While A is open the next receipt number is N
// and only A's close can move it. So after the close went out, either the close was performed
// (A is printed with N, the next number is N + 1), or A stayed open until it was annulled (by the
// service, or by OpenDLL at the next start) and the next receipt opened gets N again.
//   - The last receipt number still N - 1: nothing has taken N, A is not printed.
//   - It moved: N was taken by A or by a receipt opened after A was annulled. Every receipt the
//     service prints records the number it took before its close goes out, and the service is
//     the register's only user, so a later receipt took N exactly when a printed request run
//     after A holds N in the ledger.
//   A is printed  <=>  the last receipt number is not N - 1, and no printed request run after A
//   holds N.
//
// Cash move or report C. D is the last document number read before C's command went out, with
// nothing else sent in between (one request at a time). The same argument with D + 1 in place of
// N: C is performed  <=>  the last document number is not D, and no printed request run after C
// holds D + 1. A report takes its number when its printing ends, after its answer: while it may
// still be printing, an unmoved number proves nothing (the caller waits that long before it
// believes one).
//
// The numbers wrap (receipts at 9999, both fields at 16 bits); equality stays right while fewer
// than that many documents print between the request and its settlement. The service's gate
// keeps that at none: it settles a lost outcome before it sends anything for another request, so
// the second half of each rule only matters for what printed otherwise (another ledger's
// requests, or a later version's).
namespace Orn::Tools::Serve {

struct Evidence {
    bool receipt = true;        // judged by the receipt's own number, else by the document before it
    long long recorded = -1;    // N, or D
    long long registerNow = -1; // the register's last receipt (or document) number now
    bool takenByLater = false;  // a printed request run after this one holds numberInQuestion()
};

constexpr long long kNumberSpan = 0x10000;   // GetNumbers' fields are 16 bits wide

// The number the request took if it was performed: N, or D + 1.
inline long long numberInQuestion(const Evidence& e) {
    return e.receipt ? e.recorded : (e.recorded + 1) % kNumberSpan;
}

// What the register showed before the request could have printed: N - 1, or D.
inline long long numberBefore(const Evidence& e) {
    return e.receipt ? (e.recorded + kNumberSpan - 1) % kNumberSpan : e.recorded;
}

inline bool performed(const Evidence& e) { return e.registerNow != numberBefore(e) && !e.takenByLater; }

} // namespace Orn::Tools::Serve
