/*
 * Draws a window of device samples as an SVG and writes it to a file or standard output. RunPlot
 * resolves the window, queries the devices, reports failures on standard error, renders the
 * picture and picks the exit status. A picture is written even when devices failed or no sample
 * came back; the status tells a script about it.
 */
#include "commands/plot_command.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "cli/device_options.h"
#include "cli/time_window.h"
#include "cli/usage.h"
#include "core/device_query.h"
#include "output/output_write.h"
#include "output/svg_plot.h"

namespace ovra::monitor {
namespace {

struct PlotOptions {
  DeviceOptions devices;
  TimeWindowOptions window;
  std::string out;
  std::string scale = "data";
};

int RunPlot(const PlotOptions& options) {
  // Comes first because it throws on an impossible window, before a device is asked.
  const auto [from, to] = options.window.Resolve(std::time(nullptr));
  const std::vector<DeviceWindow> windows =
      QueryDevices(options.devices.Addresses(), from, to, options.devices.Timeout());
  ReportDevices(windows);
  // Emptiness lifts a status of 0 to 1 further down, while a worse 2 or 3 stands.
  const bool empty = !HasSamples(windows);
  if (empty) PrintError("no samples in the window");
  // The IsMember check on --scale admits just "data" and "total", which is what the dereference
  // counts on.
  const std::string svg = RenderSvgPlot(windows, *ParseAxisScale(options.scale));
  // An empty picture is no answer: at least the status of an unreachable device.
  const int status = std::max(ExitStatus(WorstOutcome(windows)), empty ? 1 : 0);
  if (options.out == "-") {
    return ExitAfterWrite(WriteAll(STDOUT_FILENO, svg), kStandardOutput, status);
  }
  return ExitAfterWrite(WriteFile(options.out, svg), options.out, status);
}

}  // namespace

void AddPlotCommand(CLI::App& app, int& exit_status) {
  // Shared with the callback, which runs after this function has returned.
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand(
      "plot",
      "an SVG picture of a window: CPU, memory and disk panels, one line per device; exit status "
      "as query, and 1 when the window holds no sample");
  options->devices.AddTo(*command, /*many=*/true);
  options->window.AddTo(*command, "10m");
  command->add_option("--out", options->out, "the SVG file to write ('-': standard output)")
      ->required()
      ->check([](const std::string& text) {
        return text.empty() ? "'' names no file ('-' is standard output)" : "";
      });
  command->add_option("--scale", options->scale,
                      "value axes: data (from just below the lowest value to just above the "
                      "highest) or total (from 0 to 100 % or to the largest total)")
      ->capture_default_str()
      ->check(CLI::IsMember({"data", "total"}));
  command->callback([options, &exit_status] { exit_status = RunPlot(*options); });
}

}  // namespace ovra::monitor
