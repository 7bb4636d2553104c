/*
 * Fits a configured time-out to the wait Prometheus announces, falling back to it when the header
 * cannot be used.
 */
#include "export/scrape_timeout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace ovra::monitor {

using std::chrono::milliseconds;

milliseconds ScrapeTimeout(milliseconds timeout, std::optional<std::string_view> scrape_timeout) {
  if (!scrape_timeout) return timeout;
  double seconds = 0;
  const char* end = scrape_timeout->data() + scrape_timeout->size();
  const auto [parsed_end, error] = std::from_chars(scrape_timeout->data(), end, seconds);
  if (error != std::errc() || parsed_end != end || !std::isfinite(seconds) || seconds <= 0) {
    return timeout;
  }
  const double left = seconds - std::min(0.5, seconds / 2);
  const double capped = std::min(left * 1000, static_cast<double>(timeout.count()));
  // Capping while still a double keeps a huge header value from overflowing the cast; the 1 ms
  // floor keeps a tiny one from truncating to zero.
  return milliseconds(std::max<int64_t>(1, static_cast<int64_t>(capped)));
}

}  // namespace ovra::monitor
