/*
 * Raises real signals in the test process and checks what the catcher objects record and what they
 * leave behind. Each test runs once for SIGINT and once for SIGTERM: the fixture sets both to the
 * default action, the test may install another, and a catcher lives in an inner block so that its
 * destructor has run before the checks after it. The recorded signal is shared by the whole
 * process, so it is cleared around each test.
 */
#include "tools/handset/link/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <string>

namespace basestation {
namespace {

// Written from a signal handler, where volatile sig_atomic_t is a type the language allows.
volatile std::sig_atomic_t ownHandlerCalls = 0;

void ownHandler(int) {
  ownHandlerCalls = ownHandlerCalls + 1;
}

// Ctrl-C and SIGTERM are caught alike, each told by its signal.
struct CaughtSignal {
  const char* name;
  int signal;
};

// Named in test output instead of its bytes.
void PrintTo(const CaughtSignal& caught, std::ostream* out) {
  *out << caught.name;
}

// Catches `signal` the way the handset does for it, while it lives.
std::shared_ptr<void> catching(int signal) {
  // shared_ptr<void> hides which class was made, yet make_shared keeps the right destructor with
  // it.
  if (signal == SIGINT) return std::make_shared<InterruptCatcher>();
  return std::make_shared<TerminateCatcher>();
}

// Puts both signals' actions back as the test found them.
class InterruptTest : public ::testing::TestWithParam<CaughtSignal> {
 protected:
  void SetUp() override {
    clearInterrupt();
    ownHandlerCalls = 0;
    // std::signal() returns the action it replaces, which TearDown puts back.
    savedInterrupt_ = std::signal(SIGINT, SIG_DFL);
    savedTermination_ = std::signal(SIGTERM, SIG_DFL);
  }
  void TearDown() override {
    std::signal(SIGINT, savedInterrupt_);
    std::signal(SIGTERM, savedTermination_);
    clearInterrupt();
  }

 private:
  void (*savedInterrupt_)(int) = SIG_DFL;
  void (*savedTermination_)(int) = SIG_DFL;
};

TEST_P(InterruptTest, IsCaughtAndToldApart) {
  const CaughtSignal& caught = GetParam();
  {
    const std::shared_ptr<void> catcher = catching(caught.signal);
    EXPECT_FALSE(interruptRequested());
    std::raise(caught.signal);
    EXPECT_TRUE(interruptRequested());
    EXPECT_EQ(interruptSignal(), caught.signal);
  }
  clearInterrupt();
  EXPECT_FALSE(interruptRequested());
  EXPECT_EQ(interruptSignal(), 0);
}

TEST_P(InterruptTest, AnIgnoredSignalStaysIgnoredWhileCaughtAndAfter) {
  const CaughtSignal& caught = GetParam();
  std::signal(caught.signal, SIG_IGN);
  {
    const std::shared_ptr<void> catcher = catching(caught.signal);
    std::raise(caught.signal);
    EXPECT_FALSE(interruptRequested());
  }
  // Reads the action by replacing it: SIG_IGN comes back only if the catcher left it alone or
  // restored it.
  EXPECT_EQ(std::signal(caught.signal, SIG_DFL), SIG_IGN);
}

TEST_P(InterruptTest, TheActionFoundIsPutBackNotTheDefault) {
  const CaughtSignal& caught = GetParam();
  std::signal(caught.signal, ownHandler);
  {
    const std::shared_ptr<void> catcher = catching(caught.signal);
    std::raise(caught.signal);
    EXPECT_TRUE(interruptRequested());
    EXPECT_EQ(ownHandlerCalls, 0);
  }
  std::raise(caught.signal);  // the default action would end the test program
  EXPECT_EQ(ownHandlerCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(CaughtSignal{"Interrupt", SIGINT},
                                           CaughtSignal{"Termination", SIGTERM}),
                         [](const ::testing::TestParamInfo<CaughtSignal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace basestation
