// Where a client breaks the rules the station relies on, judged from what
// it sends and when: one receive is one request, sent only once the previous
// reply has arrived, holding one well-formed message of the protocol.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace basestation {

// One rule broken: `id` names the case for scripts (decode's note names, and
// "pipelined", "several_messages", "split"), `text` tells people.
struct ClientNote {
  std::string id;
  std::string text;
};

// The checks for one client's session, fed each receive of either side in
// the order they happened.
class ClientChecks {
 public:
  // The notes on one receive from the client, as the station will read it,
  // each case once.
  std::vector<ClientNote> request(std::string_view bytes);
  // One receive from the station: replies that arrived.
  void reply(std::string_view bytes);

 private:
  int unanswered_ = 0;    // requests the station has not answered yet
  std::string partial_;   // a request cut short so far
  std::string replying_;  // a reply cut short so far
};

// How many whole messages follow one another from the start of `bytes`.
int wholeMessages(std::string_view bytes);

}  // namespace basestation
