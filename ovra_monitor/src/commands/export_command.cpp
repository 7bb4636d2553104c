/*
 * Registers the export command and, when it is chosen, starts the exporter with its options. The
 * command line fills an ExportArguments with mostly plain text, and checks built on the same
 * parsers refuse bad values during the parse. The callback then sets up logging, has ToOptions
 * convert the texts, and hands the result to RunExporter, whose return value becomes the exit
 * status.
 */
#include "commands/export_command.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "base/service_log.h"
#include "cli/device_options.h"
#include "cli/log_console.h"
#include "cli/stale_option.h"
#include "export/exporter.h"
#include "export/probe_handler.h"
#include "http/allowed_hosts.h"
#include "wyx/wyx.h"

namespace ovra::monitor {
namespace {

// Holds the options as typed, next to their defaults, until ToOptions parses them. A default shown
// in the help is the text found here when the option is added.
struct ExportArguments {
  std::string listen = kDefaultListen;
  DeviceOptions devices;
  std::string web_config_file;
  bool scan = false;
  std::string probe_allow = kDefaultProbeAllow;
  std::string allowed_hosts;  // empty: any
  std::string log_level = "info";
  StaleOption stale;
};

// Dereferences the parse results untested, since the option checks have already run the same
// parsers on typed values. The defaults do not pass through those checks, so they must parse as
// well.
ExporterOptions ToOptions(const ExportArguments& arguments) {
  ExporterOptions options;
  options.listen = *ParseListenAddress(arguments.listen);
  // Takes the devices given by --device alone. The devices file travels on as a path and is not
  // read here, which leaves its reading, and the re-reading on SIGHUP, to the exporter.
  options.devices = arguments.devices.NamedAddresses();
  options.devices_file = arguments.devices.devices_file;
  options.web_config_file = arguments.web_config_file;
  options.scan = arguments.scan;
  options.timeout = arguments.devices.Timeout();
  options.probe_allow = *ParseIpv4Networks(arguments.probe_allow);
  options.stale_after = arguments.stale.Seconds();
  // An empty text means no restriction was asked for; options.allowed_hosts then keeps the value
  // it was built with.
  if (!arguments.allowed_hosts.empty()) {
    options.allowed_hosts = *AllowedHosts::Parse(arguments.allowed_hosts);
  }
  return options;
}

}  // namespace

void AddExportCommand(CLI::App& app, int& exit_status) {
  // CLI11 writes into these fields during the parse, after this function has returned. The
  // callback's copy of the pointer keeps them alive until then; exit_status is captured by
  // reference and must live as long.
  auto arguments = std::make_shared<ExportArguments>();
  CLI::App* command = app.add_subcommand(
      "export",
      "serve the devices' newest samples to Prometheus over HTTP (/metrics, "
      "/probe?target=ADDR[:PORT], a front page /, /-/healthy) until SIGTERM or SIGINT; SIGHUP "
      "re-reads the devices file and the web configuration");
  command
      ->add_option("--web.listen-address,--listen", arguments->listen,
                   "HOST:PORT to serve on (:PORT: every interface; port 0: any free one); "
                   "--listen is another name for it")
      ->capture_default_str()
      ->check([](const std::string& text) {
        return ParseListenAddress(text) ? std::string() : "'" + text + "' is not HOST:PORT";
      });
  arguments->devices.AddTo(*command, /*many=*/true, /*default_device=*/false);
  command
      ->add_option("--web.config.file", arguments->web_config_file,
                   "YAML file of TLS settings (tls_server_config) and users with bcrypt "
                   "passwords (basic_auth_users); re-read on SIGHUP");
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
  command
      ->add_option("--web.allowed-hosts", arguments->allowed_hosts,
                   "HOST[:PORT][,HOST[:PORT]...]: the only Host headers served, others "
                   "answered 421, against DNS rebinding (default: any; a HOST alone: on "
                   "any port)")
      ->check([](const std::string& text) {
        return AllowedHosts::Parse(text) ? std::string()
                                         : "'" + text + "' is not HOST[:PORT][,HOST[:PORT]...]";
      });
  arguments->stale.AddTo(*command);
  command
      ->add_option("--log.level", arguments->log_level,
                   std::string(kLogLevelNames) +
                       ": the least a log line must be to be written; debug adds the "
                       "messaging wrapper's records (VOG_DEFAULT_LEVEL, a number, wins)")
      ->capture_default_str()
      ->check([](const std::string& text) {
        return ParseLogLevel(text) ? std::string()
                                   : "'" + text + "' is not one of " + kLogLevelNames;
      });
  // No devices at all is a configuration of its own: Prometheus names them
  // through /probe.
  command->callback([arguments, &exit_status] {
    // The exporter's records are its log, wanted with or without --verbose;
    // it writes a line when a device goes down or comes back, so the
    // wrapper's records, one per refusal and scrape, are for debug or -v.
    ShowLogRecords(true);
    SetUpServiceLog(*ParseLogLevel(arguments->log_level), STDERR_FILENO);
    // Verbose() still tells whether -v was given, because ShowLogRecords switches the console
    // without touching that flag.
    tallix::ovra_service::Wyx::SetReportsAsDebug(!Verbose());
    // Logging is in place before this call, so the exporter's first records already follow the
    // chosen level.
    exit_status = RunExporter(ToOptions(*arguments));
  });
}

}  // namespace ovra::monitor
