// --stale-after DURATION: how long a reachable device may send no sample
// before a live view calls it stale. Shared by the commands that show
// devices live.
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
  // The seconds asked for; nullopt when not given, for the default of three
  // sample intervals of each device, at least 10 s.
  std::optional<int64_t> Seconds() const;

 private:
  std::string text_;
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_CLI_STALE_OPTION_H_
