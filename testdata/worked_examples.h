// The shared rows of worked_examples.def as C++ tables, for the unit tests
// and the benchmarks.
#pragma once

#include <ostream>
#include <string>

#include "protocol/message.h"

namespace basestation {

// A message and its exact wire text.
struct WireExample {
  const char* label;
  Message message;
  const char* wire;
};

// How a parameterised test shows a WireExample: its name is the row's label
// (ExampleLabel, for INSTANTIATE_TEST_SUITE_P), its value the wire text.
struct ExampleLabel {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return info.param.label;
  }
};
inline void PrintTo(const WireExample& example, std::ostream* os) {
  *os << example.wire;
}

// A request as it arrives and the one reply the station sends for it.
struct ExchangeExample {
  const char* label;
  const char* request;
  const char* reply;
};

#define WIRE_EXAMPLE(label, command, argument, param1, param2, wire) \
  {label, {command, argument, param1, param2}, wire},
#define EXCHANGE(label, request, reply)
inline const WireExample kWireExamples[] = {
#include "testdata/worked_examples.def"
};
#undef WIRE_EXAMPLE
#undef EXCHANGE

#define WIRE_EXAMPLE(label, command, argument, param1, param2, wire)
#define EXCHANGE(label, request, reply) {label, request, reply},
inline const ExchangeExample kExchangeExamples[] = {
#include "testdata/worked_examples.def"
};
#undef WIRE_EXAMPLE
#undef EXCHANGE

}  // namespace basestation
