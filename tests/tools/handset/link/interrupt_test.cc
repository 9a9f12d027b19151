#include "tools/handset/link/interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace basestation {
namespace {

volatile std::sig_atomic_t ownHandlerCalls = 0;

void ownHandler(int) {
  ownHandlerCalls = ownHandlerCalls + 1;
}

// Puts SIGINT's action back as the test found it.
class InterruptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clearInterrupt();
    ownHandlerCalls = 0;
    saved_ = std::signal(SIGINT, SIG_DFL);
  }
  void TearDown() override {
    std::signal(SIGINT, saved_);
    clearInterrupt();
  }

 private:
  void (*saved_)(int) = SIG_DFL;
};

TEST_F(InterruptTest, AnIgnoredInterruptStaysIgnoredWhileWaitingAndAfter) {
  std::signal(SIGINT, SIG_IGN);
  {
    const InterruptCatcher catcher;
    std::raise(SIGINT);
    EXPECT_FALSE(interruptRequested());
  }
  EXPECT_EQ(std::signal(SIGINT, SIG_DFL), SIG_IGN);
}

TEST_F(InterruptTest, TheActionFoundIsPutBackNotTheDefault) {
  std::signal(SIGINT, ownHandler);
  {
    const InterruptCatcher catcher;
    std::raise(SIGINT);
    EXPECT_TRUE(interruptRequested());
    EXPECT_EQ(ownHandlerCalls, 0);
  }
  std::raise(SIGINT);  // the default action would end the test program
  EXPECT_EQ(ownHandlerCalls, 1);
}

}  // namespace
}  // namespace basestation
