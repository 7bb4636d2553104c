// Compressing an answer for a client that asks for gzip (Prometheus always
// does): a scrape of many devices is text that shrinks to a tenth.
#ifndef OVRA_MONITOR_SRC_HTTP_GZIP_BODY_H_
#define OVRA_MONITOR_SRC_HTTP_GZIP_BODY_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace ovra::monitor {

// Whether an Accept-Encoding header's value takes gzip: "gzip", "x-gzip" or
// "*" listed with a weight above 0 (no weight is 1), gzip not refused by
// name ("gzip;q=0").
bool AcceptsGzip(std::string_view accept_encoding);

// `body` as a gzip member (RFC 1952); the error says what zlib refused.
Result<std::string> Gzip(std::string_view body);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_GZIP_BODY_H_
