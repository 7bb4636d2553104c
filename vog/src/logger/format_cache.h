// The parsed printf formats, found by the format's address: each distinct
// format is parsed once, and callers find it again without a lock.
#ifndef VOG_LOGGER_FORMAT_CACHE_H_
#define VOG_LOGGER_FORMAT_CACHE_H_

#include "logger/printf_format.h"

namespace vog {

// A fixed table of kSlots pointers, open addressing with linear probing,
// keyed by the format's address. An entry is never removed or changed, so a
// parsed format lives as long as the process and a record may point to it.
//
// A hit takes one acquire load per probe and a comparison of the format's
// text with the entry's copy: the address alone would mistake a buffer that
// holds another format now (a format built at run time) for the format it
// held before. Such a mismatch, a format that cannot be captured, and a full
// table all send the caller to format the message itself.
//
// Memory orders: an entry is built completely by the one thread that holds
// the insertion mutex and then published with a release store into its slot;
// a caller's acquire load of the slot makes the whole entry visible. The
// record that points to the parsed format reaches a writer through the
// queue's own release and acquire, which carries that visibility on.
class FormatCache {
 public:
  // The parsed `format`; null when it cannot be captured, when the address
  // now holds another text than when it was parsed, or when the table has no
  // room for another format.
  static const PrintfFormat* Find(const char* format);

  // Held across fork(), so that a child never finds the table half changed
  // or its mutex held by a thread that the child does not have.
  static void BeforeFork();
  static void AfterFork();
};

}  // namespace vog

#endif  // VOG_LOGGER_FORMAT_CACHE_H_
