#include "monitor_protocol/answer_decoder.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "enums/errors.pb.h"

namespace monitor_protocol {
namespace {

using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

// Field numbers of monitor_virt.MonitorResponse.
constexpr int kCpuUsageField = 1;
constexpr int kMemoryUsageField = 2;
constexpr int kDiskUsageField = 3;
constexpr int kErrorCodeField = 4;

// Parses one length-delimited element into a fresh message of the list and
// drops it again when it does not parse whole.
template <typename Element>
bool ReadElement(CodedInputStream& input, const char* bytes,
                 google::protobuf::RepeatedPtrField<Element>& list) {
  uint32_t length = 0;
  if (!input.ReadVarint32(&length)) return false;
  const int start = input.CurrentPosition();
  if (length > static_cast<uint32_t>(input.BytesUntilLimit())) return false;
  Element element;
  if (!element.ParseFromArray(bytes + start, static_cast<int>(length))) return false;
  *list.Add() = std::move(element);
  return input.Skip(static_cast<int>(length));
}

bool ReadField(CodedInputStream& input, const char* bytes, uint32_t tag,
               monitor_virt::MonitorResponse& response) {
  const int field = WireFormatLite::GetTagFieldNumber(tag);
  const auto type = WireFormatLite::GetTagWireType(tag);
  if (type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
    switch (field) {
      case kCpuUsageField: return ReadElement(input, bytes, *response.mutable_cpuusage());
      case kMemoryUsageField: return ReadElement(input, bytes, *response.mutable_memoryusage());
      case kDiskUsageField: return ReadElement(input, bytes, *response.mutable_diskusage());
      default: break;
    }
  }
  if (field == kErrorCodeField && type == WireFormatLite::WIRETYPE_VARINT) {
    uint64_t value = 0;
    if (!input.ReadVarint64(&value)) return false;
    // An open enum keeps any number; like the parser, keep its low 32 bits.
    response.set_error_code(static_cast<enums::errors::Errors>(static_cast<int32_t>(value)));
    return true;
  }
  return WireFormatLite::SkipField(&input, tag);
}

}  // namespace

DecodedAnswer DecodeAnswer(std::string_view answer) {
  DecodedAnswer decoded;
  CodedInputStream input(reinterpret_cast<const uint8_t*>(answer.data()),
                         static_cast<int>(answer.size()));
  input.PushLimit(static_cast<int>(answer.size()));
  while (true) {
    const uint32_t tag = input.ReadTag();
    // A zero tag is the end of the bytes, or a field number 0 that no
    // message may carry.
    if (tag == 0 || !ReadField(input, answer.data(), tag, decoded.response)) break;
    decoded.kept_bytes = static_cast<size_t>(input.CurrentPosition());
  }
  decoded.complete = decoded.kept_bytes == answer.size();
  return decoded;
}

}  // namespace monitor_protocol
