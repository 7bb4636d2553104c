// What the engine does with a thread that logs much faster than the writer
// writes.
#ifndef VOG_LOGGER_OVERFLOW_POLICY_H_
#define VOG_LOGGER_OVERFLOW_POLICY_H_

#include <cstdint>

namespace vog {

// Chosen for the process by VOG_OVERFLOW ("hold" or "grow") when the engine
// starts, and by Vogger::SetOverflowPolicy at any time after. Either way a
// caller never waits for an output that takes nothing, and VOG_QUEUE_LIMIT
// still bounds what is queued.
enum class OverflowPolicy : uint8_t {
  // The default ("hold"). A thread with more than 16384 records waiting
  // (4 MiB) is held to the writer's pace while the writer makes progress:
  // at the end of each 128 records it waits until the writer has brought
  // its queue down to half that. A flood then costs memory in proportion to
  // the threads that flood, not to the records they log; the flooding
  // thread's calls wait for the writer now and then.
  kHoldFlooder = 0,
  // ("grow") A thread never waits for the writer: its queue grows as long
  // as it logs faster than the writer writes, up to VOG_QUEUE_LIMIT, and
  // shrinks back once the writer has caught up. A flood costs memory in
  // proportion to the records the writer has not written yet.
  kNeverWait = 1,
};

}  // namespace vog

#endif  // VOG_LOGGER_OVERFLOW_POLICY_H_
