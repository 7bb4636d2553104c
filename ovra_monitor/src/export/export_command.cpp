/*
 * Declares the export subcommand and turns its parsed options into the ExporterOptions that
 * RunExporter takes. The checks on the address and network options use the same parsers as
 * ToOptions, so bad text is reported as a usage error before the conversion runs.
 */
#include "export/export_command.h"

#include <memory>
#include <string>

#include "cli/device_options.h"
#include "export/exporter.h"
#include "export/probe_handler.h"

namespace ovra::monitor {
namespace {

struct ExportArguments {
  std::string listen = kDefaultListen;
  DeviceOptions devices;
  std::string devices_file;
  bool scan = false;
  std::string probe_allow = kDefaultProbeAllow;
};

ExporterOptions ToOptions(const ExportArguments& arguments) {
  ExporterOptions options;
  // Dereferenced without a test: the option's check has already parsed a given value. A default
  // does not pass through that check, so kDefaultListen itself must parse, and likewise
  // kDefaultProbeAllow below.
  options.listen = *ParseListenAddress(arguments.listen);
  options.devices = arguments.devices.Addresses();
  options.devices_file = arguments.devices_file;
  options.scan = arguments.scan;
  options.timeout = arguments.devices.Timeout();
  options.probe_allow = *ParseIpv4Networks(arguments.probe_allow);
  return options;
}

}  // namespace

void AddExportCommand(CLI::App& app, int& exit_status) {
  // Shared because CLI11 fills these fields and runs the callback after this function has
  // returned; the callback's copy keeps them alive.
  auto arguments = std::make_shared<ExportArguments>();
  // The exporter asks only the devices it is told of.
  arguments->devices.devices.clear();
  CLI::App* command = app.add_subcommand(
      "export",
      "serve the devices' newest samples to Prometheus over HTTP (/metrics, "
      "/probe?target=ADDR[:PORT], a front page /, /-/healthy) until SIGTERM or SIGINT; SIGHUP re-reads the devices file");
  // CLI11 takes an empty string from a check as acceptance and other text as the error message.
  command->add_option("--listen", arguments->listen, "HOST:PORT to serve on (port 0: any free one)")
      ->capture_default_str()
      ->check([](const std::string& text) {
        return ParseListenAddress(text) ? std::string() : "'" + text + "' is not HOST:PORT";
      });
  arguments->devices.AddTo(*command, /*many=*/true);
  command
      ->add_option("--devices-file", arguments->devices_file,
                   "file of devices, one ADDR[:PORT] a line, # comments; re-read on SIGHUP")
      ->check(CLI::ExistingFile);
  command->add_flag("--scan", arguments->scan,
                    "also ask the devices that answer a scan, kept up to date");
  command
      ->add_option("--probe-allow", arguments->probe_allow,
                   "CIDR[,CIDR...]: the networks /probe?target= may ask (default: this host)")
      ->capture_default_str()
      ->check([](const std::string& text) {
        return ParseIpv4Networks(text) ? std::string()
                                       : "'" + text + "' is not CIDR[,CIDR...] of IPv4 networks";
      });
  // No devices at all is a configuration of its own: Prometheus names them
  // through /probe.
  command->callback([arguments, &exit_status] {
    // exit_status is held by reference, so the caller's variable must still exist when the command
    // line is parsed.
    exit_status = RunExporter(ToOptions(*arguments));
  });
}

}  // namespace ovra::monitor
