/*
 * Turns exchanges, raw wire bytes and load-run records into the text or JSON that the handset
 * reports. Single messages share messageJson, so a decoded message and a reply have the same
 * leading members. Both load reports start from one tally over the clients' call records and use
 * the same latency summary, so their totals agree; they differ in how reply names are shown and in
 * the detail given for each handset.
 */
#include "tools/handset/output/lines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "tools/handset/wire/numbers.h"
#include "tools/handset/wire/wire_check.h"
#include "tools/handset/wire/wire_text.h"

namespace basestation {

namespace {

double toSeconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// "1 call", "2 calls".
std::string counted(long long count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// One row of the load table: a name column, then a right-aligned count.
std::string tableRow(const std::string& name, long long count) {
  char row[96];
  std::snprintf(row, sizeof row, "%-20s %8lld\n", name.c_str(), count);
  return row;
}

// What a load run's records add up to, for either form of the report.
struct LoadTally {
  std::map<std::string, int> byName;  // replies by their name as received
  std::vector<double> latencies;      // seconds, every answered call
  int notEchoed = 0;
};

// `items` in their first order, each once.
std::vector<std::string> distinct(const std::vector<std::string>& items) {
  // A linear search for each item keeps the first-seen order, which a set would lose; meant for
  // short lists.
  std::vector<std::string> once;
  for (const std::string& item : items) {
    if (std::find(once.begin(), once.end(), item) == once.end()) once.push_back(item);
  }
  return once;
}

// A message's fields and the wire bytes it came in.
JsonObject messageJson(const Message& message, std::string_view wire) {
  JsonObject object;
  object.text("name", fieldText(message.command))
      .text("argument", fieldText(message.argument))
      .integer("param1", message.param1)
      .integer("param2", message.param2)
      .text("wire", wire);
  return object;
}

LoadTally tallyLoad(const std::vector<ClientRecord>& clients) {
  LoadTally tally;
  for (const ClientRecord& client : clients) {
    for (const CallRecord& call : client.calls) {
      // A name not seen before starts at zero. Each call record adds one count and one latency, so
      // the number of latencies is also the number of answered calls.
      ++tally.byName[call.replyName];
      tally.latencies.push_back(toSeconds(call.latency));
      if (!call.echoed) ++tally.notEchoed;
    }
  }
  return tally;
}

}  // namespace

std::string replyLine(const RequestReply& exchange, bool showWire) {
  const std::string readable = readableMessage(replyOf(exchange));
  return showWire ? escape(exchange.received) + '\t' + readable : readable;
}

std::string decodeLine(std::string_view wire) {
  std::vector<std::string> texts;
  for (const WireNote& note : inspectWire(wire)) texts.push_back(note.text);
  std::string line = readableMessage(decodeMessage(wire));
  // The first note opens the bracket and later ones follow a semicolon: notes a, b, a give "  (a;
  // b)". With no notes the bracket is never opened, so the return below adds no closing one.
  const char* separator = "  (";
  for (const std::string& text : distinct(texts)) {
    line += separator + text;
    separator = "; ";
  }
  return texts.empty() ? line : line + ")";
}

JsonObject decodeJson(std::string_view wire) {
  std::vector<std::string> ids;
  // Repeats are dropped by flag id here, but by text in decodeLine, so the two forms may list
  // different numbers of notes.
  for (const WireNote& note : inspectWire(wire)) ids.push_back(wireFlagId(note.flag));
  std::string notes;
  for (const std::string& id : distinct(ids)) notes += (notes.empty() ? "" : ",") + jsonString(id);
  return messageJson(decodeMessage(wire), wire).raw("notes", "[" + notes + "]");
}

// Takes its own copy, because sorting would otherwise reorder the caller's list. No values give
// nullopt rather than zeros.
std::optional<LatencySummary> summarizeLatency(std::vector<double> seconds) {
  if (seconds.empty()) return std::nullopt;
  std::sort(seconds.begin(), seconds.end());
  // Interpolates between the two nearest sorted values. For 1, 2, 3, 4 the median has rank 0.5 * 3
  // = 1.5, halfway between the second and third values, so 2.5; p90 has rank 2.7, so 3.7.
  const auto at = [&](double fraction) {
    const double rank = fraction * static_cast<double>(seconds.size() - 1);
    const auto below = static_cast<std::size_t>(rank);
    // Keeps the upper index inside the list: with a single value both indexes are 0 and every
    // percentile is that value.
    const std::size_t above = std::min(below + 1, seconds.size() - 1);
    return seconds[below] + (seconds[above] - seconds[below]) * (rank - static_cast<double>(below));
  };
  return LatencySummary{seconds.front(), at(0.5), at(0.9), at(0.99), seconds.back()};
}

std::string formatLoadReport(const std::vector<ClientRecord>& clients, int calls,
                             const std::string& number, Clock::duration elapsed) {
  const LoadTally tally = tallyLoad(clients);
  std::map<std::string, int> byName;  // as shown: escaped, the empty name named
  for (const auto& [name, count] : tally.byName) {
    // Added rather than assigned, since different received names may be shown alike and then share
    // one row.
    byName[shownName(name)] += count;
  }
  // Widened before multiplying, so that a large run does not overflow int.
  const long long asked = static_cast<long long>(clients.size()) * calls;
  const long long answered = static_cast<long long>(tally.latencies.size());

  std::string report = counted(static_cast<long long>(clients.size()), "handset") + " x " +
                       counted(calls, "call") + " to " + escape(number) + ": " +
                       std::to_string(answered) + " of " + std::to_string(asked) + " replies in " +
                       formatFixed(toSeconds(elapsed), 1) + " s\n";
  report += "reply                   count\n";
  for (const auto& [name, count] : byName) report += tableRow(name, count);
  // Calls asked for but without a record, so the named rows and this one add up to `asked`.
  if (answered < asked) report += tableRow("(no reply)", asked - answered);
  // These calls are already counted under their reply names; this row is not a further share of
  // the total.
  if (tally.notEchoed > 0) report += tableRow("(not echoing call)", tally.notEchoed);
  if (const std::optional<LatencySummary> latency = summarizeLatency(tally.latencies)) {
    report += "latency (s)   min " + formatFixed(latency->min, 3) + "   p50 " +
              formatFixed(latency->p50, 3) + "   p90 " + formatFixed(latency->p90, 3) + "   p99 " +
              formatFixed(latency->p99, 3) + "   max " + formatFixed(latency->max, 3) + "\n";
  }
  return report;
}

std::string formatLoadJson(const std::vector<ClientRecord>& clients, int calls,
                           const std::string& number, Clock::duration elapsed) {
  const LoadTally tally = tallyLoad(clients);
  std::string handsets;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // Latencies of this handset alone, for its median; the percentiles further down cover all
    // handsets together.
    std::vector<double> own;
    long long reconnected = 0;
    for (const CallRecord& call : clients[i].calls) {
      own.push_back(toSeconds(call.latency));
      if (call.reconnected) ++reconnected;
    }
    JsonObject handset;
    // Handsets are numbered from 1 in the order of `clients`.
    handset.integer("handset", static_cast<long long>(i) + 1)
        .integer("replies", static_cast<long long>(own.size()))
        .integer("reconnected", reconnected);
    if (const std::optional<LatencySummary> summary = summarizeLatency(own)) {
      handset.number("median", summary->p50);
    } else {
      // Without replies there is no median, and null keeps that apart from a median of zero
      // seconds.
      handset.null("median");
    }
    if (clients[i].failure.empty()) {
      handset.null("failure");
    } else {
      handset.text("failure", clients[i].failure);
    }
    handsets += (i == 0 ? "" : ",") + handset.str();
  }
  JsonObject replies;
  // Uses the names as received, not the shown form of the text report, so names that share a row
  // there stay separate here; jsonString escapes them as keys.
  for (const auto& [name, count] : tally.byName) replies.integer(name, count);
  JsonObject summary;
  summary.integer("clients", static_cast<long long>(clients.size()))
      .integer("calls", calls)
      .text("number", number)
      .integer("asked", static_cast<long long>(clients.size()) * calls)
      .integer("answered", static_cast<long long>(tally.latencies.size()))
      .integer("not_echoing", tally.notEchoed)
      .number("seconds", toSeconds(elapsed))
      .raw("replies", replies.str());
  if (const std::optional<LatencySummary> latency = summarizeLatency(tally.latencies)) {
    JsonObject percentiles;
    percentiles.number("min", latency->min)
        .number("p50", latency->p50)
        .number("p90", latency->p90)
        .number("p99", latency->p99)
        .number("max", latency->max);
    summary.raw("latency", percentiles.str());
  } else {
    // The member is written even without replies, so readers find the same keys after each run.
    summary.null("latency");
  }
  summary.raw("handsets", "[" + handsets + "]");
  return summary.str() + "\n";
}

JsonObject replyJson(const RequestReply& exchange) {
  // `seconds` is the wait measured by the exchange, added after the members shared with
  // decodeJson.
  return messageJson(replyOf(exchange), exchange.received)
      .number("seconds", toSeconds(exchange.waited));
}

}  // namespace basestation
