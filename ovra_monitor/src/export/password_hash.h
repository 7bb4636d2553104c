// bcrypt password hashes, checked by the system's libcrypt: the exporter
// does no cryptography of its own.
#ifndef OVRA_MONITOR_SRC_EXPORT_PASSWORD_HASH_H_
#define OVRA_MONITOR_SRC_EXPORT_PASSWORD_HASH_H_

#include <map>
#include <string>

namespace ovra::monitor {

// Whether `hash` is a bcrypt hash ($2a$, $2b$ or $2y$) that libcrypt takes.
bool IsBcryptHash(const std::string& hash);

// Whether `password` hashes to `hash`, the hashes compared in constant time.
// Costs one bcrypt round of the hash's cost (tens of milliseconds at cost 10).
bool PasswordMatches(const std::string& hash, const std::string& password);

// Whether `user` is among `users` (name to bcrypt hash) with `password`. An
// unknown user costs the same hashing as a known one, so answer times do not
// tell which users exist.
// REQUIRES: `users` is not empty.
bool UserMatches(const std::map<std::string, std::string>& users, const std::string& user,
                 const std::string& password);

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_EXPORT_PASSWORD_HASH_H_
