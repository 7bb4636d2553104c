// The web configuration file: what it accepts, and one line naming the
// problem for each way it can be wrong; the bcrypt check of passwords and
// the Basic credentials it is given.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "http/basic_auth.h"
#include "http/password_hash.h"
#include "http/web_config.h"

namespace ovra::monitor {
namespace {

using ::testing::HasSubstr;

// "s3cret" at bcrypt cost 4, quick to check.
constexpr char kHash[] = "$2b$04$G0Q8uwIW44fwHTRrXZ71hObBovWnfLtuZ979NUMkeoqXSGbKG4WTi";
// "s3cret" at cost 8: sixteen times the work.
constexpr char kCost8Hash[] = "$2b$08$Zhqy1z.egckLVstLQ1kicOgIdaLtE4.46ZVVjeVLVxMeOYRGt3Xoa";

// A folder with a self-signed certificate and its key, and a second key
// that does not match it; removed with the object.
class CertificateFolder {
 public:
  // A fatal gtest assertion cannot be used in a constructor, so each failed step throws, which
  // fails the test before it uses a half-made folder.
  CertificateFolder() {
    std::string pattern = std::filesystem::temp_directory_path() / "ovra-web-config-XXXXXX";
    // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
    // buffer, and `pattern` is the real path only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // -nodes leaves the keys without a passphrase. other.key is on the same curve as server.key,
    // so in the mismatch case nothing but the pairing is wrong. The && chain makes a failure of
    // either openssl command the status checked below.
    const std::string make =
        "cd '" + path_ + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
        "-nodes -keyout server.key -out server.crt -days 1 -subj /CN=127.0.0.1 2>/dev/null && "
        "openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:P-256 -out other.key "
        "2>/dev/null";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl failed");
  }
  ~CertificateFolder() {
    // The overload taking an error_code does not throw on a file system error; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(ExportWebConfig, AcceptedFiles) {
  const CertificateFolder folder;
  // An empty text is a valid configuration that asks for neither TLS nor passwords, not an error.
  const Result<WebConfig> empty = ParseWebConfig("", folder.path());
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_FALSE(empty->tls);
  EXPECT_TRUE(empty->users.empty());

  // Every key used here is given at once. The certificate is self-signed, so it can also stand as
  // the CA for client certificates.
  const Result<WebConfig> full = ParseWebConfig(
      std::string("tls_server_config:\n"
                  "  cert_file: server.crt\n"
                  "  key_file: server.key\n"
                  "  client_ca_file: server.crt\n"
                  "  client_auth_type: RequireAndVerifyClientCert\n"
                  "  min_version: TLS13\n"
                  "basic_auth_users:\n"
                  "  prometheus: ") + kHash + "\n",
      folder.path());
  ASSERT_TRUE(full.ok()) << full.error();
  ASSERT_TRUE(full->tls);
  // The result carries the contents of the files, not their names, so the checks look for PEM
  // markers.
  EXPECT_THAT(full->tls->cert_pem, HasSubstr("BEGIN CERTIFICATE"));
  EXPECT_THAT(full->tls->key_pem, HasSubstr("PRIVATE KEY"));
  EXPECT_EQ(full->tls->client_auth, ClientAuth::kRequireAndVerify);
  EXPECT_TRUE(full->tls->tls13_only);
  // at() throws when the user is missing, which fails the test too. The hash has to come back
  // exactly as written.
  EXPECT_EQ(full->users.at("prometheus"), kHash);
}

TEST(ExportWebConfig, RefusedFilesNameTheProblem) {
  const CertificateFolder folder;
  const std::string tls = "tls_server_config:\n  cert_file: server.crt\n";
  const std::string users = std::string("basic_auth_users:\n  prometheus: ") + kHash + "\n";
  const struct {
    std::string yaml;
    std::string error;
  } cases[] = {
      {"tls_server_config: [", "yaml-cpp"},
      {"basic_auth_user:\n  a: b\n", "unknown or unsupported key 'basic_auth_user'"},
      {tls + "  key_file: server.key\n  cipher_suites: [x]\n", "unknown or unsupported key"},
      {tls, "needs cert_file and key_file"},
      {tls + "  key_file: missing.key\n", "key_file: cannot read"},
      {tls + "  key_file: other.key\n", "cert_file and key_file:"},
      {tls + "  key_file: server.crt\n", "cert_file and key_file:"},
      {tls + "  key_file: server.key\n  client_auth_type: RequireAndVerifyClientCert\n",
       "needs client_ca_file"},
      {tls + "  key_file: server.key\n  client_auth_type: RequestClientCert\n",
       "'RequestClientCert' is not supported"},
      {tls + "  key_file: server.key\n  client_ca_file: server.key\n"
             "  client_auth_type: VerifyClientCertIfGiven\n",
       "client_ca_file:"},
      {tls + "  key_file: server.key\n  min_version: TLS10\n", "min_version 'TLS10'"},
      {"basic_auth_users:\n  prometheus: s3cret\n", "the hash of 'prometheus' is not bcrypt"},
      {"basic_auth_users: [a, b]\n", "not a mapping"},
      // Each check would take seconds to days of a worker.
      {"basic_auth_users:\n  prometheus: $2b$15$" + std::string(kHash + 7) + "\n",
       "the hash of 'prometheus' has cost 15, above the most taken (14)"},
      {"basic_auth_users:\n  prometheus: $2b$31$" + std::string(kHash + 7) + "\n",
       "has cost 31"},
      // yaml-cpp would read the first document, or the first of two keys, alone.
      {users + "---\n" + users, "a second YAML document"},
      {users + "  prometheus: " + kCost8Hash + "\n",
       "basic_auth_users: 'prometheus' is given twice"},
      {users + "basic_auth_users: {}\n", "the file: 'basic_auth_users' is given twice"},
      // What the file holds reaches the log escaped, never as a terminal's
      // escape sequence or a forged line.
      {"\"\\e[2J\\nERROR forged\": 1\n",
       "unknown or unsupported key '\\x1b[2J\\x0aERROR forged'"},
  };
  for (const auto& c : cases) {
    const Result<WebConfig> file = ParseWebConfig(c.yaml, folder.path());
    EXPECT_THAT(file.error(), HasSubstr(c.error)) << c.yaml;
    EXPECT_EQ(file.error().find('\n'), std::string::npos) << file.error();
    EXPECT_EQ(file.error().find('\x1b'), std::string::npos) << file.error();
  }
}

TEST(ExportWebConfig, FilesThatCannotBeRead) {
  const CertificateFolder folder;
  // Opening a FIFO to read normally blocks until somebody writes to it. The kind of file has to be
  // checked before reading, or this call would hang.
  const std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THAT(ReadWebConfig(fifo).error(), HasSubstr("is not a regular file"));
  EXPECT_THAT(ReadWebConfig(folder.path() + "/missing.yml").error(),
              HasSubstr("cannot read " + folder.path() + "/missing.yml"));
  // Paths in the file are relative to its folder, not to the working one.
  std::ofstream(folder.path() + "/web.yml")
      << "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n";
  EXPECT_EQ(ReadWebConfig(folder.path() + "/web.yml").error(), "");
}

TEST(ExportPasswordHash, BcryptCostReadsTheFormOnly) {
  const std::string salt_and_hash = kHash + 7;
  const struct {
    std::string hash;
    std::optional<int> cost;
  } cases[] = {
      {kHash, 4},
      {kCost8Hash, 8},
      {"$2y$31$" + salt_and_hash, 31},
      {"$2a$03$" + salt_and_hash, std::nullopt},
      {"$2b$32$" + salt_and_hash, std::nullopt},
      {"$2x$04$" + salt_and_hash, std::nullopt},
      {"$2b$4$" + salt_and_hash, std::nullopt},
      {"$2b$04$" + salt_and_hash.substr(1), std::nullopt},
      {"$2b$04$!" + salt_and_hash.substr(1), std::nullopt},
      {"$2b$04$short", std::nullopt},
      {"$1$salt$abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(BcryptCost(c.hash), c.cost) << c.hash;
}

TEST(ExportPasswordHash, PasswordsAndUsers) {
  EXPECT_TRUE(PasswordMatches(kHash, "s3cret"));
  EXPECT_FALSE(PasswordMatches(kHash, "s3cret "));
  EXPECT_FALSE(PasswordMatches(kHash, ""));
  // libcrypt stops at a NUL: both would pass as "s3cret".
  EXPECT_FALSE(PasswordMatches(kHash, std::string("s3cret\0junk", 11)));
  EXPECT_FALSE(PasswordMatches(kHash, std::string("s3cret\0", 7)));
  const std::map<std::string, std::string> users = {{"alice", kHash}, {"bob", kCost8Hash}};
  EXPECT_TRUE(UserMatches(users, "alice", "s3cret"));
  EXPECT_TRUE(UserMatches(users, "bob", "s3cret"));
  EXPECT_FALSE(UserMatches(users, "bob", "wrong"));
  EXPECT_FALSE(UserMatches(users, "nobody", "s3cret"));
  EXPECT_FALSE(UserMatches(users, "bob", std::string("s3cret\0junk", 11)));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Seconds that UserMatches takes for `user` with a wrong password.
double SecondsToRefuse(const std::map<std::string, std::string>& users, const std::string& user) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(UserMatches(users, user, "guess"));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A guesser who times the answers cannot tell which names exist: an unknown
// user costs what the costliest user costs, not what the one that sorts
// first ("alice", sixteen times cheaper) does.
TEST(ExportPasswordHash, UnknownUserCostsAsMuchAsTheCostliest) {
  const std::map<std::string, std::string> users = {{"alice", kHash}, {"bob", kCost8Hash}};
  // Each round times interleaved pairs and takes the median of their ratios:
  // a moment of load elsewhere hits both of a pair alike. A busy machine can
  // still skew a whole round, so a few rounds are allowed; a cheaper unknown
  // user (a sixteenth) misses by far in every one of them.
  constexpr int kRounds = 5;
  std::vector<double> round_ratios;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<double> ratios;
    for (int i = 0; i < 15; ++i) {
      const double unknown = SecondsToRefuse(users, "mallory");
      ratios.push_back(unknown / SecondsToRefuse(users, "bob"));
    }
    round_ratios.push_back(Median(ratios));
    if (std::abs(round_ratios.back() - 1.0) <= 0.2) break;
  }
  EXPECT_NEAR(round_ratios.back(), 1.0, 0.2)
      << "median ratio of each round: " << ::testing::PrintToString(round_ratios);
}

TEST(ExportBasicAuth, HeaderValues) {
  const struct {
    std::string header;
    std::optional<std::string> user;
    std::string password;
  } cases[] = {
      {"Basic cHJvbWV0aGV1czpzM2NyZXQ=", "prometheus", "s3cret"},
      {"basic   cHJvbWV0aGV1czpzM2NyZXQ=", "prometheus", "s3cret"},
      // The NUL and what follows reach the check, which refuses them.
      {"Basic cHJvbWV0aGV1czpzM2NyZXQAanVuaw==", "prometheus", std::string("s3cret\0junk", 11)},
      {"Basic OnBhc3M6d29yZA==", "", "pass:word"},  // ":pass:word"
      {"Basic cHJvbWV0aGV1cw==", std::nullopt, ""},  // no colon
      {"Basic cHJvbWV0aGV1czpzM2NyZXQ", std::nullopt, ""},  // unpadded
      {"Basic !!!", std::nullopt, ""},
      {"Basic", std::nullopt, ""},
      {"Bearer cHJvbWV0aGV1czpzM2NyZXQ=", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::optional<BasicCredentials> given = ParseBasicAuthorization(c.header);
    ASSERT_EQ(given.has_value(), c.user.has_value()) << c.header;
    if (!given) continue;
    EXPECT_EQ(given->user, *c.user) << c.header;
    EXPECT_EQ(given->password, c.password) << c.header;
  }
}

}  // namespace
}  // namespace ovra::monitor
