// What `handset serve` prints and writes: one line (or JSON object) per
// client event on standard output, the JUnit report when asked for, and the
// tally the exit status comes from. Shared by every client's thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "tools/handset/reports/junit.h"
#include "tools/handset/serve/player.h"

namespace basestation {

// The readable line of `turn` ("#1 3: cnx 1 => CNX OK  param1=0 param2=6796").
std::string turnLine(const Turn& turn);
// The same as one JSON object.
std::string turnJson(const Turn& turn);

class ServeReport final : public ServeEvents {
 public:
  // `junitPath` empty: no JUnit report. `suite` names the script in it.
  ServeReport(std::FILE* out, bool json, const std::string& suite, const std::string& junitPath);

  void connected(int client) override;
  void turn(const Turn& turn) override;
  void ended(int client, bool held, int lines) override;
  // A client turned away because too many are being served.
  void turnedAway(int client, int serving);

  // True once a client ended with every line held and none failed.
  bool allHeld() const;
  int clients() const;

  // Writes the JUnit report, if any: false with the reason written to `err`.
  bool finish(double seconds, std::FILE* err);

 private:
  void write(const std::string& line);

  mutable std::mutex mutex_;
  std::FILE* out_;
  bool json_;
  std::optional<JunitReport> junit_;
  int clients_ = 0;
  int failedClients_ = 0;
};

}  // namespace basestation
