// The web configuration re-read on SIGHUP never lowers the exporter's
// protection: a file emptied, cut short, lost or written without TLS, client
// certificates or users is refused with one ERROR line naming why, and the
// exporter goes on asking for all three.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "export_test_support.h"
#include "testing/process_info.h"

namespace ovra::monitor::testing {
namespace {

constexpr milliseconds kGenerous{20000};

// The status of GET /metrics over HTTPS, with the client certificate and
// the password when asked for; 0 when no answer came. The server's
// certificate is not checked: what is tested is what the exporter asks of
// its clients.
int HttpsStatus(const TempFolder& folder, int port, bool certificate, bool password) {
  const auto client = certificate ? std::make_unique<httplib::SSLClient>(
                                        "127.0.0.1", port, folder.File("client.crt"),
                                        folder.File("client.key"))
                                  : std::make_unique<httplib::SSLClient>("127.0.0.1", port);
  client->enable_server_certificate_verification(false);
  client->set_connection_timeout(10);
  client->set_read_timeout(10);
  if (password) client->set_basic_auth("prometheus", "s3cret");
  const httplib::Result answer = client->Get("/metrics");
  return answer ? answer->status : 0;
}

// The first log line after `from` that holds `text`; empty when none does.
std::string LineWith(const std::string& log, size_t from, const std::string& text) {
  const size_t at = log.find(text, from);
  if (at == std::string::npos) return "";
  const size_t start = log.rfind('\n', at) + 1;  // 0 when at is on the first line
  return log.substr(start, log.find('\n', at) - start);
}

TEST(ExportWebReload, AFileThatWouldLowerProtectionIsRefusedAndTheSettingsStay) {
  TempFolder folder;
  MakeCertificates(folder);
  const std::string tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
  const std::string certificates =
      "  client_ca_file: ca.crt\n  client_auth_type: RequireAndVerifyClientCert\n";
  const std::string users = std::string("basic_auth_users:\n  prometheus: ") + kSecretHash + "\n";
  const std::string web = folder.File("web.yml");
  std::ofstream(web) << tls << certificates << users;
  ExporterProcess exporter(folder, {"--web.config.file", web});
  ASSERT_EQ(HttpsStatus(folder, exporter.port(), true, true), 200);

  const std::string refused = " not reloaded, the settings in use stay: it would ";
  const struct {
    const char* name;
    std::optional<std::string> content;  // none: the file is gone
    std::string error;
  } rows[] = {
      {"empty", "", refused + "turn off TLS and remove every user (lowering"},
      {"cut after basic_auth_users", tls + certificates + "basic_auth_users:\n",
       refused + "remove every user (lowering"},
      {"cut after tls_server_config", "tls_server_config:\n",
       "tls_server_config needs cert_file and key_file"},
      {"users without TLS", users, refused + "turn off TLS (lowering"},
      {"TLS without client certificates", tls + users,
       refused + "stop requiring client certificates (lowering"},
      {"gone", std::nullopt, "cannot read " + web + ": No such file or directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.content) {
      std::ofstream(web) << *row.content;
    } else {
      std::filesystem::remove(web);
    }
    const size_t logged = exporter.process().Output().size();
    exporter.process().Signal(SIGHUP);
    std::string line;
    ASSERT_TRUE(Eventually(kGenerous, [&] {
      line = LineWith(exporter.process().Output(), logged, row.error);
      return !line.empty();
    })) << exporter.process().Output();
    EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
    EXPECT_EQ(exporter.process().Output().find("web configuration reloaded"), std::string::npos);

    // TLS, the client certificate and the password are all still asked for.
    const std::optional<HttpAnswer> plain = HttpGet(exporter.port(), "/metrics");
    EXPECT_FALSE(plain && plain->status == 200) << plain->head;
    EXPECT_EQ(HttpsStatus(folder, exporter.port(), false, true), 403);
    EXPECT_EQ(HttpsStatus(folder, exporter.port(), true, false), 401);
    EXPECT_EQ(HttpsStatus(folder, exporter.port(), true, true), 200);
  }
}

// A restart with new TLS settings that the HTTP library cannot make (here no
// descriptor is left for its own use) is logged with the library's reason,
// keeps the old server, and leaks no descriptor, however often it fails.
TEST(ExportWebReload, FailedRestartsSayWhyAndLeakNoDescriptor) {
  TempFolder folder;
  MakeCertificates(folder);
  const std::string tls = "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
  const std::string web = folder.File("web.yml");
  std::ofstream(web) << tls;
  ExporterProcess exporter(folder, {"--web.config.file", web});
  const pid_t pid = exporter.process().pid();
  const auto descriptors = [&] { return ovra_testing::DescriptorNumbers(pid); };
  // One free number below the limit: enough to read the file and duplicate
  // the socket, not for the library's own descriptors.
  const std::set<int> before = descriptors();
  rlimit original{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &original), 0) << std::strerror(errno);
  rlimit limit{};
  for (int free = 0; free < 1; ++limit.rlim_cur) {
    if (before.count(static_cast<int>(limit.rlim_cur)) == 0) ++free;
  }
  limit.rlim_max = original.rlim_max;
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

  for (int i = 0; i < 50; ++i) {
    // Settings that differ from those in use, which every failure keeps, so
    // each reload restarts.
    std::ofstream(web) << tls << "  min_version: TLS13\n";
    const size_t logged = exporter.process().Output().size();
    exporter.process().Signal(SIGHUP);
    std::string line;
    ASSERT_TRUE(Eventually(kGenerous, [&] {
      line = LineWith(exporter.process().Output(), logged, "not reloaded");
      return !line.empty();
    })) << "reload " << i << ": " << exporter.process().Output().substr(logged);
    EXPECT_NE(line.find("cannot restart the HTTP server with the new TLS settings: "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("Too many open files"), std::string::npos) << line;
  }
  EXPECT_EQ(descriptors(), before);
  // The running server still serves once descriptors are to be had again
  // (a sanitizer's runtime needs some of its own for a new connection).
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &original, nullptr), 0) << std::strerror(errno);
  EXPECT_EQ(HttpsStatus(folder, exporter.port(), false, false), 200);
}

}  // namespace
}  // namespace ovra::monitor::testing
