// Command-line parsing: request chains to the wire texts they send, options,
// offline commands, and every mistake refused with a reason.
#include "tools/handset/cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/handset/commands/commands.h"

namespace basestation {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;

// Runs argument lists through parseCommandLine with the real command table and inspects what comes
// back, without sending anything. The outcome holds an invocation on success and an error text on
// refusal, so the tests assert the invocation before they look inside it and print the error if it
// is absent. An invocation carries a mode plus whatever that mode needs: requests already encoded
// as wire text, texts to decode, a script path, listening details and the options. Tables cover
// the accepted chains, the options and the refusals; single tests cover the remaining commands.
std::vector<std::string> wiresOf(const Invocation& invocation) {
  std::vector<std::string> wires;
  for (const Request& request : invocation.requests) wires.push_back(request.wire);
  return wires;
}

// The arguments leave out the program name; the wire texts stand one per request, in sending
// order.
struct ChainCase {
  Args args;
  std::vector<std::string> wires;
};

class RequestChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(RequestChainTest, SendsTheseWireTextsInOrder) {
  const ChainCase& c = GetParam();
  const ParseOutcome outcome = parseCommandLine(commandTable(), c.args);
  ASSERT_TRUE(outcome.invocation) << outcome.error;
  EXPECT_EQ(outcome.invocation->mode, Mode::kRequests);
  EXPECT_EQ(wiresOf(*outcome.invocation), c.wires);
}

// A command word starts a new request and the words after it fill its fields, with parameters left
// out sent as 0: "call 5550001 3" ends in I13I10. "-5" is taken as a number, not as an option. For
// send, the name decides what follows: END takes a number first, DECONN RQ goes straight to
// PARAM1. Raw text has its escapes resolved, so \x31 becomes '1'. The lengths 21, 29 and 100 are
// the longest accepted; the refusal table holds one more of each.
INSTANTIATE_TEST_SUITE_P(
    Chains, RequestChainTest,
    ::testing::Values(
        ChainCase{{"cnx"}, {"S6CNX RQI10"}}, ChainCase{{"cnx", "7"}, {"S6CNX RQI17"}},
        ChainCase{{"call", "5550001"}, {"S4CALLS75550001I10I10"}},
        ChainCase{{"call", "5550001", "3"}, {"S4CALLS75550001I13I10"}},
        ChainCase{{"call", "5550001", "3", "12"}, {"S4CALLS75550001I13I221"}},
        ChainCase{{"call", "5550002", "-5", "2147483647"}, {"S4CALLS75550002I1+I:7463847412"}},
        ChainCase{
            {"cnx", "call", "5550001", "call", "5550002", "3", "12", "cnx", "1"},
            {"S6CNX RQI10", "S4CALLS75550001I10I10", "S4CALLS75550002I13I221", "S6CNX RQI11"}},
        ChainCase{{"call", std::string(21, '5')}, {"S4CALLSE" + std::string(21, '5') + "I10I10"}},
        ChainCase{{"send", "CNX OK", "0", "6796"}, {"S6CNX OKI10I46976"}},
        ChainCase{{"send", "CNX RQ", "7"}, {"S6CNX RQI17"}},
        ChainCase{{"send", "DECONN RQ", "4"}, {"S9DECONN RQI14I10"}},
        ChainCase{{"send", "END", "5550001", "1", "2"}, {"S3ENDS75550001I11I12"}},
        ChainCase{{"send", "", "0", "0"}, {"S0I10I10"}},
        ChainCase{{"send", std::string(29, 'N'), "1"}, {"SM" + std::string(29, 'N') + "I11I10"}},
        ChainCase{{"raw", "S6CNX RQI1\\x31"}, {"S6CNX RQI11"}},
        ChainCase{{"raw", "S4CALLS85550001\\0I13I221"}, {"S4CALLS85550001\0I13I221"s}},
        ChainCase{{"raw", std::string(100, 'x')}, {std::string(100, 'x')}},
        // Options may stand anywhere; "--" ends them.
        ChainCase{{"cnx", "--raw", "call", "5550001"}, {"S6CNX RQI10", "S4CALLS75550001I10I10"}},
        ChainCase{{"--", "send", "--x", "1"}, {"S3--xI11I10"}}));

// The flag belongs to the single request, so the raw one sets it without --raw and the cnx before
// it stays unaffected.
TEST(RawRequest, AloneHasItsReplyShownAsWireText) {
  const ParseOutcome outcome = parseCommandLine(commandTable(), {"cnx", "raw", "S0I10I10"});
  ASSERT_TRUE(outcome.invocation) << outcome.error;
  EXPECT_FALSE(outcome.invocation->requests.at(0).showWire);
  EXPECT_TRUE(outcome.invocation->requests.at(1).showWire);
}

// The fields after the arguments list every option this test compares, so a row also shows which
// ones kept their defaults.
struct OptionCase {
  Args args;
  std::string host;
  int port;
  double timeout;
  bool showWire;
  Progress progress;
};

class OptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTest, Applies) {
  const OptionCase& c = GetParam();
  const ParseOutcome outcome = parseCommandLine(commandTable(), c.args);
  ASSERT_TRUE(outcome.invocation) << outcome.error;
  const Options& options = outcome.invocation->options;
  EXPECT_EQ(options.host, c.host);
  EXPECT_EQ(options.port, c.port);
  EXPECT_DOUBLE_EQ(options.timeoutSeconds, c.timeout);
  EXPECT_EQ(options.showWire, c.showWire);
  EXPECT_EQ(options.progress, c.progress);
}

// The first row fixes the defaults. The other two give values both as a separate word and after
// '=', with options before and after the request. 65535 and 1e6 are the upper limits for port and
// timeout; the refusal table has 65536 and 1000001.
INSTANTIATE_TEST_SUITE_P(
    Options, OptionTest,
    ::testing::Values(OptionCase{{"cnx"}, "127.0.0.1", 1810, 45, false, Progress::kAuto},
                      OptionCase{{"--host", "station.lan", "--port", "2000", "--timeout", "0.5",
                                  "--raw", "--progress", "cnx"},
                                 "station.lan",
                                 2000,
                                 0.5,
                                 true,
                                 Progress::kOn},
                      OptionCase{{"cnx", "--host=station6.lan", "--port=65535", "--timeout=1e6",
                                  "--no-progress"},
                                 "station6.lan",
                                 65535,
                                 1e6,
                                 false,
                                 Progress::kOff}));

// The argument holds a backslash and a zero as two characters, and parsing turns them into one NUL
// byte. The expected text needs the s suffix: built from a plain literal, the string would stop
// after "S1".
TEST(OfflineCommands, DecodeResolvesEscapesOfEveryText) {
  const ParseOutcome outcome =
      parseCommandLine(commandTable(), {"decode", "S0I10I10", "S1\\0I10I10"});
  ASSERT_TRUE(outcome.invocation) << outcome.error;
  EXPECT_EQ(outcome.invocation->mode, Mode::kDecode);
  EXPECT_EQ(outcome.invocation->texts, (std::vector<std::string>{"S0I10I10", "S1\0I10I10"s}));
}

// The message comes back as the one entry in requests, as it would for sending; only the mode
// tells the two apart.
TEST(OfflineCommands, EncodeTakesOneMessageByTheFieldRule) {
  const ParseOutcome outcome =
      parseCommandLine(commandTable(), {"encode", "CALL", "5550001", "3", "12"});
  ASSERT_TRUE(outcome.invocation) << outcome.error;
  EXPECT_EQ(outcome.invocation->mode, Mode::kEncode);
  EXPECT_EQ(wiresOf(*outcome.invocation), std::vector<std::string>{"S4CALLS75550001I13I221"});
}

// With "-" the input is read whether or not it is a terminal. A bare decode reads it only when it
// is no terminal, and a text on the command line wins over piped input. The refusal table has the
// bare decode with the terminal argument left at its default, which gives "TEXT is missing".
TEST(OfflineCommands, DecodeReadsInputWhenAskedOrWhenItIsNoTerminal) {
  struct Case {
    Args args;
    bool inputIsTerminal;
    bool fromInput;
  };
  const Case cases[] = {
      {{"decode", "-"}, true, true},
      {{"decode", "-"}, false, true},
      {{"decode"}, false, true},
      {{"decode", "S0I10I10"}, false, false},
  };
  for (const Case& c : cases) {
    const ParseOutcome outcome = parseCommandLine(commandTable(), c.args, c.inputIsTerminal);
    ASSERT_TRUE(outcome.invocation) << outcome.error;
    EXPECT_EQ(outcome.invocation->decodeInput, c.fromInput) << c.args.size();
  }
}

// An expectation attaches to the request completed just before it, parameters included, so the
// last one belongs to the call with 3 and the cnx between has none. The expected reply is one
// argument even when it contains spaces.
TEST(ExpectOption, BelongsToTheRequestItFollows) {
  const ParseOutcome outcome =
      parseCommandLine(commandTable(), {"call", "5550002", "--expect", "BUSY", "cnx", "call",
                                        "5550001", "3", "--expect=ACCEPTED 5550001 3 0", "--json"});
  ASSERT_TRUE(outcome.invocation) << outcome.error;
  const std::vector<Request>& requests = outcome.invocation->requests;
  // Fatal on a mismatch, because the lines below index three requests.
  ASSERT_EQ(requests.size(), 3u);
  ASSERT_TRUE(requests[0].expected);
  // An expectation that names only the reply stays that short: the fields left out are not filled
  // in with zeros.
  EXPECT_EQ(expectedText(*requests[0].expected), "BUSY");
  EXPECT_FALSE(requests[1].expected);
  ASSERT_TRUE(requests[2].expected);
  EXPECT_EQ(expectedText(*requests[2].expected), "ACCEPTED 5550001 3 0");
  EXPECT_TRUE(outcome.invocation->options.json);
}

// The path is stored as written, "-" included. Parsing succeeds without the test creating
// session.txt, so a file that does not exist is no parsing error.
TEST(ScriptCommand, TakesOneFileOrStandardInput) {
  for (const std::string path : {"session.txt", "-"}) {
    const ParseOutcome outcome = parseCommandLine(commandTable(), {"--json", "script", path});
    ASSERT_TRUE(outcome.invocation) << outcome.error;
    EXPECT_EQ(outcome.invocation->mode, Mode::kScript);
    EXPECT_EQ(outcome.invocation->scriptPath, path);
  }
}

TEST(HtmlOption, NamesThePageForScriptsRequestsAndConform) {
  // Args is spelled out for each element because the loop needs one type for the whole braced
  // list.
  for (const Args& args : {Args{"script", "s.txt", "--html", "r.html"},
                           Args{"--html=r.html", "cnx"}, Args{"conform", "--html", "r.html"}}) {
    const ParseOutcome outcome = parseCommandLine(commandTable(), args);
    ASSERT_TRUE(outcome.invocation) << outcome.error;
    EXPECT_EQ(outcome.invocation->options.htmlPath, "r.html");
  }
}

// Port 0 is accepted for listening, although --port starts at 1, so 0 cannot also mean that no
// port was given; the optional keeps the two apart. A value without a colon is a port alone and
// leaves the host empty, as with 1811.
TEST(ServeCommand, ReadsWhereToListenAndOnce) {
  struct Case {
    Args args;
    std::string host;
    std::optional<int> port;  // none: serve takes the station's port
    bool once;
  };
  const Case cases[] = {
      {{"serve", "s.txt"}, "", std::nullopt, false},
      {{"serve", "--listen", "127.0.0.1:0", "--once", "s.txt"}, "127.0.0.1", 0, true},
      {{"--listen=1811", "serve", "-"}, "", 1811, false},
  };
  for (const Case& c : cases) {
    const ParseOutcome outcome = parseCommandLine(commandTable(), c.args);
    ASSERT_TRUE(outcome.invocation) << outcome.error;
    EXPECT_EQ(outcome.invocation->mode, Mode::kServe);
    EXPECT_EQ(outcome.invocation->listen.host, c.host);
    EXPECT_EQ(outcome.invocation->listen.port, c.port);
    EXPECT_EQ(outcome.invocation->listen.once, c.once);
    // Relies on the script being the last argument of each row, which a new row must keep to.
    EXPECT_EQ(outcome.invocation->scriptPath, c.args.back());
  }
}

// The first half fixes what load does when nothing is given. The second changes all four settings,
// so a setting that was parsed but not stored would show up as its default.
TEST(LoadCommand, TakesItsOptionsOrDefaults) {
  const ParseOutcome defaults = parseCommandLine(commandTable(), {"load"});
  ASSERT_TRUE(defaults.invocation) << defaults.error;
  EXPECT_EQ(defaults.invocation->mode, Mode::kLoad);
  EXPECT_EQ(defaults.invocation->options.clients, 3);
  EXPECT_EQ(defaults.invocation->options.calls, 1);
  EXPECT_EQ(defaults.invocation->options.number, "5550001");
  EXPECT_TRUE(defaults.invocation->options.reconnect);

  const ParseOutcome given = parseCommandLine(
      commandTable(),
      {"load", "--clients", "10", "--calls=4", "--number", "5550002", "--no-reconnect"});
  ASSERT_TRUE(given.invocation) << given.error;
  EXPECT_EQ(given.invocation->options.clients, 10);
  EXPECT_EQ(given.invocation->options.calls, 4);
  EXPECT_EQ(given.invocation->options.number, "5550002");
  EXPECT_FALSE(given.invocation->options.reconnect);
}

TEST(HelpAndVersion, WinOverEverythingElse) {
  // Some rows hold mistakes that are refused on their own, such as --bogus or a client count of 0.
  // Help or version must be found before such a mistake ends the parse.
  const std::pair<Args, Mode> cases[] = {
      {{"--help"}, Mode::kHelp},
      {{"-h"}, Mode::kHelp},
      {{"cnx", "--bogus", "12x", "--help"}, Mode::kHelp},
      {{"--version"}, Mode::kVersion},
      {{"load", "--clients", "0", "--version"}, Mode::kVersion},
  };
  for (const auto& [args, mode] : cases) {
    SCOPED_TRACE(args.front());
    const ParseOutcome outcome = parseCommandLine(commandTable(), args);
    ASSERT_TRUE(outcome.invocation) << outcome.error;
    EXPECT_EQ(outcome.invocation->mode, mode);
  }
}

// --help anywhere with a command word asks for that command's part; the word
// is the first one no option takes as its value.
TEST(HelpAndVersion, HelpWithACommandWordAsksForItsPart) {
  // The second member is the expected topic, not the mode, which is kHelp throughout; kHelp as a
  // topic means the general help. In "--port 1811 conform" the 1811 belongs to the option, so
  // conform is the first word. An unknown first word settles the matter too: "dial relay" does not
  // go on to relay. A word behind "--" is not looked at. The request words cnx and call share the
  // topic of requests.
  const std::pair<Args, Mode> cases[] = {
      {{"--help"}, Mode::kHelp},
      {{"relay", "--help"}, Mode::kRelay},
      {{"-h", "serve"}, Mode::kServe},
      {{"serve", "s.txt", "--once", "--help"}, Mode::kServe},
      {{"--listen=1811", "relay", "-h"}, Mode::kRelay},
      {{"--port", "1811", "conform", "--bogus", "--help"}, Mode::kConform},
      {{"script", "--help"}, Mode::kScript},
      {{"requests", "--help"}, Mode::kRequests},
      {{"cnx", "--bogus", "12x", "--help"}, Mode::kRequests},
      {{"call", "--help"}, Mode::kRequests},
      {{"--timeout", "serve", "--help"}, Mode::kHelp},  // serve is the timeout here
      {{"dial", "relay", "--help"}, Mode::kHelp},
      {{"--help", "--", "relay"}, Mode::kHelp},
  };
  for (const auto& [args, topic] : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const ParseOutcome outcome = parseCommandLine(commandTable(), args);
    ASSERT_TRUE(outcome.invocation) << outcome.error;
    EXPECT_EQ(outcome.invocation->mode, Mode::kHelp);
    EXPECT_EQ(outcome.invocation->helpFor, topic);
  }
}

struct ErrorCase {
  Args args;
  std::string reason;  // a part of the error text
};

// Each row must yield no invocation and an error that contains the given part, which leaves the
// wording around it free to change.
class RefusedTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RefusedTest, GivesTheReason) {
  const ErrorCase& c = GetParam();
  const ParseOutcome outcome = parseCommandLine(commandTable(), c.args);
  EXPECT_FALSE(outcome.invocation);
  EXPECT_NE(outcome.error.find(c.reason), std::string::npos) << outcome.error;
}

// Limits are probed one step outside: 2147483648 and -2147483649 for integers, 22 and 30
// characters for number and name, 101 bytes for raw text. 99999999999999999999 does not fit in 64
// bits either and must still be reported as out of range. In "send CALL 1" the 1 is taken as the
// called number, so PARAM1 is what is missing. --expect between call and its number is refused,
// since the request is not complete there. Options are also checked against the command they are
// given with, wherever they stand.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, RefusedTest,
    ::testing::Values(
        ErrorCase{{}, "no command given"}, ErrorCase{{"dial"}, "unknown command 'dial'"},
        ErrorCase{{"cnx", "x7"}, "unexpected 'x7' after the request 'cnx' (cnx [PARAM1])"},
        ErrorCase{
            {"cnx", "call", "5550001", "x"},
            "unexpected 'x' after the request 'call 5550001' (call NUMBER [PARAM1 [PARAM2]])"},
        ErrorCase{{"send", "END", "1", "2", "3", "4"}, "unexpected number '4' after END"},
        ErrorCase{{"cnx", "12x"}, "'12x' is not an integer"},
        ErrorCase{{"cnx", "+1"}, "'+1' is not an integer"},
        ErrorCase{{"cnx", "2147483648"}, "'2147483648' is outside the 32-bit range"},
        ErrorCase{{"call", "5550001", "-2147483649"}, "outside the 32-bit range"},
        ErrorCase{{"call", "5550001", "1", "99999999999999999999"}, "outside the 32-bit range"},
        ErrorCase{{"cnx", "1", "2"}, "CNX RQ carries no PARAM2 ('2')"},
        ErrorCase{{"send", "CNX RQ", "1", "2"}, "CNX RQ carries no PARAM2"},
        ErrorCase{{"call", "5550001", "1", "2", "3"}, "unexpected number '3' after CALL"},
        ErrorCase{{"call"}, "call: NUMBER is missing"},
        ErrorCase{{"call", std::string(22, '5')}, "is longer than 21 characters"},
        ErrorCase{{"send", std::string(30, 'N'), "1"}, "is longer than 29 characters"},
        ErrorCase{{"send", "CALL", std::string(22, '5'), "1"}, "is longer than 21 characters"},
        ErrorCase{{"send"}, "send: NAME is missing"},
        ErrorCase{{"send", "CALL", "1"}, "send CALL: PARAM1 is missing"},
        ErrorCase{{"send", "NYI"}, "send NYI: PARAM1 is missing"},
        ErrorCase{{"send", "NYI", "one"}, "send NYI: PARAM1: 'one' is not an integer"},
        ErrorCase{{"raw"}, "raw: TEXT is missing"}, ErrorCase{{"raw", ""}, "1 to 100 bytes"},
        ErrorCase{{"raw", std::string(101, 'x')}, "1 to 100 bytes"},
        ErrorCase{{"raw", "S0\\q"}, "bad escape"},
        ErrorCase{{"--port", "0", "cnx"}, "--port must be from 1 to 65535"},
        ErrorCase{{"--port", "65536", "cnx"}, "--port must be from 1 to 65535"},
        ErrorCase{{"--port", "18x", "cnx"}, "--port: '18x' is not an integer"},
        ErrorCase{{"--timeout", "0", "cnx"}, "--timeout must be above 0 and at most 1000000"},
        ErrorCase{{"--timeout", "1000001", "cnx"},
                  "--timeout must be above 0 and at most 1000000 seconds, not 1000001"},
        ErrorCase{{"--timeout", "soon", "cnx"}, "--timeout: 'soon' is not a number of seconds"},
        ErrorCase{{"--timeout", "nan", "cnx"}, "is not a number of seconds"},
        ErrorCase{{"--host", "::1", "cnx"}, "IPv6 address, but the station speaks IPv4 only"},
        ErrorCase{{"--host", "[::1]", "cnx"}, "IPv6 address"},
        ErrorCase{{"--host", "127.0.0.1:1810", "cnx"}, "give the port with --port"},
        ErrorCase{{"--help=foo"}, "--help takes no value"},
        ErrorCase{{"--version=2"}, "--version takes no value"},
        ErrorCase{{"cnx", "--host"}, "--host needs a value"},
        ErrorCase{{"--host=", "cnx"}, "--host needs a host name"},
        ErrorCase{{"--bogus", "cnx"}, "unknown option --bogus"},
        ErrorCase{{"--raw=yes", "cnx"}, "--raw takes no value"},
        ErrorCase{{"--clients", "3", "cnx"}, "for load only"},
        ErrorCase{{"load", "--clients", "0"}, "--clients must be from 1 to 100"},
        ErrorCase{{"load", "--clients", "101"}, "--clients must be from 1 to 100"},
        ErrorCase{{"load", "--calls", "-1"}, "--calls must be from 1"},
        ErrorCase{{"load", "--number", std::string(22, '5')}, "longer than 21"},
        ErrorCase{{"load", "cnx"}, "load takes only options"},
        ErrorCase{{"load", "--raw"}, "load: --raw does not apply"},
        ErrorCase{{"load", "--number="}, "--number needs a number"},
        ErrorCase{{"--expect", "BUSY", "call", "5550002"}, "must come right after a request"},
        ErrorCase{{"call", "--expect", "BUSY", "5550002"}, "must come right after a request"},
        ErrorCase{{"cnx", "--expect", "CNX OK", "--expect", "CNX OK"}, "two --expect for CNX RQ"},
        ErrorCase{{"cnx", "--expect", "CNX OK 0 6796 1"}, "--expect: unexpected '1'"},
        ErrorCase{{"cnx", "--expect", ""}, "--expect: the expected reply is empty"},
        ErrorCase{{"load", "--expect", "BUSY"}, "--expect is for requests"},
        ErrorCase{{"script"}, "script: FILE is missing"},
        ErrorCase{{"script", "a", "b"}, "script takes one FILE"},
        ErrorCase{{"serve"}, "serve: SCRIPT is missing"},
        ErrorCase{{"serve", "a", "b"}, "serve: unexpected 'b' (serve takes one SCRIPT"},
        ErrorCase{{"serve", "--listen", "x", "s"}, "--listen PORT: 'x' is not an integer"},
        ErrorCase{{"serve", "--listen", ":1810", "s"}, "--listen ':1810': give [HOST:]PORT"},
        ErrorCase{{"serve", "--listen", "::1:1810", "s"}, "with an IPv4 host"},
        ErrorCase{{"serve", "--listen", "70000", "s"}, "--listen PORT must be from 0 to 65535"},
        ErrorCase{{"--once", "cnx"}, "--once is for serve and relay"},
        ErrorCase{{"serve", "--raw", "s"}, "serve: --raw does not apply"},
        ErrorCase{{"decode", "-", "S0I10I10"}, "give no other text"},
        ErrorCase{{"cnx", "decode", "S0I10I10"}, "decode cannot follow requests"},
        ErrorCase{{"decode"}, "decode: TEXT is missing"},
        ErrorCase{{"decode", "S0\\x"}, "decode: bad escape"},
        ErrorCase{{"--raw", "decode", "S0I10I10"}, "decode: --raw does not apply"},
        ErrorCase{{"decode", "--no-reconnect", "S0I10I10"},
                  "--no-reconnect is for requests, scripts and load"},
        ErrorCase{{"conform", "--no-reconnect"},
                  "--no-reconnect is for requests, scripts and load"},
        ErrorCase{{"--junit", "r.xml", "decode", "S0I10I10"},
                  "--junit is for requests, scripts, serve and conform"},
        ErrorCase{{"load", "--junit", "r.xml"},
                  "--junit is for requests, scripts, serve and conform"},
        ErrorCase{{"--junit=", "cnx"}, "--junit needs the path"},
        ErrorCase{{"--html", "r.html", "load"}, "--html is for requests, scripts and conform"},
        ErrorCase{{"--html=", "script", "a"}, "--html needs the path"},
        ErrorCase{{"encode", "CNX RQ", "1", "--json"}, "encode: --raw and --json do not apply"},
        ErrorCase{{"encode", "--raw", "CNX RQ", "1"}, "encode: --raw and --json do not apply"},
        ErrorCase{{"encode", "CALL", "5550001"}, "encode CALL: PARAM1 is missing"},
        ErrorCase{{"encode", "CNX RQ", "1", "cnx"}, "encode takes one message"}));

TEST(ParseInt32, AcceptsWholeDecimalIntegersOnly) {
  // Leading zeros do not change the base and "-0" is plain 0. The last two are the ends of the
  // 32-bit range.
  const std::pair<const char*, std::int32_t> good[] = {
      {"0", 0}, {"-0", 0}, {"007", 7}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}};
  for (const auto& [text, value] : good) {
    std::string error;
    // The result is an optional, and an empty one equals no number, so a refusal fails here and
    // prints its reason.
    EXPECT_EQ(parseInt32(text, error), value) << text << ": " << error;
  }
  // The whole text must be a number: a space on either side, a plus sign, a fraction, a hex prefix
  // or an exponent refuses it instead of yielding the digits read so far.
  for (const char* text : {"", "-", "+1", "1.0", " 1", "1 ", "0x10", "1e3", "2147483648",
                           "-2147483649", "99999999999999999999"}) {
    std::string error;
    EXPECT_EQ(parseInt32(text, error), std::nullopt) << text;
    // A refusal must also fill in the error, since callers build their message from it.
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace basestation
