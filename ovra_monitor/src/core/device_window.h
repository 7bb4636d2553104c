// One device's answer to a window query, in the units the device reports
// (monitor_protocol/samples.h).
#ifndef OVRA_MONITOR_SRC_CORE_DEVICE_WINDOW_H_
#define OVRA_MONITOR_SRC_CORE_DEVICE_WINDOW_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "monitor_protocol/samples.h"
#include "monitor_protocol/snapshot.h"

namespace ovra::monitor {

// The tool's samples are the protocol's.
using monitor_protocol::CpuSample;
using monitor_protocol::Snapshot;
using monitor_protocol::UsageSample;

// Ordered by severity: the worst of several outcomes is the largest.
enum class QueryOutcome : int { kOk = 0, kUnreachable = 1, kRefused = 2, kMalformed = 3 };

struct DeviceWindow {
  std::string device;          // DeviceAddress::Label()
  // The identifier the device gave ("aa:bb:cc:dd:ee:ff"); empty when it
  // could not be looked up.
  std::string device_id;
  int64_t from = 0, to = 0;    // the window asked for, epoch seconds
  // Only samples that arrived whole; after kMalformed, those before the fault.
  std::vector<CpuSample> cpu;
  std::vector<UsageSample> memory, disk;
  QueryOutcome outcome = QueryOutcome::kOk;
  std::string error;           // empty when kOk; e.g. "ERR_PARAMETER", "not reachable", "malformed answer (812 of 2048 bytes kept)"
  std::chrono::nanoseconds duration{};  // how long the query took
  // Set when the device answered every piece of the window and holds no
  // sample older than this time in it, well after the window's start.
  std::optional<int64_t> held_from;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CORE_DEVICE_WINDOW_H_
