// --stale-after DURATION: how long a reachable device may send no sample
// before a live view (top, the exporter's live page) calls it stale. One
// definition, so that both commands take and explain it alike.
#ifndef OVRA_MONITOR_SRC_CLI_STALE_OPTION_H_
#define OVRA_MONITOR_SRC_CLI_STALE_OPTION_H_

#include <cstdint>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace ovra::monitor {

class StaleOption {
 public:
  // Adds --stale-after to `command`.
  void AddTo(CLI::App& command);
  // The seconds asked for; nullopt when not given, for each device's own
  // limit (core/stale_limit.h).
  std::optional<int64_t> Seconds() const;

 private:
  std::string text_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_STALE_OPTION_H_
