// A long window asked for in pieces whose answers fit what a device sends at
// once. A device trims an answer that would not fit by dropping its oldest
// samplings, and says nothing of it: the pieces run from the newest to the
// oldest, and after an answer that may have been trimmed the next piece
// ends just before the oldest sample that came, so nothing is skipped.
#ifndef OVRA_MONITOR_SRC_CORE_WINDOW_PIECES_H_
#define OVRA_MONITOR_SRC_CORE_WINDOW_PIECES_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovra::monitor {

// The most a device is known to answer at once, in bytes.
inline constexpr size_t kDeviceAnswerBytes = 10000;

// The first piece's length: a round of the three kinds takes about 71 bytes,
// so 140 rounds of 1-second samplings fill an answer. A day of them takes
// about 620 pieces.
inline constexpr int64_t kFirstPieceSeconds = 140;

// Epoch seconds, both included.
struct Piece {
  int64_t from = 0;
  int64_t to = 0;
  bool operator==(const Piece&) const = default;
};

// Which piece to ask for next. Every piece makes progress (the part left
// shrinks by at least a second), so a device that answers every piece with
// a trimmed answer costs at most one piece per second of the window.
class PieceWalk {
 public:
  // REQUIRES: 0 <= from <= to.
  PieceWalk(int64_t from, int64_t to);

  // The next piece to ask for; nullopt once the whole window is covered.
  std::optional<Piece> Next() const;

  // REQUIRES: Next() has a piece.
  // Takes the answer to Next(): it took `bytes`, of which `own_bytes` carry
  // samples of the piece (a device may send others as well), and `oldest`
  // is the oldest time of those (nullopt when it held none). Returns the
  // part of the piece the answer covers, whose samples are kept. An answer
  // near the bound may have been trimmed: then the answer covers only the
  // seconds after its oldest one, and the next piece ends with that second,
  // so that samplings of it that were dropped come whole. The next piece's
  // length follows the density of the piece's own samples, so that it fills
  // an answer; after a piece with few samples or none it grows at most
  // eightfold.
  Piece Answered(size_t bytes, size_t own_bytes, std::optional<int64_t> oldest);

 private:
  const int64_t from_;
  int64_t end_;     // [from_, end_] is left to ask; covered once end_ < from_
  int64_t length_;  // of the next piece, at least 1
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_WINDOW_PIECES_H_
