/*
 * Checks that SignalWaiter blocks its signals, hands over pending ones through Wait and restores
 * the mask when it goes, with signals the test thread raises at itself.
 */
#include "posix_signals/signal_waiter.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

namespace ovra::posix_signals {
namespace {

bool Blocked(int signal) {
  sigset_t mask;
  // With a null new set the call changes nothing and only reports the mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

TEST(SignalWaiterTest, TakesItsSignalsAndPutsTheMaskBack) {
  ASSERT_FALSE(Blocked(SIGUSR1));
  {
    SignalWaiter waiter({SIGUSR1, SIGUSR2});
    EXPECT_TRUE(Blocked(SIGUSR1));
    EXPECT_TRUE(Blocked(SIGUSR2));
    EXPECT_FALSE(Blocked(SIGTERM));
    // Blocked, so pending until taken: no handler runs, nothing is lost.
    ASSERT_EQ(raise(SIGUSR2), 0);
    EXPECT_EQ(waiter.Wait(), SIGUSR2);
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_EQ(waiter.Wait(), SIGUSR1);
  }
  EXPECT_FALSE(Blocked(SIGUSR1));
  EXPECT_FALSE(Blocked(SIGUSR2));
}

}  // namespace
}  // namespace ovra::posix_signals
