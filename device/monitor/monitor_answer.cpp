#include "monitor/monitor_answer.h"

#include <google/protobuf/io/coded_stream.h>

#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "enums/action.pb.h"
#include "enums/errors.pb.h"
#include "logger/vog.h"
#include "monitor/log_tag.h"
#include "virt_vm/monitor_virt.pb.h"

namespace ovra_device {
namespace {

// The response's sample lists are fields 1 to 3, length-delimited: each
// element's key is a single byte.
constexpr size_t kListKeyBytes = 1;

// The ToMessage overloads are chosen by sample type. The timestamp is passed in because it belongs
// to the round and not to the sample.
monitor_virt::TotalCpuUsage ToMessage(const CpuSample& sample, uint64_t timestamp) {
  monitor_virt::TotalCpuUsage message;
  message.set_cpu_used(sample.percent);
  message.set_timestamp(timestamp);
  message.set_cpu_count(sample.cpu_count);
  return message;
}

monitor_virt::MemoryUsage ToMessage(const MemorySample& sample, uint64_t timestamp) {
  monitor_virt::MemoryUsage message;
  message.set_used(sample.used_bytes);
  message.set_total(sample.total_bytes);
  message.set_timestamp(timestamp);
  return message;
}

monitor_virt::DiskUsage ToMessage(const DiskSample& sample, uint64_t timestamp) {
  monitor_virt::DiskUsage message;
  message.set_allocation(sample.used_bytes);
  message.set_capacity(sample.capacity_bytes);
  message.set_timestamp(timestamp);
  return message;
}

size_t SampleCount(const SamplingRound& round) {
  return (round.cpu ? 1 : 0) + (round.memory ? 1 : 0) + (round.disk ? 1 : 0);
}

// What one element adds to the serialized response: key, length, body.
template <typename Message>
size_t ListElementBytes(const Message& message) {
  // The length is a varint, so its own size depends on the body: 127 bytes of body add 1 + 1 + 127
  // = 129, while 128 bytes add 1 + 2 + 128 = 131.
  const size_t body = message.ByteSizeLong();
  return kListKeyBytes +
         google::protobuf::io::CodedOutputStream::VarintSize32(static_cast<uint32_t>(body)) + body;
}

// The samples of a round's present kinds, converted once so that their size
// can be measured before they are committed to the response.
struct RoundMessages {
  std::optional<monitor_virt::TotalCpuUsage> cpu;
  std::optional<monitor_virt::MemoryUsage> memory;
  std::optional<monitor_virt::DiskUsage> disk;

  explicit RoundMessages(const SamplingRound& round) {
    if (round.cpu) cpu = ToMessage(*round.cpu, round.timestamp);
    if (round.memory) memory = ToMessage(*round.memory, round.timestamp);
    if (round.disk) disk = ToMessage(*round.disk, round.timestamp);
  }

  // List elements stand one after another in the response with no outer length, so these sums can
  // be added across rounds to give the exact answer size. A round without samples counts 0.
  size_t WireBytes() const {
    return (cpu ? ListElementBytes(*cpu) : 0) + (memory ? ListElementBytes(*memory) : 0) +
           (disk ? ListElementBytes(*disk) : 0);
  }

  // Callable only on an rvalue, because it empties the messages: measure with WireBytes first, and
  // do not use the object afterwards.
  void MoveInto(monitor_virt::MonitorResponse* response) && {
    if (cpu) *response->add_cpuusage() = std::move(*cpu);
    if (memory) *response->add_memoryusage() = std::move(*memory);
    if (disk) *response->add_diskusage() = std::move(*disk);
  }
};

std::string ErrorAnswer(enums::errors::Errors code) {
  monitor_virt::MonitorResponse response;
  response.set_error_code(code);
  return response.SerializeAsString();
}

// The window's rounds, newest kept first: sizes are added up from the newest
// round back, so each element is measured once and the response serialized
// once.
std::string WindowAnswer(SampleHistory::Range window, size_t max_bytes) {
  std::vector<RoundMessages> kept;  // newest first
  size_t answer_bytes = 0;
  for (auto round = window.end(); round != window.begin();) {
    RoundMessages messages(*--round);
    const size_t bytes = messages.WireBytes();
    if (answer_bytes + bytes > max_bytes) break;
    answer_bytes += bytes;
    kept.push_back(std::move(messages));
  }

  const size_t dropped_rounds = window.size() - kept.size();
  if (dropped_rounds > 0) {
    size_t dropped_samples = 0;
    for (auto round = window.begin(); round != window.begin() + dropped_rounds; ++round) {
      dropped_samples += SampleCount(*round);
    }
    VOG_WARN(kMonitorLogTag, "answer limited to %zu bytes: dropped the %zu oldest samplings "
                             "(%zu samples) of %zu, kept %zu bytes",
             max_bytes, dropped_rounds, dropped_samples, window.size(), answer_bytes);
  }

  monitor_virt::MonitorResponse response;
  for (auto messages = kept.rbegin(); messages != kept.rend(); ++messages) {
    std::move(*messages).MoveInto(&response);
  }
  return response.SerializeAsString();
}

}  // namespace

std::string AnswerMonitorRequest(std::string_view bytes, const SampleHistory& history,
                                 size_t max_bytes) {
  monitor_virt::MonitorRequest request;
  if (bytes.size() > static_cast<size_t>(INT_MAX) ||
      !request.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    VOG_WARN(kMonitorLogTag, "refused a request of %zu bytes that does not parse", bytes.size());
    return ErrorAnswer(enums::errors::ERR_INVALID_ENCODING);
  }
  if (request.action() != enums::action::TYPE_QUERY) {
    VOG_INFO(kMonitorLogTag, "refused action %d", static_cast<int>(request.action()));
    return ErrorAnswer(enums::errors::ERR_NOT_SUPPORTED);
  }
  if (request.starttimestamp() > request.endtimestamp()) {
    VOG_INFO(kMonitorLogTag, "refused a window that starts at %llu after its end %llu",
             static_cast<unsigned long long>(request.starttimestamp()),
             static_cast<unsigned long long>(request.endtimestamp()));
    return ErrorAnswer(enums::errors::ERR_PARAMETER);
  }
  return WindowAnswer(history.Window(request.starttimestamp(), request.endtimestamp()), max_bytes);
}

// Each list gets at most one element, and a kind missing from the round leaves its list empty.
std::string SerializeRound(const SamplingRound& round) {
  monitor_virt::MonitorResponse response;
  RoundMessages(round).MoveInto(&response);
  return response.SerializeAsString();
}

}  // namespace ovra_device
