// The web configuration file that Prometheus's exporters share
// (--web.config.file): TLS for the server and users with bcrypt passwords.
//
//   tls_server_config:
//     cert_file: server.crt          # paths relative to this file's folder
//     key_file: server.key
//     client_ca_file: clients.crt    # optional
//     client_auth_type: RequireAndVerifyClientCert
//     min_version: TLS12             # optional: TLS12 (default) or TLS13
//   basic_auth_users:
//     prometheus: $2y$10$...          # bcrypt
//
// Everything is read and checked when the file is loaded (certificates
// parsed, keys matched, hashes of bcrypt's form and cost at most
// kMaxBcryptCost), so a bad file is refused as a whole with one line naming
// the problem and never half applied. Loading hashes nothing: a reload runs
// on the thread that waits for signals, which must stay free for SIGTERM.
#ifndef OVRA_MONITOR_SRC_HTTP_WEB_CONFIG_H_
#define OVRA_MONITOR_SRC_HTTP_WEB_CONFIG_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ovra::monitor {

// Of the client_auth_type policies, those that verify against
// client_ca_file; requesting a certificate without verifying it is refused
// as a setting that gives no protection.
enum class ClientAuth { kNone, kVerifyIfGiven, kRequireAndVerify };

struct TlsSettings {
  std::string cert_pem;
  std::string key_pem;
  std::string client_ca_pem;  // empty: client certificates are not asked for
  ClientAuth client_auth = ClientAuth::kNone;
  bool tls13_only = false;

  bool operator==(const TlsSettings&) const = default;
};

struct WebConfig {
  std::optional<TlsSettings> tls;            // none: plain HTTP
  std::map<std::string, std::string> users;  // name to bcrypt hash; none: no password
};

// Files named in the text are read relative to `folder`. The error is one
// line naming the file and the problem.
Result<WebConfig> ParseWebConfig(std::string_view yaml, const std::string& folder);
Result<WebConfig> ReadWebConfig(const std::string& path);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_WEB_CONFIG_H_
