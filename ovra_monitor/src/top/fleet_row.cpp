#include "top/fleet_row.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/saturating_time.h"
#include "base/untrusted_text.h"

namespace ovra::monitor {
namespace {

// A device's times are its own: an interval past this says nothing of it
// (and three of it still fit in int64_t).
constexpr int64_t kMaxIntervalSeconds = 3600;

template <typename Sample, typename Field>
std::optional<Sample> Newest(const std::vector<Snapshot>& recent, Field field) {
  for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
    if (const std::optional<Sample>& sample = (*it).*field) return sample;
  }
  return std::nullopt;
}

}  // namespace

std::optional<CpuSample> FleetRow::Cpu() const { return Newest<CpuSample>(recent, &Snapshot::cpu); }
std::optional<UsageSample> FleetRow::Memory() const {
  return Newest<UsageSample>(recent, &Snapshot::memory);
}
std::optional<UsageSample> FleetRow::Disk() const {
  return Newest<UsageSample>(recent, &Snapshot::disk);
}
int64_t FleetRow::NewestTime() const { return recent.empty() ? 0 : recent.back().time; }

const char* StateName(RowState state) {
  switch (state) {
    case RowState::kUp: return "up";
    case RowState::kStale: return "stale";
    case RowState::kDown: return "down";
  }
  return "";
}

int64_t StaleSeconds(const std::vector<Snapshot>& recent, std::optional<int64_t> stale_after) {
  if (stale_after) return *stale_after;
  std::vector<int64_t> gaps;
  for (size_t i = 1; i < recent.size(); ++i) {
    gaps.push_back(SaturatingSub(recent[i].time, recent[i - 1].time));
  }
  if (gaps.empty()) return kMinStaleSeconds;
  // The middle gap: one lost sample or a burst after a reconnect moves it not.
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<ptrdiff_t>(gaps.size() / 2), gaps.end());
  const int64_t interval = gaps[gaps.size() / 2];
  return std::max(kMinStaleSeconds, 3 * std::min(interval, kMaxIntervalSeconds));
}

void SetFreshness(FleetRow& row, int64_t now, std::optional<int64_t> stale_after) {
  if (row.recent.empty()) {
    row.state = RowState::kStale;
    row.reason = "no sample yet";
  } else if (SaturatingSub(now, row.NewestTime()) > StaleSeconds(row.recent, stale_after)) {
    row.state = RowState::kStale;
    row.reason = fmt::format("no sample for {} s", SaturatingSub(now, row.NewestTime()));
  } else {
    row.state = RowState::kUp;
    row.reason.clear();
  }
}

FleetRow RowOfWindow(const DeviceWindow& window, int64_t now, std::optional<int64_t> stale_after) {
  FleetRow row;
  // A device's bytes: one safe line each, for the terminal and JSON alike.
  row.device = PrintableText(window.device);
  row.recent = SnapshotsOf(window);
  if (window.outcome == QueryOutcome::kOk) {
    SetFreshness(row, now, stale_after);
  } else {
    row.state = RowState::kDown;
    row.reason = PrintableText(window.error);
  }
  return row;
}

}  // namespace ovra::monitor
