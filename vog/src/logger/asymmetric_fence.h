// A store-then-load fence split between a side that passes it on every call
// and a side that passes it rarely: the frequent side pays a compiler
// barrier, the rare side a system call that makes every other thread of the
// process pass a full barrier.
#ifndef VOG_LOGGER_ASYMMETRIC_FENCE_H_
#define VOG_LOGGER_ASYMMETRIC_FENCE_H_

#include <atomic>

namespace vog {

// The pattern: thread A stores X then loads Y (Light between), thread B
// stores Y then loads X (Heavy between). Then at least one of them sees the
// other's store, as with two sequentially consistent fences. Heavy makes the
// kernel run a full barrier on every processor that runs a thread of the
// process (membarrier, private expedited); a thread that is not running has
// passed one at its last switch. So Light need only keep the compiler from
// moving A's load above A's store.
//
// Where the kernel refuses (too old, or a filter forbids the call), both
// sides are full fences: correct, and slower on the frequent side.
class AsymmetricFence {
 public:
  // Registers the process for Heavy and tries it once. Call before any
  // thread relies on Light being cheap; until then both sides are full
  // fences. The registration carries over to a child made by fork().
  static void Register() noexcept;

  // The frequent side.
  static void Light() noexcept {
    // Relaxed: the flag is set once, before the engine that uses the fence
    // is published to other threads, and never cleared.
    if (registered_.load(std::memory_order_relaxed)) {
      std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
      FullFence();
    }
  }

  // The rare side; a system call while registered.
  static void Heavy() noexcept;

 private:
  // A sequentially consistent fence. The thread sanitizer does not model
  // fences, and GCC warns of that; the fence still orders the processor's
  // accesses, which is what the handshake needs, and the sanitizer checks
  // the atomics around it as usual.
  static void FullFence() noexcept {
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wtsan"
#endif
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic pop
#endif
  }

  inline static std::atomic<bool> registered_{false};
};

}  // namespace vog

#endif  // VOG_LOGGER_ASYMMETRIC_FENCE_H_
