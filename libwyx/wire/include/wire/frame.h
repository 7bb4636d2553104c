// The frame that carries every message between the messaging library and a
// device: one fixed 32-byte header, then the topic bytes, then the payload.
//
//   offset  size  field
//        0     2  magic "WY" (0x57 0x59)
//        2     1  version (1)
//        3     1  kind (FrameKind)
//        4     2  protocol number
//        6     2  topic length (publications only, else 0)
//        8     4  cmdGroup
//       12     4  cmd
//       16     4  request id (chosen by the requester, echoed in the reply)
//       20     4  status (replies: 0, or the error code of a refusal)
//       24     4  payload length
//       28     4  reserved, 0
//       32        topic bytes, then payload bytes
//
// Every multi-byte field is little-endian. A frame is exactly as long as its
// header says; anything else is not a frame.

#ifndef LIBWYX_WIRE_FRAME_H_
#define LIBWYX_WIRE_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace libwyx::wire {

enum class FrameKind : uint8_t {
  kRequest = 1,      // a service exchange: prot, cmdGroup, cmd, payload
  kReply = 2,        // the answer to any request, with its status
  kIdentify = 3,     // asks the device for its identifier and name
  kPublish = 4,      // a client's publication, for the device to relay
  kPublication = 5,  // a publication on a topic, pushed to subscribers
  kRouterEvent = 6,  // an event for one protocol number, pushed to subscribers
};

struct FrameHeader {
  FrameKind kind = FrameKind::kRequest;
  uint16_t prot = 0;
  uint32_t cmd_group = 0;
  uint32_t cmd = 0;
  uint32_t request_id = 0;
  int32_t status = 0;
};

// A decoded frame; topic and payload point into the decoded bytes.
struct FrameView {
  FrameHeader header;
  std::string_view topic;
  std::string_view payload;
};

inline constexpr size_t kFrameHeaderSize = 32;
inline constexpr size_t kMaxTopicSize = 1024;
// The most a message carries. Every receiver allocates a message as large as
// its peer announces, once per message in flight, so the limit is what one
// peer can make it hold at once: far above the device's largest answer (some
// 10 KB), far below what a process with many exchanges in flight can afford.
inline constexpr size_t kMaxPayloadSize = size_t{1} << 20;
inline constexpr size_t kMaxFrameSize = kFrameHeaderSize + kMaxTopicSize + kMaxPayloadSize;

// Bytes that EncodeFrameInto writes.
inline size_t FrameSize(std::string_view topic, std::string_view payload) {
  return kFrameHeaderSize + topic.size() + payload.size();
}

// Writes FrameSize(topic, payload) bytes at `out`. The limits above are the
// receivers': a frame past them is well-formed, and no receiver takes it.
// REQUIRES: topic.size() < 64 KiB, payload.size() < 4 GiB (their fields).
void EncodeFrameInto(const FrameHeader& header, std::string_view topic,
                     std::string_view payload, char* out);

std::string EncodeFrame(const FrameHeader& header, std::string_view topic,
                        std::string_view payload);

// Nothing when the bytes are not one well-formed frame.
std::optional<FrameView> DecodeFrame(std::string_view bytes);

}  // namespace libwyx::wire

#endif  // LIBWYX_WIRE_FRAME_H_
