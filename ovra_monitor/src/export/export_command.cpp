#include "export/export_command.h"

#include <memory>
#include <string>
#include <vector>

#include "export/exporter.h"

namespace ovra::monitor {
namespace {

struct ExportArguments {
  std::string listen = kDefaultListen;
  std::vector<std::string> devices;
  std::string devices_file;
  bool scan = false;
  int timeout_ms = 1000;
};

CLI::Validator DeviceAddressValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return ParseDeviceAddress(text) ? "" : "'" + text + "' is not ADDR or ADDR:PORT";
      },
      "ADDR[:PORT]");
}

CLI::Validator ListenAddressValidator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return ParseListenAddress(text) ? "" : "'" + text + "' is not HOST:PORT";
      },
      "HOST:PORT");
}

ExporterOptions ToOptions(const ExportArguments& arguments) {
  ExporterOptions options;
  options.listen = *ParseListenAddress(arguments.listen);
  for (const std::string& device : arguments.devices) {
    options.devices.push_back(*ParseDeviceAddress(device));
  }
  options.devices_file = arguments.devices_file;
  options.scan = arguments.scan;
  options.timeout = std::chrono::milliseconds(arguments.timeout_ms);
  return options;
}

}  // namespace

void AddExportCommand(CLI::App& app, int& exit_status) {
  auto arguments = std::make_shared<ExportArguments>();
  CLI::App* command = app.add_subcommand(
      "export",
      "Serve the devices' newest samples to Prometheus over HTTP: /metrics, a front page /, "
      "and /-/healthy. Stops on SIGTERM or SIGINT; SIGHUP re-reads the devices file.");
  command->add_option("--listen", arguments->listen, "address to serve on (port 0: any free one)")
      ->check(ListenAddressValidator())
      ->capture_default_str();
  command->add_option("--device", arguments->devices, "a device to ask; repeat for more")
      ->check(DeviceAddressValidator());
  command
      ->add_option("--devices-file", arguments->devices_file,
                   "file with one ADDR[:PORT] a line, # comments; re-read on SIGHUP")
      ->check(CLI::ExistingFile);
  command->add_flag("--scan", arguments->scan,
                    "add the devices that answer a scan, and keep them up to date");
  command->add_option("--timeout", arguments->timeout_ms, "time-out of one device's query, ms")
      ->check(CLI::Range(1, 60000))
      ->capture_default_str();
  command->callback([arguments, &exit_status] {
    if (arguments->devices.empty() && arguments->devices_file.empty() && !arguments->scan) {
      throw CLI::ValidationError("export", "give at least one --device, --devices-file or --scan");
    }
    exit_status = RunExporter(ToOptions(*arguments));
  });
}

}  // namespace ovra::monitor
