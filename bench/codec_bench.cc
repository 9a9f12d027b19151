// Microbenchmarks of the wire codec and of the station's request path without
// sockets. Each benchmark first checks that its path still gives the known
// answer and reports an error otherwise, so a fast but wrong path cannot pass.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_reporter.h"
#include "protocol/message.h"
#include "station/connection.h"
#include "station/text_buffer.h"
#include "testdata/worked_examples.h"

namespace basestation {
namespace {

void encodeExample(benchmark::State& state, const WireExample& example) {
  char out[kMaxWireSize];
  encodeMessage(example.message, out);
  if (std::strcmp(out, example.wire) != 0) {
    state.SkipWithError("encodeMessage gives the wrong wire text");
    return;
  }
  for (auto _ : state) {
    encodeMessage(example.message, out);
    char* written = out;
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
}

void decodeExample(benchmark::State& state, const WireExample& example) {
  const std::size_t length = std::strlen(example.wire);
  if (decodeMessage(example.wire, length) != example.message) {
    state.SkipWithError("decodeMessage gives the wrong record");
    return;
  }
  for (auto _ : state) {
    Message decoded = decodeMessage(example.wire, length);
    benchmark::DoNotOptimize(decoded);
  }
}

// What Connection::service() does between its receive and its send: decode
// the request from the zero-filled 100-byte receive buffer, choose the reply,
// encode it and measure the text to send.
void requestPath(benchmark::State& state, const ExchangeExample& exchange) {
  char received[kRequestBufferSize] = {};
  const std::size_t length = std::strlen(exchange.request);
  std::memcpy(received, exchange.request, length);
  // One number buffer for every turn, as a connection keeps its own across
  // turns; sized as the connection sizes it.
  static TextBuffer lastCalled(kArgumentChars);
  char reply[kRequestBufferSize];
  const auto turn = [&] {
    const Message request = decodeMessage(received, length);
    return encodeMessage(replyTo(request, lastCalled), reply);
  };
  if (turn() != std::strlen(exchange.reply) || std::strcmp(reply, exchange.reply) != 0) {
    state.SkipWithError("the request path gives the wrong reply");
    return;
  }
  for (auto _ : state) {
    std::size_t toSend = turn();
    benchmark::DoNotOptimize(toSend);
    benchmark::ClobberMemory();
  }
}

void registerBenchmarks() {
  for (const WireExample& example : kWireExamples) {
    benchmark::RegisterBenchmark(("encode/" + std::string(example.label)).c_str(), encodeExample,
                                 example);
  }
  for (const WireExample& example : kWireExamples) {
    benchmark::RegisterBenchmark(("decode/" + std::string(example.label)).c_str(), decodeExample,
                                 example);
  }
  for (const ExchangeExample& exchange : kExchangeExamples) {
    benchmark::RegisterBenchmark(("request_path/" + std::string(exchange.label)).c_str(),
                                 requestPath, exchange);
  }
}

}  // namespace
}  // namespace basestation

int main(int argc, char** argv) {
  using namespace basestation;
  registerBenchmarks();
  RecordingReporter reporter;
  return runBenchmarks(argc, argv, reporter, "path") ? 0 : 1;
}
