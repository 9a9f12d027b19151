#include "tools/handset/commands.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "console/terminal.h"
#include "tools/handset/interrupt.h"
#include "tools/handset/json.h"
#include "tools/handset/junit.h"
#include "tools/handset/output.h"
#include "tools/handset/progress.h"
#include "tools/handset/report.h"
#include "tools/handset/script.h"
#include "tools/handset/session.h"
#include "tools/handset/wire_check.h"
#include "tools/handset/wire_text.h"

namespace basestation {

namespace {

// A station ending its run drops its handsets a moment before it stops
// listening; a connect in between joins it and is dropped too. Restarts take a
// second (the restart loop's sleep, the service's), so waiting this long
// before connecting again costs nothing.
constexpr auto kRunEndGrace = std::chrono::milliseconds(500);

Clock::duration timeoutOf(const Options& options) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options.timeoutSeconds));
}

std::string stationName(const Options& options) {
  return options.host + ":" + std::to_string(options.port);
}

// Starts the socket library and resolves the station; nullptr with the
// reason in `error`.
SocketAddress* reachStation(const NetLibrary& net, const Options& options, std::string& error) {
  if (!net.started()) {
    error = "the socket library did not start";
    return nullptr;
  }
  return resolveStation(options.host, options.port, error);
}

// Prints replies, readable or as JSON, and checks them against what was
// expected.
class ReplyPrinter {
 public:
  ReplyPrinter(const Options& options, std::FILE* out, std::FILE* err)
      : options_(options), out_(out), err_(err) {}

  // Prints the reply to `request`; `line` is its script line (0 for the
  // command line), `where` names it in mismatch reports, `reconnected` tells
  // that it came over a new connection. False on a mismatch.
  bool print(const Request& request, const Exchange& exchange, int line, const std::string& where,
             bool reconnected) {
    const Message reply = replyOf(exchange);
    const bool matched = !request.expected || matchesReply(*request.expected, reply);
    if (options_.json) {
      JsonObject object = replyJson(exchange);
      if (line > 0) object.integer("line", line);
      object.text("request", request.words);
      if (request.expected) {
        object.text("expected", expectedText(*request.expected)).boolean("matched", matched);
      }
      if (reconnected) object.boolean("reconnected", true);
      writeOutput(out_, object.str() + "\n");
    } else {
      const std::string text = replyLine(exchange, options_.showWire || request.showWire);
      if (line > 0) {
        writeOutput(out_, std::to_string(line) + ": " + escapeControls(request.words) + " => " +
                              text + "\n");
      } else {
        writeOutput(out_, text + "\n");
      }
    }
    flushOutput(out_);  // a reader of a pipe sees each reply as it comes
    if (!matched) {
      std::fprintf(err_, "handset: %s: expected %s, got %s\n", where.c_str(),
                   expectedText(*request.expected).c_str(), readableMessage(reply).c_str());
    }
    return matched;
  }

 private:
  const Options& options_;
  std::FILE* out_;
  std::FILE* err_;
};

// What became of one request.
struct Outcome {
  int status = kExitOk;      // kExitOk, or the status that ends the run
  bool matched = true;       // a reply came and was as expected
  std::string failure;       // why no reply came (status kExitStation)
  Exchange exchange;         // the last exchange tried
  bool reconnected = false;  // sent again on a new connection
};

// The station's address and the one connection to it, with the spinner
// turning while it waits. When the station goes away under a request (it
// ended its run), it connects again and sends that request once more, unless
// --no-reconnect: a tester's next run may join a station that an earlier
// run's departure has already doomed.
class StationSession {
 public:
  StationSession(const Options& options, Spinner& spinner, std::FILE* err)
      : options_(options), spinner_(spinner), err_(err) {}

  // Resolves the station and connects: kExitOk, or the status that ends the
  // run (the reason printed).
  int open() {
    address_ = reachStation(net_, options_, failure_);
    if (address_ == nullptr) {
      std::fprintf(err_, "handset: %s\n", failure_.c_str());
      return kExitStation;
    }
    return connect(failure_);
  }

  // Why open failed.
  const std::string& failure() const { return failure_; }

  // Sends `request` and prints its reply; `line` is its script line (0 for
  // the command line), `where` names it in reports.
  Outcome send(const Request& request, ReplyPrinter& printer, int line, const std::string& where) {
    Outcome outcome;
    const std::string prefix = line > 0 ? where + ": " : "";
    for (;;) {
      {
        const InterruptCatcher catcher;
        outcome.exchange =
            link_->exchange(request.wire, timeoutOf(options_),
                            [&](Clock::duration waited) { spinner_.show(request.label, waited); });
      }
      spinner_.clear();
      const Exchange& exchange = outcome.exchange;
      if (exchange.status == ExchangeStatus::kInterrupted) {
        outcome.status = kExitInterrupted;
        return outcome;
      }
      if (exchange.status == ExchangeStatus::kReply) {
        answered_ = true;
        outcome.matched = printer.print(request, exchange, line, where, outcome.reconnected);
        return outcome;
      }
      outcome.matched = false;
      if (options_.reconnect && !outcome.reconnected && stationLeft(exchange)) {
        std::fprintf(err_,
                     "handset: %sthe station closed the connection before replying to %s; "
                     "connecting again to send it once more\n",
                     prefix.c_str(), request.label.c_str());
        outcome.reconnected = true;
        link_.reset();
        {
          const InterruptCatcher catcher;
          for (const Clock::time_point until = Clock::now() + kRunEndGrace;
               Clock::now() < until && !interruptRequested();) {
            std::this_thread::sleep_for(kProgressTick / 5);
          }
        }
        if (interruptRequested()) {
          outcome.status = kExitInterrupted;
          return outcome;
        }
        outcome.status = connect(outcome.failure);
        if (outcome.status != kExitOk) return outcome;
        continue;
      }
      outcome.failure =
          describeFailure(exchange, request.label, options_.timeoutSeconds, !answered_);
      std::fprintf(err_, "handset: %s%s\n", prefix.c_str(), outcome.failure.c_str());
      outcome.status = kExitStation;
      return outcome;
    }
  }

 private:
  // Connects to the resolved station: kExitOk, or the status that ends the
  // run with the reason printed and in `failure`.
  int connect(std::string& failure) {
    std::string error;
    const std::string label = "connect to " + stationName(options_);
    {
      const InterruptCatcher catcher;
      link_ = StationLink::open(
          address_, timeoutOf(options_), error,
          [&](Clock::duration waited) { spinner_.show(label, waited); }, options_.reconnect);
    }
    spinner_.clear();
    answered_ = false;
    if (link_) return kExitOk;
    if (interruptRequested()) return kExitInterrupted;
    failure = "cannot connect to " + stationName(options_) + ": " + error;
    std::fprintf(err_, "handset: %s\n", failure.c_str());
    return kExitStation;
  }

  const Options& options_;
  Spinner& spinner_;
  std::FILE* err_;
  const NetLibrary net_;
  SocketAddress* address_ = nullptr;
  std::optional<StationLink> link_;
  bool answered_ = false;  // a reply came over this connection
  std::string failure_;
};

// The JUnit report of a run, when --junit asked for one.
class RunReport {
 public:
  RunReport(const Options& options, std::string suite) {
    if (!options.junitPath.empty()) report_.emplace(std::move(suite), options.junitPath);
  }

  bool wanted() const { return report_.has_value(); }

  // Records what became of `request` as the test case `name`.
  void record(const std::string& name, const Request& request, const Outcome& outcome) {
    if (!report_) return;
    const double seconds = std::chrono::duration<double>(outcome.exchange.waited).count();
    if (outcome.status == kExitOk && outcome.matched) {
      report_->passed(name, seconds);
    } else if (outcome.status == kExitOk) {
      const Exchange& exchange = outcome.exchange;
      report_->failed(name, seconds, expectedText(*request.expected),
                      readableMessage(replyOf(exchange)));
    } else {
      report_->error(name, seconds,
                     outcome.status == kExitInterrupted ? "interrupted (Ctrl-C)" : outcome.failure);
    }
  }

  // Records a request the run ended before, and why.
  void notSent(const std::string& name, const std::string& why) {
    if (report_) report_->error(name, 0, "not sent: " + why);
  }

  // Writes the report: `status`, or kExitStation when it could not be
  // written (the reason printed).
  int finish(int status, std::FILE* err) {
    if (!report_) return status;
    std::string problem;
    if (report_->write(std::chrono::duration<double>(Clock::now() - start_).count(), problem)) {
      return status;
    }
    std::fprintf(err, "handset: --junit: %s\n", problem.c_str());
    return status == kExitOk ? kExitStation : status;
  }

 private:
  std::optional<JunitReport> report_;
  const Clock::time_point start_ = Clock::now();
};

// Why the requests after one that ended the run were not sent.
std::string whyNotSent(int status, const std::string& failure) {
  return status == kExitInterrupted ? "interrupted (Ctrl-C)" : failure;
}

bool echoes(const Message& reply, const Message& call) {
  const bool answer =
      std::strcmp(reply.command, kAccepted) == 0 || std::strcmp(reply.command, kBusy) == 0;
  return answer && std::strcmp(reply.argument, call.argument) == 0 && reply.param1 == call.param1 &&
         reply.param2 == call.param2;
}

// One handset of a load run: connects, then places its calls one after another.
void runLoadClient(int index, SocketAddress* address, const Options& options,
                   std::optional<StationLink>& link, ClientRecord& record,
                   std::atomic<int>& replies) {
  std::string error;
  link = StationLink::open(address, timeoutOf(options), error);
  if (!link) {
    record.failure = "cannot connect to " + stationName(options) + ": " + error;
    return;
  }
  const std::string label = std::string(kCall) + " " + escape(options.number);
  for (int call = 1; call <= options.calls; ++call) {
    // The integers tell the calls apart, so a reply to the wrong call shows.
    const Message request = makeMessage(kCall, options.number, index, call);
    const Exchange exchange = link->exchange(wireText(request), timeoutOf(options));
    if (exchange.status != ExchangeStatus::kReply) {
      record.failure = describeFailure(exchange, label, options.timeoutSeconds, call == 1);
      return;
    }
    const Message reply = replyOf(exchange);
    record.calls.push_back(CallRecord{reply.command, echoes(reply, request), exchange.waited});
    ++replies;
  }
}

// Checks every line of a script, printing each mistake with its line
// number; false when there was one, a line was too long or the input could not
// be read. Counts the request lines in `requests`; copies each line read to
// `copy` when given.
bool checkScript(std::FILE* file, const std::string& name, std::FILE* copy, std::FILE* err,
                 long long& requests) {
  bool wellFormed = true;
  std::string text;
  for (int number = 1;; ++number) {
    const LineRead read = readLine(file, text);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kTooLong) {
      // The rest may never end (binary or endless input): stop here.
      std::fprintf(err, "handset: %s:%d: %s\n", name.c_str(), number, tooLongLine().c_str());
      return false;
    }
    if (copy != nullptr) {
      std::fwrite(text.data(), 1, text.size(), copy);
      std::fputc('\n', copy);
    }
    const ScriptLine line = readScriptLine(text);
    if (line.kind == ScriptLineKind::kError) {
      std::fprintf(err, "handset: %s:%d: %s\n", name.c_str(), number, line.error.c_str());
      wellFormed = false;
    } else if (line.kind == ScriptLineKind::kRequest) {
      ++requests;
    }
  }
  if (std::ferror(file)) {
    std::fprintf(err, "handset: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
  }
  if (copy != nullptr && (std::fflush(copy) != 0 || std::ferror(copy))) {
    std::fprintf(err, "handset: cannot keep a copy of %s: %s\n", name.c_str(),
                 std::strerror(errno));
    return false;
  }
  return wellFormed;
}

}  // namespace

int runExchange(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  Spinner spinner(err, showProgress(options, err));
  StationSession session(options, spinner, err);
  RunReport report(options, "command line");
  int status = session.open();
  std::string stop = session.failure();  // why the rest is not sent
  ReplyPrinter printer(options, out, err);
  bool allMatched = true;
  int number = 0;
  for (const Request& request : invocation.requests) {
    const std::string name = std::to_string(++number) + ": " + request.words;
    if (status != kExitOk) {
      report.notSent(name, stop);
      continue;
    }
    const Outcome outcome = session.send(request, printer, 0, request.label);
    report.record(name, request, outcome);
    status = outcome.status;
    stop = whyNotSent(status, outcome.failure);
    allMatched = allMatched && outcome.matched;
  }
  if (status == kExitOk && !allMatched) status = kExitStation;
  return report.finish(status, err);
}

int runScript(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  const bool fromInput = invocation.scriptPath == "-";
  const std::string name = fromInput ? "(stdin)" : invocation.scriptPath;
  std::FILE* file = fromInput ? in : std::fopen(invocation.scriptPath.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(err, "handset: cannot read %s: %s\n", name.c_str(), std::strerror(errno));
    return kExitUsage;
  }
  struct FileCloser {
    std::FILE* file;
    bool owned;
    ~FileCloser() {
      if (owned) std::fclose(file);
    }
  } closer{file, !fromInput};
  // At a terminal the script is a session typed line by line; otherwise the
  // whole script is checked before anything is sent, then read again to run.
  const bool interactive = fromInput && isTerminal(in);
  std::FILE* source = file;  // what the run reads
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> copy(nullptr, std::fclose);
  if (!interactive) {
    const long begin = std::ftell(file);
    const bool rereadable = begin >= 0 && std::fseek(file, begin, SEEK_SET) == 0;
    if (!rereadable) {
      copy.reset(std::tmpfile());
      if (!copy) {
        std::fprintf(err, "handset: cannot keep a copy of %s: %s\n", name.c_str(),
                     std::strerror(errno));
        return kExitUsage;
      }
    }
    long long requests = 0;
    if (!checkScript(file, name, copy.get(), err, requests)) return kExitUsage;
    if (requests == 0) return kExitOk;
    source = copy ? copy.get() : file;
    if (std::fseek(source, copy ? 0 : begin, SEEK_SET) != 0) {
      std::fprintf(err, "handset: cannot read %s again: %s\n", name.c_str(), std::strerror(errno));
      return kExitUsage;
    }
  }

  Spinner spinner(err, showProgress(options, err));
  StationSession session(options, spinner, err);
  RunReport report(options, name);
  int status = session.open();
  std::string stop = session.failure();  // why the rest is not sent
  // Without a report to fill, nothing more is read once the run has ended.
  if (status != kExitOk && (interactive || !report.wanted())) return status;
  ReplyPrinter printer(options, out, err);
  bool clean = true;  // every reply as expected, every typed line understood
  const bool prompt = interactive && isTerminal(err);
  std::string text;
  for (int number = 1;; ++number) {
    if (prompt) std::fputs("handset> ", err);
    const LineRead read = readLine(source, text);
    if (read == LineRead::kEnd) break;
    const std::string where = name + ":" + std::to_string(number);
    if (read == LineRead::kTooLong) {  // typed: checked input has none
      std::fprintf(err, "handset: %s: %s\n", where.c_str(), tooLongLine().c_str());
      skipRestOfLine(source);
      clean = false;
      continue;
    }
    const ScriptLine line = readScriptLine(text);
    if (line.kind == ScriptLineKind::kError) {
      std::fprintf(err, "handset: %s: %s\n", where.c_str(), line.error.c_str());
      clean = false;
    } else if (line.kind == ScriptLineKind::kRequest) {
      const std::string caseName = std::to_string(number) + ": " + line.request.words;
      if (status != kExitOk) {
        report.notSent(caseName, stop);
        continue;
      }
      const Outcome outcome = session.send(line.request, printer, number, where);
      report.record(caseName, line.request, outcome);
      clean = clean && outcome.matched;
      status = outcome.status;
      stop = whyNotSent(status, outcome.failure);
      if (status != kExitOk && (interactive || !report.wanted())) break;
    }
  }
  if (prompt) std::fputs("\n", err);
  if (status == kExitOk && !clean) status = kExitStation;
  return report.finish(status, err);
}

int runDecode(const Invocation& invocation, std::FILE* in, std::FILE* out, std::FILE* err) {
  bool wellFormed = true;
  const auto decodeOne = [&](const std::string& wire) {
    if (invocation.options.json) {
      writeOutput(out, decodeJson(wire).str() + "\n");
    } else {
      writeOutput(out, decodeLine(wire) + "\n");
    }
    if (!inspectWire(wire).empty()) wellFormed = false;
  };
  if (!invocation.decodeInput) {
    for (const std::string& text : invocation.texts) decodeOne(text);
    return wellFormed ? kExitOk : kExitStation;
  }
  std::string line;
  for (int number = 1;; ++number) {
    const LineRead read = readLine(in, line);
    if (read == LineRead::kEnd) break;
    if (read == LineRead::kTooLong) {
      // The rest may never end (binary or endless input): stop here.
      std::fprintf(err, "handset: decode: line %d: %s\n", number, tooLongLine().c_str());
      return kExitStation;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string error;
    const std::optional<std::string> wire = unescape(line, error);
    if (!wire) {
      std::fprintf(err, "handset: decode: line %d: %s\n", number, error.c_str());
      wellFormed = false;
      continue;
    }
    decodeOne(*wire);
    flushOutput(out);  // one answer per line typed
  }
  return wellFormed ? kExitOk : kExitStation;
}

int runEncode(const Invocation& invocation, std::FILE* out) {
  writeOutput(out, escape(invocation.requests.front().wire) + "\n");
  return kExitOk;
}

int runLoad(const Invocation& invocation, std::FILE* out, std::FILE* err) {
  const Options& options = invocation.options;
  if (options.clients > STATION_CAPACITY) {
    std::fprintf(err, "handset: warning: the station holds %d handsets; it turns the others away\n",
                 STATION_CAPACITY);
  }
  const NetLibrary net;
  std::string error;
  SocketAddress* address = reachStation(net, options, error);
  if (address == nullptr) {
    std::fprintf(err, "handset: %s\n", error.c_str());
    return kExitStation;
  }

  const auto clients = static_cast<std::size_t>(options.clients);
  std::vector<ClientRecord> records(clients);
  // Every connection stays open until the last handset is done: the station
  // ends its run when one of its handsets goes away.
  std::vector<std::optional<StationLink>> links(clients);
  std::atomic<int> replies{0};
  std::atomic<std::size_t> finished{0};
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> threads;
  {
    const InterruptCatcher catcher;
    for (std::size_t i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        runLoadClient(static_cast<int>(i) + 1, address, options, links[i], records[i], replies);
        ++finished;
      });
    }
    Spinner spinner(err, showProgress(options, err));
    const long long asked = static_cast<long long>(options.clients) * options.calls;
    while (finished < clients) {
      spinner.show("load, " + std::to_string(replies) + " of " + std::to_string(asked) + " replies",
                   Clock::now() - start);
      std::this_thread::sleep_for(kProgressTick);
    }
    for (std::thread& thread : threads) thread.join();
  }
  if (interruptRequested()) return kExitInterrupted;
  const Clock::duration elapsed = Clock::now() - start;
  links.clear();

  if (options.json) {
    writeOutput(out, formatLoadJson(records, options.calls, options.number, elapsed));
  } else {
    writeOutput(out, formatLoadReport(records, options.calls, options.number, elapsed));
  }
  bool complete = true;
  for (std::size_t i = 0; i < clients; ++i) {
    if (records[i].failure.empty()) continue;
    complete = false;
    std::fprintf(err, "handset: handset %zu: %s\n", i + 1, records[i].failure.c_str());
  }
  return complete ? kExitOk : kExitStation;
}

}  // namespace basestation
