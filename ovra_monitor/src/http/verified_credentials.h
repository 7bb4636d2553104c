// Credentials that passed a password check lately, so that a scraper's
// every request does not cost a bcrypt round: a flood of wrong passwords
// keeps the password checks busy, while a client whose password was right
// goes straight to its route. What is kept is a keyed SHA-256 of the user
// and password (the key random, made at start and never written), never
// the password itself.
#ifndef OVRA_MONITOR_SRC_HTTP_VERIFIED_CREDENTIALS_H_
#define OVRA_MONITOR_SRC_HTTP_VERIFIED_CREDENTIALS_H_

#include <array>
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>

#include "http/http_types.h"

namespace ovra::monitor {

class VerifiedCredentials {
 public:
  // Keeps at most `capacity` credentials: the oldest goes first.
  explicit VerifiedCredentials(size_t capacity);

  VerifiedCredentials(const VerifiedCredentials&) = delete;
  VerifiedCredentials& operator=(const VerifiedCredentials&) = delete;

  // Whether `credentials` passed a check since the last Clear. Costs a
  // hash of a few bytes, not a password check. Thread-safe.
  bool Contains(const BasicCredentials& credentials) const;
  // `credentials` passed a check. Thread-safe.
  void Add(const BasicCredentials& credentials);
  // The users or their passwords changed. Thread-safe.
  void Clear();

 private:
  using Digest = std::array<unsigned char, 32>;

  Digest DigestOf(const BasicCredentials& credentials) const;

  const size_t capacity_;
  std::array<unsigned char, 32> key_{};
  mutable std::mutex mu_;
  std::set<Digest> kept_;
  std::deque<Digest> order_;  // oldest first
};

}  // namespace ovra::monitor

#endif  // OVRA_MONITOR_SRC_HTTP_VERIFIED_CREDENTIALS_H_
