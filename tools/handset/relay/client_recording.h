// One client's recording with --record: its session as script lines,
// written to its own file as they come. A recording that fails is told on
// the live view and ends; the traffic goes on.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/handset/relay/live_view.h"
#include "tools/handset/relay/recorder.h"
#include "tools/handset/system/record_file.h"

namespace basestation {

class ClientRecording {
 public:
  // The recording of client `client` in `path`, told on `view`.
  ClientRecording(int client, std::string path, LiveView& view);

  // Opens the file and writes the script's header, which names `station`.
  // Each call is false when the recording failed just now (told; nothing
  // more is recorded).
  bool open(const std::string& station);
  bool request(std::string_view bytes);
  bool reply(std::string_view bytes);
  // The relay answered for the station (--replace-reply): `note`, a comment
  // before the turn it answered; `directive`, how it ended the session
  // instead of a reply (close, reset), or empty.
  void answered(const std::string& note, const std::string& directive);
  // The client closed or reset its connection.
  void clientClosed();
  // ... while held for the station: nothing it sent was forwarded.
  void leftHeld();
  // Ends the script and closes the file, then the recorded event; false when
  // the recording was not written whole (told).
  bool close();

 private:
  // Writes the lines made so far.
  bool write();
  // Tells that the recording cannot be written, and why.
  void cannotWrite(const std::string& error);

  int client_;
  std::string path_;
  LiveView& view_;
  std::optional<SessionRecording> recording_;  // while its file takes it
  std::unique_ptr<RecordFile> file_;
  std::size_t dropped_ = 0;  // bytes a FIFO's reader did not take in time
};

}  // namespace basestation
