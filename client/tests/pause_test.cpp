// The pause sleeps its full time even when a signal interrupts it.
#include "pause.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace monitor_client {
namespace {

std::atomic<int> signals_caught{0};

void CountSignal(int) { signals_caught.fetch_add(1); }

TEST(PauseFor, SignalDoesNotShortenIt) {
  // Without SA_RESTART the signal makes nanosleep fail with EINTR.
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  const pthread_t sleeper = pthread_self();
  std::atomic<bool> done{false};
  // Interrupts the sleep until it ends, so at least one signal lands in it
  // however the threads are scheduled.
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(sleeper, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  const auto start = std::chrono::steady_clock::now();
  PauseFor(timespec{.tv_sec = 0, .tv_nsec = 600'000'000});
  const auto slept = std::chrono::steady_clock::now() - start;
  done.store(true);
  interrupter.join();
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_GE(signals_caught.load(), 1);
  EXPECT_GE(slept, std::chrono::milliseconds(590));
}

}  // namespace
}  // namespace monitor_client
