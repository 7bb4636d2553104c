// When a record was logged. Reading the real-time clock costs a caller about
// 25 ns on a virtual machine (the kernel's clock page, its scaling, a check
// that nothing changed meanwhile); the processor's time-stamp counter costs
// a third of that. Callers therefore stamp records with the counter, and
// whoever writes a record turns the stamp into real time.
//
// The conversion interpolates between two readings of both clocks: one taken
// when the engine was made, before any record, and the writer's latest,
// taken once the records it converts were stamped. A stamp lies between the
// two, so its time is exact to within the two readings, whatever the
// counter's rate. When the real-time clock is slewed or stepped between a
// record's call and its writing, the change is spread over the time since
// the first reading; a record's time is then off by the change times its age
// over that time: for a record written within milliseconds of its call,
// nanoseconds.
//
// The counter serves only where the processor says that it runs at one rate
// in every power state and on every core (an invariant counter). Elsewhere
// a stamp is the real-time clock itself, and the conversion keeps it.
#ifndef VOG_LOGGER_STAMP_CLOCK_H_
#define VOG_LOGGER_STAMP_CLOCK_H_

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace vog {

class StampClock {
 public:
  // A stamp of 0 means "not stamped": such a record takes the time at which
  // it is written.
  static constexpr uint64_t kUnstamped = 0;

  StampClock() noexcept;
  StampClock(const StampClock&) = delete;
  StampClock& operator=(const StampClock&) = delete;

  // The caller's stamp.
  uint64_t Now() const noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (counter_) return __rdtsc();
#endif
    return static_cast<uint64_t>(RealNs());
  }

  // The real-time clock, in nanoseconds since the epoch.
  static int64_t RealNs() noexcept;

  // Turns stamps into real time. It reads the clocks when it first needs
  // them and again whenever a stamp is newer than its latest reading, so a
  // writer can make one before it takes records that are still being logged.
  class Converter {
   public:
    explicit Converter(const StampClock& clock) noexcept : clock_(clock) {}

    // Nanoseconds since the epoch: between the clock's first reading and
    // this converter's latest, whatever the stamp. An unstamped record takes
    // the time of the latest reading.
    int64_t RealNs(uint64_t stamp) noexcept {
      if (count_ == 0 || stamp > count_) ReadAgain();
      if (stamp == kUnstamped || stamp >= count_) return real_ns_;
      // The counter of another core may trail this one's by a few ticks; a
      // stamp from before the first reading can come only from there.
      // (Where stamps are real time, the same steps keep them as they are.)
      const Reading& first = clock_.first_;
      if (stamp <= first.count) return first.real_ns;
      return real_ns_ - static_cast<int64_t>(static_cast<double>(count_ - stamp) * ns_per_count_);
    }

   private:
    void ReadAgain() noexcept;

    const StampClock& clock_;
    // The counter and the real-time clock read together; 0 until read.
    uint64_t count_ = 0;
    int64_t real_ns_ = 0;
    // The real-time clock's pace in counts, since the clock's first reading.
    double ns_per_count_ = 0;
  };

 private:
  struct Reading {
    uint64_t count;
    int64_t real_ns;
  };
  // Both clocks at one moment: the counter halfway between two reads that
  // bracket the real-time clock's, from the tightest of a few tries (a try
  // that the scheduler interrupted brackets a long time).
  Reading Read() const noexcept;

  const bool counter_;
  const Reading first_;
};

}  // namespace vog

#endif  // VOG_LOGGER_STAMP_CLOCK_H_
