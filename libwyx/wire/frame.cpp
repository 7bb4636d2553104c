/*
 * Turns a header, topic and payload into the bytes of one frame and back. Encoding writes at fixed
 * offsets through the little-endian Put helpers and decoding reads the same offsets through the
 * Get helpers, so the two must change together. Decoding checks magic, version, kind and lengths
 * before it cuts a view out of the input.
 */
#include "wire/frame.h"

#include <cstring>

namespace libwyx::wire {
namespace {

constexpr uint8_t kMagic0 = 0x57;  // 'W'
constexpr uint8_t kMagic1 = 0x59;  // 'Y'
constexpr uint8_t kVersion = 1;

void PutU16(char* out, uint16_t value) {
  out[0] = static_cast<char>(value & 0xff);
  out[1] = static_cast<char>(value >> 8);
}

void PutU32(char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

uint16_t GetU16(const char* in) {
  // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
  // otherwise sign-extend into the high bits. The bytes 48 c5 give 0xc548, which is 50504.
  return static_cast<uint16_t>(static_cast<uint8_t>(in[0]) |
                               static_cast<uint8_t>(in[1]) << 8);
}

uint32_t GetU32(const char* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{static_cast<uint8_t>(in[i])} << (8 * i);
  return value;
}

bool IsKnownKind(uint8_t kind) {
  // Relies on the kinds being numbered without gaps; one added after the last needs this upper
  // bound moved.
  return kind >= static_cast<uint8_t>(FrameKind::kRequest) &&
         kind <= static_cast<uint8_t>(FrameKind::kRouterEvent);
}

}  // namespace

void EncodeFrameInto(const FrameHeader& header, std::string_view topic,
                     std::string_view payload, char* out) {
  out[0] = static_cast<char>(kMagic0);
  out[1] = static_cast<char>(kMagic1);
  out[2] = static_cast<char>(kVersion);
  out[3] = static_cast<char>(header.kind);
  PutU16(out + 4, header.prot);
  PutU16(out + 6, static_cast<uint16_t>(topic.size()));
  PutU32(out + 8, header.cmd_group);
  PutU32(out + 12, header.cmd);
  PutU32(out + 16, header.request_id);
  PutU32(out + 20, static_cast<uint32_t>(header.status));
  PutU32(out + 24, static_cast<uint32_t>(payload.size()));
  PutU32(out + 28, 0);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!topic.empty()) std::memcpy(out + kFrameHeaderSize, topic.data(), topic.size());
  if (!payload.empty()) {
    std::memcpy(out + kFrameHeaderSize + topic.size(), payload.data(), payload.size());
  }
}

std::string EncodeFrame(const FrameHeader& header, std::string_view topic,
                        std::string_view payload) {
  std::string bytes(FrameSize(topic, payload), '\0');
  EncodeFrameInto(header, topic, payload, bytes.data());
  return bytes;
}

std::optional<FrameView> DecodeFrame(std::string_view bytes) {
  if (bytes.size() < kFrameHeaderSize) return std::nullopt;
  const char* in = bytes.data();
  if (static_cast<uint8_t>(in[0]) != kMagic0 || static_cast<uint8_t>(in[1]) != kMagic1 ||
      static_cast<uint8_t>(in[2]) != kVersion || !IsKnownKind(static_cast<uint8_t>(in[3]))) {
    return std::nullopt;
  }
  const size_t topic_size = GetU16(in + 6);
  const size_t payload_size = GetU32(in + 24);
  // The exact match refuses truncated input and trailing bytes alike: a 5-byte topic and a 10-byte
  // payload need 47 bytes.
  if (topic_size > kMaxTopicSize || payload_size > kMaxPayloadSize ||
      bytes.size() != kFrameHeaderSize + topic_size + payload_size) {
    return std::nullopt;
  }
  FrameView frame;
  frame.header.kind = static_cast<FrameKind>(in[3]);
  frame.header.prot = GetU16(in + 4);
  frame.header.cmd_group = GetU32(in + 8);
  frame.header.cmd = GetU32(in + 12);
  frame.header.request_id = GetU32(in + 16);
  frame.header.status = static_cast<int32_t>(GetU32(in + 20));
  frame.topic = bytes.substr(kFrameHeaderSize, topic_size);
  frame.payload = bytes.substr(kFrameHeaderSize + topic_size, payload_size);
  return frame;
}

}  // namespace libwyx::wire
