// The user and password of an "Authorization: Basic" header (RFC 7617),
// decoded here rather than by the HTTP library, whose C strings end at the
// first NUL byte: "s3cret\0junk" must reach the password check whole, to be
// refused, not cut to "s3cret".
#ifndef OVRA_MONITOR_SRC_HTTP_BASIC_AUTH_H_
#define OVRA_MONITOR_SRC_HTTP_BASIC_AUTH_H_

#include <optional>
#include <string_view>

#include "http/http_types.h"

namespace ovra::monitor {

// The credentials in the header value `authorization` ("Basic " and the
// base64 of "user:password"); nothing when it is not one, padded base64
// with a colon in it.
std::optional<BasicCredentials> ParseBasicAuthorization(std::string_view authorization);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_BASIC_AUTH_H_
