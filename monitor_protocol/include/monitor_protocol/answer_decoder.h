// A strict reading of the monitoring service's answer, for programs that must
// not show a sample the device did not send whole.
#ifndef MONITOR_PROTOCOL_ANSWER_DECODER_H_
#define MONITOR_PROTOCOL_ANSWER_DECODER_H_

#include <cstddef>
#include <string_view>

#include "virt_vm/monitor_virt.pb.h"

namespace monitor_protocol {

struct DecodedAnswer {
  // Every sample whose element decoded whole, in wire order, and the
  // error_code if it came before the first fault.
  monitor_virt::MonitorResponse response;
  // Length of the leading part of the answer that decoded: the bytes of the
  // fields taken into `response` and of the unknown fields skipped.
  size_t kept_bytes = 0;
  // True when every byte decoded (kept_bytes equals the answer's size).
  bool complete = false;
};

// Decodes `answer` field by field and stops at the first field that does not
// decode: a truncated or malformed sample element is dropped whole, never
// kept half-filled as a plain parse would leave it. Fields that the schema
// does not define are skipped, as a parse would.
DecodedAnswer DecodeAnswer(std::string_view answer);

}  // namespace monitor_protocol

#endif  // MONITOR_PROTOCOL_ANSWER_DECODER_H_
