/*
 * Raises signals in the test process and checks what SignalPipe reports and which handler it
 * leaves behind. raise returns only after the handler has run, so the byte is already in the pipe
 * when the next line looks.
 */
#include "posix_signals/signal_pipe.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <csignal>

namespace ovra::posix_signals {
namespace {

bool Readable(int fd) {
  // The timeout of 0 makes poll report the present state without waiting.
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN) != 0;
}

TEST(SignalPipeTest, WakeSignalsWakeAndStopSignalsAskToStop) {
  SignalPipe signals({SIGUSR1}, {SIGUSR2});
  EXPECT_FALSE(Readable(signals.fd()));

  ASSERT_EQ(raise(SIGUSR2), 0);
  EXPECT_TRUE(Readable(signals.fd()));
  EXPECT_FALSE(signals.Drain());
  EXPECT_FALSE(Readable(signals.fd()));

  ASSERT_EQ(raise(SIGUSR2), 0);
  ASSERT_EQ(raise(SIGUSR1), 0);
  // One call takes both bytes, wake and stop; the next finds the pipe empty.
  EXPECT_TRUE(signals.Drain());
  EXPECT_FALSE(signals.Drain());
}

void Ignore(int) {}

TEST(SignalPipeTest, PutsBackThePreviousHandlers) {
  struct sigaction own {};
  own.sa_handler = Ignore;
  sigemptyset(&own.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &own, nullptr), 0);
  {
    const SignalPipe signals({SIGUSR1});
    struct sigaction during {};
    sigaction(SIGUSR1, nullptr, &during);
    EXPECT_NE(during.sa_handler, Ignore);
  }
  struct sigaction after {};
  sigaction(SIGUSR1, nullptr, &after);
  EXPECT_EQ(after.sa_handler, Ignore);
}

}  // namespace
}  // namespace ovra::posix_signals
