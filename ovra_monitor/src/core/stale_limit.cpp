#include "core/stale_limit.h"

#include <algorithm>

#include "base/saturating_time.h"
#include "core/window_answers.h"

namespace ovra::monitor {

int64_t StaleAfterSeconds(const DeviceWindow& window, std::optional<int64_t> chosen) {
  if (chosen) return *chosen;
  const int64_t usual = UsualInterval(window);
  return std::max(kMinStaleSeconds, SaturatingAdd(SaturatingAdd(usual, usual), usual));
}

}  // namespace ovra::monitor
