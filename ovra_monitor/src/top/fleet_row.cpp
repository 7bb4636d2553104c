/*
 * Turns a device's query answer into a table row and judges how fresh its samples are. RowOfWindow
 * leaves that judgement to SetFreshness when the query succeeded; otherwise the row is down, with
 * the query's error as its reason. Each metric is searched for separately, so the values of one
 * row may come from different snapshots.
 */
#include "top/fleet_row.h"

#include <fmt/format.h>

#include "base/saturating_time.h"
#include "base/untrusted_text.h"
#include "core/stale_limit.h"

namespace ovra::monitor {
namespace {

// Walks back from the newest snapshot past those without the metric: if the last has no CPU
// sample, the one before it supplies the value.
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

void SetFreshness(FleetRow& row, int64_t now, std::optional<int64_t> stale_after) {
  // Checked first, as NewestTime gives 0 here and the age would come out as the whole of `now`.
  // The limit itself still counts as up: at 10 s, an age of 10 is up and 11 is stale.
  if (row.recent.empty()) {
    row.state = RowState::kStale;
    row.reason = "no sample yet";
  } else if (SaturatingSub(now, row.NewestTime()) > StaleAfterSeconds(row.recent, stale_after)) {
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
