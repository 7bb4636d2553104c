#include "export/password_hash.h"

#include <crypt.h>

#include <memory>

namespace ovra::monitor {
namespace {

// Hashes `password` with the salt and cost of `setting`; empty when libcrypt
// refuses the setting.
std::string Hash(const std::string& setting, const std::string& password) {
  // crypt_data is large (32 KiB): on the heap, zeroed as crypt_r requires.
  const auto data = std::make_unique<crypt_data>();
  const char* hashed = crypt_r(password.c_str(), setting.c_str(), data.get());
  // libcrypt marks a failure with a string starting with '*'.
  if (hashed == nullptr || hashed[0] == '*') return {};
  return hashed;
}

bool EqualInConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

bool IsBcryptHash(const std::string& hash) {
  const bool bcrypt_prefix =
      hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
  return bcrypt_prefix && !Hash(hash, "").empty();
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
  const std::string hashed = Hash(hash, password);
  return !hashed.empty() && EqualInConstantTime(hashed, hash);
}

bool UserMatches(const std::map<std::string, std::string>& users, const std::string& user,
                 const std::string& password) {
  const auto it = users.find(user);
  const bool known = it != users.end();
  const std::string& hash = known ? it->second : users.begin()->second;
  return PasswordMatches(hash, password) && known;
}

}  // namespace ovra::monitor
