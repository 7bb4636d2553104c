#include "core/window_pieces.h"

#include <algorithm>

#include "base/saturating_time.h"

namespace ovra::monitor {
namespace {

// A trimmed answer lies within one sampling round of the device's bound;
// half the bound leaves room for a device whose bound is smaller than the
// one known, at the price of asking for the oldest second of a full answer
// twice.
constexpr size_t kMaybeTrimmedBytes = kDeviceAnswerBytes / 2;

// How much longer a piece may be than the last one: after a gap in the
// device's history the pieces grow quickly, and a piece that meets dense
// samples again is trimmed, not lost.
constexpr int64_t kMaxGrowth = 8;

// Far beyond any window the tools ask for (ten years at most), and small
// enough that no product below overflows whatever window a caller gives.
constexpr int64_t kLongestPieceSeconds = int64_t{1} << 40;

}  // namespace

PieceWalk::PieceWalk(int64_t from, int64_t to)
    : from_(from), end_(to), length_(kFirstPieceSeconds) {}

std::optional<Piece> PieceWalk::Next() const {
  if (end_ < from_) return std::nullopt;
  const int64_t left = SaturatingAdd(SaturatingSub(end_, from_), 1);
  return Piece{.from = end_ - std::min(length_, left) + 1, .to = end_};
}

Piece PieceWalk::Answered(size_t bytes, size_t own_bytes, std::optional<int64_t> oldest) {
  const Piece piece = *Next();
  // An answer whose samples all lie in one second covers it, trimmed or
  // not: asking for that second again would make no progress.
  const bool maybe_trimmed = bytes > kMaybeTrimmedBytes && oldest && *oldest >= piece.from &&
                             *oldest < piece.to;
  const Piece covered{.from = maybe_trimmed ? *oldest + 1 : piece.from, .to = piece.to};
  end_ = covered.from - 1;
  const int64_t length = std::min(piece.to - piece.from + 1, kLongestPieceSeconds);
  const int64_t most = length * kMaxGrowth;
  length_ = own_bytes == 0 ? most
                           : std::clamp<int64_t>(length * static_cast<int64_t>(kDeviceAnswerBytes) /
                                                     static_cast<int64_t>(own_bytes),
                                                 1, most);
  return covered;
}

}  // namespace ovra::monitor
