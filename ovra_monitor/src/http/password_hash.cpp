#include "http/password_hash.h"

#include <crypt.h>

#include <algorithm>
#include <memory>

namespace ovra::monitor {
namespace {

// "$2b$" and two digits of cost, "$", then 53 characters of bcrypt's base64.
constexpr size_t kBcryptLength = 60;
constexpr size_t kSaltAndHashAt = 7;

bool IsBcryptBase64(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '.' || c == '/';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

// The hash of the costliest user, against which an unknown user is checked.
const std::string& CostliestHash(const std::map<std::string, std::string>& users) {
  const auto cheaper = [](const auto& a, const auto& b) {
    return BcryptCost(a.second).value_or(0) < BcryptCost(b.second).value_or(0);
  };
  return std::max_element(users.begin(), users.end(), cheaper)->second;
}

}  // namespace

std::optional<int> BcryptCost(std::string_view hash) {
  const bool bcrypt_prefix =
      hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
  if (!bcrypt_prefix || hash.size() != kBcryptLength || !IsDigit(hash[4]) || !IsDigit(hash[5]) ||
      hash[6] != '$') {
    return std::nullopt;
  }
  if (!std::all_of(hash.begin() + kSaltAndHashAt, hash.end(), IsBcryptBase64)) return std::nullopt;
  // bcrypt's own bounds: 2^4 to 2^31 rounds.
  const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
  if (cost < 4 || cost > 31) return std::nullopt;
  return cost;
}

bool PasswordMatches(const std::string& hash, const std::string& password) {
  if (password.find('\0') != std::string::npos) return false;
  const std::string hashed = Hash(hash, password);
  return !hashed.empty() && EqualInConstantTime(hashed, hash);
}

bool UserMatches(const std::map<std::string, std::string>& users, const std::string& user,
                 const std::string& password) {
  const auto it = users.find(user);
  const bool known = it != users.end();
  const std::string& hash = known ? it->second : CostliestHash(users);
  return PasswordMatches(hash, password) && known;
}

}  // namespace ovra::monitor
