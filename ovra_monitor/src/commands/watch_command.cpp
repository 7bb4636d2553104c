/*
 * Follows one device and reports its samples as they come. The options are parsed into a
 * WatchOptions; the callback then has SettingsOf turn their text values into the typed settings
 * that a WatchSession is built from. The session's Run does the watching, and its result becomes
 * the exit status.
 */
#include "commands/watch_command.h"

#include <memory>
#include <string>

#include "cli/device_options.h"
#include "cli/number_option.h"
#include "output/value_axis.h"
#include "watch/watch_session.h"

namespace ovra::monitor {
namespace {

struct WatchOptions {
  DeviceOptions device;
  std::string format = "text";
  std::string scale = "data";
  FollowTiming timing;
  uint64_t samples = 0;  // 0: until asked to stop
};

// REQUIRES: the options passed their checks.
WatchSettings SettingsOf(const WatchOptions& options) {
  WatchSettings settings;
  // The command registers its device options with many set to false, so the first address is the
  // one to watch; front() needs the list not to be empty.
  settings.device = options.device.Addresses().front();
  // Any value but "json" means text here, so a new format needs a case of its own as well as a
  // place in the option's check.
  settings.format = options.format == "json" ? WatchFormat::kJson : WatchFormat::kText;
  settings.scale = *ParseAxisScale(options.scale);
  settings.timing = options.timing;
  // Must follow the copy of the whole timing, which would otherwise overwrite the time-out given
  // with the device options.
  settings.timing.timeout_ms = options.device.timeout_ms;
  settings.samples = options.samples;
  return settings;
}

}  // namespace

void AddWatchCommand(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<WatchOptions>();
  CLI::App* command = app.add_subcommand(
      "watch",
      "live samples of one device, reconnecting by itself; in a terminal a chart of the last "
      "minute (q or Ctrl-C quits), otherwise one line (or JSON object) per sample");
  options->device.AddTo(*command, /*many=*/false);
  command->add_option("--format", options->format,
                      "text (a chart in a terminal, else lines) or json (JSON lines)")
      ->capture_default_str()
      ->check(CLI::IsMember({"text", "json"}));
  command->add_option("--scale", options->scale,
                      "sparklines' axes: data (the minute's lowest to highest value) or total "
                      "(0 to 100 % or to the total)")
      ->capture_default_str()
      ->check(CLI::IsMember({"data", "total"}));
  command->add_option("--reconnect", options->timing.reconnect_ms,
                      "milliseconds between attempts to reach the device again")
      ->capture_default_str()
      ->check(WholeNumber(10, 600'000));
  command->add_option("--keepalive", options->timing.keepalive_ms,
                      "milliseconds between queries of the last minute over the held connection, "
                      "which keep it open on devices that close idle ones")
      ->capture_default_str()
      ->check(WholeNumber(100, 600'000));
  // The check starts at 1 because 0 stands for no limit, which is what leaving the option out
  // gives.
  command->add_option("--samples", options->samples, "stop after this many samples (default: never)")
      ->check(WholeNumber(1));
  // The session is built here rather than earlier because the options hold their final, checked
  // values only once parsing is done.
  command->callback([options, &exit_status] {
    WatchSession session(SettingsOf(*options));
    exit_status = session.Run();
  });
}

}  // namespace ovra::monitor
