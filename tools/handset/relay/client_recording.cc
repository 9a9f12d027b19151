#include "tools/handset/relay/client_recording.h"

#include <utility>

#include "tools/handset/wire/wire_text.h"

namespace basestation {

ClientRecording::ClientRecording(int client, std::string path, LiveView& view)
    : client_(client), path_(std::move(path)), view_(view) {}

void ClientRecording::cannotWrite(const std::string& error) {
  view_.tell("client " + std::to_string(client_) + ": cannot write the recording " + quoted(path_) +
             ": " + error);
}

bool ClientRecording::open(const std::string& station) {
  auto file = std::make_unique<RecordFile>();
  std::string error;
  if (!file->open(path_, error)) {
    cannotWrite(error);
    return false;
  }
  file_ = std::move(file);
  recording_.emplace("client " + std::to_string(client_) +
                     " through handset relay to the station at " + station +
                     "; replay: handset script FILE, or handset serve FILE for a handset");
  return write();
}

bool ClientRecording::request(std::string_view bytes) {
  if (!recording_) return true;
  recording_->request(bytes);
  return write();
}

bool ClientRecording::reply(std::string_view bytes) {
  if (!recording_) return true;
  recording_->reply(bytes);
  return write();
}

void ClientRecording::answered(const std::string& note, const std::string& directive) {
  if (recording_) recording_->answered(note, directive);
}

void ClientRecording::clientClosed() {
  // Writes nothing itself: lines that follow from it go out with the next write().
  if (recording_) recording_->clientClosed();
}

void ClientRecording::leftHeld() {
  if (recording_) recording_->leftHeld();
}

bool ClientRecording::write() {
  const std::string lines = recording_->take();
  if (lines.empty()) return true;
  std::size_t written = 0;
  std::string error;
  // A short write is no failure: of 500 bytes with 420 taken, 80 are added to dropped_ and the
  // call still succeeds.
  if (!file_->write(lines, written, error)) {
    cannotWrite(error);
    recording_.reset();
    file_.reset();
    return false;
  }
  // A FIFO whose reader lags loses what it does not take now: the traffic
  // does not wait for it.
  dropped_ += lines.size() - written;
  return true;
}

bool ClientRecording::close() {
  if (!recording_) return true;
  recording_->end();
  if (!write()) return false;
  std::string error;
  if (!file_->close(error)) {
    cannotWrite(error);
    return false;
  }
  // A recording that lost bytes says so where it says where it went: it
  // does not replay as the session.
  const bool whole = dropped_ == 0;
  const std::string lost = std::to_string(dropped_) + " bytes dropped: the reader was not reading";
  if (!whole) {
    view_.tell("client " + std::to_string(client_) + ": " + std::to_string(dropped_) +
               " bytes of the recording " + quoted(path_) + " dropped: the reader was not reading");
  }
  view_.emitEnd(client_, "recorded",
                (whole ? "in " : "in part in ") + quoted(path_) + (whole ? "" : ", " + lost),
                [&](JsonObject& o) {
                  o.text("file", path_).integer("dropped_bytes", static_cast<long long>(dropped_));
                });
  return whole;
}

}  // namespace basestation
