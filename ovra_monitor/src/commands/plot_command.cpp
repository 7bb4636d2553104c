#include "commands/plot_command.h"

#include <unistd.h>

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
};

int RunPlot(const PlotOptions& options) {
  const auto [from, to] = options.window.Resolve(std::time(nullptr));
  const std::vector<DeviceWindow> windows =
      QueryDevices(options.devices.Addresses(), from, to, options.devices.Timeout());
  ReportFailedDevices(windows);
  const std::string svg = RenderSvgPlot(windows);
  const int status = ExitStatus(WorstOutcome(windows));
  if (options.out == "-") {
    return ExitAfterWrite(WriteAll(STDOUT_FILENO, svg), "standard output", status);
  }
  return ExitAfterWrite(WriteFile(options.out, svg), options.out, status);
}

}  // namespace

void AddPlotCommand(CLI::App& app, int& exit_status) {
  auto options = std::make_shared<PlotOptions>();
  CLI::App* command = app.add_subcommand(
      "plot", "an SVG picture of a window: CPU, memory and disk panels, one line per device");
  options->devices.AddTo(*command, /*many=*/true);
  options->window.AddTo(*command, "10m");
  command->add_option("--out", options->out, "the SVG file to write ('-': standard output)")
      ->required();
  command->callback([options, &exit_status] { exit_status = RunPlot(*options); });
}

}  // namespace ovra::monitor
