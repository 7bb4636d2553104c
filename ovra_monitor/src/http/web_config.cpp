/*
 * Turns the YAML web configuration into a WebConfig or one printable line of error. ReadWebConfig
 * reads the file and hands its text and folder to ParseWebConfig, which runs Parse: one document
 * is taken, its keys checked, then the TLS settings and the users built. The helpers report a
 * problem by throwing, and ParseWebConfig turns ConfigError and yaml-cpp's exceptions into an
 * Error, so a half-built WebConfig never reaches the caller.
 */
#include "http/web_config.h"

#include <fmt/format.h>
#include <gnutls/gnutls.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "http/password_hash.h"
#include "base/small_file.h"
#include "base/untrusted_text.h"

namespace ovra::monitor {
namespace {

// Far above any certificate chain or the file itself, far below harm.
constexpr size_t kMaxFileBytes = 1 << 20;

struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `key` serves only the error text. A relative name is resolved against `folder`, while an
// absolute one replaces it: "/etc/ovra" and "/tls/a.crt" give "/tls/a.crt".
std::string ReadNamedFile(const YAML::Node& node, const char* key, const std::string& folder) {
  const std::string name = node.as<std::string>();
  // Joined to the folder, an empty name would point at the folder itself.
  if (name.empty()) throw ConfigError(fmt::format("{} is empty", key));
  const std::filesystem::path path = std::filesystem::path(folder) / name;
  Result<std::string> file = ReadSmallFile(path.string(), kMaxFileBytes);
  if (!file.ok()) throw ConfigError(fmt::format("{}: {}", key, file.error()));
  return std::move(file).value();
}

// A mapping whose keys are all among `known`, each once: a misspelt or
// unsupported security setting must not pass silently, nor a second one that
// yaml-cpp would hide behind the first.
void CheckKeys(const YAML::Node& node, const char* where,
               std::initializer_list<std::string_view> known) {
  // A section with nothing after its colon is null and passes here; the callers decide what that
  // means. Parse takes a null root as an empty configuration, while ParseTls goes on to refuse a
  // null section for its missing cert_file.
  if (node.IsNull()) return;
  if (!node.IsMap()) throw ConfigError(fmt::format("{} is not a mapping", where));
  std::set<std::string> seen;
  for (const auto& entry : node) {
    const std::string key = entry.first.as<std::string>();
    if (!seen.insert(key).second) {
      throw ConfigError(fmt::format("{}: '{}' is given twice", where, key));
    }
    bool found = false;
    for (const std::string_view name : known) found = found || key == name;
    if (!found) throw ConfigError(fmt::format("{}: unknown or unsupported key '{}'", where, key));
  }
}

using Credentials =
    std::unique_ptr<gnutls_certificate_credentials_st, decltype(&gnutls_certificate_free_credentials)>;

// The datum points into `text` and copies nothing, so `text` must outlive it.
gnutls_datum_t Datum(const std::string& text) {
  // GnuTLS only reads through the pointer.
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

// Loads the PEM texts as the server will, so that an error shows at load.
void CheckCertificates(const TlsSettings& tls) {
  // These credentials are only a trial: they are freed on return, and the PEM texts in `tls` are
  // what the caller keeps.
  gnutls_certificate_credentials_t raw = nullptr;
  if (gnutls_certificate_allocate_credentials(&raw) < 0) throw ConfigError("out of memory");
  const Credentials credentials(raw, &gnutls_certificate_free_credentials);
  const gnutls_datum_t cert = Datum(tls.cert_pem);
  const gnutls_datum_t key = Datum(tls.key_pem);
  // Fails too when the key does not belong to the certificate, not only when a text cannot be
  // parsed.
  const int loaded =
      gnutls_certificate_set_x509_key_mem(credentials.get(), &cert, &key, GNUTLS_X509_FMT_PEM);
  if (loaded < 0) {
    throw ConfigError(fmt::format("cert_file and key_file: {}", gnutls_strerror(loaded)));
  }
  if (tls.client_ca_pem.empty()) return;
  const gnutls_datum_t ca = Datum(tls.client_ca_pem);
  // Returns how many certificates it took. Zero is no GnuTLS error, so it is refused separately
  // and given a message of its own.
  const int cas =
      gnutls_certificate_set_x509_trust_mem(credentials.get(), &ca, GNUTLS_X509_FMT_PEM);
  if (cas <= 0) {
    throw ConfigError(fmt::format("client_ca_file: {}",
                                  cas < 0 ? gnutls_strerror(cas) : "no certificate in it"));
  }
}

// An absent key arrives as an undefined node, which tests false and takes the default.
ClientAuth ParseClientAuth(const YAML::Node& node) {
  const std::string type = node ? node.as<std::string>() : "NoClientCert";
  if (type == "NoClientCert") return ClientAuth::kNone;
  if (type == "VerifyClientCertIfGiven") return ClientAuth::kVerifyIfGiven;
  if (type == "RequireAndVerifyClientCert") return ClientAuth::kRequireAndVerify;
  throw ConfigError(fmt::format(
      "client_auth_type '{}' is not supported (NoClientCert, VerifyClientCertIfGiven or "
      "RequireAndVerifyClientCert)",
      type));
}

TlsSettings ParseTls(const YAML::Node& node, const std::string& folder) {
  CheckKeys(node, "tls_server_config",
            {"cert_file", "key_file", "client_ca_file", "client_auth_type", "min_version"});
  if (!node["cert_file"] || !node["key_file"]) {
    throw ConfigError("tls_server_config needs cert_file and key_file");
  }
  TlsSettings tls;
  tls.cert_pem = ReadNamedFile(node["cert_file"], "cert_file", folder);
  tls.key_pem = ReadNamedFile(node["key_file"], "key_file", folder);
  tls.client_auth = ParseClientAuth(node["client_auth_type"]);
  if (node["client_ca_file"]) {
    tls.client_ca_pem = ReadNamedFile(node["client_ca_file"], "client_ca_file", folder);
  }
  // The CA file was read above whatever the policy, so a wrong path is still refused. Its text is
  // then dropped when nothing verifies against it: an empty client_ca_pem means that no
  // certificate is asked for, and settings that differ only in an unused CA compare equal.
  if (tls.client_auth == ClientAuth::kNone) {
    tls.client_ca_pem.clear();
  } else if (tls.client_ca_pem.empty()) {
    throw ConfigError("client_auth_type verifies client certificates: it needs client_ca_file");
  }
  const std::string version = node["min_version"] ? node["min_version"].as<std::string>() : "TLS12";
  if (version != "TLS12" && version != "TLS13") {
    throw ConfigError(fmt::format("min_version '{}' is not TLS12 or TLS13", version));
  }
  tls.tls13_only = version == "TLS13";
  // Runs last because it needs client_ca_pem settled: under NoClientCert the CA text is already
  // gone and is not parsed.
  CheckCertificates(tls);
  return tls;
}

std::map<std::string, std::string> ParseUsers(const YAML::Node& node) {
  // A key with no value gives no users, just as leaving the key out does.
  if (node.IsNull()) return {};
  if (!node.IsMap()) throw ConfigError("basic_auth_users is not a mapping of user to hash");
  std::map<std::string, std::string> users;
  for (const auto& entry : node) {
    const std::string user = entry.first.as<std::string>();
    const std::string hash = entry.second.as<std::string>();
    // Basic authentication sends "user:password" split at the first colon, so a name holding one
    // could never match.
    if (user.empty() || user.find(':') != std::string::npos) {
      throw ConfigError(fmt::format("basic_auth_users: '{}' is not a user name", user));
    }
    const std::optional<int> cost = BcryptCost(hash);
    if (!cost) {
      throw ConfigError(fmt::format("basic_auth_users: the hash of '{}' is not bcrypt", user));
    }
    // BcryptCost accepts any cost from 4 to 31, so the limit is applied here: "$2y$10$" passes
    // with 10, and "$2y$15$" is refused.
    if (*cost > kMaxBcryptCost) {
      throw ConfigError(fmt::format(
          "basic_auth_users: the hash of '{}' has cost {}, above the most taken ({})", user,
          *cost, kMaxBcryptCost));
    }
    // emplace leaves the first entry in place and returns false for a repeated name, which makes
    // the repeat an error.
    if (!users.emplace(user, hash).second) {
      throw ConfigError(fmt::format("basic_auth_users: '{}' is given twice", user));
    }
  }
  return users;
}

// The file's one YAML document; a second one (after "---") would be
// ignored by a reader that takes the first, so it is refused.
YAML::Node LoadOneDocument(std::string_view yaml) {
  const std::vector<YAML::Node> documents = YAML::LoadAll(std::string(yaml));
  if (documents.size() > 1) throw ConfigError("a second YAML document (after ---) is not taken");
  // Empty text holds no document; the default node is null, which Parse accepts.
  return documents.empty() ? YAML::Node() : documents.front();
}

WebConfig Parse(std::string_view yaml, const std::string& folder) {
  const YAML::Node root = LoadOneDocument(yaml);
  CheckKeys(root, "the file", {"tls_server_config", "basic_auth_users"});
  WebConfig config;
  // CheckKeys let a null root pass, so an empty file means neither TLS nor users.
  if (root.IsNull()) return config;
  if (root["tls_server_config"]) config.tls = ParseTls(root["tls_server_config"], folder);
  if (root["basic_auth_users"]) config.users = ParseUsers(root["basic_auth_users"]);
  return config;
}

}  // namespace

// Other exceptions, such as std::bad_alloc, pass through to the caller.
Result<WebConfig> ParseWebConfig(std::string_view yaml, const std::string& folder) {
  try {
    return Parse(yaml, folder);
  } catch (const YAML::Exception& e) {
    // e.what() carries the line and column.
    return Error{PrintableText(e.what())};
  } catch (const ConfigError& e) {
    // It may quote the file's keys and values, which may hold any bytes.
    return Error{PrintableText(e.what())};
  }
}

Result<WebConfig> ReadWebConfig(const std::string& path) {
  const Result<std::string> file = ReadSmallFile(path, kMaxFileBytes);
  if (!file.ok()) return Error{"web config: " + file.error()};
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare "web.yml" has an empty parent path, so the current folder stands in for it.
  Result<WebConfig> config = ParseWebConfig(*file, folder.empty() ? "." : folder);
  if (!config.ok()) return Error{fmt::format("web config {}: {}", path, config.error())};
  return config;
}

}  // namespace ovra::monitor
