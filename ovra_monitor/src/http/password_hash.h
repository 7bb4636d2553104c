// bcrypt password hashes, checked by the system's libcrypt: the exporter
// does no cryptography of its own.
#ifndef OVRA_MONITOR_SRC_HTTP_PASSWORD_HASH_H_
#define OVRA_MONITOR_SRC_HTTP_PASSWORD_HASH_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ovra::monitor {

// The costliest bcrypt hash taken: each check of a cost-14 hash takes about
// a second of a worker; one of cost 31 would take days.
inline constexpr int kMaxBcryptCost = 14;

// The cost of `hash` when it has the form of a bcrypt hash ($2a$, $2b$ or
// $2y$, the cost, 22 characters of salt and 31 of hash); nothing otherwise.
// Reads the form only: no hashing, so that loading a file costs nothing
// whatever the costs in it.
std::optional<int> BcryptCost(std::string_view hash);

// Whether `password` hashes to `hash`, the hashes compared in constant time.
// Costs one bcrypt round of the hash's cost (tens of milliseconds at cost 10).
// A password with a NUL byte never matches: libcrypt would read it only up
// to the NUL.
bool PasswordMatches(const std::string& hash, const std::string& password);

// Whether `user` is among `users` (name to bcrypt hash) with `password`. An
// unknown user is hashed against the costliest user's hash, so that answer
// times do not tell which users exist.
// REQUIRES: `users` is not empty.
bool UserMatches(const std::map<std::string, std::string>& users, const std::string& user,
                 const std::string& password);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_PASSWORD_HASH_H_
