// Answers to the monitoring query, built from the sample history.

#ifndef OVRA_DEVICE_MONITOR_MONITOR_ANSWER_H_
#define OVRA_DEVICE_MONITOR_MONITOR_ANSWER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "monitor/sample_history.h"
#include "monitor/sampling_round.h"

namespace ovra_device {

// Answers a serialized monitor_virt.MonitorRequest with a serialized
// monitor_virt.MonitorResponse:
//  - bytes that do not parse as a request: error_code ERR_INVALID_ENCODING;
//  - an action other than TYPE_QUERY: ERR_NOT_SUPPORTED;
//  - startTimestamp > endTimestamp: ERR_PARAMETER;
//  - otherwise the rounds with start <= timestamp <= end, oldest first, and
//    error_code ERR_OK. When they would not fit in `max_bytes`, whole rounds
//    are dropped oldest first (so the three lists still cover the same span
//    of time) and the drop is logged.
// Error answers take 2 bytes, so `max_bytes` bounds them too once it is at
// least that.
std::string AnswerMonitorRequest(std::string_view request, const SampleHistory& history,
                                 size_t max_bytes);

// The samples of one round as a serialized monitor_virt.MonitorResponse.
std::string SerializeRound(const SamplingRound& round);

}  // namespace ovra_device

#endif  // OVRA_DEVICE_MONITOR_MONITOR_ANSWER_H_
