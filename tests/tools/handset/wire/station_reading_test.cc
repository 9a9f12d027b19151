// The relay's client checks: each rule the station relies on, broken alone
// and in the sequences a real client makes, and kept quiet for a client that
// keeps them all.
#include "tools/handset/wire/station_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace basestation {
namespace {

using namespace std::string_literals;

// Who sent a receive, and what.
struct Step {
  char side;  // 'c' the client, 's' the station
  std::string bytes;
  int segments = -1;  // a client receive's data segments; -1: not known
};

// The note ids of every client receive, joined by "," within a receive (each
// id once) and ";" between receives.
std::string notesOf(const std::vector<Step>& steps) {
  ClientChecks checks;
  std::string all;
  bool first = true;
  for (const Step& step : steps) {
    if (step.side == 's') {
      checks.reply(step.bytes);
      continue;
    }
    std::string ids;
    for (const ClientNote& note : checks.request(step.bytes, step.segments)) {
      ids += (ids.empty() ? "" : ",") + std::string(clientNoteId(note));
      EXPECT_FALSE(note.text.empty()) << clientNoteId(note);
    }
    all += (first ? "" : ";") + ids;
    first = false;
  }
  return all;
}

TEST(ClientChecks, NotesEachBrokenRuleOnTheReceiveThatBreaksIt) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string notes;
  };
  const Case cases[] = {
      {"one request after each reply",
       {{'c', "S6CNX RQI10"},
        {'s', "S6CNX OKI10I46976"},
        {'c', "S4CALLS75550001I13I221"},
        {'s', "S8ACCEPTEDS75550001I13I221"}},
       ";"},
      {"a request before the reply",
       {{'c', "S6CNX RQI10"},
        {'c', "S4CALLS75550001I10I10"},
        {'s', "S6CNX OKI10I46976"},
        {'s', "S8ACCEPTEDS75550001I10I10"},
        {'c', "S6CNX RQI10"}},
       ";pipelined;"},
      {"a reply cut by TCP answers once it is whole",
       {{'c', "S6CNX RQI10"},
        {'s', "S6CNX OK"},
        {'c', "S6CNX RQI10"},
        {'s', "I10I46976"},
        {'s', "S6CNX OKI10I46976"},
        {'c', "S6CNX RQI10"}},
       ";pipelined;"},
      {"two messages in one receive", {{'c', "S6CNX RQI10S6CNX RQI10"}}, "several_messages"},
      {"bytes after the message", {{'c', "S6CNX RQI10xy"}}, "trailing_bytes"},
      {"a message split over two receives",
       {{'c', "S4CALLS7555"}, {'c', "0001I10I10"}},
       "past_end;split"},
      {"a cut piece that nothing finishes is malformed, and the next judged afresh",
       {{'c', "S4CA"}, {'s', "S0I10I10"}, {'c', "X6CNX RQI10"}},
       "past_end,unknown_name;kind"},
      {"a name that is not the protocol's", {{'c', "S4DIALI10I10"}}, "unknown_name"},
      {"a split message read whole: the next request is no pipelining",
       {{'c', "S4C"},
        {'c', "ALLS75550001I13I221"},
        {'s', "S8ACCEPTEDS75550001I13I221"},
        {'c', "S4CALLS75550002I13I221"}},
       "past_end,unknown_name;split;"},
      {"a split message whose first piece the station answered alone",
       {{'c', "S4C"},
        {'s', "S0I10I10"},
        {'c', "ALLS75550001I13I221"},
        {'s', "S0I10I10"},
        {'c', "S6CNX RQI10"}},
       "past_end,unknown_name;split;"},
      {"a split message whose rest came while the answer to its first piece did",
       {{'c', "S4C"}, {'s', "S0I1"}, {'c', "ALLS75550001I13I221"}, {'s', "0I10"}},
       "past_end,unknown_name;split"},
      {"a reply that never makes a message answers no less",
       {{'c', "S6CNX RQI11"},
        {'s', "hello"},
        {'c', "S6CNX RQI11"},
        {'s', "S6CNX OKI10I46976"},
        {'c', "S6CNX RQI11"}},
       ";;"},
      {"malformed as decode says",
       {{'c', "S6CNX RQI1x"}, {'s', "S6CNX OKI10I46976"}, {'c', "S0I10I10"}},
       "digit;"},
  };
  for (const Case& c : cases) EXPECT_EQ(notesOf(c.steps), c.notes) << c.what;
}

// A request is one send: pieces that one receive read whole are told by
// their segments, and a handset that keeps the rules is never called split,
// a pipelining one included (its rule is another).
TEST(ClientChecks, SegmentsTellASendInPiecesThatOneReceiveReadWhole) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string notes;
  };
  const std::string cnx = "S6CNX RQI10";
  const std::string cnxOk = "S6CNX OKI10I46976";
  const std::string call = "S4CALLS75550001I13I221";
  const Case cases[] = {
      {"one send, one segment", {{'c', cnx, 1}, {'s', cnxOk}, {'c', call, 1}}, ";"},
      {"not known: read as it comes", {{'c', cnx, -1}, {'s', cnxOk}, {'c', call, -1}}, ";"},
      {"counted with an earlier receive", {{'c', cnx, 0}}, ""},
      {"two sends read at once", {{'c', cnx, 2}}, "split"},
      {"the second request in three sends",
       {{'c', cnx, 1}, {'s', cnxOk}, {'c', call, 3}},
       ";split"},
      {"two requests, one send each, read at once", {{'c', cnx + call, 2}}, "several_messages"},
      {"two requests, the second in two sends", {{'c', cnx + call, 3}}, "split,several_messages"},
      {"a pipelined request in one send", {{'c', cnx, 1}, {'c', call, 1}}, ";pipelined"},
      {"a pipelined request in two sends", {{'c', cnx, 1}, {'c', call, 2}}, ";split,pipelined"},
      {"pieces read at once, the rest still coming: cut by the split alone",
       {{'c', "S4CALLS7555", 2}, {'c', "0001I13I221", 1}},
       "split;split"},
      {"a malformed request in two sends is malformed too",
       {{'c', "S6CNX RQX10", 2}},
       "split,kind"},
  };
  for (const Case& c : cases) EXPECT_EQ(notesOf(c.steps), c.notes) << c.what;
}

// A note says what the station may do whenever the timing falls so; only
// what the receives showed is told as done.
TEST(ClientChecks, NotesSayWhatMayHappenUnlessItWasSeen) {
  // Keeps the last note's text alone. The first piece of a split message earns notes of its own,
  // and they must not hide the one on the second piece.
  const auto textOf = [](const std::vector<Step>& steps) {
    ClientChecks checks;
    std::string last;
    for (const Step& step : steps) {
      if (step.side == 's') {
        checks.reply(step.bytes);
        continue;
      }
      for (const ClientNote& note : checks.request(step.bytes)) last = note.text;
    }
    return last;
  };
  EXPECT_EQ(textOf({{'c', "S4C"}, {'c', "ALLS75550001I13I221"}}),
            "one message split over several receives: the station may read each piece as a "
            "request of its own and answer each, whenever the timing falls so");
  // The reply between the two pieces is the proof that the station read "S4C" by itself, so the
  // text changes from "may" to what happened.
  EXPECT_EQ(textOf({{'c', "S4C"}, {'s', "S0I10I10"}, {'c', "ALLS75550001I13I221"}}),
            "one message split over several receives: the station read the first piece alone "
            "as a request of its own and answered it");
  EXPECT_EQ(textOf({{'c', "S6CNX RQI11"}, {'c', "S4CALLS75550001I13I221"}}),
            "a request sent before the whole reply to the previous one arrived: the station may "
            "read both in one receive and answer only the first, whenever the timing falls so");
}

// The last text ends in "I1", a count of one digit without the digit, so its second message is not
// whole and is left out of the count.
TEST(ClientChecks, CountsWholeMessages) {
  EXPECT_EQ(wholeMessages(""), 0);
  EXPECT_EQ(wholeMessages("S6CNX RQI10"), 1);
  EXPECT_EQ(wholeMessages("S6CNX RQI10S0I10I10"), 2);
  EXPECT_EQ(wholeMessages("S6CNX RQI10S0I1"), 1);
}

}  // namespace
}  // namespace basestation
