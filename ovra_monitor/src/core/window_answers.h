// A window assembled from the answers to its pieces (core/window_pieces.h):
// each answer read and checked, its samples kept once, the whole put in time
// order, and what the device does not hold said.
#ifndef OVRA_MONITOR_SRC_CORE_WINDOW_ANSWERS_H_
#define OVRA_MONITOR_SRC_CORE_WINDOW_ANSWERS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/device_window.h"
#include "core/window_pieces.h"
#include "monitor_protocol/sample_checks.h"
#include "monitor_protocol/samples.h"

namespace ovra::monitor {

// One answer read: its samples that pass the sample checks for the window
// [from, to], what was dropped, and the failure when it did not decode whole
// ("malformed answer (K of N bytes kept)", kMalformed, with the samples
// before the fault) or was a refusal (the code's name, kRefused).
struct TakenAnswer {
  monitor_protocol::SampleLists samples;
  monitor_protocol::SampleDamage damage;
  QueryOutcome outcome = QueryOutcome::kOk;
  std::string error;
};
TakenAnswer ReadAnswer(std::string_view answer, int64_t from, int64_t to);

// Adds the counts of `more` to `sum`.
void AddDamage(const monitor_protocol::SampleDamage& more, monitor_protocol::SampleDamage& sum);

// The window's samples of every kind.
size_t HeldSamples(const DeviceWindow& window);

// A device's usual interval between samplings, in seconds: the median
// between consecutive `sampling_times`; 1 for fewer than two.
// REQUIRES: `sampling_times` ascending, each time once.
int64_t UsualInterval(const std::vector<int64_t>& sampling_times);
// The same for the samplings (of any kind) in `window`.
int64_t UsualInterval(const DeviceWindow& window);

// What of an answer's `samples` lies inside `piece` of `window`: how many
// of them, and the oldest time (nullopt when none lies there). The
// window's first and last pieces reach as far beyond its edges as the
// sample checks allow.
struct InPiece {
  size_t samples = 0;
  std::optional<int64_t> oldest;
};
InPiece SamplesInPiece(const Piece& piece, const monitor_protocol::SampleLists& samples,
                       const DeviceWindow& window);

// Appends the samples of `samples` that lie in `covered` (the part of a
// piece its answer covers; with the skew at the window's edges) to
// `window`'s lists. The others are left out: inside the window they belong
// to another piece, and a device that sends them again must not have them
// shown twice.
void KeepCovered(const Piece& covered, const monitor_protocol::SampleLists& samples,
                 DeviceWindow& window);

// Once the pieces are in (newest first, each in the device's order): every
// list in time order, samples of one second in the order they came. When
// every piece was answered (`covered`) and the oldest sampling lies later
// after the window's start than two of the device's usual intervals between
// samplings (at least 2 s), the device holds nothing older in the window:
// `held_from` says from when it holds samples.
void FinishWindow(bool covered, DeviceWindow& window);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_WINDOW_ANSWERS_H_
