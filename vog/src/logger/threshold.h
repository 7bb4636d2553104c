// The threshold: the level below which records are not written. One value
// for the process, read by the facade's call sites before any of a call's
// work (VOG_LOG) and by the engine's writers when they write a record.
#ifndef VOG_LOGGER_THRESHOLD_H_
#define VOG_LOGGER_THRESHOLD_H_

#include <atomic>
#include <cstdint>

#include "logger/utils.h"

namespace vog {

// Static only. Needs no engine: a test below the threshold creates none.
// Reads are relaxed: the threshold is one value on its own, ordered with
// nothing else, and a change reaches a writer within its next batch. The
// rare store is sequentially consistent, as the engine's settings are.
class Threshold {
 public:
  static int32_t Get() noexcept { return level_.load(std::memory_order_relaxed); }
  static void Set(int32_t level) noexcept { level_.store(level); }
  // Whether a record of `level` passes the threshold now (signed compare).
  static bool Passes(int32_t level) noexcept { return level >= Get(); }

 private:
  inline static constinit std::atomic<int32_t> level_{DEBUG};
};

}  // namespace vog

#endif  // VOG_LOGGER_THRESHOLD_H_
