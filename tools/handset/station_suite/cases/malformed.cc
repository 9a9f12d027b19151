// malformed: requests no handset would send, read the station's way.
#include "tools/handset/station_suite/cases/groups.h"
#include "tools/handset/suite/wire_literals.h"

namespace basestation {

// Count and digit bytes are worth their code minus 48, and digits run from the least significant.
// So '/' (47) is a count of -1, a NUL is -48, ';' (59) is 11 and 'A' (65) is the digit 17, which
// comes back as I271. 99999999999 less 23 times 2^32 leaves 1215752191, sent back reversed behind
// ':' for ten digits. Steps with anyReply name no expected bytes, only that a reply comes.
std::vector<ConformCase> malformedGroup() {
  // The literal with \x80 is split because a hex escape would also swallow the digits after it.
  // That count is below zero, so the argument takes two bytes and the integers start at "5550001":
  // '5' stands as the type, '5' is the count and 50001 the digits, giving I550001. I13 follows as
  // the second integer, and I221 is not echoed.
  return {
      wireCase("malformed.count-below-zero", "field-count-signed",
               "Counts below zero read as empty, two bytes: S/CNX RQI11 and an argument count of "
               "0x80",
               {exchange("S/CNX RQI11", kEmptyWire), exchange("S4CALLS\x80"
                                                              "5550001I13I221",
                                                              "S4BUSYS0I550001I13")}),
      wireCase(
          "malformed.letters-not-examined", "field-type-letter-ignored",
          "Field type letters are not examined",
          {exchange("X6CNX RQX11", kCnxOkWire), exchange("S4CALLX75550001Y13Z221", kAcceptedWire)}),
      wireCase("malformed.digits-not-validated", "field-digit-any-byte",
               "A digit byte counts as its value minus 48: I1A is 17",
               {exchange("S4CALLS75550001I1AI10", "S8GROGIZLAH42806949Q027E12")}),
      wireCase("malformed.integer-wraps", "field-integer-wrap",
               "Eleven digits wrap modulo 2^32: 99999999999 is 1215752191",
               {exchange("S4CALLS75550001I;99999999999I10", "S8ACCEPTEDS75550001I:1912575121I10")}),
      wireCase("malformed.zero-digit-count", "field-zero-digits",
               "I0 reads as 0 and takes two bytes",
               {exchange("S4CALLS75550001I0I13", "S8EDSIDJYIL83000432H32R75")}),
      wireCase("malformed.nul-bytes", "field-count-signed", "Ten NUL bytes get S0I10I10",
               {exchange(std::string(10, '\0'), kEmptyWire)}),
      wireCase("malformed.negative-integer-count", "field-integer-count-negative",
               "An integer count below zero: one reply", {anyReply("S4CALLS75550001I/1I11")}),
      wireCase("malformed.string-past-end", "field-past-end",
               "A number whose count runs past the bytes sent: one reply",
               {anyReply("S4CALLS95550001")}),
      wireCase("malformed.integer-past-end", "field-past-end",
               "An integer whose count runs past the bytes sent: one reply",
               {anyReply("S4CALLS75550001I13I5")}),
      wireCase("malformed.long-argument", "message-text-length",
               "A number of 30 characters, past the argument's 21: one reply",
               {anyReply("S4CALLSN555000112345678901234567890123I10I10")}),
  };
}

}  // namespace basestation
