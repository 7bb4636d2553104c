// Whether the processors have room for more of this process's work: the
// pool that asks many devices grows only while another thread buys
// concurrency rather than more contention.
#ifndef OVRA_MONITOR_SRC_CORE_CPU_PRESSURE_H_
#define OVRA_MONITOR_SRC_CORE_CPU_PRESSURE_H_

#include <chrono>
#include <cstdint>

#include "base/unique_fd.h"

namespace ovra::monitor {

class CpuPressure {
 public:
  // Takes the first sample.
  CpuPressure();

  // True when a window of at least kWindow has passed since the last window
  // began, and the processors had room for more of this process's work in
  // it; then a new window begins. False otherwise, so that the effect of
  // what the caller did on a true (more threads) shows in a window of its
  // own before the next true.
  //
  // No room: runnable tasks waited for a processor more than half of the
  // window and this process used at least half a processor, so its own
  // threads are part of the crowd and more of them would only queue. The
  // waiting comes from the kernel's pressure information
  // (/proc/pressure/cpu); without it, the process counts as crowding when it
  // used nearly every processor itself. A device that holds a thread without
  // working (silent, slow) costs no processor, so it never takes the room.
  bool HasRoom();

 private:
  static constexpr std::chrono::milliseconds kWindow{10};

  struct Sample {
    std::chrono::steady_clock::time_point at;
    int64_t waiting_us = -1;  // the kernel's total, or -1 without it
    int64_t own_cpu_us = 0;
  };
  Sample Take() const;

  UniqueFd pressure_;  // /proc/pressure/cpu, when the kernel has it
  Sample window_start_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_CPU_PRESSURE_H_
