/*
 * Turns command-line arguments into DeviceOptions through a table that maps each option name to a
 * setter. ParseDeviceOptions walks the arguments from left to right, splits off a value and hands
 * it to the setter, which checks it and writes one field. The first error ends the parse, and a
 * repeated option overwrites the earlier value. DefaultDeviceId reads the bind address and port,
 * so it belongs after parsing. The usage text is written separately from the table, so a new
 * option has to be added to both.
 */
#include "device_options.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <functional>
#include <map>

#include "base/port_number.h"
#include "base/service_log.h"
#include "monitor_protocol/routes.h"
#include "wire/ports.h"

namespace ovra_device {
namespace {

using ovra::Error;
using ovra::ParsePort;
using ovra::Result;

// Accepts a decimal number that fills the whole text, with both bounds included. std::from_chars
// skips no spaces and takes no plus sign, so " 5" and "+5" are refused; "12x" stops at the x and
// fails the end check; a number too big for long is reported through ec.
std::optional<long> ParseNumber(const std::string& text, long min, long max) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

// The highest request port: events go out on the port after it.
constexpr uint16_t kMaxPort = 65534;

// The port the messaging library dials by default, so that both ends agree.
uint16_t DefaultPort() {
  // A value that ParsePort refuses is passed over in silence and the library default applies,
  // whereas the same value given to --port is an error. 65535 is out of range because no port
  // follows it for events.
  if (const char* text = std::getenv("LIBWYX_PORT")) {
    if (const auto port = ParsePort(text, 1, kMaxPort)) return *port;
  }
  return libwyx::wire::kDefaultPort;
}

using Setter = std::function<Result<void>(const std::string& value, DeviceOptions& options)>;

// Writes *out only on success, so a refused value leaves the field as it was. Zero is refused too:
// the default of no prefill comes from leaving --prefill out, not from passing 0.
Result<void> SetSeconds(const std::string& value, long max, std::chrono::seconds* out,
                        const char* what) {
  const auto seconds = ParseNumber(value, 1, max);
  if (!seconds) {
    return Error{std::string(what) + " must be whole seconds from 1 to " + std::to_string(max) +
                 ", not '" + value + "'"};
  }
  *out = std::chrono::seconds(*seconds);
  return {};
}

// Built on the first call and deliberately never deleted, so no destructor runs at exit while
// something might still read it. --help is not in the table because it takes no value; the parser
// handles it first.
const std::map<std::string, Setter>& Setters() {
  static const auto* const setters = new std::map<std::string, Setter>{
      {"--port",
       [](const std::string& value, DeviceOptions& options) -> Result<void> {
         const auto port = ParsePort(value, 1, kMaxPort);
         if (!port) return Error{"--port must be from 1 to 65534, not '" + value + "'"};
         options.port = *port;
         return {};
       }},
      {"--interval",
       [](const std::string& value, DeviceOptions& options) {
         return SetSeconds(value, 3600, &options.interval, "--interval");
       }},
      {"--history",
       [](const std::string& value, DeviceOptions& options) {
         return SetSeconds(value, 7 * 24 * 3600, &options.history, "--history");
       }},
      {"--prefill",
       [](const std::string& value, DeviceOptions& options) {
         // Checked against the fixed limit of 604800 seconds and not against --history, which may
         // come later on the command line.
         return SetSeconds(value, 7 * 24 * 3600, &options.prefill, "--prefill");
       }},
      {"--disk",
       [](const std::string& value, DeviceOptions& options) -> Result<void> {
         if (value.empty()) return Error{"--disk needs a path"};
         options.disk = value;
         return {};
       }},
      {"--bind",
       [](const std::string& value, DeviceOptions& options) -> Result<void> {
         in_addr address{};
         if (inet_pton(AF_INET, value.c_str(), &address) != 1) {
           return Error{"--bind must be a numeric IPv4 address, not '" + value + "'"};
         }
         options.bind = value;
         return {};
       }},
      {"--max-connections",
       [](const std::string& value, DeviceOptions& options) -> Result<void> {
         const auto count = ParseNumber(value, 1, 65536);
         if (!count) {
           return Error{"--max-connections must be from 1 to 65536, not '" + value + "'"};
         }
         // The cast loses nothing, since the count is at most 65536.
         options.peers.max_connections = static_cast<int>(*count);
         return {};
       }},
      {"--idle-timeout",
       [](const std::string& value, DeviceOptions& options) {
         // SetSeconds writes std::chrono::seconds, so the value goes through a local and the
         // assignment converts it to the field's own duration type. On an error the default limit
         // stays.
         std::chrono::seconds timeout{};
         Result<void> set = SetSeconds(value, 24 * 3600, &timeout, "--idle-timeout");
         if (set.ok()) options.peers.idle_timeout = timeout;
         return set;
       }},
      {"--id",
       [](const std::string& value, DeviceOptions& options) -> Result<void> {
         options.id = libwyx::wire::ParseDeviceId(value);
         if (!options.id) return Error{"--id must read aa:bb:cc:dd:ee:ff, not '" + value + "'"};
         return {};
       }},
      {"--name",
       [](const std::string& value, DeviceOptions& options) -> Result<void> {
         // The size is counted in bytes, so a letter that UTF-8 encodes in two bytes uses up two
         // of the limit.
         if (value.empty() || value.size() > libwyx::wire::kMaxDeviceNameSize) {
           return Error{"--name must have 1 to " +
                        std::to_string(libwyx::wire::kMaxDeviceNameSize) + " characters"};
         }
         options.name = value;
         return {};
       }},
      {"--log.level",
       [](const std::string& value, DeviceOptions& options) -> Result<void> {
         const auto level = ovra::ParseLogLevel(value);
         if (!level) {
           return Error{std::string("--log.level must be ") + ovra::kLogLevelNames + ", not '" +
                        value + "'"};
         }
         options.log_level = *level;
         return {};
       }},
  };
  return *setters;
}

// "0x301" for 0x301.
std::string Hex(uint32_t value) {
  // Eight digits hold the largest value, ffffffff, so the conversion cannot run out of room.
  // std::to_chars writes no terminator, which is why the string is built from the end pointer.
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof(digits), value, 16).ptr;
  return "0x" + std::string(digits, end);
}

}  // namespace

Result<DeviceOptions> ParseDeviceOptions(const std::vector<std::string>& args) {
  DeviceOptions options;
  // Set before the loop so that --port, when given, overrides the environment.
  options.port = DefaultPort();
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // Parsing goes on after --help, so a wrong option behind it is still an error. "--help=x" does
    // not match here and ends up as an unknown option.
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    std::string value;
    // Cuts at the first equals sign: "--disk=/mnt/a=b" gives the value "/mnt/a=b". The value is
    // copied out before the name is shortened. "--port=" passes an empty value on, and the setter
    // words the error.
    if (const size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like, so "--port --help" tries "--help" as the
      // port. The increment keeps the loop from reading the value as an option.
      value = args[++i];
    } else {
      // Reached when the last argument has no value. The table lookup decides whether the name is
      // known and merely incomplete, or unknown.
      return Error{Setters().count(name) ? name + " needs a value" : "unknown option " + name};
    }
    const auto setter = Setters().find(name);
    if (setter == Setters().end()) return Error{"unknown option " + name};
    if (Result<void> set = setter->second(value, options); !set.ok()) return Error{set.error()};
  }
  return options;
}

std::string DeviceUsage() {
  // Connection limits are printed from a default PeerLimits and so follow that type. The defaults
  // for --interval, --history, --disk, --name and --bind are plain text here and must be changed
  // together with the initialisers in DeviceOptions.
  const PeerLimits defaults;
  const std::string prot = std::to_string(monitor_protocol::kMonitorProt);
  return "Usage: monitor-device [options]\n"
         "Stand-in device: serves the monitoring query (protocol " + prot + ", cmdGroup " +
         Hex(monitor_protocol::kMonitorCmdGroup) + ", cmd " +
         std::to_string(monitor_protocol::kMonitorCmd) +
         ")\n"
         "from samples of this host, and pushes each new sample on the topic\n"
         "\"" + monitor_protocol::kSampleTopic + "\" and as a router event of protocol " + prot +
         ".\n"
         "\n"
         "  --port N       request port; events go out on N+1\n"
         "                 (default: LIBWYX_PORT, else " +
         std::to_string(libwyx::wire::kDefaultPort) +
         ")\n"
         "  --bind ADDR    IPv4 address to listen on (default 127.0.0.1)\n"
         "  --interval S   seconds between samples (default 1)\n"
         "  --history S    seconds of samples kept (default 600)\n"
         "  --prefill S    starts with the S seconds before the start filled with\n"
         "                 synthetic samplings, one interval apart, to try long\n"
         "                 windows without waiting (at most --history is kept;\n"
         "                 default none)\n"
         "  --disk PATH    filesystem whose usage is sampled (default /)\n"
         "  --id ID        device identifier aa:bb:cc:dd:ee:ff\n"
         "                 (default: derived from the host name, --bind and --port)\n"
         "  --name NAME    device name shown to scans (default monitor-device)\n"
         "  --max-connections N\n"
         "                 connections at once over both ports (default " +
         std::to_string(defaults.max_connections) +
         ", fewer\n"
         "                 when the descriptor limit is low); more are closed at once\n"
         "  --idle-timeout S\n"
         "                 closes a request connection that completes no request for\n"
         "                 S seconds (default " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(defaults.idle_timeout)
                            .count()) +
         "); the library reconnects by itself\n"
         "  --log.level L  debug, info, warn or error: the least a line must be to be\n"
         "                 written (default info; VOG_DEFAULT_LEVEL, a number, wins)\n"
         "  --help         this text\n"
         "\n"
         "Log lines go to standard output, coloured only on a terminal without\n"
         "NO_COLOR; the system log gets them too only from a terminal outside\n"
         "systemd (no JOURNAL_STREAM), so the journal has each line once.\n"
         "Stops on SIGINT or SIGTERM, within two seconds even when its output is\n"
         "not read (log lines not yet written are then lost).\n";
}

libwyx::wire::DeviceId DefaultDeviceId(const DeviceOptions& options) {
  // The array is zero-filled and gethostname is told of one byte less, so the name stays
  // terminated even when it is cut short.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) host[0] = '\0';
  return libwyx::wire::DerivedDeviceId(std::string(host) + "/" + options.bind, options.port);
}

}  // namespace ovra_device
