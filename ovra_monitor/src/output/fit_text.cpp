/*
 * Cuts UTF-8 text to a number of characters without splitting one. Counts and byte offsets both
 * rest on StartsCharacter, and FitEnd and FitAddress use them to place the ellipsis.
 */
#include "output/fit_text.h"

namespace ovra::monitor {
namespace {

// Bytes of the form 10xxxxxx continue a character; others start one.
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The byte offset of character `index` of `text` (its size past the end).
size_t ByteOf(std::string_view text, size_t index) {
  for (size_t at = 0; at < text.size(); ++at) {
    // `index` drops only at a starting byte: in "éa", index 1 gives byte 2.
    if (StartsCharacter(text[at]) && index-- == 0) return at;
  }
  return text.size();
}

}  // namespace

size_t CharacterEnd(std::string_view text, size_t at) {
  size_t end = at + 1;
  while (end < text.size() && !StartsCharacter(text[end])) ++end;
  return end;
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (const char c : text) count += StartsCharacter(c) ? 1 : 0;
  return count;
}

std::string FitEnd(std::string_view text, size_t width) {
  if (CharacterCount(text) <= width) return std::string(text);
  if (width == 0) return "";
  return std::string(text.substr(0, ByteOf(text, width - 1))) + kEllipsis;
}

std::string FitAddress(std::string_view label, size_t width) {
  const size_t length = CharacterCount(label);
  if (length <= width) return std::string(label);
  const size_t colon = label.rfind(':');
  const std::string_view port = colon == std::string_view::npos ? "" : label.substr(colon);
  const std::string_view host = label.substr(0, label.size() - port.size());
  // The ellipsis and at least a character of the host on either side of it.
  if (width < CharacterCount(port) + 3) return FitEnd(label, width);
  const size_t keep = width - CharacterCount(port) - 1;
  const size_t head = (keep + 1) / 2;
  const size_t tail = keep - head;
  const size_t host_length = CharacterCount(host);
  return std::string(host.substr(0, ByteOf(host, head))) + kEllipsis +
         std::string(host.substr(ByteOf(host, host_length - tail))) + std::string(port);
}

}  // namespace ovra::monitor
