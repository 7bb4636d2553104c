// The web configuration file: what it accepts, and one line naming the
// problem for each way it can be wrong; and the bcrypt check of passwords.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "export/password_hash.h"
#include "export/web_config.h"

namespace ovra::monitor {
namespace {

using ::testing::HasSubstr;

// "s3cret" at bcrypt cost 4, quick to check.
constexpr char kHash[] = "$2b$04$G0Q8uwIW44fwHTRrXZ71hObBovWnfLtuZ979NUMkeoqXSGbKG4WTi";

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
  // Incomplete on purpose: a certificate without its key. A row uses it alone to get the missing
  // key refused, or appends a key_file and further lines.
  const std::string tls = "tls_server_config:\n  cert_file: server.crt\n";
  // Each row has one thing wrong, and `error` is a part of the message that tells it from the
  // others. Both a key of another pair and a certificate given as the key are reported under
  // 'cert_file and key_file:'.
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
  };
  for (const auto& c : cases) {
    const Result<WebConfig> file = ParseWebConfig(c.yaml, folder.path());
    // A file that was accepted has an empty error, so it fails here as well: no expected text is
    // empty.
    EXPECT_THAT(file.error(), HasSubstr(c.error)) << c.yaml;
    // The parser's own messages are held to this too: a problem has to fit on one line.
    EXPECT_EQ(file.error().find('\n'), std::string::npos) << file.error();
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

TEST(ExportPasswordHash, Bcrypt) {
  // The check is on the form alone, with no password involved. The first refused string has
  // another scheme's prefix; the second starts like bcrypt but lacks the full salt and digest.
  EXPECT_TRUE(IsBcryptHash(kHash));
  EXPECT_FALSE(IsBcryptHash("$1$salt$abc"));
  EXPECT_FALSE(IsBcryptHash("$2b$04$short"));
  EXPECT_TRUE(PasswordMatches(kHash, "s3cret"));
  // The password is compared as given: a trailing space is not trimmed, and an empty password does
  // not count as no check.
  EXPECT_FALSE(PasswordMatches(kHash, "s3cret "));
  EXPECT_FALSE(PasswordMatches(kHash, ""));
  const std::map<std::string, std::string> users = {{"prometheus", kHash}};
  EXPECT_TRUE(UserMatches(users, "prometheus", "s3cret"));
  EXPECT_FALSE(UserMatches(users, "prometheus", "wrong"));
  // The password is right for another user, so the name must be looked up and not just the hashes
  // tried.
  EXPECT_FALSE(UserMatches(users, "nobody", "s3cret"));
}

}  // namespace
}  // namespace ovra::monitor
