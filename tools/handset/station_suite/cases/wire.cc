// wire: what a station answers to each request it understands, and to names
// it does not.
#include "tools/handset/station_suite/cases/groups.h"
#include "tools/handset/suite/wire_literals.h"

namespace basestation {

namespace {

// Wire bytes from a literal, NUL bytes included.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
  // N counts the literal's closing NUL, hence N - 1. The length is passed because a string built
  // from the pointer alone would stop at the first NUL inside the text. In a literal given here,
  // \0 must not be followed by an octal digit, which would become part of the escape.
  return std::string(text, N - 1);
}

// Names of the message table the station answers with the empty reply, as
// requests with the fields each name carries.
std::vector<CaseStep> tableNames() {
  // One step a name, so a single case sends them all in the order listed.
  std::vector<CaseStep> steps;
  // The literals are wrapped in std::string because a braced list in a range-for needs one element
  // type. The byte after each S must match the length of the text that follows: 8 for NET BUSY, 9
  // for DECONN OK. A wrong count would test a misread request instead of the name.
  for (const std::string& request :
       {kCnxOkWire, std::string("S8NET BUSYI11I12"), std::string("S9DECONN OKI10I10"),
        kAcceptedWire, std::string("S4BUSYS75550002I10I10"),
        std::string("S7UNREACHS75550001I10I10"), std::string("S3ENDS75550001I10I10"),
        std::string("S3NYII10I10"), std::string("S8SHUTDOWNI10I10")}) {
    steps.push_back(exchange(request, kEmptyWire));
  }
  return steps;
}

}  // namespace

// A string is S, a count byte and its text; an integer is I, a count byte and its digits, least
// significant first, each byte worth its code minus 48. I46976 is therefore 6796. A negative
// number has every digit negative: '+' (43) is -5, and "./" is -2 then -1, that is -12. Counts
// above nine go on through the character codes: ':' is 10, ';' 11, 'E' 21 and 'X' 40.
std::vector<ConformCase> wireGroup() {
  // Several cases sit just beside the accepted number or name. 555000 and 55500010 are one
  // character shorter and one longer than 5550001, so a comparison that stops at the shorter text,
  // or after seven characters, would wrongly accept one of them. "CALL " with its space has a
  // count of 5 and is another name than CALL. In nul-in-argument the count of 8 covers seven
  // digits and the NUL, while the number comes back with a count of 7. Where integers are echoed,
  // the request's integer bytes are repeated unchanged in the expected reply.
  return {
      wireCase("wire.cnx-rq", "reply-cnx-ok",
               "CNX RQ is confirmed: S6CNX RQI11 gets S6CNX OKI10I46976",
               {exchange(kCnxRqWire, kCnxOkWire)}),
      wireCase("wire.call-accepted", "reply-call-accepted",
               "CALL to 5550001 is ACCEPTED with its number and integers",
               {exchange(kCallWire, kAcceptedWire)}),
      wireCase("wire.call-busy", "reply-call-busy",
               "CALL to 5550002 is BUSY with its number and integers",
               {exchange("S4CALLS75550002I13I221", "S4UNJGX92534140H04J848")}),
      wireCase("wire.other-name", "reply-empty", "DECONN RQ gets the empty reply S0I10I10",
               {exchange("S9DECONN RQI10I10", kEmptyWire)}),
      wireCase("wire.cnx-rq-any-integer", "reply-cnx-ok",
               "CNX RQ with 0, -5 and the 32-bit extremes: always CNX OK 0 6796",
               {exchange("S6CNX RQI10", kCnxOkWire), exchange("S6CNX RQI1+", kCnxOkWire),
                exchange("S6CNX RQI:7463847412", kCnxOkWire),
                exchange("S6CNX RQI:(,*-(,),/.", kCnxOkWire)}),
      wireCase("wire.call-any-integers", "field-integer",
               "CALL to 5550001 with 0, negatives, ten digits and the 32-bit extremes: integers "
               "echoed, least significant digit first",
               {exchange("S4CALLS75550001I10I10", "S8IYIXZBKAJ48135344T70S33"),
                exchange("S4CALLS75550001I1/I2./", "S8ACCEPTEDS75550001I1/I2./"),
                exchange("S4CALLS75550001I:0987654321I:0'()*+,-./",
                         "S8ACCEPTEDS75550001I:0987654321I:0'()*+,-./"),
                exchange("S4CALLS75550001I:(,*-(,),/.I:7463847412",
                         "S8ACCEPTEDS75550001I:(,*-(,),/.I:7463847412")}),
      wireCase("wire.call-prefix", "reply-call-busy",
               "CALL to 555000, a prefix of the accepted number, is BUSY",
               {exchange("S4CALLS6555000I10I10", "S4WBTBZ5462256S52Z67")}),
      wireCase("wire.call-longer", "reply-call-busy",
               "CALL to 55500010, which starts with the accepted number, is BUSY",
               {exchange("S4CALLS855500010I10I10", "S4BRJZV472787368J04B25")}),
      wireCase("wire.call-empty-number", "reply-call-busy", "CALL to the empty number is BUSY",
               {exchange("S4CALLS0I17I10", "S4BUSYS0I17I10")}),
      wireCase("wire.call-long-number", "reply-call-busy",
               "CALL to numbers of 11 and 21 characters: BUSY, echoed whole",
               {exchange("S4CALLS;55500010000I10I10", "S4BUSYS;55500010000I10I10"),
                exchange("S4CALLSE555000123456789012345I13I221",
                         "S4BUSYSE555000123456789012345I13I221")}),
      wireCase("wire.nul-in-argument", "field-string-nul",
               "A NUL ends the argument: 5550001 then NUL is ACCEPTED as 5550001",
               {exchange(bytes("S4CALLS85550001\0I13I221"), kAcceptedWire)}),
      wireCase("wire.table-names", "reply-empty",
               "Every other name of the message table gets S0I10I10", tableNames()),
      wireCase("wire.unknown-names", "reply-empty",
               "Unknown names, also one of 40 characters, get S0I10I10",
               {exchange("S5HELLOI11I12", kEmptyWire),
                exchange("SXCALLCALLCALLCALLCALLCALLCALLCALLCALLCALLI10I10", kEmptyWire),
                exchange("S5CALL S75550001I10I10", kEmptyWire)}),
      wireCase("wire.empty-name", "reply-empty", "The empty name gets S0I10I10",
               {exchange("S0I11I12", kEmptyWire)}),
      wireCase("wire.names-case", "message-name-exact",
               "Names compare case-sensitively: cnx rq, call and Call get S0I10I10",
               {exchange("S6cnx rqI11", kEmptyWire), exchange("S4callS75550001I13I221", kEmptyWire),
                exchange("S4CallS75550001I10I10", kEmptyWire)}),
  };
}

}  // namespace basestation
