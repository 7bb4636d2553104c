// The stand-in device's monitoring service: samples this host's CPU, memory
// and disk use, keeps the recent samples, and answers the monitoring query
// (monitor_virt.MonitorRequest in, monitor_virt.MonitorResponse out).
//
// The caller decides the pace: it calls SampleNow() once per sampling
// interval. All members are safe to call from several threads at once.

#ifndef OVRA_DEVICE_MONITOR_MONITOR_SERVICE_H_
#define OVRA_DEVICE_MONITOR_MONITOR_SERVICE_H_

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "monitor/host_sampler.h"
#include "monitor/sample_history.h"

namespace ovra_device {

struct MonitorOptions {
  std::string disk_path = "/";           // filesystem whose usage is sampled
  std::chrono::seconds history{600};     // how long samples are kept
  std::size_t max_answer_bytes = 10000;  // an answer never exceeds this (at least 2)
};

class MonitorService {
 public:
  // Takes the first CPU reading, so that the first SampleNow() can already
  // measure CPU use over the time since construction.
  explicit MonitorService(MonitorOptions options);

  MonitorService(const MonitorService&) = delete;
  MonitorService& operator=(const MonitorService&) = delete;

  // Takes one sampling round of this host, stamped with the real-time clock
  // in whole seconds since the epoch, and adds it to the history. A kind that
  // cannot be measured this time (CPU when no clock tick has passed since the
  // last reading, an unreadable file) is left out of the round, never made up.
  void SampleNow();

  // Fills the history with synthetic rounds (SyntheticRound) one `interval`
  // apart over the `span` before now, the newest one interval before now,
  // with this host's CPU count and totals: a long history at once, for
  // trying long windows. The history's age bound applies as to any round.
  void AddSyntheticPast(std::chrono::seconds span, std::chrono::seconds interval);

  // Serialized MonitorRequest in, serialized MonitorResponse out. A query
  // (TYPE_QUERY) gets the samples with startTimestamp <= timestamp <=
  // endTimestamp, oldest first, trimmed oldest first to max_answer_bytes.
  // Bytes that do not parse get ERR_INVALID_ENCODING, another action
  // ERR_NOT_SUPPORTED, a start after the end ERR_PARAMETER. Never throws on
  // bad input.
  std::string Answer(std::string_view request) const;

  // The newest round's samples as a serialized MonitorResponse (one sample of
  // each kind that the round holds); empty before the first round, and when
  // the newest round could measure nothing.
  std::string LatestSnapshot() const;

 private:
  const MonitorOptions options_;
  std::mutex sampler_mutex_;  // one round at a time; held while /proc is read
  HostSampler sampler_;
  mutable std::mutex history_mutex_;
  SampleHistory history_;
};

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_MONITOR_SERVICE_H_
