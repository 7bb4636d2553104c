/*
 * Reads a user and password out of an Authorization value in three steps: match the scheme, decode
 * the rest as strict base64, split at a colon. A failure at any step gives the same empty result.
 * Lengths are carried along instead of relying on terminators, which is what keeps NUL bytes in
 * the decoded text.
 */
#include "http/basic_auth.h"

#include <gnutls/gnutls.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace ovra::monitor {
namespace {

constexpr std::string_view kScheme = "basic";

// Padded base64 as its bytes, NULs included; nothing when malformed.
std::optional<std::string> DecodeBase64(std::string_view text) {
  // Padded and without white space, as the scheme sends it; the decoder
  // alone would skip white space.
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  if (text.size() % 4 != 0 || text.find_first_not_of(kDigits) != std::string_view::npos) {
    return std::nullopt;
  }
  const gnutls_datum_t encoded{
      .data = reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
      .size = static_cast<unsigned>(text.size())};
  gnutls_datum_t decoded{};
  if (gnutls_base64_decode2(&encoded, &decoded) < 0) return std::nullopt;
  // GnuTLS allocated the output, so its own free releases it, even if building the string throws.
  const std::unique_ptr<unsigned char, void (*)(void*)> owned(decoded.data, gnutls_free);
  return std::string(reinterpret_cast<const char*>(decoded.data), decoded.size);
}

bool StartsWithScheme(std::string_view value) {
  // The size is checked first, so that reading the byte after the scheme stays in bounds; "Basic"
  // alone is refused here.
  if (value.size() <= kScheme.size() || value[kScheme.size()] != ' ') return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view authorization) {
  // The scheme's name is case-insensitive (RFC 9110, 11.1).
  if (!StartsWithScheme(authorization)) return std::nullopt;
  std::string_view encoded = authorization.substr(kScheme.size());
  // With nothing but spaces left the search gives npos; the clamp then empties the view instead of
  // cutting past its end.
  encoded.remove_prefix(std::min(encoded.find_first_not_of(' '), encoded.size()));
  const std::optional<std::string> decoded = DecodeBase64(encoded);
  if (!decoded) return std::nullopt;
  // Only the first colon splits, so a password may hold more: "a:b:c" is user "a" and password
  // "b:c".
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return BasicCredentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

}  // namespace ovra::monitor
